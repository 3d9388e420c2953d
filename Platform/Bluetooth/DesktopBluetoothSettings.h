#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace bluetooth {

// The desktop's own Bluetooth settings, for the user to pair, unpair and switch Bluetooth on and off: the first of
// the known settings programs found on the search path. Any thread.
class DesktopBluetoothSettings {
public:
    struct Command {
        QString program;
        QStringList arguments;
    };

    // None when the desktop has no such program installed.
    static std::optional<Command> command();
    // Starts it detached; false when there is none or it would not start.
    static bool open();
};

} // namespace bluetooth
