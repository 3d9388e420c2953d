#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>

class QWidget;

namespace foundation {
class Error;
class UserDefaults;
} // namespace foundation

// The places outside the application's own folders that the user let it read or write, and the asking for them:
// when a place cannot be used, a folder (or file) chooser lets the user confirm it, and the grant is remembered in
// the user defaults and taken up again at the next launch. In a native build the file system's permissions decide
// what is accessible and a grant is its path; a confined build, or a test, supplies its own access rules through
// the hooks. Also builds paths to the user's real Library folder and removes and moves store files. Owned by the
// application delegate. Main thread only.
class TWPermittedLocations {
public:
    static inline const QString readOnlyDefaultsKey = QStringLiteral("TWPermittedReadOnlyURLsBookmarkData");
    static inline const QString readWriteDefaultsKey = QStringLiteral("TWPermittedReadWriteURLsBookmarkData");

    // What the chooser shows. `window` is the window to attach it to, or null for an application-modal one.
    struct OpenPanelRequest {
        QString startPath;
        bool choosesDirectories = false;
        QString message;
        QString prompt;
        QWidget *window = nullptr;
    };
    // The chosen path, or null when the user cancelled.
    using OpenPanelRunner = std::function<QString(const OpenPanelRequest &request)>;
    using AccessTest = std::function<bool(const QString &path, bool readWrite)>;
    // Takes up a remembered grant; false when it cannot be used any more.
    using AccessStarter = std::function<bool(const QString &path)>;

    explicit TWPermittedLocations(foundation::UserDefaults &defaults);

    // The same, remembering the grant.
    bool runModalSessionRequestingUserPermissionForPath(const QString &path, bool isDirectory, bool writeAccess,
                                                        const QString &message, QWidget *window = nullptr);
    // True when the path can be used now, asking the user first if need be.
    bool runModalSessionRequestingUserPermissionForPath(const QString &path, bool isDirectory, bool writeAccess,
                                                        const QString &message, bool saveAccessInUserDefaults,
                                                        QWidget *window = nullptr);

    bool _hasAccessToPath(const QString &path, bool readWrite) const;
    // Writes both sets to the defaults at once, leaving out places no longer readable.
    void _savePermittedURLs();
    // Takes up the grants remembered under the key into the set.
    void _loadPermittedURLsFromUserDefaultsKey(const QString &key, QSet<QString> &set);
    // Both sets, at launch.
    void loadPermittedURLsFromUserDefaults();

    const QSet<QString> &permittedReadOnlyURLs() const { return m_permittedReadOnlyURLs; }
    const QSet<QString> &permittedReadWriteURLs() const { return m_permittedReadWriteURLs; }

    // Removes every file of the SQLite store at the path; missing ones are no failure. False for an empty path.
    static bool removeDatabaseAtURL(const QString &storePath);
    // Moves every file of the SQLite store at `source` to the store path `destination`, where no file of a store may
    // exist yet; the database goes last. A file that cannot be renamed because the destination is on another file
    // system is copied, and the originals are removed only once every copy is complete. On a failure the files
    // already moved go back. A missing source fails with FileReadNoSuchFileError.
    static bool moveDatabaseAtURL(const QString &source, const QString &destination, foundation::Error *error);
    // Renames a file, answering 0 or the errno value; tests replace it to act out another file system. An empty
    // renamer puts rename(2) back.
    using FileRenamer = std::function<int(const QString &from, const QString &to)>;
    static void setFileRenamer(FileRenamer renamer);
    // A path under the user's real Library folder, taken from the user database whatever HOME says; its
    // "Application Support", "Caches" and "Preferences" folders are the real home's .local/share, .cache and .config.
    static QString absolutePathToLibraryResourceOutsideContainer(const QString &relativePath);

    void setOpenPanelRunner(OpenPanelRunner runner);
    void setAccessTest(AccessTest test);
    void setAccessStarter(AccessStarter starter);

private:
    foundation::UserDefaults &m_defaults;
    QSet<QString> m_permittedReadOnlyURLs;
    QSet<QString> m_permittedReadWriteURLs;
    OpenPanelRunner m_openPanelRunner;
    AccessTest m_accessTest;
    AccessStarter m_accessStarter;
};
