#include "TWPermittedLocations.h"

#include "StoreFiles.h"
#include "StringTable.h"
#include "SystemLog.h"
#include "UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

#include <pwd.h>
#include <unistd.h>
#include <utility>

namespace {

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
    QFileInfo info(path);
    while (!info.isDir() && info.absoluteFilePath() != QDir::rootPath())
        info.setFile(info.absolutePath());
    return info.absoluteFilePath();
}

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
    if (!request.choosesDirectories)
        dialog.selectFile(request.startPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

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
        const QString granted = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
        (writeAccess ? m_permittedReadWriteURLs : m_permittedReadOnlyURLs).insert(granted);
        _savePermittedURLs();
    }
    return true;
}

bool TWPermittedLocations::_hasAccessToPath(const QString &path, bool readWrite) const
{
    return !path.isEmpty() && m_accessTest(path, readWrite);
}

void TWPermittedLocations::_savePermittedURLs()
{
    const auto readablePaths = [this](const QSet<QString> &set) {
        QStringList paths;
        for (const QString &path : set) {
            if (!QDir::isAbsolutePath(path)) {
                foundation::logToSystem(QStringLiteral("Unable to create security-scoped bookmark for %1: %2")
                                            .arg(path, QStringLiteral("not an absolute path")));
                continue;
            }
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

QString TWPermittedLocations::absolutePathToLibraryResourceOutsideContainer(const QString &relativePath)
{
    // Inside a confined build HOME and the XDG variables point into the container; the user database does not.
    static const QString realHome = [] {
        const passwd *entry = ::getpwuid(::getuid());
        return entry && entry->pw_dir ? QString::fromLocal8Bit(entry->pw_dir) : QDir::homePath();
    }();
    // The Library folders that have a desktop counterpart go to its default place under the real home.
    static const std::pair<QString, QString> counterparts[] = {
        {QStringLiteral("Application Support"), QStringLiteral(".local/share")},
        {QStringLiteral("Caches"), QStringLiteral(".cache")},
        {QStringLiteral("Preferences"), QStringLiteral(".config")},
    };
    const QString relative = QDir::cleanPath(relativePath);
    for (const auto &[libraryFolder, counterpart] : counterparts)
        if (relative == libraryFolder || relative.startsWith(libraryFolder + QLatin1Char('/')))
            return QDir::cleanPath(realHome + QLatin1Char('/') + counterpart + relative.mid(libraryFolder.size()));
    return QDir::cleanPath(realHome + QStringLiteral("/Library/") + relative);
}

void TWPermittedLocations::setOpenPanelRunner(OpenPanelRunner runner)
{
    m_openPanelRunner = std::move(runner);
}

void TWPermittedLocations::setAccessTest(AccessTest test)
{
    m_accessTest = std::move(test);
}

void TWPermittedLocations::setAccessStarter(AccessStarter starter)
{
    m_accessStarter = std::move(starter);
}
