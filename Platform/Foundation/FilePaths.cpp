/*
 * Canonicalises the part of a path that exists on disk and appends the names set aside behind it,
 * since QFileInfo gives no canonical path for something missing.
 */
#include "FilePaths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace foundation {

QString resolvingSymlinksInPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            existing = QStringLiteral("/");
            break;
        }
        // Prepending keeps the order: for /a/b/c with only /a present, c and then b are cut off,
        // leaving [b, c].
        missing.prepend(existing.mid(slash + 1));
        existing.truncate(slash);
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString &component : missing)
        resolved = QDir(resolved).filePath(component);
    return QDir::cleanPath(resolved);
}

} // namespace foundation
