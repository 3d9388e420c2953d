/*
 * Collects the characters one keyboard types and searches them for media identifier codes when a
 * line end arrives or 300 ms pass without another character. The device's key-down report comes
 * first and asks the application to send its events here; handleRedirectedEvent then feeds their
 * text to the collector. Each code found is posted as a notification, and finding one also makes
 * the controller learn the model, after which the key events are held back from the focused field.
 */
#include "TWUSBKeyboardOrBarcodeScanner.h"

#include "BKUPCAndEANAndISBN.h"
#include "KeyboardDevice.h"
#include "NotificationCenter.h"
#include "TWApplication.h"
#include "TWUSBBarcodeScannerController.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>

namespace {

// How long after a key press the keyboard's events stay with it, and how long collected characters wait for more.
constexpr int keyboardBurstMilliseconds = 300;
// Collected characters are dropped when this many pile up without a hand-over.
constexpr qsizetype accumulatorLimit = 200;

// A missing id leaves its key out instead of storing zero. A device with neither id gives an empty
// map, which the controller refuses to learn.
QVariantMap attributesOf(const hid::KeyboardDevice &device)
{
    QVariantMap attributes;
    if (device.vendorId)
        attributes.insert(QStringLiteral("VendorID"), *device.vendorId);
    if (device.productId)
        attributes.insert(QStringLiteral("ProductID"), *device.productId);
    return attributes;
}

} // namespace

TWUSBKeyboardOrBarcodeScanner::TWUSBKeyboardOrBarcodeScanner(const hid::KeyboardDevice &device)
    : TWUSBKeyboardOrBarcodeScanner(attributesOf(device), device.serialNumber, device.product)
{
    m_readable = device.readable;
}

TWUSBKeyboardOrBarcodeScanner::TWUSBKeyboardOrBarcodeScanner(QVariantMap productSpecificAttributes,
                                                             QString deviceIdentifier, QString deviceName)
    : m_productSpecificAttributes(std::move(productSpecificAttributes)),
      m_deviceIdentifier(std::move(deviceIdentifier)),
      m_deviceName(std::move(deviceName)),
      m_handOverTimer(new QTimer(this))
{
    // Single-shot and restarted by each character, so the 300 ms count from the last one.
    m_handOverTimer->setSingleShot(true);
    m_handOverTimer->setInterval(keyboardBurstMilliseconds);
    connect(m_handOverTimer, &QTimer::timeout, this, &TWUSBKeyboardOrBarcodeScanner::sendAccumulatedDigitString);
}

TWUSBKeyboardOrBarcodeScanner::~TWUSBKeyboardOrBarcodeScanner() = default;

TWUSBBarcodeScannerController *TWUSBKeyboardOrBarcodeScanner::barcodeScannerController() const
{
    return m_barcodeScannerController;
}

void TWUSBKeyboardOrBarcodeScanner::setBarcodeScannerController(TWUSBBarcodeScannerController *controller)
{
    m_barcodeScannerController = controller;
}

void TWUSBKeyboardOrBarcodeScanner::deviceReportedKeyDown()
{
    // Each press asks for a window ending 300 ms after it: presses at 0 and 100 ms ask for ends at
    // 300 and 400 ms.
    if (TWApplication *application = TWApplication::sharedApplication())
        application->redirectEventsTo(shared_from_this(),
                                      QDateTime::currentDateTimeUtc().addMSecs(keyboardBurstMilliseconds));
}

bool TWUSBKeyboardOrBarcodeScanner::handleRedirectedEvent(QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    if (event->type() == QEvent::KeyPress) {
        // The text has Shift applied but no other modifier's meaning.
        const QString text = static_cast<QKeyEvent *>(event)->text();
        for (const QChar character : text)
            deviceSawCharacter(character.unicode());
    }
    // Asked after the characters are handled, so the Return that completes an unknown model's
    // first code is already held back, though the digits before it were let through.
    return m_barcodeScannerController && m_barcodeScannerController->usbBarcodeScanners().contains(shared_from_this());
}

void TWUSBKeyboardOrBarcodeScanner::deviceSawCharacter(char16_t character)
{
    // Stopped first because a line end hands over at once and must not leave a second hand-over
    // pending.
    m_handOverTimer->stop();
    if (character == u'\r' || character == u'\n') {
        sendAccumulatedDigitString();
        TWApplication *application = TWApplication::sharedApplication();
        // The line is finished, so the events are released early, but only if they still come
        // here; another keyboard may have taken over meanwhile.
        if (application && application->eventSink().get() == this)
            application->redirectEventsTo(nullptr, {});
        return;
    }
    if (!m_digitStringAccumulator)
        m_digitStringAccumulator = QString();
    m_digitStringAccumulator->append(QChar(character));
    // The 200th character empties the collector, itself included, and the next one starts a new
    // string.
    if (m_digitStringAccumulator->size() >= accumulatorLimit)
        m_digitStringAccumulator.reset();
    m_handOverTimer->start();
}

void TWUSBKeyboardOrBarcodeScanner::sendAccumulatedDigitString()
{
    // The collector is emptied before anything is posted, so characters arriving during the posts
    // start a new string.
    const QString typed = std::exchange(m_digitStringAccumulator, std::nullopt).value_or(QString());
    const QSet<QString> identifiers = BK::embeddedMediaIdentifierCodes(typed);
    if (identifiers.isEmpty())
        return;
    // Held across the posts: an observer may disconnect the device.
    const auto self = shared_from_this();
    // Learned before the posts, so that observers find a connected scanner already among the
    // barcode scanners. A scanner without a controller still posts its codes.
    if (m_barcodeScannerController)
        m_barcodeScannerController->treatAsScanner(self);
    for (const QString &identifier : identifiers)
        foundation::NotificationCenter::defaultCenter().postNotification(
            TWUSBBarcodeScannerSawBarcodeNotification, this,
            {{TWBarcodeScannerNotificationUserInfoBarcodeStringKey, identifier}});
}

void TWUSBKeyboardOrBarcodeScanner::deviceWasRemoved()
{
    foundation::NotificationCenter::defaultCenter().postNotification(TWUSBBarcodeScannerWasDisconnectedNotification,
                                                                     this);
}
