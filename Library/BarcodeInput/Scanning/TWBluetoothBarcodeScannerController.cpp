/*
 * Turns what the Bluetooth host reports into lists of scanner objects that the user interface
 * observes by key. Power changes, changes to the paired devices and a repeating timer lead to a
 * refresh that picks out the supported devices and keeps a scanner for each by address. A counted
 * search runs beside it in rounds of inquiry and pause, and puts its finds into the same address
 * map, so a scanner that gets paired during the search goes on as the same object. The refresh and
 * the end of the search both prune the list of found scanners.
 */
#include "TWBluetoothBarcodeScannerController.h"

#include "Device.h"
#include "Dispatch.h"
#include "Host.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWSimulatedBluetoothBarcodeScanner.h"
#include "Timer.h"

#include <QtCore/QSet>
#include <QtWidgets/QLineEdit>

namespace {

constexpr std::chrono::milliseconds pollInterval(10000);
// Counted from the end of one inquiry, so the pause is 10 s however long the inquiry itself took.
constexpr std::chrono::milliseconds pauseBetweenInquiries(10000);

// Handing out a reference to the static pointer lets the constructor and destructor set it through
// the same function that shared() reads.
TWBluetoothBarcodeScannerController *&sharedController()
{
    static TWBluetoothBarcodeScannerController *controller = nullptr;
    return controller;
}

QSet<QString> addressesOf(const TWBluetoothDeviceList &devices)
{
    QSet<QString> addresses;
    for (const auto &device : devices)
        addresses.insert(device->addressString());
    return addresses;
}

// The variants carry plain QObject pointers and own nothing: a receiver may use them only while
// the controller or someone else still holds the scanners.
QVariant listOf(const TWBluetoothBarcodeScannerList &scanners)
{
    QVariantList list;
    for (const auto &scanner : scanners)
        list.append(QVariant::fromValue(static_cast<QObject *>(scanner.get())));
    return list;
}

} // namespace

TWBluetoothBarcodeScannerController::TWBluetoothBarcodeScannerController(std::unique_ptr<bluetooth::Host> host,
                                                                         QObject *parent)
    : QObject(parent), m_host(std::move(host))
{
    // The first controller made becomes the shared one. Another made while it exists works for its
    // owner but is not found through shared().
    if (!sharedController())
        sharedController() = this;
    const auto powerChanged = [this] {
        setBluetoothIsActive(m_host->hasController() && m_host->isPoweredOn());
        pollInterestingBluetoothProperties();
    };
    connect(m_host.get(), &bluetooth::Host::poweredOn, this, powerChanged);
    connect(m_host.get(), &bluetooth::Host::poweredOff, this, powerChanged);
    connect(m_host.get(), &bluetooth::Host::pairedDevicesChanged, this,
            &TWBluetoothBarcodeScannerController::refreshPairedScannerDevices);
    connect(m_host.get(), &bluetooth::Host::inquiryDeviceNameUpdated, this,
            &TWBluetoothBarcodeScannerController::deviceInquiryDeviceNameUpdated);
    connect(m_host.get(), &bluetooth::Host::inquiryComplete, this,
            &TWBluetoothBarcodeScannerController::deviceInquiryComplete);
    m_pollBluetoothTimer =
        foundation::Timer::scheduledTimer(pollInterval, true, [this] { pollInterestingBluetoothProperties(); });
    // Polls once straight away, since the repeating timer alone would leave the lists empty for
    // the first 10 s.
    m_pollBluetoothTimer->fire();
}

TWBluetoothBarcodeScannerController::~TWBluetoothBarcodeScannerController()
{
    // Only the registered controller clears the pointer, so the end of a second one leaves the
    // first reachable.
    if (sharedController() == this)
        sharedController() = nullptr;
    m_pollBluetoothTimer->invalidate();
    if (m_deviceInquiryTimer)
        m_deviceInquiryTimer->invalidate();
    if (m_deviceInquiryRunning)
        m_host->stopInquiry();
    // Cut before the scanners are let go, so that no signal of the host reaches a controller that
    // is already half torn down.
    m_host->QObject::disconnect(this);
    // The scanners go before the host whose devices they hold.
    m_scannersByDevice.clear();
    m_discoveredScanners.clear();
}

TWBluetoothBarcodeScannerController *TWBluetoothBarcodeScannerController::shared()
{
    return sharedController();
}

void TWBluetoothBarcodeScannerController::pollInterestingBluetoothProperties()
{
    // This has to come first: it sets the flag by which the refresh decides whether to ask the
    // host for paired devices or to take the list as empty.
    checkIfHostHasBluetooth();
    refreshPairedScannerDevices();
}

void TWBluetoothBarcodeScannerController::checkIfHostHasBluetooth()
{
    setHostHasBluetooth(m_host->hasController());
    setBluetoothIsActive(m_host->hasController() && m_host->isPoweredOn());
}

void TWBluetoothBarcodeScannerController::setHostHasBluetooth(bool hostHasBluetooth)
{
    changeValueForKey(QStringLiteral("hostHasBluetooth"), [&] { m_hostHasBluetooth = hostHasBluetooth; });
}

void TWBluetoothBarcodeScannerController::setBluetoothIsActive(bool bluetoothIsActive)
{
    changeValueForKey(QStringLiteral("bluetoothIsActive"), [&] { m_bluetoothIsActive = bluetoothIsActive; });
}

void TWBluetoothBarcodeScannerController::refreshPairedScannerDevices()
{
    // Without a Bluetooth controller the list counts as empty, so the scanners known until now
    // take the ordinary way out below: they are disconnected and let go.
    const TWBluetoothDeviceList paired = m_hostHasBluetooth ? m_host->pairedDevices() : TWBluetoothDeviceList();
    TWBluetoothDeviceList scanners;
    TWBluetoothDeviceList unnamed;
    for (const auto &device : paired) {
        if (!device->hasNameUpdate())
            unnamed.append(device);
        else if (TWBluetoothBarcodeScanner::supportsDevice(*device, device->name()))
            scanners.append(device);
    }
    // Compares addresses as sets, so a mere change of order is no change: A, B against B, A
    // announces nothing, while A, B against A, C replaces the list. Even with equal sets the found
    // scanners are gone through again, because one of them may have been paired in the meantime.
    if (addressesOf(scanners) != addressesOf(m_pairedScannerBluetoothDevices))
        setPairedScannerBluetoothDevices(scanners);
    else
        updateDiscoveredScanners();
    // A device whose name is not known yet is judged once it is.
    for (const auto &device : std::as_const(unnamed)) {
        // Each refresh comes through here again for a device that is still unnamed. The unique
        // connection keeps one completion from calling the slot several times.
        connect(device.get(), &bluetooth::Device::remoteNameRequestComplete, this,
                &TWBluetoothBarcodeScannerController::remoteNameRequestComplete, Qt::UniqueConnection);
        device->remoteNameRequest();
    }
}

void TWBluetoothBarcodeScannerController::remoteNameRequestComplete(bluetooth::Status)
{
    refreshPairedScannerDevices();
}

void TWBluetoothBarcodeScannerController::setPairedScannerBluetoothDevices(const TWBluetoothDeviceList &devices)
{
    const QSet<QString> kept = addressesOf(devices);
    for (const auto &device : std::as_const(m_pairedScannerBluetoothDevices)) {
        if (kept.contains(device->addressString()))
            continue;
        // Taken out of the map before it is disconnected, as pending timers or completions can
        // keep the object alive after the map has let go of it. A device without a scanner yields
        // null and is passed over.
        if (const auto scanner = m_scannersByDevice.take(device->addressString()))
            scanner->disconnect();
    }
    // The scanners exist before observers hear of the change.
    changeValueForKey(QStringLiteral("pairedScannerBluetoothDevices"), [&] {
        m_pairedScannerBluetoothDevices = devices;
        for (const auto &device : devices)
            bluetoothScannerForDevice(device);
    });
    updateDiscoveredScanners();
}

std::shared_ptr<TWBluetoothBarcodeScanner>
TWBluetoothBarcodeScannerController::bluetoothScannerForDevice(const std::shared_ptr<bluetooth::Device> &device)
{
    // The map serves paired and merely found devices alike, so a scanner the user has just chosen
    // keeps its connection attempt when its device moves to the paired list.
    if (const auto known = m_scannersByDevice.value(device->addressString()))
        return known;
    auto scanner = TWBluetoothBarcodeScanner::initWithDevice(device, device->name(), m_host.get());
    if (scanner)
        m_scannersByDevice.insert(device->addressString(), scanner);
    return scanner;
}

TWBluetoothBarcodeScannerList TWBluetoothBarcodeScannerController::bluetoothBarcodeScanners() const
{
    // Follows the order of the paired devices, with the simulated scanner last. The map itself has
    // no fixed order and may also hold scanners that were found but not paired.
    TWBluetoothBarcodeScannerList scanners;
    for (const auto &device : m_pairedScannerBluetoothDevices)
        if (const auto scanner = m_scannersByDevice.value(device->addressString()))
            scanners.append(scanner);
    if (m_simulatedScannerPaired && m_lazySimulatedScanner)
        scanners.append(m_lazySimulatedScanner);
    return scanners;
}

void TWBluetoothBarcodeScannerController::startSearchingForUnpairedDevices()
{
    // Only the step from 0 to 1 starts an inquiry. With two requests the count goes 1, 2; the
    // first stop brings it back to 1 and the search goes on, the second brings it to 0 and ends
    // it.
    if (m_searchForUnpairedDevicesRefcount++ == 0)
        startUnpairedDeviceInquiry();
}

void TWBluetoothBarcodeScannerController::startUnpairedDeviceInquiry()
{
    // A round started directly replaces one still waiting for its pause to end, so two chains of
    // rounds never run side by side.
    if (m_deviceInquiryTimer) {
        m_deviceInquiryTimer->invalidate();
        m_deviceInquiryTimer.reset();
    }
    // No further round is scheduled from here. The pairing popover gives up its request when
    // Bluetooth goes off and makes a new one when it comes back, which starts the search again.
    if (!m_bluetoothIsActive || m_searchForUnpairedDevicesRefcount == 0)
        return;
    const bluetooth::Status status = m_host->startInquiry();
    m_deviceInquiryRunning = status == bluetooth::StatusSuccess;
    if (status != bluetooth::StatusSuccess)
        foundation::logToSystem(
            foundation::stringWithFormat(QStringLiteral("Bluetooth device inquiry %@ failed to start (error code %d)"),
                                         QString::fromLatin1(m_host->metaObject()->className()), status));
}

void TWBluetoothBarcodeScannerController::deviceInquiryDeviceNameUpdated(
    const std::shared_ptr<bluetooth::Device> &device)
{
    if (m_searchForUnpairedDevicesRefcount == 0 || !device ||
        !TWBluetoothBarcodeScanner::supportsDevice(*device, device->name()))
        return;
    // Offered to the user rather than paired at once: a device only has to call itself a scanner to be found.
    const auto scanner = bluetoothScannerForDevice(device);
    // The same device can be reported more than once. The map then returns the scanner already
    // made, and the check against the list keeps it from being offered twice.
    if (!scanner || device->isPaired() || m_discoveredScanners.contains(scanner))
        return;
    changeValueForKey(QStringLiteral("discoveredScanners"), [&] { m_discoveredScanners.append(scanner); });
}

// Sets the next round whatever the status, so an inquiry that was aborted or failed midway is
// followed by another. A completion that arrives after the last stop finds the count at 0 and
// schedules nothing.
void TWBluetoothBarcodeScannerController::deviceInquiryComplete(bluetooth::Status, bool)
{
    m_deviceInquiryRunning = false;
    if (m_searchForUnpairedDevicesRefcount == 0)
        return;
    m_deviceInquiryTimer =
        foundation::Timer::scheduledTimer(pauseBetweenInquiries, false, [this] { startUnpairedDeviceInquiry(); });
}

void TWBluetoothBarcodeScannerController::stopSearchingForUnpairedDevices()
{
    // The test for zero comes before the decrement because the count is unsigned: one stop too
    // many would wrap it to a huge number, and no later start would see zero.
    if (m_searchForUnpairedDevicesRefcount == 0 || --m_searchForUnpairedDevicesRefcount > 0)
        return;
    if (m_deviceInquiryTimer) {
        m_deviceInquiryTimer->invalidate();
        m_deviceInquiryTimer.reset();
    }
    m_host->stopInquiry();
    m_deviceInquiryRunning = false;
    // The scanners made for devices found but never paired go, and so do their attempts.
    for (auto entry = m_scannersByDevice.begin(); entry != m_scannersByDevice.end();) {
        // Asks the device rather than the paired list, which may not have caught up with a pairing
        // made moments ago.
        if ((*entry)->bluetoothDevice()->isPaired()) {
            ++entry;
            continue;
        }
        (*entry)->disconnect();
        entry = m_scannersByDevice.erase(entry);
    }
    updateDiscoveredScanners();
}

void TWBluetoothBarcodeScannerController::updateDiscoveredScanners()
{
    // Those that were let go of or have been paired since leave; the others keep their places.
    TWBluetoothBarcodeScannerList discovered;
    // Stays only if the map still holds this very object under its identifier, so the identifier
    // must equal the address used as the key. A scanner that was let go, or replaced by a new one
    // for the same address, drops out.
    for (const auto &scanner : std::as_const(m_discoveredScanners))
        if (m_scannersByDevice.value(scanner->deviceIdentifier()) == scanner && !scanner->bluetoothDevice()->isPaired())
            discovered.append(scanner);
    changeValueIfDifferent(QStringLiteral("discoveredScanners"), m_discoveredScanners, discovered);
}

void TWBluetoothBarcodeScannerController::pairDiscoveredScanner(
    const std::shared_ptr<TWBluetoothBarcodeScanner> &scanner)
{
    // The scanner may have left the list between being shown and being chosen; the request is then
    // ignored.
    if (scanner && m_discoveredScanners.contains(scanner))
        scanner->attemptConnection();
}

bool TWBluetoothBarcodeScannerController::canOpenBluetoothPreferences() const
{
    return m_host->canOpenSettings();
}

void TWBluetoothBarcodeScannerController::openBluetoothPreferences()
{
    if (!m_host->openSettings())
        foundation::logToSystem(QStringLiteral("Unable to open the Bluetooth settings"));
}

std::shared_ptr<TWSimulatedBluetoothBarcodeScanner> TWBluetoothBarcodeScannerController::simulatedScanner()
{
    if (!m_lazySimulatedScanner)
        m_lazySimulatedScanner = TWSimulatedBluetoothBarcodeScanner::initWithName(tr("Simulated Scanner"));
    return m_lazySimulatedScanner;
}

void TWBluetoothBarcodeScannerController::setSimulatedScannerPaired(bool paired)
{
    // Made before the flag changes, so that observers who ask for the scanners on hearing of it
    // find the simulated one in the list. Unpairing only hides the object; a later pairing brings
    // the same one back.
    if (paired)
        simulatedScanner();
    changeValueForKey(QStringLiteral("simulatedScannerPaired"), [&] { m_simulatedScannerPaired = paired; });
}

void TWBluetoothBarcodeScannerController::connectSimulatedScanner()
{
    if (m_simulatedScannerPaired)
        simulatedScanner()->attemptConnection();
}

void TWBluetoothBarcodeScannerController::disconnectSimulatedScanner()
{
    if (m_simulatedScannerPaired)
        simulatedScanner()->disconnect();
}

void TWBluetoothBarcodeScannerController::simulateScanningFromControl(const QLineEdit *control)
{
    if (!m_simulatedScannerPaired)
        return;
    // Read now, as the control may be gone when the block runs. The block holds its own share of
    // the scanner, and a null control gives an empty text.
    const QString string = control ? control->text() : QString();
    foundation::dispatchAsyncMain([scanner = simulatedScanner(), string] { scanner->simulateReadingString(string); });
}

// The list of scanners is computed and never set, so its observers depend on these two keys to
// hear of changes.
QStringList TWBluetoothBarcodeScannerController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == QLatin1String("bluetoothBarcodeScanners"))
        return {QStringLiteral("pairedScannerBluetoothDevices"), QStringLiteral("simulatedScannerPaired")};
    return KeyValueObject::keyPathsForValuesAffectingValueForKey(key);
}

QVariant TWBluetoothBarcodeScannerController::valueForKey(const QString &key) const
{
    if (key == QLatin1String("hostHasBluetooth"))
        return m_hostHasBluetooth;
    if (key == QLatin1String("bluetoothIsActive"))
        return m_bluetoothIsActive;
    if (key == QLatin1String("simulatedScannerPaired"))
        return m_simulatedScannerPaired;
    if (key == QLatin1String("bluetoothBarcodeScanners"))
        return listOf(bluetoothBarcodeScanners());
    if (key == QLatin1String("discoveredScanners"))
        return listOf(m_discoveredScanners);
    if (key == QLatin1String("pairedScannerBluetoothDevices")) {
        QVariantList devices;
        for (const auto &device : m_pairedScannerBluetoothDevices)
            devices.append(QVariant::fromValue(static_cast<QObject *>(device.get())));
        return devices;
    }
    return KeyValueObject::valueForKey(key);
}
