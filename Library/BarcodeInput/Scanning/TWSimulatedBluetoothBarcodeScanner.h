#pragma once

#include "TWBluetoothBarcodeScanner.h"

// A Bluetooth scanner without a device, for trying the scanning road by hand: it "connects" after 2 s,
// "disconnects" after 0.4 s and reads the strings it is given while connected. Kept by the Bluetooth scanner
// controller. Main thread only.
class TWSimulatedBluetoothBarcodeScanner : public TWBluetoothBarcodeScanner {
    Q_OBJECT
public:
    static std::shared_ptr<TWSimulatedBluetoothBarcodeScanner> initWithName(const QString &name);

    void attemptConnection() override;
    void disconnect() override;
    void simulateReadingString(const QString &string);
    QString deviceIdentifier() const override;
    float signalStrength() const override { return m_signalStrength; }
    void setSignalStrength(float signalStrength);

private:
    explicit TWSimulatedBluetoothBarcodeScanner(const QString &name);

    float m_signalStrength = 0;
};
