#pragma once

#include <QtCore/QString>

namespace foundation {

// The absolute path with symbolic links resolved in its longest existing prefix; the part that does not
// exist yet is appended unchanged, cleaned of "." and "..".
QString resolvingSymlinksInPath(const QString &path);

} // namespace foundation
