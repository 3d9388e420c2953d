/*
 * Carries file trees between disk and memory. Reading and writing recurse folder by folder and
 * stop at the first failure: a failed read returns no tree at all, while a failed write leaves on
 * disk what it had already written. Entry names pass one validity check when folders are read,
 * filled or searched by path. Folders hold their children by shared pointer, so a wrapper added to
 * a folder stays the same object the caller holds.
 */
#include "FileWrapper.h"

#include "Error.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

namespace foundation {

namespace {

void setError(Error *error, qint64 code, const QString &path, const QString &description)
{
    // A null pointer means the caller does not want the details; the failure still shows in the
    // return value.
    if (error)
        *error = Error(CocoaErrorDomain, code, {{LocalizedDescriptionKey, description}, {FilePathErrorKey, path}});
}

} // namespace

FileWrapperPtr FileWrapper::regularFileWithContents(const QByteArray &contents, const QString &preferredFilename)
{
    FileWrapperPtr wrapper(new FileWrapper(Kind::RegularFile));
    wrapper->m_contents = contents;
    wrapper->m_preferredFilename = preferredFilename;
    return wrapper;
}

FileWrapperPtr FileWrapper::directoryWithFileWrappers(const QMap<QString, FileWrapperPtr> &fileWrappers,
                                                      const QString &preferredFilename)
{
    FileWrapperPtr wrapper(new FileWrapper(Kind::Directory));
    wrapper->m_preferredFilename = preferredFilename;
    // Goes through the name check of addFileWrapper(), so null wrappers and entries with refused
    // names are dropped silently. An empty key falls back to the wrapper's preferred name.
    for (auto it = fileWrappers.cbegin(); it != fileWrappers.cend(); ++it)
        wrapper->addFileWrapper(it.value(), it.key());
    return wrapper;
}

bool FileWrapper::isValidEntryName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

FileWrapperPtr FileWrapper::readFromPath(const QString &path, Error *error)
{
    const QFileInfo info(path);
    // Must come first: isDir() and isFile() follow links, so a link to a folder would otherwise be
    // read as that folder.
    if (info.isSymLink()) {
        setError(error, FileReadUnknownError, path, QStringLiteral("“%1” is a symbolic link.").arg(path));
        return nullptr;
    }
    if (info.isDir()) {
        QDir directory(path);
        // Listing an unreadable folder gives no entries, so without this test it would pass for an
        // empty one.
        if (!directory.isReadable()) {
            setError(error, FileReadUnknownError, path, QStringLiteral("The folder “%1” cannot be read.").arg(path));
            return nullptr;
        }
        FileWrapperPtr wrapper(new FileWrapper(Kind::Directory));
        wrapper->m_preferredFilename = info.fileName();
        // Hidden is asked for so that dot files are kept in the tree.
        const QFileInfoList entries =
            directory.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            // Links could lead out of the tree; devices and sockets are no content.
            if (entry.isSymLink() || !(entry.isDir() || entry.isFile()) || !isValidEntryName(entry.fileName()))
                continue;
            FileWrapperPtr child = readFromPath(entry.filePath(), error);
            // One unreadable child fails the whole read, so a caller never takes a partial tree
            // for the full one. The error names the child's path.
            if (!child)
                return nullptr;
            wrapper->m_fileWrappers.insert(entry.fileName(), child);
        }
        return wrapper;
    }
    if (info.isFile()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            setError(error, FileReadUnknownError, path, file.errorString());
            return nullptr;
        }
        return regularFileWithContents(file.readAll(), info.fileName());
    }
    setError(error, FileReadNoSuchFileError, path, QStringLiteral("There is no file “%1”.").arg(path));
    return nullptr;
}

FileWrapperPtr FileWrapper::fileWrapperAtPath(const QString &relativePath) const
{
    // Empty parts are skipped, so "/a//b/" finds the same wrapper as "a/b". A path without names
    // gives null, not the receiver.
    const QStringList names = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return nullptr;
    FileWrapperPtr current;
    const FileWrapper *folder = this;
    for (const QString &name : names) {
        // A regular file in the middle of the path ends the search, so "a.txt/b" gives null.
        if (!folder || !folder->isDirectory() || !isValidEntryName(name))
            return nullptr;
        current = folder->m_fileWrappers.value(name);
        if (!current)
            return nullptr;
        folder = current.get();
    }
    return current;
}

QString FileWrapper::addFileWrapper(const FileWrapperPtr &wrapper, const QString &name)
{
    if (!isDirectory() || !wrapper || wrapper.get() == this)
        return {};
    const QString entryName = name.isEmpty() ? wrapper->preferredFilename() : name;
    if (!isValidEntryName(entryName))
        return {};
    // The wrapper is shared, not copied: later changes to it show in this folder. Its own
    // preferred name stays as it was, even when the entry name differs.
    m_fileWrappers.insert(entryName, wrapper);
    return entryName;
}

QString FileWrapper::addRegularFileWithContents(const QByteArray &contents, const QString &name)
{
    return addFileWrapper(regularFileWithContents(contents, name), name);
}

qsizetype FileWrapper::regularFileCount() const
{
    if (isRegularFile())
        return 1;
    // Folders themselves do not count, so an empty tree gives 0; a wrapper entered under two names
    // counts twice.
    qsizetype count = 0;
    for (const FileWrapperPtr &child : m_fileWrappers)
        count += child->regularFileCount();
    return count;
}

bool FileWrapper::writeToPath(const QString &path, Error *error) const
{
    if (isRegularFile()) {
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
        // leaves an existing file as it was. A short write stops before the commit.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_contents) != m_contents.size() || !file.commit()) {
            setError(error, FileWriteUnknownError, path, file.errorString());
            return false;
        }
        return true;
    }
    // mkpath() also succeeds for a folder that is already there, which is how a tree merges into
    // it. It would accept a link to a folder as well, hence the test before it.
    if (QFileInfo(path).isSymLink() || !QDir().mkpath(path)) {
        setError(error, FileWriteUnknownError, path, QStringLiteral("The folder “%1” cannot be made.").arg(path));
        return false;
    }
    for (auto it = m_fileWrappers.cbegin(); it != m_fileWrappers.cend(); ++it) {
        const QString childPath = QDir(path).filePath(it.key());
        // Never write through a link that something else put in the way.
        if (QFileInfo(childPath).isSymLink() && !QFile::remove(childPath)) {
            setError(error, FileWriteUnknownError, childPath, QStringLiteral("“%1” is in the way.").arg(childPath));
            return false;
        }
        if (!it.value()->writeToPath(childPath, error))
            return false;
    }
    return true;
}

} // namespace foundation
