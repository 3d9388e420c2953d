#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <optional>

namespace hid {

// A keyboard attached to the machine, as the device monitor reports it.
struct KeyboardDevice {
    QString identifier; // unique while the device is attached (its input node)
    std::optional<int> vendorId;
    std::optional<int> productId;
    QString manufacturer;
    QString product;
    QString serialNumber;
    // Whether its key presses can be seen: reading input devices needs a permission most keyboards do not grant.
    bool readable = false;
};

} // namespace hid

Q_DECLARE_METATYPE(hid::KeyboardDevice)
