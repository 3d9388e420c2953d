#pragma once

#include "BluetoothStatus.h"
#include "KeyValueObject.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

class QLineEdit;
class TWBluetoothBarcodeScanner;
class TWSimulatedBluetoothBarcodeScanner;

namespace bluetooth {
class Device;
class Host;
} // namespace bluetooth
namespace foundation {
class Timer;
}

using TWBluetoothDeviceList = QList<std::shared_ptr<bluetooth::Device>>;
using TWBluetoothBarcodeScannerList = QList<std::shared_ptr<TWBluetoothBarcodeScanner>>;

// Follows the computer's Bluetooth power and paired devices (at start, on every power change and every 10 s),
// keeps one scanner object per paired scanner device and, while a pairing popover asks for it, searches for
// scanners nearby that are not paired yet and offers them to the user, who picks the one to pair with. One per
// process, kept by the application delegate. Observable keys: "hostHasBluetooth", "bluetoothIsActive",
// "pairedScannerBluetoothDevices", "bluetoothBarcodeScanners", "discoveredScanners", "simulatedScannerPaired".
// Main thread only.
class TWBluetoothBarcodeScannerController : public QObject, public foundation::KeyValueObject {
    Q_OBJECT
public:
    explicit TWBluetoothBarcodeScannerController(std::unique_ptr<bluetooth::Host> host, QObject *parent = nullptr);
    ~TWBluetoothBarcodeScannerController() override;
    // The process's controller (the one the application delegate keeps), or null while none exists.
    static TWBluetoothBarcodeScannerController *shared();
    bluetooth::Host *host() const { return m_host.get(); }

    void pollInterestingBluetoothProperties();
    void checkIfHostHasBluetooth();
    bool hostHasBluetooth() const { return m_hostHasBluetooth; }
    void setHostHasBluetooth(bool hostHasBluetooth);
    bool bluetoothIsActive() const { return m_bluetoothIsActive; }
    void setBluetoothIsActive(bool bluetoothIsActive);

    void refreshPairedScannerDevices();
    const TWBluetoothDeviceList &pairedScannerBluetoothDevices() const { return m_pairedScannerBluetoothDevices; }
    // Scanners of devices that left the list are disconnected and let go; every device listed gets its scanner.
    void setPairedScannerBluetoothDevices(const TWBluetoothDeviceList &devices);
    // The device's scanner, made when first asked for; none for a device no scanner family serves.
    std::shared_ptr<TWBluetoothBarcodeScanner>
    bluetoothScannerForDevice(const std::shared_ptr<bluetooth::Device> &device);
    // The scanners of the paired devices, and the simulated one while it counts as paired.
    TWBluetoothBarcodeScannerList bluetoothBarcodeScanners() const;

    // A counted request for the search for scanners that are not paired; calls must be balanced.
    void startSearchingForUnpairedDevices();
    void stopSearchingForUnpairedDevices();
    quint64 searchForUnpairedDevicesRefcount() const { return m_searchForUnpairedDevicesRefcount; }
    void startUnpairedDeviceInquiry();
    void deviceInquiryDeviceNameUpdated(const std::shared_ptr<bluetooth::Device> &device);
    void deviceInquiryComplete(bluetooth::Status status, bool aborted);
    void remoteNameRequestComplete(bluetooth::Status status);
    // The scanners the search found that are not paired yet, in the order found.
    const TWBluetoothBarcodeScannerList &discoveredScanners() const { return m_discoveredScanners; }
    // The user's choice among them: pairs with it and connects.
    void pairDiscoveredScanner(const std::shared_ptr<TWBluetoothBarcodeScanner> &scanner);

    // The desktop's Bluetooth settings, where devices are unpaired and Bluetooth switched on.
    bool canOpenBluetoothPreferences() const;
    void openBluetoothPreferences();

    // For trying the scanning road by hand.
    std::shared_ptr<TWSimulatedBluetoothBarcodeScanner> simulatedScanner();
    bool simulatedScannerPaired() const { return m_simulatedScannerPaired; }
    void setSimulatedScannerPaired(bool paired);
    void connectSimulatedScanner();
    void disconnectSimulatedScanner();
    void simulateScanningFromControl(const QLineEdit *control);

    QVariant valueForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

private:
    void updateDiscoveredScanners();

    std::unique_ptr<bluetooth::Host> m_host;
    std::shared_ptr<foundation::Timer> m_pollBluetoothTimer;
    quint64 m_searchForUnpairedDevicesRefcount = 0;
    std::shared_ptr<foundation::Timer> m_deviceInquiryTimer;
    bool m_deviceInquiryRunning = false;
    // By device address.
    QHash<QString, std::shared_ptr<TWBluetoothBarcodeScanner>> m_scannersByDevice;
    bool m_hostHasBluetooth = false;
    bool m_bluetoothIsActive = false;
    bool m_simulatedScannerPaired = false;
    TWBluetoothDeviceList m_pairedScannerBluetoothDevices;
    TWBluetoothBarcodeScannerList m_discoveredScanners;
    std::shared_ptr<TWSimulatedBluetoothBarcodeScanner> m_lazySimulatedScanner;
};
