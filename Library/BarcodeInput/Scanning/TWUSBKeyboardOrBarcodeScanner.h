#pragma once

#include "TWApplicationEventSink.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QTimer;
class TWUSBBarcodeScannerController;

namespace hid {
struct KeyboardDevice;
}

inline const QString TWUSBBarcodeScannerSawBarcodeNotification =
    QStringLiteral("TWUSBBarcodeScannerSawBarcodeNotification");
inline const QString TWUSBBarcodeScannerWasDisconnectedNotification =
    QStringLiteral("TWUSBBarcodeScannerWasDisconnectedNotification");
// The one user-info key of a barcode notification: the identifier found, already normalised.
inline const QString TWBarcodeScannerNotificationUserInfoBarcodeStringKey = QStringLiteral("barcodeString");

// One USB keyboard that may be a barcode scanner typing its codes. While it presses keys the application hands it
// every key event: it collects the characters, finds the codes in them and, once its model is known to be a
// scanner, keeps its keystrokes from reaching the focused field. Main thread only.
class TWUSBKeyboardOrBarcodeScanner : public QObject,
                                      public TWApplicationEventSink,
                                      public std::enable_shared_from_this<TWUSBKeyboardOrBarcodeScanner> {
    Q_OBJECT
public:
    explicit TWUSBKeyboardOrBarcodeScanner(const hid::KeyboardDevice &device);
    ~TWUSBKeyboardOrBarcodeScanner() override;

    bool handleRedirectedEvent(QEvent *event) override;
    // The device pressed a key: its events come to this scanner for the next 0.3 s.
    void deviceReportedKeyDown();
    void deviceSawCharacter(char16_t character);
    void sendAccumulatedDigitString();
    void deviceWasRemoved();

    std::optional<QString> digitStringAccumulator() const { return m_digitStringAccumulator; }
    TWUSBBarcodeScannerController *barcodeScannerController() const;
    void setBarcodeScannerController(TWUSBBarcodeScannerController *controller);
    // {"VendorID", "ProductID"} as the device has them: what a learned scanner model is recognised by.
    QVariantMap productSpecificAttributes() const { return m_productSpecificAttributes; }
    QString deviceIdentifier() const { return m_deviceIdentifier; }
    QString deviceName() const { return m_deviceName; }
    // Whether the device's key presses can be seen at all (reading input devices needs a permission).
    bool isReadable() const { return m_readable; }

protected:
    TWUSBKeyboardOrBarcodeScanner(QVariantMap productSpecificAttributes, QString deviceIdentifier, QString deviceName);

private:
    std::optional<QString> m_digitStringAccumulator;
    QPointer<TWUSBBarcodeScannerController> m_barcodeScannerController;
    QVariantMap m_productSpecificAttributes;
    QString m_deviceIdentifier;
    QString m_deviceName;
    bool m_readable = true;
    QTimer *m_handOverTimer = nullptr;
};
