#pragma once

#include "KeyValueObject.h"
#include "NotificationCenter.h"

#include <QtCore/QObject>

#include <map>
#include <memory>
#include <set>

class QLineEdit;
class TWSimulatedUSBBarcodeScanner;
class TWUSBKeyboardOrBarcodeScanner;

namespace hid {
class KeyboardDeviceMonitor;
struct KeyboardDevice;
} // namespace hid

inline const QString TWUSBBarcodeScannerKnownScannerAttributesKey =
    QStringLiteral("TWUSBBarcodeScannerKnownScannerAttributes");

// Scanners are told apart by identity: two attached keyboards of one model are two members.
using TWUSBKeyboardSet = std::set<std::shared_ptr<TWUSBKeyboardOrBarcodeScanner>>;

// Watches the USB keyboards, keeps the ones whose model has typed a code as known barcode scanners (remembered in
// the user defaults by vendor and product id), and lets the scan pane list and forget them. One per process, kept
// by the application delegate. Observable keys: "usbKeyboardsThatMightBeScanners", "usbBarcodeScanners",
// "simulatedScannerConnected". Main thread only.
class TWUSBBarcodeScannerController : public QObject, public foundation::KeyValueObject {
    Q_OBJECT
public:
    // Without a monitor no device is ever seen (the simulated scanner still works).
    explicit TWUSBBarcodeScannerController(std::unique_ptr<hid::KeyboardDeviceMonitor> monitor,
                                           QObject *parent = nullptr);
    ~TWUSBBarcodeScannerController() override;
    // The process's controller (the one the application delegate keeps), or null while none exists.
    static TWUSBBarcodeScannerController *shared();

    TWUSBKeyboardSet usbKeyboardsThatMightBeScanners() const { return m_usbKeyboardsThatMightBeScanners; }
    void setUsbKeyboardsThatMightBeScanners(const TWUSBKeyboardSet &keyboards);
    TWUSBKeyboardSet usbBarcodeScanners() const { return m_usbBarcodeScanners; }
    void setUsbBarcodeScanners(const TWUSBKeyboardSet &scanners);

    void keyboardOrBarcodeScannerWasConnected(const std::shared_ptr<TWUSBKeyboardOrBarcodeScanner> &scanner);
    void keyboardOrBarcodeScannerWasDisconnected(const TWUSBKeyboardOrBarcodeScanner *scanner);
    void treatAsScanner(const std::shared_ptr<TWUSBKeyboardOrBarcodeScanner> &scanner);
    void stopTreatingAsScanner(const std::shared_ptr<TWUSBKeyboardOrBarcodeScanner> &scanner);
    void updateScannersFromKnownAttributes();

    // For trying scanning by hand.
    std::shared_ptr<TWSimulatedUSBBarcodeScanner> simulatedScanner();
    bool simulatedScannerConnected() const;
    void setSimulatedScannerConnected(bool connected);
    void forgetSimulatedScanner();
    void simulateScanningFromControl(const QLineEdit *control);

    QVariant valueForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

private:
    void deviceMatched(const hid::KeyboardDevice &device);
    void deviceRemoved(const QString &identifier);
    void keyWentDown(const QString &identifier);
    void changeKnownScannerAttributes(const TWUSBKeyboardOrBarcodeScanner &scanner, bool known);

    std::unique_ptr<hid::KeyboardDeviceMonitor> m_monitor;
    // The scanners made for attached devices, by device, until the device goes.
    std::map<QString, std::shared_ptr<TWUSBKeyboardOrBarcodeScanner>> m_scannersByDevice;
    TWUSBKeyboardSet m_usbKeyboardsThatMightBeScanners;
    TWUSBKeyboardSet m_usbBarcodeScanners;
    std::shared_ptr<TWSimulatedUSBBarcodeScanner> m_lazySimulatedScanner;
    foundation::NotificationCenter::Token m_disconnectionObserver = 0;
};
