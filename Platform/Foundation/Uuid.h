#pragma once

#include <QtCore/QString>

namespace foundation {

// A new random UUID in the canonical upper-case form "8-4-4-4-12" without braces. Any thread.
QString uuidString();

// True for exactly that form (hexadecimal digits in either case), so text from outside can be checked before it
// names a file or a record.
bool isCanonicalUuidString(const QString &string);

} // namespace foundation
