/*
 * Imitates a Bluetooth barcode scanner without any device by moving through the connection states
 * on main queue timers. attemptConnection reports connecting at once and connected 2 seconds
 * later, disconnect takes effect after 400 milliseconds, and simulated readings are posted only
 * while connected. The timers hold the scanner weakly, so a pending one doesn't keep it alive.
 */
#include "TWSimulatedBluetoothBarcodeScanner.h"

#include "Dispatch.h"

namespace {

constexpr std::chrono::milliseconds connectionDelay(2000);
constexpr std::chrono::milliseconds disconnectionDelay(400);

} // namespace

TWSimulatedBluetoothBarcodeScanner::TWSimulatedBluetoothBarcodeScanner(const QString &name)
    : TWBluetoothBarcodeScanner(nullptr, name, nullptr)
{
    setGenericName(name);
}

std::shared_ptr<TWSimulatedBluetoothBarcodeScanner>
TWSimulatedBluetoothBarcodeScanner::initWithName(const QString &name)
{
    // The object has to be owned by a shared_ptr from the start, or weak_from_this would give the
    // timers nothing to lock.
    return std::shared_ptr<TWSimulatedBluetoothBarcodeScanner>(new TWSimulatedBluetoothBarcodeScanner(name));
}

void TWSimulatedBluetoothBarcodeScanner::attemptConnection()
{
    if (connectionState() != TWBluetoothBarcodeScannerConnectionStateDisconnected &&
        connectionState() != TWBluetoothBarcodeScannerConnectionStateFailed)
        return;
    setWantsConnection(true);
    setConnectionState(TWBluetoothBarcodeScannerConnectionStateConnecting);
    foundation::dispatchAfterMain(connectionDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        // The wish is checked again when the timer fires. If disconnect is called 1.9 seconds into
        // connecting, the scanner isn't reported connected at 2 seconds and becomes disconnected
        // at 2.3.
        if (self && self->wantsConnection())
            self->setConnectionState(TWBluetoothBarcodeScannerConnectionStateConnected);
    });
}

void TWSimulatedBluetoothBarcodeScanner::disconnect()
{
    setWantsConnection(false);
    foundation::dispatchAfterMain(disconnectionDelay, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->setConnectionState(TWBluetoothBarcodeScannerConnectionStateDisconnected);
    });
}

void TWSimulatedBluetoothBarcodeScanner::simulateReadingString(const QString &string)
{
    if (connectionState() == TWBluetoothBarcodeScannerConnectionStateConnected)
        postNotificationForBarcodes({string});
}

QString TWSimulatedBluetoothBarcodeScanner::deviceIdentifier() const
{
    return QStringLiteral("TWSimulatedBluetoothBarcodeScanner");
}

void TWSimulatedBluetoothBarcodeScanner::setSignalStrength(float signalStrength)
{
    // The assignment runs inside changeValueForKey so that observers of signalStrength are told of
    // it.
    changeValueForKey(QStringLiteral("signalStrength"), [&] { m_signalStrength = signalStrength; });
}
