#pragma once

#include "Host.h"

#include <QtCore/QList>

namespace bluetooth {

class InMemoryDevice;
class InMemoryRfcommChannel;

// A Bluetooth controller with no radio behind it: the devices "nearby" are the ones the test adds, its power is
// switched by the test, and a search finds every device in reach that is not paired yet. Drives the tests.
class InMemoryHost : public Host {
    Q_OBJECT
public:
    explicit InMemoryHost(QObject *parent = nullptr);
    ~InMemoryHost() override;

    bool hasController() const override { return controller; }
    bool isPoweredOn() const override { return controller && m_poweredOn; }
    QList<std::shared_ptr<Device>> pairedDevices() const override;
    Status startInquiry() override;
    void stopInquiry() override;
    bool canOpenSettings() const override { return settingsInstalled; }
    bool openSettings() override;

    void addDevice(const std::shared_ptr<InMemoryDevice> &device);
    // Switching off drops every device's link.
    void setPoweredOn(bool poweredOn);
    // The device opens a serial channel to us.
    std::shared_ptr<InMemoryRfcommChannel> openIncomingChannel(const std::shared_ptr<InMemoryDevice> &device);

    bool controller = true;
    bool settingsInstalled = true;
    Status inquiryStartStatus = StatusSuccess;
    int inquiryStarts = 0;
    int inquiryStops = 0;
    int settingsOpened = 0;
    bool inquiryRunning = false;
    QList<std::shared_ptr<InMemoryDevice>> devices;

private:
    bool m_poweredOn = true;
    quint64 m_inquiryGeneration = 0;
};

} // namespace bluetooth
