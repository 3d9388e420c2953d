#pragma once

#include <QtCore/QString>

namespace TW {

// Orders the file names of numbered animation frames ("importing-2.png" before "importing-10.png"): the number after
// the last "-" of each name without its extension, compared as a number. Answers -1, 0 or 1. Any thread.
int compareFramePath(const QString &left, const QString &right);

} // namespace TW
