/*
 * Turns the monitor's reports into scanner objects and keeps two sets of them: the candidates, and
 * the subset whose vendor and product ids are stored in the user defaults. Changing the candidates
 * or the stored ids through this class recomputes the subset, so both sides meet in
 * updateScannersFromKnownAttributes. A removal takes a detour: the device's entry is dropped, the
 * scanner posts a notification, and the observer set up in the constructor takes it out of the
 * candidates. The simulated scanner joins and leaves through the same two connection methods as
 * real devices.
 */
#include "TWUSBBarcodeScannerController.h"

#include "Dispatch.h"
#include "KeyboardDeviceMonitor.h"
#include "SystemLog.h"
#include "TWSimulatedUSBBarcodeScanner.h"
#include "TWUSBKeyboardOrBarcodeScanner.h"
#include "UserDefaults.h"

#include <QtWidgets/QLineEdit>

namespace {

// The built-in keyboards of some machines sit on USB too; they never scan.
bool mightBeScanner(const hid::KeyboardDevice &device)
{
    // The comparisons are case-sensitive: a product called "Internal Keyboard" is turned away,
    // "internal keyboard" is not.
    return !device.manufacturer.contains(QLatin1String("Apple")) && !device.product.contains(QLatin1String("Apple")) &&
           !device.product.contains(QLatin1String("Internal"));
}

// The learned scanner models; an absent or ill-typed default reads as none.
QList<QVariantMap> knownScannerAttributes()
{
    QList<QVariantMap> known;
    const QVariant stored =
        foundation::UserDefaults::standard().objectForKey(TWUSBBarcodeScannerKnownScannerAttributesKey);
    // A string list passes this test too, but its entries are no maps and are skipped below, so it
    // also reads as none.
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return known;
    for (const QVariant &entry : stored.toList())
        if (entry.typeId() == QMetaType::QVariantMap && !known.contains(entry.toMap()))
            known.append(entry.toMap());
    return known;
}

// Returned by reference so that the constructor and destructor can assign it. The pointer does not
// own the controller.
TWUSBBarcodeScannerController *&sharedController()
{
    static TWUSBBarcodeScannerController *controller = nullptr;
    return controller;
}

// The list holds plain object pointers, which do not keep the scanners alive, in the set's order,
// which is by address and not by time of connection.
QVariant listOf(const TWUSBKeyboardSet &scanners)
{
    QVariantList list;
    for (const auto &scanner : scanners)
        list.append(QVariant::fromValue(static_cast<QObject *>(scanner.get())));
    return list;
}

} // namespace

TWUSBBarcodeScannerController::TWUSBBarcodeScannerController(std::unique_ptr<hid::KeyboardDeviceMonitor> monitor,
                                                             QObject *parent)
    : QObject(parent), m_monitor(std::move(monitor))
{
    // The first controller made becomes the shared one; another made while it lives does not
    // replace it.
    if (!sharedController())
        sharedController() = this;
    // Each scanner reports its own device's removal.
    m_disconnectionObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        TWUSBBarcodeScannerWasDisconnectedNotification, nullptr, [this](const foundation::Notification &notification) {
            keyboardOrBarcodeScannerWasDisconnected(static_cast<const TWUSBKeyboardOrBarcodeScanner *>(notification.object));
        });
    // The observer above is registered before this return because the simulated scanner's
    // connections work without a monitor.
    if (!m_monitor)
        return;
    connect(m_monitor.get(), &hid::KeyboardDeviceMonitor::deviceAdded, this,
            &TWUSBBarcodeScannerController::deviceMatched);
    connect(m_monitor.get(), &hid::KeyboardDeviceMonitor::deviceRemoved, this,
            &TWUSBBarcodeScannerController::deviceRemoved);
    connect(m_monitor.get(), &hid::KeyboardDeviceMonitor::keyWentDown, this,
            &TWUSBBarcodeScannerController::keyWentDown);
    // Started only after the connections are made, so that a device reported during the start is
    // not missed.
    m_monitor->start();
}

TWUSBBarcodeScannerController::~TWUSBBarcodeScannerController()
{
    if (sharedController() == this)
        sharedController() = nullptr;
    foundation::NotificationCenter::defaultCenter().removeObserver(m_disconnectionObserver);
}

TWUSBBarcodeScannerController *TWUSBBarcodeScannerController::shared()
{
    return sharedController();
}

void TWUSBBarcodeScannerController::deviceMatched(const hid::KeyboardDevice &device)
{
    if (!mightBeScanner(device))
        return;
    auto scanner = std::make_shared<TWUSBKeyboardOrBarcodeScanner>(device);
    m_scannersByDevice[device.identifier] = scanner;
    keyboardOrBarcodeScannerWasConnected(scanner);
}

void TWUSBBarcodeScannerController::deviceRemoved(const QString &identifier)
{
    // Devices turned away by mightBeScanner have no entry, so their removal and their key presses
    // end at this lookup.
    const auto found = m_scannersByDevice.find(identifier);
    if (found == m_scannersByDevice.end())
        return;
    // This copy keeps the scanner alive while it posts its removal. The map entry goes first and
    // the observer then drops the scanner from both sets, which could otherwise destroy it inside
    // its own method.
    const std::shared_ptr<TWUSBKeyboardOrBarcodeScanner> scanner = found->second;
    m_scannersByDevice.erase(found);
    scanner->deviceWasRemoved();
}

void TWUSBBarcodeScannerController::keyWentDown(const QString &identifier)
{
    const auto found = m_scannersByDevice.find(identifier);
    if (found != m_scannersByDevice.end())
        found->second->deviceReportedKeyDown();
}

void TWUSBBarcodeScannerController::setUsbKeyboardsThatMightBeScanners(const TWUSBKeyboardSet &keyboards)
{
    changeValueForKey(QStringLiteral("usbKeyboardsThatMightBeScanners"),
                      [&] { m_usbKeyboardsThatMightBeScanners = keyboards; });
    // The subset must follow the candidates: a scanner that was unplugged has to leave it, and a
    // newly attached one of a known model joins it without scanning first.
    updateScannersFromKnownAttributes();
}

void TWUSBBarcodeScannerController::setUsbBarcodeScanners(const TWUSBKeyboardSet &scanners)
{
    changeValueForKey(QStringLiteral("usbBarcodeScanners"), [&] { m_usbBarcodeScanners = scanners; });
}

void TWUSBBarcodeScannerController::keyboardOrBarcodeScannerWasConnected(
    const std::shared_ptr<TWUSBKeyboardOrBarcodeScanner> &scanner)
{
    // Set before the scanner enters the set, so that observers of the change already find it tied
    // to its controller.
    scanner->setBarcodeScannerController(this);
    TWUSBKeyboardSet keyboards = m_usbKeyboardsThatMightBeScanners;
    keyboards.insert(scanner);
    setUsbKeyboardsThatMightBeScanners(keyboards);
}

void TWUSBBarcodeScannerController::keyboardOrBarcodeScannerWasDisconnected(const TWUSBKeyboardOrBarcodeScanner *scanner)
{
    TWUSBKeyboardSet keyboards = m_usbKeyboardsThatMightBeScanners;
    // The notification carries a bare pointer while the set is keyed by shared pointers, hence the
    // search by address.
    std::erase_if(keyboards, [scanner](const auto &member) { return member.get() == scanner; });
    setUsbKeyboardsThatMightBeScanners(keyboards);
}

void TWUSBBarcodeScannerController::treatAsScanner(const std::shared_ptr<TWUSBKeyboardOrBarcodeScanner> &scanner)
{
    changeKnownScannerAttributes(*scanner, true);
}

void TWUSBBarcodeScannerController::stopTreatingAsScanner(const std::shared_ptr<TWUSBKeyboardOrBarcodeScanner> &scanner)
{
    changeKnownScannerAttributes(*scanner, false);
}

// Learning and forgetting work on the model, not the single device: two attached keyboards with
// equal ids become scanners, or stop being scanners, together.
void TWUSBBarcodeScannerController::changeKnownScannerAttributes(const TWUSBKeyboardOrBarcodeScanner &scanner,
                                                                 bool known)
{
    const QVariantMap attributes = scanner.productSpecificAttributes();
    // Without ids there is nothing to recognise the model by later, so the stored list stays as it
    // is.
    if (attributes.isEmpty()) {
        foundation::logToSystem(QStringLiteral("USB device has no vendor or product ID"));
        return;
    }
    QList<QVariantMap> knownAttributes = knownScannerAttributes();
    // Removing before appending keeps each model in the list once. With A and B stored, learning A
    // again gives B, A; forgetting A gives B.
    knownAttributes.removeAll(attributes);
    if (known)
        knownAttributes.append(attributes);
    QVariantList stored;
    for (const QVariantMap &entry : std::as_const(knownAttributes))
        stored.append(entry);
    foundation::UserDefaults::standard().setObjectForKey(stored, TWUSBBarcodeScannerKnownScannerAttributesKey);
    updateScannersFromKnownAttributes();
}

// Rebuilds the subset from scratch out of the attached candidates and the stored models. Stored
// models that are not attached add nothing but stay stored for their next connection.
void TWUSBBarcodeScannerController::updateScannersFromKnownAttributes()
{
    const QList<QVariantMap> known = knownScannerAttributes();
    TWUSBKeyboardSet scanners;
    for (const auto &keyboard : m_usbKeyboardsThatMightBeScanners) {
        const QVariantMap attributes = keyboard->productSpecificAttributes();
        if (!attributes.isEmpty() && known.contains(attributes))
            scanners.insert(keyboard);
    }
    // Observers hear only of a change of membership.
    if (scanners != m_usbBarcodeScanners)
        setUsbBarcodeScanners(scanners);
}

std::shared_ptr<TWSimulatedUSBBarcodeScanner> TWUSBBarcodeScannerController::simulatedScanner()
{
    // Made on first use and kept from then on, so connecting, forgetting and typing all act on the
    // same object.
    if (!m_lazySimulatedScanner)
        m_lazySimulatedScanner = std::make_shared<TWSimulatedUSBBarcodeScanner>();
    return m_lazySimulatedScanner;
}

bool TWUSBBarcodeScannerController::simulatedScannerConnected() const
{
    // Asks the set instead of keeping a flag, and does not create the scanner just to answer.
    return m_lazySimulatedScanner && m_usbKeyboardsThatMightBeScanners.contains(m_lazySimulatedScanner);
}

void TWUSBBarcodeScannerController::setSimulatedScannerConnected(bool connected)
{
    if (connected == simulatedScannerConnected())
        return;
    if (connected)
        keyboardOrBarcodeScannerWasConnected(simulatedScanner());
    else
        keyboardOrBarcodeScannerWasDisconnected(simulatedScanner().get());
}

void TWUSBBarcodeScannerController::forgetSimulatedScanner()
{
    // Only the stored model is forgotten; a connected simulated scanner remains a candidate and is
    // learned again at its next code.
    stopTreatingAsScanner(simulatedScanner());
}

void TWUSBBarcodeScannerController::simulateScanningFromControl(const QLineEdit *control)
{
    // The text is read now because the control may have changed or gone by the time the queued
    // block runs. The block shares ownership of the scanner. Without a control the string is empty
    // and nothing is typed.
    const QString string = control ? control->text() : QString();
    foundation::dispatchAsyncMain([scanner = simulatedScanner(), string] { scanner->simulateReadingString(string); });
}

QStringList TWUSBBarcodeScannerController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The value is derived from the candidates, so observers of it depend on changes to that set.
    if (key == QLatin1String("simulatedScannerConnected"))
        return {QStringLiteral("usbKeyboardsThatMightBeScanners")};
    return KeyValueObject::keyPathsForValuesAffectingValueForKey(key);
}

QVariant TWUSBBarcodeScannerController::valueForKey(const QString &key) const
{
    if (key == QLatin1String("usbKeyboardsThatMightBeScanners"))
        return listOf(m_usbKeyboardsThatMightBeScanners);
    if (key == QLatin1String("usbBarcodeScanners"))
        return listOf(m_usbBarcodeScanners);
    if (key == QLatin1String("simulatedScannerConnected"))
        return simulatedScannerConnected();
    return KeyValueObject::valueForKey(key);
}
