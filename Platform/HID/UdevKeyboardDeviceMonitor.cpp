/*
 * Follows USB keyboards through udev and reads their event nodes through libevdev to learn which
 * one was pressed. Both the initial enumeration and later udev messages lead to deviceAppeared,
 * which opens the node and records it in m_openDevices under its path. Socket notifiers then drive
 * everything from the event loop: one for udev messages and one for each readable keyboard. A
 * keyboard leaves through deviceDisappeared, whether udev reports the removal or a read finds the
 * device gone.
 */
#include "KeyboardDeviceMonitor.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QtDebug>

#include <libevdev/libevdev.h>
#include <libudev.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>

namespace hid {
namespace {

QString propertyOf(udev_device *device, const char *name)
{
    // A missing property comes back as a null pointer, which fromUtf8 turns into a null string.
    return QString::fromUtf8(udev_device_get_property_value(device, name));
}

QString attributeOf(udev_device *device, const char *name)
{
    // The device may be null, because the parent lookup in deviceAppeared can find nothing.
    return device ? QString::fromUtf8(udev_device_get_sysattr_value(device, name)).trimmed() : QString();
}

std::optional<int> hexNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    // "00ff" gives 255, while empty or malformed text gives no value, so an unknown id is not
    // mistaken for 0.
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The event node of a USB keyboard; other input devices (mice, the keyboard built into a laptop, which is never on
// USB) are none of our business.
bool isUSBKeyboardNode(udev_device *device)
{
    const QString node = QString::fromUtf8(udev_device_get_devnode(device));
    return node.startsWith(QLatin1String("/dev/input/event")) && propertyOf(device, "ID_INPUT_KEYBOARD") == QLatin1String("1") &&
           propertyOf(device, "ID_BUS") == QLatin1String("usb");
}

class UdevKeyboardDeviceMonitor final : public KeyboardDeviceMonitor {
public:
    ~UdevKeyboardDeviceMonitor() override
    {
        for (auto &[identifier, device] : m_openDevices)
            close(device);
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        if (m_udev)
            udev_unref(m_udev);
    }

    void start() override
    {
        // m_udev also serves as the started flag. It stays null when udev_new fails, so a later
        // call tries again.
        if (m_udev)
            return;
        m_udev = udev_new();
        if (!m_udev) {
            qWarning("Keyboards cannot be watched: udev is not available");
            return;
        }
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        // Receiving is enabled before the enumeration, so a keyboard plugged in between the two is
        // not missed; if both report it, deviceAppeared drops the second. Should the monitor fail,
        // the keyboards already attached are still reported.
        if (m_monitor && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "input", nullptr) == 0 &&
            udev_monitor_enable_receiving(m_monitor) == 0) {
            auto *notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this] { receiveDeviceChange(); });
        }
        enumerateAttachedKeyboards();
    }

private:
    // A keyboard that cannot be read keeps an entry with these defaults, so that its removal is
    // still announced.
    struct OpenDevice {
        int fd = -1;
        libevdev *evdev = nullptr;
        QSocketNotifier *notifier = nullptr;
    };

    void enumerateAttachedKeyboards()
    {
        udev_enumerate *enumerate = udev_enumerate_new(m_udev);
        udev_enumerate_add_match_subsystem(enumerate, "input");
        // This narrows the scan to keyboards; the bus and the node path are checked later in
        // deviceAppeared.
        udev_enumerate_add_match_property(enumerate, "ID_INPUT_KEYBOARD", "1");
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry *entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        {
            if (udev_device *device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry))) {
                deviceAppeared(device);
                udev_device_unref(device);
            }
        }
        udev_enumerate_unref(enumerate);
    }

    void receiveDeviceChange()
    {
        // Takes one message per activation; the notifier fires again while more are waiting.
        // Actions other than add and remove are ignored.
        udev_device *device = udev_monitor_receive_device(m_monitor);
        if (!device)
            return;
        const QByteArray action = udev_device_get_action(device);
        if (action == "add")
            deviceAppeared(device);
        else if (action == "remove")
            deviceDisappeared(QString::fromUtf8(udev_device_get_devnode(device)));
        udev_device_unref(device);
    }

    void deviceAppeared(udev_device *device)
    {
        if (!isUSBKeyboardNode(device))
            return;
        KeyboardDevice keyboard;
        keyboard.identifier = QString::fromUtf8(udev_device_get_devnode(device));
        if (m_openDevices.count(keyboard.identifier))
            return;
        // The parent belongs to the child device and carries no reference of its own, so it must
        // not be unreferenced here.
        udev_device *usbDevice = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
        keyboard.vendorId = hexNumber(propertyOf(device, "ID_VENDOR_ID"));
        keyboard.productId = hexNumber(propertyOf(device, "ID_MODEL_ID"));
        keyboard.manufacturer = attributeOf(usbDevice, "manufacturer");
        keyboard.product = attributeOf(usbDevice, "product");
        keyboard.serialNumber = attributeOf(usbDevice, "serial");

        OpenDevice open;
        // Non-blocking mode is essential: readEvents reads until nothing is left, and a blocking
        // descriptor would stall the main thread there.
        open.fd = ::open(keyboard.identifier.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (open.fd >= 0 && libevdev_new_from_fd(open.fd, &open.evdev) == 0) {
            keyboard.readable = true;
            open.notifier = new QSocketNotifier(open.fd, QSocketNotifier::Read, this);
            // The handler captures the path and looks the entry up again, so it holds no pointer
            // into the map.
            const QString identifier = keyboard.identifier;
            connect(open.notifier, &QSocketNotifier::activated, this, [this, identifier] { readEvents(identifier); });
        } else if (open.fd >= 0) {
            ::close(open.fd);
            open.fd = -1;
        }
        // Recorded even when opening failed, and before the signal, so receivers run with the
        // entry already in place.
        m_openDevices.emplace(keyboard.identifier, open);
        emit deviceAdded(keyboard);
    }

    void deviceDisappeared(const QString &identifier)
    {
        const auto found = m_openDevices.find(identifier);
        // Removals of other input devices arrive here too, as do those of keyboards already
        // dropped after a failed read.
        if (found == m_openDevices.end())
            return;
        close(found->second);
        m_openDevices.erase(found);
        emit deviceRemoved(identifier);
    }

    void readEvents(const QString &identifier)
    {
        const auto found = m_openDevices.find(identifier);
        if (found == m_openDevices.end() || !found->second.evdev)
            return;
        libevdev *evdev = found->second.evdev;
        bool keyWentDownHere = false;
        input_event event{};
        int status = 0;
        unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
        // A negative status ends the loop, normally -EAGAIN once the queue is empty.
        while ((status = libevdev_next_event(evdev, flags, &event)) >= 0) {
            // After dropped events the device's state is replayed; presses in it still count.
            flags = status == LIBEVDEV_READ_STATUS_SYNC ? LIBEVDEV_READ_FLAG_SYNC : LIBEVDEV_READ_FLAG_NORMAL;
            // Value 1 is a press; 0 is a release and 2 an automatic repeat, neither of which
            // counts.
            if (event.type == EV_KEY && event.value == 1)
                keyWentDownHere = true;
        }
        // The read can notice an unplugged keyboard before udev reports it. The later udev message
        // then finds no entry, so the removal is announced once.
        if (status == -ENODEV) {
            deviceDisappeared(identifier);
            return;
        }
        // Several presses read in one go produce a single signal.
        if (keyWentDownHere)
            emit keyWentDown(identifier);
    }

    static void close(OpenDevice &device)
    {
        // The notifier goes first, so it never watches a closed descriptor. libevdev does not own
        // the descriptor, which is therefore closed separately.
        delete device.notifier;
        if (device.evdev)
            libevdev_free(device.evdev);
        if (device.fd >= 0)
            ::close(device.fd);
        device = {};
    }

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    std::map<QString, OpenDevice> m_openDevices;
};

} // namespace

std::unique_ptr<KeyboardDeviceMonitor> makeSystemKeyboardDeviceMonitor()
{
    return std::make_unique<UdevKeyboardDeviceMonitor>();
}

} // namespace hid
