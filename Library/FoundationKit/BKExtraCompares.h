#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

// The one comparison sort orders name for keys holding strings, numbers or dates. Safe on any thread.
namespace BK {

// Strings in the order of the desktop's file browser (case ignored, numbers inside text compared by value, equal
// strings of different case still ordered); numbers and dates by value. Answers -1, 0 or 1.
int bk_naturalCompare(const QString &left, const QString &right);
// Values of different kinds are ordered by kind, so a sort stays stable; a missing value comes first.
int bk_naturalCompare(const QVariant &left, const QVariant &right);

} // namespace BK
