/*
 * Recognises Microvision scanners, supplies their PIN and turns the lines they send into barcodes.
 * initWithDevice lets through only devices that supportsDevice knows. Received bytes go from
 * rfcommChannelData through the base class's line assembly to handleLine, which answers the
 * scanner and passes on codes it has not just seen. The map from acknowledgement codes to barcodes
 * is what tells a repeat from a new scan.
 */
#include "TWMicrovisionBluetoothBarcodeScanner.h"

#include "Device.h"
#include "RfcommChannel.h"
#include "UserDefaults.h"

#include <QtCore/QRegularExpression>

namespace {

constexpr QChar startOfText(0x02);
constexpr QChar acknowledge(0x06);
constexpr qsizetype ackCodeLength = 4;
const QString factoryPairingCode = QStringLiteral("0000");

} // namespace

TWMicrovisionBluetoothBarcodeScanner::TWMicrovisionBluetoothBarcodeScanner(
    const std::shared_ptr<bluetooth::Device> &device, const QString &name, bluetooth::Host *host)
    : TWBluetoothBarcodeScanner(device, name, host)
{
    setGenericName(name.contains(QLatin1String("Flic"), Qt::CaseInsensitive) ? tr("Microvision Flic")
                                                                             : tr("Microvision RoV"));
}

std::shared_ptr<TWMicrovisionBluetoothBarcodeScanner>
TWMicrovisionBluetoothBarcodeScanner::initWithDevice(const std::shared_ptr<bluetooth::Device> &device,
                                                     const QString &name, bluetooth::Host *host)
{
    if (!device || !supportsDevice(*device, name))
        return nullptr;
    // The constructor is private, which std::make_shared cannot reach, so the object is created
    // with new.
    return std::shared_ptr<TWMicrovisionBluetoothBarcodeScanner>(
        new TWMicrovisionBluetoothBarcodeScanner(device, name, host));
}

bool TWMicrovisionBluetoothBarcodeScanner::supportsDevice(const bluetooth::Device &device, const QString &name)
{
    // Both class numbers must match before the name is considered, because a name like "Cordless"
    // alone says little about a device.
    if (device.deviceClassMajor() != 5 || device.deviceClassMinor() != 0)
        return false;
    // The RoV models name themselves by their serial number: twelve digits, a full stop and three digits.
    static const QRegularExpression serialNumber(QStringLiteral("^\\d{12}\\.\\d{3}"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    return name == QLatin1String("Flic Cordless") || name == QLatin1String("Cordless") ||
           name.contains(QLatin1String("LaserChamp")) || serialNumber.match(name).hasMatch();
}

std::optional<QString> TWMicrovisionBluetoothBarcodeScanner::pairingCodeForDevice(const bluetooth::Device &)
{
    const QString configured =
        foundation::UserDefaults::standard().stringForKey(TWMicrovisionBluetoothBarcodeScannerPairingCodeKey);
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    // Anything but exactly four ASCII digits falls back to the factory PIN: "4711" is used, "471"
    // and "47a1" are not.
    return fourDigits.match(configured).hasMatch() ? configured : factoryPairingCode;
}

std::optional<QString> TWMicrovisionBluetoothBarcodeScanner::pairingCode() const
{
    return pairingCodeForDevice(*bluetoothDevice());
}

void TWMicrovisionBluetoothBarcodeScanner::rfcommChannelData(const QByteArray &data)
{
    // handleLine dereferences the map, so it has to exist before the first line is handled.
    if (!m_ackCodesToBarcodes)
        m_ackCodesToBarcodes.emplace();
    assembleLines(data, [this](const QString &line, QList<QString> &barcodes) { handleLine(line, barcodes); });
}

// After the start character, the last four characters are the acknowledgement code and the rest is
// the barcode. "9780306406157A1B2" gives barcode 9780306406157 and code A1B2, and the answer is
// A1B2 followed by the acknowledge character.
void TWMicrovisionBluetoothBarcodeScanner::handleLine(const QString &line, QList<QString> &barcodes)
{
    // The last start character counts, so the remains of a broken-off line before it are dropped.
    const qsizetype start = line.lastIndexOf(startOfText);
    if (start < 0 || start == line.size() - 1)
        return;
    const QString payload = line.mid(start + 1);
    if (payload.size() <= ackCodeLength)
        return;
    const QString ackCode = payload.right(ackCodeLength);
    const QString barcode = payload.chopped(ackCodeLength);
    // Every line is acknowledged, repeats too: the scanner repeats a line until it hears back.
    if (rfcommChannel())
        rfcommChannel()->writeAsync((ackCode + acknowledge).toUtf8());
    const auto known = m_ackCodesToBarcodes->constFind(ackCode);
    // Both parts must match to count as a repeat. A known acknowledgement code with another
    // barcode is a new scan and replaces the old entry.
    if (known != m_ackCodesToBarcodes->cend() && *known == barcode)
        return;
    barcodes.append(barcode);
    m_ackCodesToBarcodes->insert(ackCode, barcode);
}
