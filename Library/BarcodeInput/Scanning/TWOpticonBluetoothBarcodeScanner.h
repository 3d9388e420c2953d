#pragma once

#include "TWBluetoothBarcodeScanner.h"

// Opticon OPN2002 scanners: a computer-class device named "OPN2002_" and its serial number, paired with a PIN made
// from its address; each line is a code-type marker followed by the code. Main thread only.
class TWOpticonBluetoothBarcodeScanner : public TWBluetoothBarcodeScanner {
    Q_OBJECT
public:
    // None unless the device is one of these scanners.
    static std::shared_ptr<TWOpticonBluetoothBarcodeScanner>
    initWithDevice(const std::shared_ptr<bluetooth::Device> &device, const QString &name, bluetooth::Host *host);
    static bool supportsDevice(const bluetooth::Device &device, const QString &name);
    // The last two bytes of the address in upper-case hexadecimal, each padded with a space to two characters.
    static std::optional<QString> pairingCodeForDevice(const bluetooth::Device &device);

    void rfcommChannelData(const QByteArray &data) override;

protected:
    std::optional<QString> pairingCode() const override;

private:
    TWOpticonBluetoothBarcodeScanner(const std::shared_ptr<bluetooth::Device> &device, const QString &name,
                                     bluetooth::Host *host);
};
