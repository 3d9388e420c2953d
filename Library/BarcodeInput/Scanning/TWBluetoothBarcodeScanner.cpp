/*
 * Takes a Bluetooth scanner from pairing to posted barcodes. attemptConnection() pairs, connects,
 * queries services and opens a serial channel, each step waiting for the device's signal; a
 * channel opened by the scanner skips all that. Received bytes can go through assembleLines(),
 * whose callback picks out the barcodes to post as notifications. setConnectionState() also drives
 * reconnection: while a connection is wanted, disconnecting or failing schedules another attempt.
 * The scanner must be owned by a shared pointer, because connecting and posting call
 * shared_from_this().
 */
#include "TWBluetoothBarcodeScanner.h"

#include "Device.h"
#include "Dispatch.h"
#include "Host.h"
#include "NotificationCenter.h"
#include "RfcommChannel.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWMicrovisionBluetoothBarcodeScanner.h"
#include "TWOpticonBluetoothBarcodeScanner.h"
#include "TWUSBKeyboardOrBarcodeScanner.h"
#include "Timer.h"

namespace {

constexpr std::chrono::milliseconds reconnectionDelay(3000);
// A pairing PIN holds at most this many characters.
constexpr qsizetype longestPINCode = 15;
// Text without a line break is dropped once this much has piled up: no scanner sends lines this long.
constexpr qsizetype accumulatorLimit = 200;

// Gives each family's initWithDevice the one signature that the table's function pointer needs.
template <class Family>
std::shared_ptr<TWBluetoothBarcodeScanner> makeScanner(const std::shared_ptr<bluetooth::Device> &device,
                                                       const QString &name, bluetooth::Host *host)
{
    return Family::initWithDevice(device, name, host);
}

// Looked at in this order.
const TWBluetoothBarcodeScannerFamily families[] = {
    {&TWMicrovisionBluetoothBarcodeScanner::supportsDevice, &makeScanner<TWMicrovisionBluetoothBarcodeScanner>},
    {&TWOpticonBluetoothBarcodeScanner::supportsDevice, &makeScanner<TWOpticonBluetoothBarcodeScanner>},
};

// ASCII as it stands; any other byte becomes a replacement character, which no code contains.
QString decodeASCII(const QByteArray &data)
{
    QString text;
    text.reserve(data.size());
    // The cast to uchar matters where char is signed: byte 0xE9 would be negative there and pass
    // the test for ASCII.
    for (const char byte : data)
        text.append(uchar(byte) < 0x80 ? QChar(uchar(byte)) : QChar(QChar::ReplacementCharacter));
    return text;
}

} // namespace

TWBluetoothBarcodeScanner::TWBluetoothBarcodeScanner(std::shared_ptr<bluetooth::Device> device, const QString &name,
                                                     bluetooth::Host *host)
    : m_bluetoothDevice(std::move(device)), m_deviceName(name), m_genericName(tr("Bluetooth Scanner"))
{
    // Without a device no signal is connected, and the other methods that can run then have to
    // check for it.
    if (!m_bluetoothDevice)
        return;
    m_deviceIdentifier = m_bluetoothDevice->addressString();
    // Every scanner hears of every incoming channel and takes only its own device's.
    if (host)
        QObject::connect(host, &bluetooth::Host::incomingRFCOMMChannelOpened, this,
                         &TWBluetoothBarcodeScanner::incomingRFCOMMChannelDidOpen);
    bluetooth::Device *remote = m_bluetoothDevice.get();
    QObject::connect(remote, &bluetooth::Device::pairingPINCodeRequested, this,
                     &TWBluetoothBarcodeScanner::devicePairingPINCodeRequest);
    QObject::connect(remote, &bluetooth::Device::pairingFinished, this,
                     &TWBluetoothBarcodeScanner::devicePairingFinished);
    QObject::connect(remote, &bluetooth::Device::connectionComplete, this,
                     &TWBluetoothBarcodeScanner::connectionComplete);
    QObject::connect(remote, &bluetooth::Device::sdpQueryComplete, this, &TWBluetoothBarcodeScanner::sdpQueryComplete);
}

TWBluetoothBarcodeScanner::~TWBluetoothBarcodeScanner()
{
    // The signals are cut before the channel is closed, so closing it cannot call into a scanner
    // that is being destroyed.
    if (m_rfcommChannel) {
        m_rfcommChannel->QObject::disconnect(this);
        m_rfcommChannel->closeChannel();
    }
    if (m_attemptReconnectionTimer)
        m_attemptReconnectionTimer->invalidate();
}

std::shared_ptr<TWBluetoothBarcodeScanner>
TWBluetoothBarcodeScanner::initWithDevice(const std::shared_ptr<bluetooth::Device> &device, const QString &name,
                                          bluetooth::Host *host)
{
    // The result is null without a device or when no family claims it. Each family needs an
    // initWithDevice of its own: makeScanner calls it through the family's name, and the inherited
    // one would lead back here without end.
    if (!device)
        return nullptr;
    const TWBluetoothBarcodeScannerFamily *family = concreteClassForDevice(*device, name);
    return family ? family->make(device, name, host) : nullptr;
}

// The first match wins, so a family placed earlier in the table takes a device that a later one
// would accept too. The result points into the static table and is not to be freed.
const TWBluetoothBarcodeScannerFamily *
TWBluetoothBarcodeScanner::concreteClassForDevice(const bluetooth::Device &device, const QString &name)
{
    for (const TWBluetoothBarcodeScannerFamily &family : families)
        if (family.supportsDevice(device, name))
            return &family;
    return nullptr;
}

bool TWBluetoothBarcodeScanner::supportsDevice(const bluetooth::Device &device, const QString &name)
{
    return concreteClassForDevice(device, name) != nullptr;
}

// With no code, devicePairingPINCodeRequest() answers the device with an empty PIN.
std::optional<QString> TWBluetoothBarcodeScanner::pairingCode() const
{
    return std::nullopt;
}

QString TWBluetoothBarcodeScanner::description() const
{
    return foundation::stringWithFormat(QStringLiteral("<%@: %p “%@”>"), QString::fromLatin1(metaObject()->className()),
                                        static_cast<const void *>(this),
                                        m_deviceName.isEmpty() ? m_deviceIdentifier : m_deviceName);
}

void TWBluetoothBarcodeScanner::log(const QString &format, const QVariantList &arguments) const
{
    foundation::logToSystem(foundation::stringWithFormat(format, arguments));
}

// Records the wish and nothing more: no connection is opened or closed here. Waiting steps and the
// reconnection timer read it when their turn comes.
void TWBluetoothBarcodeScanner::setWantsConnection(bool wantsConnection)
{
    changeValueForKey(QStringLiteral("wantsConnection"), [&] { m_wantsConnection = wantsConnection; });
}

void TWBluetoothBarcodeScanner::setGenericName(const QString &genericName)
{
    changeValueForKey(QStringLiteral("genericName"), [&] { m_genericName = genericName; });
}

// Records the state and, when it is disconnected or failed while a connection is wanted, schedules
// the next attempt. A scanner that is switched off thus goes from connecting to disconnected,
// waits 3000 ms and tries again, until the wish is withdrawn. Code that wants to stay disconnected
// must clear the wish before it sets the state.
void TWBluetoothBarcodeScanner::setConnectionState(TWBluetoothBarcodeScannerConnectionState state)
{
    changeValueForKey(QStringLiteral("connectionState"), [&] { m_connectionState = state; });
    if (!m_wantsConnection || (state != TWBluetoothBarcodeScannerConnectionStateDisconnected &&
                               state != TWBluetoothBarcodeScannerConnectionStateFailed))
        return;
    // Two failures in a row leave one attempt waiting, timed from the later one.
    if (m_attemptReconnectionTimer)
        m_attemptReconnectionTimer->invalidate();
    // The controller owns the scanner: one it has let go of is not tried again.
    m_attemptReconnectionTimer = foundation::Timer::scheduledTimer(reconnectionDelay, false, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->attemptReconnectionTimerFired();
    });
}

void TWBluetoothBarcodeScanner::attemptReconnectionTimerFired()
{
    // The wish is read again below because setWantsConnection(false) alone leaves a running timer
    // in place.
    m_attemptReconnectionTimer.reset();
    if (m_wantsConnection)
        attemptConnection();
}

// Starts the chain of pairing, baseband connection, service query and serial channel. It acts only
// from the disconnected or failed state, so a call while connecting or connected changes nothing,
// not even the wish.
void TWBluetoothBarcodeScanner::attemptConnection()
{
    if (m_connectionState != TWBluetoothBarcodeScannerConnectionStateDisconnected &&
        m_connectionState != TWBluetoothBarcodeScannerConnectionStateFailed)
        return;
    // Set before the first step, since stillWanted() and openSerialChannel() give up without it.
    setWantsConnection(true);
    setConnectionState(TWBluetoothBarcodeScannerConnectionStateConnecting);
    // The blocks below share ownership of the scanner, so it lives on while one of them waits in a
    // queue for its step to end.
    const auto self = shared_from_this();
    // An attempt given up on half way ends disconnected rather than connecting for ever.
    const auto stillWanted = [self] {
        if (self->m_wantsConnection)
            return true;
        // Any other state was set by someone else in the meantime and is left as it is.
        if (self->m_connectionState == TWBluetoothBarcodeScannerConnectionStateConnecting)
            self->setConnectionState(TWBluetoothBarcodeScannerConnectionStateDisconnected);
        return false;
    };
    performOncePaired(
        [self, stillWanted] {
            // Each step ends at some later time and disconnect() may have come in between, so the
            // wish is checked anew before every next step.
            if (!stillWanted())
                return;
            self->performOnceBasebandConnected(
                [self, stillWanted] {
                    if (!stillWanted())
                        return;
                    self->performWithDiscoveredServices(
                        [self, stillWanted] {
                            if (stillWanted())
                                self->openSerialChannel();
                        },
                        [self](bluetooth::Status status) {
                            self->log(QStringLiteral("Service query failed for %@ (error code %d)"),
                                      {self->description(), status});
                            self->setConnectionState(TWBluetoothBarcodeScannerConnectionStateFailed);
                        });
                },
                [self](bluetooth::Status status) {
                    // A scanner that is off or out of reach is simply not there yet.
                    if (status == bluetooth::StatusPageTimeout) {
                        // Disconnected and failed both lead to the same retry; this case differs
                        // in that nothing is logged, as it would otherwise repeat with each
                        // attempt.
                        self->setConnectionState(TWBluetoothBarcodeScannerConnectionStateDisconnected);
                        return;
                    }
                    self->log(QStringLiteral("Connection failed for %@ (error code %d)"),
                              {self->description(), status});
                    self->setConnectionState(TWBluetoothBarcodeScannerConnectionStateFailed);
                });
        },
        [self](bluetooth::Status status) {
            self->log(QStringLiteral("Pairing failed for %@ (error code %d)"), {self->description(), status});
            // If the scanner is still wanted, this state schedules a fresh attempt, which begins
            // with pairing again.
            self->setConnectionState(TWBluetoothBarcodeScannerConnectionStateDisconnected);
        });
}

// Runs one step of the chain. If its condition already holds, `success` is dispatched at once;
// otherwise the first caller starts the operation and later callers join its queue, so one
// operation serves them all. The outcome goes through dispatchAsyncMain on every path, so callers
// need not expect their blocks to run inside this call.
void TWBluetoothBarcodeScanner::performOnce(bool holds, std::vector<Completion> &queue,
                                            const std::function<bluetooth::Status()> &start, SuccessBlock success,
                                            ErrorBlock errorHandler)
{
    if (holds) {
        foundation::dispatchAsyncMain(std::move(success));
        return;
    }
    Completion completion = [success = std::move(success),
                             errorHandler = std::move(errorHandler)](bluetooth::Status status) {
        if (status == bluetooth::StatusSuccess)
            success();
        else
            errorHandler(status);
    };
    // A queue with entries means the operation is under way, and starting it a second time would
    // be wrong.
    if (!queue.empty()) {
        queue.push_back(std::move(completion));
        return;
    }
    const bluetooth::Status status = start();
    // A failed start reaches only this caller and leaves the queue empty, so the next caller
    // starts the operation anew.
    if (status != bluetooth::StatusSuccess) {
        foundation::dispatchAsyncMain([completion = std::move(completion), status] { completion(status); });
        return;
    }
    // Queued only once the start has succeeded; from here the device's signal decides the outcome.
    queue.push_back(std::move(completion));
}

// Hands the status to everyone waiting for the step. The queue is emptied as it is taken, so a
// later request starts a new operation instead of joining a finished one. A signal that nobody
// waits for does nothing.
void TWBluetoothBarcodeScanner::runCompletions(std::vector<Completion> &queue, bluetooth::Status status)
{
    for (Completion &completion : std::exchange(queue, {}))
        foundation::dispatchAsyncMain([completion = std::move(completion), status] { completion(status); });
}

// startPairing() only begins the work; devicePairingFinished() later releases m_oncePairedBlocks.
// The next two methods pair a queue with connectionComplete() and sdpQueryComplete() in the same
// way, and mixing up the queues would leave callers waiting.
void TWBluetoothBarcodeScanner::performOncePaired(SuccessBlock success, ErrorBlock pairingErrorHandler)
{
    performOnce(
        m_bluetoothDevice->isPaired(), m_oncePairedBlocks, [this] { return m_bluetoothDevice->startPairing(); },
        std::move(success), std::move(pairingErrorHandler));
}

void TWBluetoothBarcodeScanner::performOnceBasebandConnected(SuccessBlock success, ErrorBlock connectionErrorHandler)
{
    performOnce(
        m_bluetoothDevice->isConnected(), m_onceConnectedBlocks, [this] { return m_bluetoothDevice->openConnection(); },
        std::move(success), std::move(connectionErrorHandler));
}

// Has to come before openSerialChannel(), which looks up the serial port service record.
void TWBluetoothBarcodeScanner::performWithDiscoveredServices(SuccessBlock success, ErrorBlock discoveryErrorHandler)
{
    performOnce(
        m_bluetoothDevice->hasServicesUpdate(), m_onceServicesDiscoveredBlocks,
        [this] { return m_bluetoothDevice->performSDPQuery(); }, std::move(success), std::move(discoveryErrorHandler));
}

void TWBluetoothBarcodeScanner::devicePairingFinished(bluetooth::Status status)
{
    runCompletions(m_oncePairedBlocks, status);
}

void TWBluetoothBarcodeScanner::connectionComplete(bluetooth::Status status)
{
    runCompletions(m_onceConnectedBlocks, status);
}

void TWBluetoothBarcodeScanner::sdpQueryComplete(bluetooth::Status status)
{
    runCompletions(m_onceServicesDiscoveredBlocks, status);
}

// Every request gets a reply: the code if it is ASCII and at most 15 characters long, otherwise an
// empty PIN. The code "1234" goes out as four bytes.
void TWBluetoothBarcodeScanner::devicePairingPINCodeRequest()
{
    const std::optional<QString> code = pairingCode();
    QByteArray pinCode;
    if (code) {
        const bool ascii =
            std::all_of(code->cbegin(), code->cend(), [](QChar character) { return character.unicode() < 0x80; });
        if (ascii && code->size() <= longestPINCode)
            pinCode = code->toLatin1();
        else
            log(QStringLiteral("Unable to serialize pairing code %@ into BluetoothPINCode structure"), {*code});
    }
    m_bluetoothDevice->replyPINCode(pinCode);
}

void TWBluetoothBarcodeScanner::openSerialChannel()
{
    // The scanner may have opened a channel itself while the steps ran; that one is kept.
    if (!m_wantsConnection || m_rfcommChannel)
        return;
    if (!m_bluetoothDevice->hasSerialPortServiceRecord()) {
        log(QStringLiteral("%@ has no serial port service record, unable to connect"), {description()});
        setConnectionState(TWBluetoothBarcodeScannerConnectionStateFailed);
        return;
    }
    quint8 channelID = 0;
    bluetooth::Status status = m_bluetoothDevice->serialPortRFCOMMChannelID(&channelID);
    // RFCOMM server channels are numbered 1 to 30, so a channel ID still at its initial 0 is
    // refused even when the status reports success.
    if (status != bluetooth::StatusSuccess || channelID < 1 || channelID > 30) {
        log(QStringLiteral("%@ encountered error (%d) accessing serial channel"), {description(), status});
        setConnectionState(TWBluetoothBarcodeScannerConnectionStateFailed);
        return;
    }
    std::shared_ptr<bluetooth::RfcommChannel> channel;
    status = m_bluetoothDevice->openRFCOMMChannelAsync(channelID, &channel);
    if (status == bluetooth::StatusExclusiveAccess) {
        log(QStringLiteral("%@ was already in use, we'll try again later"), {description()});
        setConnectionState(TWBluetoothBarcodeScannerConnectionStateDisconnected);
    } else if (status != bluetooth::StatusSuccess) {
        log(QStringLiteral("%@ encountered error (%d) opening serial channel"), {description(), status});
        setConnectionState(TWBluetoothBarcodeScannerConnectionStateFailed);
    } else {
        // Success means only that opening has begun. The state stays connecting until
        // rfcommChannelOpenComplete() hears how it went.
        setRfcommChannel(channel);
    }
}

// Swaps the channel and its signal connections; null just drops the current one. It neither closes
// the old channel nor touches the connection state, which is left to the callers.
void TWBluetoothBarcodeScanner::setRfcommChannel(const std::shared_ptr<bluetooth::RfcommChannel> &channel)
{
    // Connecting the same channel's signals twice would deliver its data twice.
    if (channel == m_rfcommChannel)
        return;
    if (m_rfcommChannel) {
        // Cut off first, so that a late signal from the old channel is not taken for one from its
        // successor.
        m_rfcommChannel->QObject::disconnect(this);
        // Released after the current event: the old channel may be the one whose signal is being handled.
        foundation::dispatchAsyncMain([released = m_rfcommChannel] {});
    }
    m_rfcommChannel = channel;
    if (!channel)
        return;
    QObject::connect(channel.get(), &bluetooth::RfcommChannel::openComplete, this,
                     &TWBluetoothBarcodeScanner::rfcommChannelOpenComplete);
    QObject::connect(channel.get(), &bluetooth::RfcommChannel::closed, this,
                     &TWBluetoothBarcodeScanner::rfcommChannelClosed);
    QObject::connect(channel.get(), &bluetooth::RfcommChannel::dataReceived, this,
                     &TWBluetoothBarcodeScanner::rfcommChannelData);
}

void TWBluetoothBarcodeScanner::rfcommChannelOpenComplete(bluetooth::Status status)
{
    if (status == bluetooth::StatusSuccess) {
        setConnectionState(TWBluetoothBarcodeScannerConnectionStateConnected);
        return;
    }
    log(QStringLiteral("%@ failed to open serial channel (error code %d)"), {description(), status});
    // The channel goes before the state changes: the retry ends in openSerialChannel(), which does
    // nothing while a channel is set.
    setRfcommChannel(nullptr);
    setConnectionState(TWBluetoothBarcodeScannerConnectionStateFailed);
}

// Drops the channel, then the baseband connection beneath it. The state changes last, even if
// closing the connection fails, and with the wish still set it schedules the next attempt.
void TWBluetoothBarcodeScanner::rfcommChannelClosed()
{
    setRfcommChannel(nullptr);
    if (m_bluetoothDevice) {
        const bluetooth::Status status = m_bluetoothDevice->closeConnection();
        if (status != bluetooth::StatusSuccess)
            log(QStringLiteral("Error disconnecting %@ (error code %d)"), {description(), status});
    }
    setConnectionState(TWBluetoothBarcodeScannerConnectionStateDisconnected);
}

void TWBluetoothBarcodeScanner::incomingRFCOMMChannelDidOpen(const std::shared_ptr<bluetooth::RfcommChannel> &channel)
{
    // Addresses are compared without regard to case, as hexadecimal digits may be written either
    // way.
    if (!channel || !channel->isIncoming() || !m_bluetoothDevice ||
        channel->deviceAddressString().compare(m_bluetoothDevice->addressString(), Qt::CaseInsensitive) != 0)
        return;
    // A scanner that calls in counts as wanted from then on, so losing this channel leads to
    // reconnection attempts.
    setWantsConnection(true);
    setRfcommChannel(channel);
    // This channel is taken as open already, so no openComplete is awaited.
    setConnectionState(TWBluetoothBarcodeScannerConnectionStateConnected);
}

// The wish is cleared first, so the disconnected state that follows the closing schedules no
// retry. An attempt still in progress is not broken off here; it ends at its next check of the
// wish.
void TWBluetoothBarcodeScanner::disconnect()
{
    setWantsConnection(false);
    if (m_attemptReconnectionTimer) {
        m_attemptReconnectionTimer->invalidate();
        m_attemptReconnectionTimer.reset();
    }
    if (m_rfcommChannel) {
        // The channel stays set and the state unchanged until rfcommChannelClosed() runs.
        const bluetooth::Status status = m_rfcommChannel->closeChannel();
        if (status != bluetooth::StatusSuccess)
            log(QStringLiteral("Error closing %@ (error code %d)"), {description(), status});
    }
}

float TWBluetoothBarcodeScanner::signalStrength() const
{
    if (!m_bluetoothDevice)
        return 0;
    const int rssi = m_bluetoothDevice->rawRSSI();
    if (rssi == bluetooth::RSSIUnavailable)
        return 0;
    // -32 is a quarter, 0 and above full, every 32 steps below -32 three quarters less.
    const float strength = float(-32 - rssi) * -0.75f * 0.03125f + 0.25f;
    // The floor of 0.1 keeps a weak signal apart from 0, which stands for no device or no reading.
    // An RSSI of -16 gives 0.625; -40 works out at 0.0625 and is raised to 0.1.
    return std::max(std::min(strength, 1.0f), 0.1f);
}

// The base ignores the bytes; assembleLines() is there for scanners whose codes arrive as lines.
void TWBluetoothBarcodeScanner::rfcommChannelData(const QByteArray &) {}

// Joins the new bytes to the unfinished line kept from before and passes each completed line to
// `handleLine`, which adds the barcodes it finds to the list. "123" followed by "45\r\n67" yields
// the lines "12345" and "", then keeps "67". CR and LF each end a line, so `handleLine` must cope
// with empty ones.
void TWBluetoothBarcodeScanner::assembleLines(const QByteArray &data,
                                              const std::function<void(const QString &, QList<QString> &)> &handleLine)
{
    QString accumulated = m_unparsedStringAccumulator.value_or(QString()) + decodeASCII(data);
    QString lines = accumulated;
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList segments = lines.split(QLatin1Char('\n'));
    // A single segment means no line break has come yet. Exactly 200 characters are still kept; at
    // 201 they are all dropped.
    if (segments.size() == 1) {
        m_unparsedStringAccumulator = accumulated.size() > accumulatorLimit ? QString() : accumulated;
        return;
    }
    QList<QString> barcodes;
    for (qsizetype index = 0; index + 1 < segments.size(); ++index)
        handleLine(segments.at(index), barcodes);
    m_unparsedStringAccumulator = segments.last().size() > accumulatorLimit ? QString() : segments.last();
    // Must stay last: an observer may let go of the scanner, so no member may be used after this
    // call.
    postNotificationForBarcodes(barcodes);
}

// Posts each distinct barcode of one batch once, in order of first appearance: A, B, A is posted
// as A, B. The set lasts for this call only, so a code scanned again in a later batch is posted
// again.
void TWBluetoothBarcodeScanner::postNotificationForBarcodes(const QList<QString> &barcodes)
{
    if (barcodes.isEmpty())
        return;
    // Held across the posts: an observer may let the scanner go.
    const auto self = shared_from_this();
    QSet<QString> posted;
    for (const QString &barcode : barcodes) {
        if (posted.contains(barcode))
            continue;
        posted.insert(barcode);
        foundation::NotificationCenter::defaultCenter().postNotification(
            TWBluetoothBarcodeScannerSawBarcodeNotification, this,
            {{TWBarcodeScannerNotificationUserInfoBarcodeStringKey, barcode}});
    }
}

// Reads a property by name. The first three keys must match the strings their setters pass to
// changeValueForKey(). The state is returned as a plain int, the signal strength is worked out
// anew on each call, and unknown keys go to the base class.
QVariant TWBluetoothBarcodeScanner::valueForKey(const QString &key) const
{
    if (key == QLatin1String("wantsConnection"))
        return m_wantsConnection;
    if (key == QLatin1String("connectionState"))
        return int(m_connectionState);
    if (key == QLatin1String("genericName"))
        return m_genericName;
    if (key == QLatin1String("deviceName"))
        return m_deviceName;
    if (key == QLatin1String("deviceIdentifier"))
        return deviceIdentifier();
    if (key == QLatin1String("signalStrength"))
        return signalStrength();
    return KeyValueObject::valueForKey(key);
}
