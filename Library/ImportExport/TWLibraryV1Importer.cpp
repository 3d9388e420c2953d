#include "TWLibraryV1Importer.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

QUrl TWLibraryV1Importer::defaultDataFileURL()
{
    const QString folder = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                           QStringLiteral("/Brambly Library"));
    const QString path = QDir(folder).filePath(QStringLiteral("Library Media Data.xml"));
    // A link to the file elsewhere counts as the file itself.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return QUrl::fromLocalFile(resolved.isEmpty() ? path : resolved);
}

QUrl TWLibraryV1Importer::defaultDataFileURLIfPresent()
{
    const QUrl url = defaultDataFileURL();
    return QFileInfo::exists(url.toLocalFile()) ? url : QUrl();
}
