#include "TWLibraryV2Importer.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

QUrl TWLibraryV2Importer::defaultDataFileURL()
{
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString folder = QDir::cleanPath(dataFolder + QStringLiteral("/Brambly Library 2"));
    // Version 2 kept its library in its confined data folder unless the folder in the user's data exists.
    if (!QFileInfo::exists(folder))
        folder = QDir::cleanPath(QDir::homePath() + QStringLiteral("/Library/Containers/") + TWVersion2BundleIdentifier +
                                 QStringLiteral("/Data/Library/Application Support/Brambly Library 2"));
    return QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("Brambly Library Items.bramblylibrary2")));
}

QUrl TWLibraryV2Importer::defaultDataFileURLIfPresent()
{
    const QUrl url = defaultDataFileURL();
    return QFileInfo::exists(url.toLocalFile()) ? url : QUrl();
}
