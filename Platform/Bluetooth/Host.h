#pragma once

#include "BluetoothStatus.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

namespace bluetooth {

class Device;
class RfcommChannel;

// The computer's Bluetooth controller: whether there is one and whether it is on, the devices paired with it, the
// search for devices nearby, the serial channels devices open to it and the desktop's Bluetooth settings.
// Main thread only.
class Host : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The machine's own controller through the system's Bluetooth service; one without a controller when there is
    // no such service.
    static std::unique_ptr<Host> systemHost();

    virtual bool hasController() const = 0;
    virtual bool isPoweredOn() const = 0;
    virtual QList<std::shared_ptr<Device>> pairedDevices() const = 0;

    // The search for devices nearby: deviceNameUpdated for each device whose name becomes known, then
    // inquiryComplete. A search runs until it completes or is stopped.
    virtual Status startInquiry() = 0;
    virtual void stopInquiry() = 0;

    // Whether the desktop has Bluetooth settings to open, and opening them.
    virtual bool canOpenSettings() const = 0;
    virtual bool openSettings() = 0;

signals:
    void poweredOn();
    void poweredOff();
    void pairedDevicesChanged();
    void inquiryDeviceNameUpdated(const std::shared_ptr<bluetooth::Device> &device);
    void inquiryComplete(bluetooth::Status status, bool aborted);
    // A device opened a serial channel to us; the channel is open already.
    void incomingRFCOMMChannelOpened(const std::shared_ptr<bluetooth::RfcommChannel> &channel);
};

} // namespace bluetooth
