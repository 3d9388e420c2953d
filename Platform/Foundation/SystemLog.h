#pragma once

#include <QtCore/QString>

namespace foundation {

// Writes one line to the system log (standard error, which the desktop session's journal collects).
// Callable from any thread.
void logToSystem(const QString &line);

} // namespace foundation
