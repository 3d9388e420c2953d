#pragma once

#include "KeyboardDevice.h"

#include <QtCore/QObject>

#include <memory>

namespace hid {

// Watches the keyboards plugged in by USB: which come and go, and when one of them presses a key. The keys
// themselves still arrive as ordinary key events through the window system; this only tells which device pressed.
// Main thread only.
class KeyboardDeviceMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Reports the keyboards already attached, then follows changes.
    virtual void start() = 0;

signals:
    void deviceAdded(const hid::KeyboardDevice &device);
    void deviceRemoved(const QString &identifier);
    void keyWentDown(const QString &identifier);
};

// The machine's USB keyboards, through udev and the kernel's input devices.
std::unique_ptr<KeyboardDeviceMonitor> makeSystemKeyboardDeviceMonitor();

} // namespace hid
