#pragma once

#include <QtCore/QString>

namespace servicedirectory {

// The computer's name as its user knows it, for showing to paired devices: the pretty host name set in the
// desktop's settings, else the static host name, else the kernel's host name. Never empty. Asks systemd-hostnamed
// on the system bus (or on the bus at `busAddress`, for tests) and waits for it at most a moment; without a bus it
// falls back at once. Any thread.
QString computerName(const QString &busAddress = {});

} // namespace servicedirectory
