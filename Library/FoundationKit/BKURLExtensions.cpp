#include "BKURLExtensions.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace BK {

QUrl URLByResolvingSymlinksAndAliasesInPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return url;
    const QString path = QDir::cleanPath(url.toLocalFile());
    // The deepest folder that exists is resolved; the names below it cannot be links.
    QString existing = path;
    QString missingTail;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash < 0)
            return url;
        missingTail.prepend(existing.mid(slash));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return url;
    return QUrl::fromLocalFile(canonical == u"/" && !missingTail.isEmpty() ? missingTail : canonical + missingTail);
}

QUrl fileURLWithAliasData(const QByteArray &aliasData)
{
    if (aliasData.isEmpty())
        return {};
    const QString text = QString::fromUtf8(aliasData).trimmed();
    const QUrl given = text.startsWith(QStringLiteral("file:")) ? QUrl(text) : QUrl::fromLocalFile(text);
    if (!given.isLocalFile() || !QDir::isAbsolutePath(given.toLocalFile()) || text.contains(QChar(0)))
        return {};
    const QString canonical = QFileInfo(given.toLocalFile()).canonicalFilePath();
    return canonical.isEmpty() ? QUrl() : QUrl::fromLocalFile(canonical);
}

} // namespace BK
