#pragma once

#include "BluetoothStatus.h"
#include "KeyValueObject.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bluetooth {
class Device;
class Host;
class RfcommChannel;
} // namespace bluetooth
namespace foundation {
class Timer;
}

inline const QString TWBluetoothBarcodeScannerSawBarcodeNotification =
    QStringLiteral("TWBluetoothBarcodeScannerSawBarcodeNotification");

enum TWBluetoothBarcodeScannerConnectionState : int {
    TWBluetoothBarcodeScannerConnectionStateDisconnected = 0,
    TWBluetoothBarcodeScannerConnectionStateConnecting = 1,
    TWBluetoothBarcodeScannerConnectionStateConnected = 2,
    TWBluetoothBarcodeScannerConnectionStateFailed = 3,
};

class TWBluetoothBarcodeScanner;

// A kind of scanner: which devices it serves and how its objects are made.
struct TWBluetoothBarcodeScannerFamily {
    bool (*supportsDevice)(const bluetooth::Device &device, const QString &name);
    std::shared_ptr<TWBluetoothBarcodeScanner> (*make)(const std::shared_ptr<bluetooth::Device> &device,
                                                       const QString &name, bluetooth::Host *host);
};

// One Bluetooth barcode scanner that sends its codes as lines of text over a serial channel. It pairs with the PIN
// its family gives, brings up the link, reads the services and opens the serial channel in that order, keeps the
// connection up while one is wanted (trying again 3 s after every drop or failure), takes channels the scanner
// opens to us, and posts each code its family finds in the received lines. Owned by the Bluetooth scanner
// controller (shared), and by its pending timers and completions while they run. Observable keys:
// "wantsConnection", "connectionState", "genericName". Main thread only.
class TWBluetoothBarcodeScanner : public QObject,
                                  public foundation::KeyValueObject,
                                  public std::enable_shared_from_this<TWBluetoothBarcodeScanner> {
    Q_OBJECT
public:
    using SuccessBlock = std::function<void()>;
    using ErrorBlock = std::function<void(bluetooth::Status)>;

    // The scanner of the family that serves the device, or none when no family does. `host` tells of the
    // channels devices open to us.
    static std::shared_ptr<TWBluetoothBarcodeScanner> initWithDevice(const std::shared_ptr<bluetooth::Device> &device,
                                                                     const QString &name, bluetooth::Host *host);
    static bool supportsDevice(const bluetooth::Device &device, const QString &name);
    static const TWBluetoothBarcodeScannerFamily *concreteClassForDevice(const bluetooth::Device &device,
                                                                         const QString &name);

    ~TWBluetoothBarcodeScanner() override;

    virtual void attemptConnection();
    virtual void disconnect();

    bool wantsConnection() const { return m_wantsConnection; }
    void setWantsConnection(bool wantsConnection);
    TWBluetoothBarcodeScannerConnectionState connectionState() const { return m_connectionState; }
    // Also schedules the next attempt while a connection is wanted.
    void setConnectionState(TWBluetoothBarcodeScannerConnectionState state);
    const std::shared_ptr<bluetooth::RfcommChannel> &rfcommChannel() const { return m_rfcommChannel; }
    // Takes the channel's events over from the previous one.
    void setRfcommChannel(const std::shared_ptr<bluetooth::RfcommChannel> &channel);
    const std::shared_ptr<bluetooth::Device> &bluetoothDevice() const { return m_bluetoothDevice; }
    QString deviceName() const { return m_deviceName; }
    virtual QString deviceIdentifier() const { return m_deviceIdentifier; }
    QString genericName() const { return m_genericName; }
    void setGenericName(const QString &genericName);
    // From 0.1 (weak) to 1.0 (strong); 0 when unknown.
    virtual float signalStrength() const;
    // "<Class: address “name”>", as the log shows scanners.
    QString description() const;

    void postNotificationForBarcodes(const QList<QString> &barcodes);

    void performOncePaired(SuccessBlock success, ErrorBlock pairingErrorHandler);
    void performOnceBasebandConnected(SuccessBlock success, ErrorBlock connectionErrorHandler);
    void performWithDiscoveredServices(SuccessBlock success, ErrorBlock discoveryErrorHandler);

    // The device's callbacks.
    void devicePairingPINCodeRequest();
    void devicePairingFinished(bluetooth::Status status);
    void connectionComplete(bluetooth::Status status);
    void sdpQueryComplete(bluetooth::Status status);
    void rfcommChannelOpenComplete(bluetooth::Status status);
    void rfcommChannelClosed();
    void incomingRFCOMMChannelDidOpen(const std::shared_ptr<bluetooth::RfcommChannel> &channel);
    virtual void rfcommChannelData(const QByteArray &data);

    QVariant valueForKey(const QString &key) const override;

protected:
    TWBluetoothBarcodeScanner(std::shared_ptr<bluetooth::Device> device, const QString &name, bluetooth::Host *host);

    // The PIN the scanner's family pairs its device with; none when it has none.
    virtual std::optional<QString> pairingCode() const;
    // Hands every whole line received to `handleLine`, keeping the text after the last line break for later, then
    // posts the codes the handler collected.
    void assembleLines(const QByteArray &data,
                       const std::function<void(const QString &, QList<QString> &)> &handleLine);

private:
    using Completion = std::function<void(bluetooth::Status)>;
    // Runs the success block now-ish when `holds`, else joins or starts the request.
    void performOnce(bool holds, std::vector<Completion> &queue, const std::function<bluetooth::Status()> &start,
                     SuccessBlock success, ErrorBlock errorHandler);
    static void runCompletions(std::vector<Completion> &queue, bluetooth::Status status);
    void openSerialChannel();
    void attemptReconnectionTimerFired();
    void log(const QString &format, const QVariantList &arguments = {}) const;

    std::shared_ptr<foundation::Timer> m_attemptReconnectionTimer;
    std::vector<Completion> m_oncePairedBlocks;
    std::vector<Completion> m_onceConnectedBlocks;
    std::vector<Completion> m_onceServicesDiscoveredBlocks;
    bool m_wantsConnection = false;
    std::shared_ptr<bluetooth::Device> m_bluetoothDevice;
    QString m_deviceName;
    QString m_deviceIdentifier;
    QString m_genericName;
    TWBluetoothBarcodeScannerConnectionState m_connectionState = TWBluetoothBarcodeScannerConnectionStateDisconnected;
    std::shared_ptr<bluetooth::RfcommChannel> m_rfcommChannel;
    std::optional<QString> m_unparsedStringAccumulator;
};
