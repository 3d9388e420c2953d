/*
 * Recognises OPN2002 scanners by device class and name, derives their PIN from the Bluetooth
 * address and extracts the code from each line they send. initWithDevice returns null for other
 * devices.
 */
#include "TWOpticonBluetoothBarcodeScanner.h"

#include "Device.h"

TWOpticonBluetoothBarcodeScanner::TWOpticonBluetoothBarcodeScanner(const std::shared_ptr<bluetooth::Device> &device,
                                                                   const QString &name, bluetooth::Host *host)
    : TWBluetoothBarcodeScanner(device, name, host)
{
    setGenericName(tr("Opticon OPN2002"));
}

std::shared_ptr<TWOpticonBluetoothBarcodeScanner>
TWOpticonBluetoothBarcodeScanner::initWithDevice(const std::shared_ptr<bluetooth::Device> &device, const QString &name,
                                                 bluetooth::Host *host)
{
    if (!device || !supportsDevice(*device, name))
        return nullptr;
    // The private constructor rules out std::make_shared here.
    return std::shared_ptr<TWOpticonBluetoothBarcodeScanner>(new TWOpticonBluetoothBarcodeScanner(device, name, host));
}

bool TWOpticonBluetoothBarcodeScanner::supportsDevice(const bluetooth::Device &device, const QString &name)
{
    // A computer of the palm-sized kind, as these scanners announce themselves.
    return device.deviceClassMajor() == 1 && device.deviceClassMinor() == 5 &&
           name.startsWith(QLatin1String("OPN2002_"));
}

std::optional<QString> TWOpticonBluetoothBarcodeScanner::pairingCodeForDevice(const bluetooth::Device &device)
{
    const QByteArray address = device.address();
    // The PIN needs bytes 4 and 5, so an address of another length gives no PIN.
    if (address.size() != 6)
        return std::nullopt;
    // An address ending in the bytes 0A 3F gives " A3F", with a space and not a zero in front. The
    // casts through uchar keep bytes from 80 up from being sign-extended to eight digits.
    return QString::asprintf("%2X%2X", uint(uchar(address.at(4))), uint(uchar(address.at(5))));
}

std::optional<QString> TWOpticonBluetoothBarcodeScanner::pairingCode() const
{
    return pairingCodeForDevice(*bluetoothDevice());
}

void TWOpticonBluetoothBarcodeScanner::rfcommChannelData(const QByteArray &data)
{
    assembleLines(data, [](const QString &line, QList<QString> &barcodes) {
        // What comes before the first digit says which kind of code was read; the code is the rest, as sent.
        const auto digit =
            std::find_if(line.cbegin(), line.cend(), [](QChar character) { return character.isDigit(); });
        // "B9780306406157" gives 9780306406157. Letters after the first digit are kept, and a line
        // without digits gives nothing.
        if (digit != line.cend())
            barcodes.append(line.mid(digit - line.cbegin()));
    });
}
