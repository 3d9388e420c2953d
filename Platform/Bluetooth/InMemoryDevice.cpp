/*
 * Plays a remote device by turning its settable fields into the answers of pairing, connection,
 * service and name requests. A request that may fail at its start does so at once. Otherwise it
 * returns success and queues its outcome through later, so the caller hears it by signal on a
 * later event-loop pass. Most outcomes depend on inReach, which joins the device's own switch with
 * the host's power.
 */
#include "InMemoryDevice.h"

#include "InMemoryHost.h"
#include "InMemoryRfcommChannel.h"

namespace bluetooth {

InMemoryDevice::InMemoryDevice(QString addressString, QString name, int deviceClassMajor, int deviceClassMinor)
    : deviceName(std::move(name)), classMajor(deviceClassMajor), classMinor(deviceClassMinor),
      m_addressString(std::move(addressString))
{}

InMemoryDevice::~InMemoryDevice() = default;

void InMemoryDevice::later(std::function<void()> work)
{
    // The device is the context object, so work still queued when it is destroyed is dropped and
    // the captured this stays valid.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

bool InMemoryDevice::inReach() const
{
    // A device without a host, or whose host is destroyed, depends on switchedOn alone.
    return switchedOn && (!host || host->isPoweredOn());
}

Status InMemoryDevice::startPairing()
{
    if (pairingStartStatus != StatusSuccess)
        return pairingStartStatus;
    ++pairingRequests;
    later([this] {
        // Reach is judged when the work runs, so a device switched off after the request still
        // times out.
        if (!inReach()) {
            emit pairingFinished(StatusPageTimeout);
            return;
        }
        if (!expectedPINCode.isEmpty()) {
            // Replies count only while the signal is being emitted, so a listener must call
            // replyPINCode directly from its slot.
            m_pinCodeAwaited = true;
            const qsizetype replies = repliedPINCodes.size();
            emit pairingPINCodeRequested();
            m_pinCodeAwaited = false;
            // Comparing sizes keeps an answer from an earlier pairing from counting: with one old
            // reply and no new one the size stays 1 and pairing fails. Of several new replies the
            // last decides.
            if (repliedPINCodes.size() == replies || repliedPINCodes.last() != expectedPINCode) {
                emit pairingFinished(StatusError);
                return;
            }
        }
        // Set before both signals, so that listeners already find the device among the paired
        // ones.
        paired = true;
        if (host)
            emit host->pairedDevicesChanged();
        emit pairingFinished(StatusSuccess);
    });
    return StatusSuccess;
}

void InMemoryDevice::replyPINCode(const QByteArray &pinCode)
{
    if (m_pinCodeAwaited)
        repliedPINCodes.append(pinCode);
}

Status InMemoryDevice::openConnection()
{
    if (connectionStartStatus != StatusSuccess)
        return connectionStartStatus;
    ++connectionRequests;
    later([this] {
        const Status status = inReach() ? connectionCompleteStatus : StatusPageTimeout;
        // A failed attempt also clears an earlier connection.
        connected = status == StatusSuccess;
        emit connectionComplete(status);
    });
    return StatusSuccess;
}

Status InMemoryDevice::closeConnection()
{
    // Takes effect at once, without a signal, and leaves the channels as they are.
    ++disconnectionRequests;
    connected = false;
    return StatusSuccess;
}

Status InMemoryDevice::performSDPQuery()
{
    if (sdpStartStatus != StatusSuccess)
        return sdpStartStatus;
    ++sdpQueries;
    later([this] {
        const Status status = inReach() ? StatusSuccess : StatusPageTimeout;
        // Once fetched, the services stay known even if a later query times out.
        servicesUpdated = servicesUpdated || status == StatusSuccess;
        emit sdpQueryComplete(status);
    });
    return StatusSuccess;
}

Status InMemoryDevice::remoteNameRequest()
{
    ++nameRequests;
    later([this] {
        const Status status = inReach() ? StatusSuccess : StatusPageTimeout;
        nameKnown = nameKnown || status == StatusSuccess;
        emit remoteNameRequestComplete(status);
    });
    return StatusSuccess;
}

Status InMemoryDevice::serialPortRFCOMMChannelID(quint8 *channelID) const
{
    // A configured failure wins over a missing channel; in both cases *channelID is left
    // untouched.
    if (!serialPortChannelID || serialPortChannelIDStatus != StatusSuccess)
        return serialPortChannelIDStatus != StatusSuccess ? serialPortChannelIDStatus : StatusError;
    *channelID = *serialPortChannelID;
    return StatusSuccess;
}

Status InMemoryDevice::openRFCOMMChannelAsync(quint8 channelID, std::shared_ptr<RfcommChannel> *channel)
{
    // Recorded before the start status is checked, so refused requests are listed too.
    channelOpenRequests.append(channelID);
    if (channelOpenStartStatus != StatusSuccess)
        return channelOpenStartStatus;
    auto opened = std::make_shared<InMemoryRfcommChannel>(m_addressString, false);
    channels.append(opened);
    // Unlike the other requests, reach is judged now and only the report waits for the event loop.
    opened->completeOpen(inReach() ? channelOpenCompleteStatus : StatusPageTimeout);
    *channel = opened;
    return StatusSuccess;
}

void InMemoryDevice::dropLink()
{
    // Cleared first, so a listener to a channel's closed signal already sees the device
    // disconnected.
    connected = false;
    for (const auto &channel : std::as_const(channels))
        channel->closeFromDevice();
}

} // namespace bluetooth
