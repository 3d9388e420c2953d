/*
 * Simulates the controller over a list of added devices, whose paired, inReach and nameKnown
 * states decide what a search reports. A search runs as one queued call, tied to its start by a
 * generation number. Power changes reach the devices before the signal is emitted.
 */
#include "InMemoryHost.h"

#include "InMemoryDevice.h"
#include "InMemoryRfcommChannel.h"

namespace bluetooth {

InMemoryHost::InMemoryHost(QObject *parent) : Host(parent) {}

InMemoryHost::~InMemoryHost() = default;

QList<std::shared_ptr<Device>> InMemoryHost::pairedDevices() const
{
    QList<std::shared_ptr<Device>> paired;
    for (const auto &device : devices)
        if (device->paired)
            paired.append(device);
    return paired;
}

Status InMemoryHost::startInquiry()
{
    if (!isPoweredOn())
        return StatusNotReady;
    if (inquiryStartStatus != StatusSuccess)
        return inquiryStartStatus;
    ++inquiryStarts;
    inquiryRunning = true;
    // Ties the queued call to this start. After start, stop, start the number is 3: the first call
    // holds 1 and does nothing, the second holds 3 and reports.
    const quint64 generation = ++m_inquiryGeneration;
    // Names arrive one event-loop pass after the start, then the search completes.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // Switching off clears only inquiryRunning, so both conditions are needed.
            if (generation != m_inquiryGeneration || !inquiryRunning)
                return;
            for (const auto &device : std::as_const(devices))
                if (!device->paired && device->inReach() && device->nameKnown)
                    emit inquiryDeviceNameUpdated(device);
            // Checked again because a listener may have stopped or restarted the search from the
            // name signal.
            if (generation != m_inquiryGeneration || !inquiryRunning)
                return;
            inquiryRunning = false;
            emit inquiryComplete(StatusSuccess, false);
        },
        Qt::QueuedConnection);
    return StatusSuccess;
}

void InMemoryHost::stopInquiry()
{
    ++inquiryStops;
    inquiryRunning = false;
    ++m_inquiryGeneration;
}

bool InMemoryHost::openSettings()
{
    if (!settingsInstalled)
        return false;
    ++settingsOpened;
    return true;
}

void InMemoryHost::addDevice(const std::shared_ptr<InMemoryDevice> &device)
{
    // Lets the device's reach follow this host's power.
    device->host = this;
    devices.append(device);
}

void InMemoryHost::setPoweredOn(bool poweredOn)
{
    if (poweredOn == m_poweredOn)
        return;
    m_poweredOn = poweredOn;
    if (!poweredOn) {
        // A search cut off by power loss ends without inquiryComplete.
        inquiryRunning = false;
        // Links drop before poweredOff, so its listeners find the devices disconnected.
        for (const auto &device : std::as_const(devices))
            device->dropLink();
        emit this->poweredOff();
    } else {
        emit this->poweredOn();
    }
}

std::shared_ptr<InMemoryRfcommChannel> InMemoryHost::openIncomingChannel(const std::shared_ptr<InMemoryDevice> &device)
{
    auto channel = std::make_shared<InMemoryRfcommChannel>(device->addressString(), true);
    device->channels.append(channel);
    // Set before the signal, so the listener sees a connected device and an already open channel.
    device->connected = true;
    emit incomingRFCOMMChannelOpened(channel);
    return channel;
}

} // namespace bluetooth
