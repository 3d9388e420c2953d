#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <memory>

namespace foundation {

class Error;
class FileWrapper;

using FileWrapperPtr = std::shared_ptr<FileWrapper>;

// A file or a folder tree held in memory: a regular file's bytes, or a folder's entries by name. Made from disk,
// built up in memory and written out again. Entry names are single path components: names that are empty, ".",
// "..", or that hold "/" or a NUL are refused wherever they would enter a folder, so a tree never names anything
// outside its own top. Reading from disk leaves out symbolic links and anything that is neither a file nor a folder.
// Not locked: one thread builds a tree; once built it may be read from any thread.
class FileWrapper {
public:
    enum class Kind { RegularFile, Directory };

    static FileWrapperPtr regularFileWithContents(const QByteArray &contents, const QString &preferredFilename = {});
    static FileWrapperPtr directoryWithFileWrappers(const QMap<QString, FileWrapperPtr> &fileWrappers = {},
                                                    const QString &preferredFilename = {});
    // The file or folder tree at the path (not following a link at the path itself); null with the error set when it
    // is missing, a link, or cannot be read. Entries with names that are not valid are left out.
    static FileWrapperPtr readFromPath(const QString &path, Error *error = nullptr);

    // Whether a name may name an entry of a folder.
    static bool isValidEntryName(const QString &name);

    Kind kind() const { return m_kind; }
    bool isRegularFile() const { return m_kind == Kind::RegularFile; }
    bool isDirectory() const { return m_kind == Kind::Directory; }

    QString preferredFilename() const { return m_preferredFilename; }
    void setPreferredFilename(const QString &name) { m_preferredFilename = name; }

    // Empty for a folder.
    const QByteArray &regularFileContents() const { return m_contents; }
    // Empty for a regular file.
    const QMap<QString, FileWrapperPtr> &fileWrappers() const { return m_fileWrappers; }
    FileWrapperPtr fileWrapperNamed(const QString &name) const { return m_fileWrappers.value(name); }
    // The wrapper at a relative path of "/"-separated names; null when any part is missing or not valid.
    FileWrapperPtr fileWrapperAtPath(const QString &relativePath) const;

    // Puts the wrapper under the name (its preferred file name when the name is empty), replacing an entry of that
    // name, and answers the name used; an empty string (nothing added) for a regular file receiver, a null wrapper
    // or a name that is not valid.
    QString addFileWrapper(const FileWrapperPtr &wrapper, const QString &name = {});
    QString addRegularFileWithContents(const QByteArray &contents, const QString &name);
    void removeFileWrapper(const QString &name) { m_fileWrappers.remove(name); }

    // Number of regular files in the tree (1 for a regular file).
    qsizetype regularFileCount() const;

    // Writes the tree at the path: a folder is created (with missing parents) and filled; existing files of the
    // same names are replaced, other files there are left alone. False with the error set on the first failure.
    bool writeToPath(const QString &path, Error *error = nullptr) const;

private:
    FileWrapper(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QString m_preferredFilename;
    QByteArray m_contents;
    QMap<QString, FileWrapperPtr> m_fileWrappers;
};

} // namespace foundation
