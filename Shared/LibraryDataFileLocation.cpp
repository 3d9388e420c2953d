/*
 * Works out where the library's files live and hands the places out as file URLs. The library
 * folder is computed once per process and kept in a function-local static that both overloads
 * share. Making the folder is a separate step taken on request. When it fails, the user sees an
 * error and that one call answers with the home folder, while the stored path stays unchanged.
 */
#include "LibraryDataFileLocation.h"

#include "ErrorPresentation.h"
#include "FilePaths.h"
#include "StoreFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <filesystem>
#include <mutex>

namespace {

QString writableFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    // Qt gives an empty path when it can determine no location; that is passed on for the caller
    // to handle.
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

QString libraryFolderPath(const QString &forceContainerBundleID)
{
    static std::once_flag once;
    static QString folder;
    // With the identifier "org.example.App" the base is ~/.var/app/org.example.App/data, and the
    // product name is appended to it. Threads that arrive during the first call wait until the
    // path is set.
    std::call_once(once, [&] {
        QString base;
        if (!forceContainerBundleID.isEmpty())
            base = QDir(QDir::homePath()).filePath(QStringLiteral(".var/app/%1/data").arg(forceContainerBundleID));
        else
            base = writableFolder(QStandardPaths::GenericDataLocation);
        // An empty base would make QDir resolve the product name against the working directory.
        if (base.isEmpty())
            base = QDir::homePath();
        folder = foundation::resolvingSymlinksInPath(QDir(base).filePath(productName));
    });
    return folder;
}

foundation::Error folderCreationError(const QString &path, const std::error_code &code)
{
    using namespace foundation;
    const Error underlying = Error::posixError(code.value(), path);
    // Only EACCES counts as a permission failure; a full disk (ENOSPC), for example, becomes the
    // unknown write error with the POSIX error underneath.
    return Error(CocoaErrorDomain, code.value() == EACCES ? FileWriteNoPermissionError : FileWriteUnknownError,
                 {{LocalizedDescriptionKey,
                   QStringLiteral("The folder “%1” couldn’t be created.").arg(QFileInfo(path).fileName())},
                  {LocalizedFailureReasonErrorKey, underlying.localizedDescription()},
                  {FilePathErrorKey, path},
                  {UnderlyingErrorKey, QVariant::fromValue(underlying)}});
}

} // namespace

QUrl LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(const QString &subfile, bool createDirectory)
{
    return standardPathToLibraryDirectoryURLWithSubfile(subfile, createDirectory, QString());
}

QUrl LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(const QString &subfile, bool createDirectory,
                                                                         const QString &forceContainerBundleID)
{
    QString folder = libraryFolderPath(forceContainerBundleID);
    if (createDirectory && !QFileInfo(folder).isDir()) {
        std::error_code code;
        std::filesystem::create_directories(folder.toStdString(), code);
        if (code || !QFileInfo(folder).isDir()) {
            // No error was reported, yet the path is still not a folder, so a cause is supplied
            // for the message.
            if (!code)
                code = std::make_error_code(std::errc::not_a_directory);
            foundation::presentErrorApplicationModal(folderCreationError(folder, code));
            folder = QDir::homePath();
        }
    }
    if (subfile.isEmpty())
        return QUrl::fromLocalFile(folder);
    // The folder is resolved already; this second pass matters when the subfile itself is a
    // symbolic link.
    return QUrl::fromLocalFile(foundation::resolvingSymlinksInPath(QDir(folder).filePath(subfile)));
}

QUrl LibraryDataFileLocation::externalRecordsDirectoryURLCreateDirectory(bool createDirectory)
{
    // With the usual cache location this is ~/.cache/Metadata/Brambly Library 3, resolved on the
    // first call only.
    static const QString folder = foundation::resolvingSymlinksInPath(
        QDir(writableFolder(QStandardPaths::GenericCacheLocation)).filePath(QStringLiteral("Metadata/") + productName));
    if (createDirectory)
        QDir().mkpath(folder);
    return QUrl::fromLocalFile(folder);
}

QSet<QUrl> LibraryDataFileLocation::possibleConstituentURLsOfSQLiteDatabaseAtURL(const QUrl &storeURL)
{
    if (storeURL.isEmpty())
        return {};
    QSet<QUrl> urls;
    for (const QString &path : coredata::StoreFiles::constituentPaths(storeURL.toLocalFile()))
        urls.insert(QUrl::fromLocalFile(path));
    return urls;
}
