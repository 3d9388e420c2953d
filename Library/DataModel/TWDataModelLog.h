#pragma once

#include "TWLogIntoWindow.h"

#include <QtCore/QString>

namespace TW {

// Names of the log windows the data model writes to; each is also the user default that switches it on.
inline const QString periodicEventsLogWindow = QStringLiteral("periodicEventsLogWindow");
inline const QString automaticDeletionsLogWindow = QStringLiteral("automaticDeletionsLogWindow");

} // namespace TW
