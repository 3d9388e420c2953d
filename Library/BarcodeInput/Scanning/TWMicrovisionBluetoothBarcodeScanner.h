#pragma once

#include "TWBluetoothBarcodeScanner.h"

#include <QtCore/QHash>

inline const QString TWMicrovisionBluetoothBarcodeScannerPairingCodeKey =
    QStringLiteral("TWMicrovisionBluetoothBarcodeScannerPairingCode");

// Microvision Flic and RoV scanners: peripherals paired with the family's factory PIN. Each line carries, after a
// start-of-text character, the code and a four-character acknowledgement code; the scanner repeats the line until
// the acknowledgement comes back, so a repeated line is acknowledged again but posted once. Main thread only.
class TWMicrovisionBluetoothBarcodeScanner : public TWBluetoothBarcodeScanner {
    Q_OBJECT
public:
    // None unless the device is one of these scanners.
    static std::shared_ptr<TWMicrovisionBluetoothBarcodeScanner>
    initWithDevice(const std::shared_ptr<bluetooth::Device> &device, const QString &name, bluetooth::Host *host);
    static bool supportsDevice(const bluetooth::Device &device, const QString &name);
    // The factory PIN: "0000", or four other digits set under TWMicrovisionBluetoothBarcodeScannerPairingCode in
    // the user defaults.
    static std::optional<QString> pairingCodeForDevice(const bluetooth::Device &device);

    void rfcommChannelData(const QByteArray &data) override;

protected:
    std::optional<QString> pairingCode() const override;

private:
    TWMicrovisionBluetoothBarcodeScanner(const std::shared_ptr<bluetooth::Device> &device, const QString &name,
                                         bluetooth::Host *host);
    void handleLine(const QString &line, QList<QString> &barcodes);

    std::optional<QHash<QString, QString>> m_ackCodesToBarcodes;
};
