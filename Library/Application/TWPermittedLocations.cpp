/*
 * Answers whether a path can be used, asks the user when it cannot, and keeps the confirmed paths
 * in two sets, one for reading and one for reading and writing. Every access answer comes from
 * m_accessTest at the moment of asking, so being in a set gives no access by itself. Loading fills
 * the sets from the user defaults through m_accessStarter, and saving writes both sets back whole,
 * so the load has to come before the first save or the remembered grants are overwritten. The
 * static functions for store files and Library paths use none of this state; moves share one
 * process-wide renamer.
 */
#include "TWPermittedLocations.h"

#include "Error.h"
#include "StoreFiles.h"
#include "StringTable.h"
#include "SystemLog.h"
#include "UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

#include <cerrno>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>
#include <utility>

namespace {

// errno is read within the same expression as the rename, before the encoded names are freed and
// could disturb it.
int renameFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
}

// Built on first use and handed out by reference, so setFileRenamer replaces the renamer for every
// later move in the process.
TWPermittedLocations::FileRenamer &fileRenamer()
{
    static TWPermittedLocations::FileRenamer renamer = renameFile;
    return renamer;
}

// A copy that replaces a move must be on the disk before the original goes.
bool copyFileDurably(const QString &from, const QString &to)
{
    // QFile::copy never overwrites, so an existing target counts as a failure and is left as it
    // was.
    if (!QFile::copy(from, to))
        return false;
    // ReadWrite opens the copy without emptying it, as WriteOnly alone would; it is opened only to
    // get a descriptor for fsync.
    QFile copy(to);
    if (copy.open(QIODevice::ReadWrite) && ::fsync(copy.handle()) == 0)
        return true;
    // The caller notes only successful copies for its roll-back, so a copy that could not be
    // flushed has to be removed here.
    QFile::remove(to);
    return false;
}

// The default access test. A path that does not exist fails both ways, so a place not yet created
// counts as inaccessible.
bool fileSystemAllowsAccess(const QString &path, bool readWrite)
{
    const QFileInfo info(path);
    return readWrite ? info.isWritable() : info.isReadable();
}

// Natively a grant is a path; it can be taken up while the place still exists.
bool startAccessingExistingPath(const QString &path)
{
    return QFileInfo::exists(path);
}

// The chooser opens in the nearest folder that exists, so a place not yet created still starts close to it.
QString nearestExistingFolder(const QString &path)
{
    // Climbs one parent at a time: for /data/books/new with only /data present it tries new, then
    // books, and stops at /data. A path to a file ends at the file's folder, and the root ends the
    // climb in any case.
    QFileInfo info(path);
    while (!info.isDir() && info.absoluteFilePath() != QDir::rootPath())
        info.setFile(info.absolutePath());
    return info.absoluteFilePath();
}

// The default chooser. It blocks in exec() until the user answers, and a null string stands for a
// cancelled dialog.
QString runFileDialog(const TWPermittedLocations::OpenPanelRequest &request)
{
    QFileDialog dialog(request.window);
    dialog.setWindowModality(request.window ? Qt::WindowModal : Qt::ApplicationModal);
    // The chooser has no field for a message; the title carries it.
    dialog.setWindowTitle(request.message);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setFileMode(request.choosesDirectories ? QFileDialog::Directory : QFileDialog::ExistingFile);
    // ReadOnly keeps the chooser from creating folders.
    QFileDialog::Options options = QFileDialog::ReadOnly;
    if (request.choosesDirectories)
        options |= QFileDialog::ShowDirsOnly;
    dialog.setOptions(options);
    dialog.setDirectory(nearestExistingFolder(request.startPath));
    // When a file is asked for, it is preselected, so that the user need only confirm it.
    if (!request.choosesDirectories)
        dialog.selectFile(request.startPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

// The hooks start with the native rules. Both sets stay empty until
// loadPermittedURLsFromUserDefaults is called.
TWPermittedLocations::TWPermittedLocations(foundation::UserDefaults &defaults)
    : m_defaults(defaults), m_openPanelRunner(runFileDialog), m_accessTest(fileSystemAllowsAccess),
      m_accessStarter(startAccessingExistingPath)
{}

bool TWPermittedLocations::runModalSessionRequestingUserPermissionForPath(const QString &path, bool isDirectory,
                                                                          bool writeAccess, const QString &message,
                                                                          QWidget *window)
{
    return runModalSessionRequestingUserPermissionForPath(path, isDirectory, writeAccess, message, true, window);
}

bool TWPermittedLocations::runModalSessionRequestingUserPermissionForPath(const QString &path, bool isDirectory,
                                                                          bool writeAccess, const QString &message,
                                                                          bool saveAccessInUserDefaults,
                                                                          QWidget *window)
{
    // Access that already exists is answered without a dialog, and no grant is recorded for it.
    if (_hasAccessToPath(path, writeAccess))
        return true;
    const QString chosen =
        m_openPanelRunner({path, isDirectory, message, foundation::localizedString(QStringLiteral("Confirm")), window});
    if (chosen.isEmpty())
        return false;
    // The user may have chosen the place itself, a folder enclosing it, or something unrelated: only the place's
    // own access counts.
    if (!_hasAccessToPath(path, writeAccess))
        return false;
    if (saveAccessInUserDefaults) {
        // The user's choice is remembered, not the path asked for: a request for /data/books/a.db
        // answered with /data/books/ stores /data/books. Loading cleans paths the same way, so one
        // place does not appear under two spellings.
        const QString granted = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
        (writeAccess ? m_permittedReadWriteURLs : m_permittedReadOnlyURLs).insert(granted);
        _savePermittedURLs();
    }
    return true;
}

// An empty path is refused before the hook runs, so a replacement test never sees one.
bool TWPermittedLocations::_hasAccessToPath(const QString &path, bool readWrite) const
{
    return !path.isEmpty() && m_accessTest(path, readWrite);
}

void TWPermittedLocations::_savePermittedURLs()
{
    // Filters only what is written; the sets in memory keep the places left out, and a later save
    // can write them again once they are readable.
    const auto readablePaths = [this](const QSet<QString> &set) {
        QStringList paths;
        for (const QString &path : set) {
            if (!QDir::isAbsolutePath(path)) {
                foundation::logToSystem(QStringLiteral("Unable to create security-scoped bookmark for %1: %2")
                                            .arg(path, QStringLiteral("not an absolute path")));
                continue;
            }
            // Both sets are tested for reading only, so a read-write grant survives while its
            // place is merely write-protected.
            if (_hasAccessToPath(path, false))
                paths.append(path);
        }
        paths.sort(); // a stable order keeps the settings file from changing for nothing
        return paths;
    };
    m_defaults.setObjectForKey(readablePaths(m_permittedReadOnlyURLs), readOnlyDefaultsKey);
    m_defaults.setObjectForKey(readablePaths(m_permittedReadWriteURLs), readWriteDefaultsKey);
    m_defaults.synchronize();
}

// Adds to the set without clearing it. A missing value, or one that is no list, leaves the set
// unchanged.
void TWPermittedLocations::_loadPermittedURLsFromUserDefaultsKey(const QString &key, QSet<QString> &set)
{
    const QVariant saved = m_defaults.objectForKey(key);
    if (saved.typeId() != QMetaType::QVariantList && saved.typeId() != QMetaType::QStringList)
        return;
    for (const QVariant &element : saved.toList()) {
        if (element.typeId() != QMetaType::QString)
            continue;
        const QString path = element.toString();
        // Only absolute paths are grants; anything else in the file was not written by us.
        if (!QDir::isAbsolutePath(path) || set.contains(QDir::cleanPath(path)))
            continue;
        // The cleaned form is stored, so "/data/books/" and "/data//books" make one entry. A grant
        // that cannot be taken up stays out of the set, and the next save therefore drops it from
        // the defaults.
        if (m_accessStarter(QDir::cleanPath(path)))
            set.insert(QDir::cleanPath(path));
        else
            foundation::logToSystem(QStringLiteral("Sandbox: Unable to start accessing scoped resource %1").arg(path));
    }
}

void TWPermittedLocations::loadPermittedURLsFromUserDefaults()
{
    _loadPermittedURLsFromUserDefaultsKey(readOnlyDefaultsKey, m_permittedReadOnlyURLs);
    _loadPermittedURLsFromUserDefaultsKey(readWriteDefaultsKey, m_permittedReadWriteURLs);
}

bool TWPermittedLocations::removeDatabaseAtURL(const QString &storePath)
{
    if (storePath.isEmpty())
        return false;
    foundation::Error error;
    return coredata::StoreFiles::removeStore(storePath, &error);
}

// Works in three stages: check everything, rename or copy each file, then delete the originals of
// the copies. Nothing on disk changes before the checks have passed.
bool TWPermittedLocations::moveDatabaseAtURL(const QString &source, const QString &destination,
                                             foundation::Error *error)
{
    // The two lists are used in parallel, from[i] moving to to[i]. The loops below rely on the
    // database being at index 0.
    const QStringList from = coredata::StoreFiles::constituentPaths(source);
    const QStringList to = coredata::StoreFiles::constituentPaths(destination);
    const auto fail = [error](int code, const QString &description, const QString &path) {
        if (error)
            *error = foundation::Error(
                foundation::CocoaErrorDomain, code,
                {{foundation::LocalizedDescriptionKey, description}, {foundation::FilePathErrorKey, path}});
        return false;
    };
    if (!QFileInfo(source).isFile())
        return fail(foundation::FileReadNoSuchFileError,
                    QStringLiteral("The file “%1” doesn’t exist.").arg(QFileInfo(source).fileName()), source);
    // Checked for all files beforehand because rename(2) silently replaces an existing file.
    for (const QString &path : to)
        if (QFileInfo::exists(path))
            return fail(516, QStringLiteral("The file “%1” already exists.").arg(QFileInfo(path).fileName()), path);

    const FileRenamer &rename = fileRenamer();
    QList<qsizetype> renamed;
    QList<qsizetype> copied;
    // A renamed file has to be renamed back, while a copied one still has its original, so
    // deleting the copy is enough.
    const auto rollBack = [&] {
        for (qsizetype i : renamed)
            rename(to[i], from[i]);
        for (qsizetype i : copied)
            QFile::remove(to[i]);
    };
    // The log and shared memory go before the database, so a failure part-way never pairs a database with
    // another one's log.
    for (qsizetype i = from.size() - 1; i >= 0; --i) {
        // A store need not have all its files; the database itself was checked above.
        if (!QFileInfo::exists(from[i]))
            continue;
        const int code = rename(from[i], to[i]);
        if (code == 0) {
            renamed.append(i);
            continue;
        }
        // EXDEV means that the two paths lie on different file systems, where a rename is
        // impossible. Any other code is a real failure and is not retried as a copy.
        if (code == EXDEV && copyFileDurably(from[i], to[i])) {
            copied.append(i);
            continue;
        }
        rollBack();
        // With EXDEV the copying failed, not the rename, so that case gets its own message below
        // instead of the errno text.
        if (code != EXDEV) {
            if (error)
                *error = foundation::Error::posixError(code, from[i]);
            return false;
        }
        return fail(foundation::FileWriteUnknownError,
                    QStringLiteral("The file “%1” couldn’t be copied.").arg(QFileInfo(from[i]).fileName()), to[i]);
    }
    // Originals go only once every copy is whole, the database last, so the place left behind never holds a log
    // without its database.
    for (qsizetype i : copied)
        if (!QFile::remove(from[i]))
            return fail(foundation::FileWriteUnknownError,
                        QStringLiteral("The file “%1” couldn’t be removed.").arg(QFileInfo(from[i]).fileName()),
                        from[i]);
    return true;
}

// Applies to the whole process, so a test that sets a renamer must pass an empty one afterwards to
// restore the default.
void TWPermittedLocations::setFileRenamer(FileRenamer renamer)
{
    fileRenamer() = renamer ? std::move(renamer) : FileRenamer(renameFile);
}

QString TWPermittedLocations::absolutePathToLibraryResourceOutsideContainer(const QString &relativePath)
{
    // Inside a confined build HOME and the XDG variables point into the container; the user database does not.
    static const QString realHome = [] {
        // Looked up once per process. The entry lies in storage the C library reuses, so the
        // folder is copied into a QString at once; without an entry QDir::homePath() serves.
        const passwd *entry = ::getpwuid(::getuid());
        return entry && entry->pw_dir ? QString::fromLocal8Bit(entry->pw_dir) : QDir::homePath();
    }();
    // The Library folders that have a desktop counterpart go to its default place under the real home.
    static const std::pair<QString, QString> counterparts[] = {
        {QStringLiteral("Application Support"), QStringLiteral(".local/share")},
        {QStringLiteral("Caches"), QStringLiteral(".cache")},
        {QStringLiteral("Preferences"), QStringLiteral(".config")},
    };
    // Cleaned before matching, so a doubled or trailing slash does not hide a known folder.
    // "Caches/covers" becomes .cache/covers under the home, whereas "CachesOld" matches nothing,
    // because a slash must follow the name, and goes to Library/CachesOld.
    const QString relative = QDir::cleanPath(relativePath);
    for (const auto &[libraryFolder, counterpart] : counterparts)
        if (relative == libraryFolder || relative.startsWith(libraryFolder + QLatin1Char('/')))
            return QDir::cleanPath(realHome + QLatin1Char('/') + counterpart + relative.mid(libraryFolder.size()));
    return QDir::cleanPath(realHome + QStringLiteral("/Library/") + relative);
}

// The runner must be callable: unlike setFileRenamer, this and the two setters below do not turn
// an empty function into the default.
void TWPermittedLocations::setOpenPanelRunner(OpenPanelRunner runner)
{
    m_openPanelRunner = std::move(runner);
}

void TWPermittedLocations::setAccessTest(AccessTest test)
{
    m_accessTest = std::move(test);
}

// Used only while loading, so it has to be set before loadPermittedURLsFromUserDefaults to have an
// effect.
void TWPermittedLocations::setAccessStarter(AccessStarter starter)
{
    m_accessStarter = std::move(starter);
}
