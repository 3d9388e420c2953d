/*
 * Finds template bundles in the search folders, keeps one object per bundle path and refreshes
 * those objects when the folders change. Listing works out the folders and starts a watcher over
 * them; a report from the watcher starts a delay timer, whose end posts the will/did
 * notifications. Each template listens for "will" and then reads its file tree again and forgets
 * its names, which are read from the strings table on the next request. The folders, cache, timer
 * and watcher sit in one process-wide state without a lock, so all of this has to stay on one
 * thread.
 */
#include "TWAbstractTemplate.h"

#include "BKExtraCompares.h"
#include "BKNotificationObserver.h"
#include "Bundle.h"
#include "LibraryDataFileLocation.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "PropertyListOpenStepFormat.h"
#include "TWFilesystemEventObserver.h"
#include "Timer.h"
#include "Workspace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <algorithm>

namespace {

// The owner of the class-wide watcher: lives as long as the process.
class TemplateClassOwner : public foundation::LifetimeOwner {};

// `directories` means something only once `directoriesMade` is set. `testDirectories`, when not
// empty, takes the place of the standard folders the next time they are worked out.
struct TemplateClassState {
    bool directoriesMade = false;
    QStringList directories;
    QStringList testDirectories;
    QHash<QString, std::shared_ptr<TWAbstractTemplate>> instances;
    std::shared_ptr<foundation::Timer> debounceTimer;
    std::shared_ptr<TWFilesystemEventObserver> watcher;
    foundation::Owned<TemplateClassOwner> *owner = new foundation::Owned<TemplateClassOwner>();
};

// Allocated once and never deleted, so no destructor runs at exit while a watcher or timer might
// still refer to the state.
TemplateClassState &state()
{
    static auto *classState = new TemplateClassState();
    return *classState;
}

// The order counts: it is the order in which bundles are found, and the stable sort in
// _templatesWithExtension() keeps it for templates with equal names.
QStringList standardSearchDirectories()
{
    QStringList directories{QDir(foundation::Bundle::main().resourcePath()).filePath(QStringLiteral("Templates"))};
    for (const QString &dataDirectory : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        directories.append(TWAbstractTemplate::_templateSubdirectoryPathWithApplicationSupportDirectory(dataDirectory));
    return directories;
}

// Replaces the watcher with one over the folders that exist now. `directories` must be filled in
// before the call.
void startWatching()
{
    TemplateClassState &classState = state();
    if (classState.watcher)
        classState.watcher->invalidate();
    classState.watcher.reset();
    // Folders that do not exist yet are not watched; making the user's folder from the menu starts again.
    QStringList existing;
    for (const QString &directory : std::as_const(classState.directories))
        if (QFileInfo(directory).isDir())
            existing.append(directory);
    if (existing.isEmpty())
        return;
    classState.watcher = TWFilesystemEventObserver::observerForDirectoryPaths(
        existing, *classState.owner, TWFilesystemEventObserver::DefaultLatency,
        [](foundation::LifetimeOwner *, TWFilesystemEventObserver &) {
            // Each report cancels the pending timer and starts the wait again, so reports at 0 s
            // and 1 s lead to a single post at 2.5 s. The delay of 1.5 is multiplied by 1000
            // before the cast, since casting first would cut it to 1.
            TemplateClassState &current = state();
            if (current.debounceTimer)
                current.debounceTimer->invalidate();
            current.debounceTimer = foundation::Timer::scheduledTimer(
                foundation::Timer::Duration(qint64(TWAbstractTemplate::changeNotificationDelay * 1000)), false,
                [] { TWAbstractTemplate::_postTemplatesDidChangeNotification(); });
        });
}

// The language folder whose Template.strings is read: the user's languages first, then English, then any.
QString stringsTablePath(const QString &resourcePath)
{
    const QDir resources(resourcePath);
    QStringList candidates;
    // A language such as "de-AT" is tried as "de-AT", "de_AT" and then "de", so the regional
    // folder wins over the general one. Repeated candidates only cost another look at the disk.
    for (const QString &language : QLocale().uiLanguages()) {
        candidates.append(language);
        candidates.append(QString(language).replace(QLatin1Char('-'), QLatin1Char('_')));
        candidates.append(language.section(QLatin1Char('-'), 0, 0));
    }
    candidates << QStringLiteral("en") << QStringLiteral("English") << QStringLiteral("Base");
    for (const QString &candidate : std::as_const(candidates)) {
        const QString path = resources.filePath(candidate + QStringLiteral(".lproj/Template.strings"));
        if (QFileInfo(path).isFile())
            return path;
    }
    // Reached when no preferred language has a table. Sorting by name makes the choice the same on
    // every run.
    for (const QString &folder : resources.entryList({QStringLiteral("*.lproj")}, QDir::Dirs, QDir::Name)) {
        const QString path = resources.filePath(folder + QStringLiteral("/Template.strings"));
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

} // namespace

// Subscribes to "will" and then loads the tree for the first time. The callback captures nothing
// and gets the template back from the owner it is handed, hence the cast from the general owner
// type.
TWAbstractTemplate::TWAbstractTemplate(const QString &path) : m_path(path)
{
    m_willChangeObserver = BKNotificationObserver::observerForName(
        TWTemplatesWillChange, nullptr, *this,
        [](const foundation::Notification *, foundation::LifetimeOwner *owner, BKNotificationObserver &) {
            if (auto *self = dynamic_cast<TWAbstractTemplate *>(owner))
                self->reloadTemplateFileWrapper();
        });
    reloadTemplateFileWrapper();
}

// Ends the subscription before the members go, so that no notification reloads a half-destroyed
// template.
TWAbstractTemplate::~TWAbstractTemplate()
{
    if (m_willChangeObserver)
        m_willChangeObserver->invalidate();
}

void TWAbstractTemplate::reloadTemplateFileWrapper()
{
    m_templateFileWrapper =
        foundation::FileWrapper::readFromPath(QDir(m_path).filePath(QStringLiteral("Contents/Template")));
    // A plain file named "Template" counts as no tree at all, so users of the wrapper get either a
    // directory or null.
    if (m_templateFileWrapper && !m_templateFileWrapper->isDirectory())
        m_templateFileWrapper.reset();
    // The names are only marked stale here; loadStrings() reads them again when one is next asked
    // for.
    m_stringsLoaded = false;
}

QStringList TWAbstractTemplate::templateSearchDirectories()
{
    TemplateClassState &classState = state();
    if (!classState.directoriesMade) {
        classState.directoriesMade = true;
        classState.directories =
            classState.testDirectories.isEmpty() ? standardSearchDirectories() : classState.testDirectories;
        // Has to follow the assignment above, because the watcher is built from `directories`.
        startWatching();
    }
    return classState.directories;
}

// Brings the class back to its state before the first listing. The pending timer is cancelled too,
// otherwise a change in the old folders would still post notifications after the switch. Nothing
// is searched or watched until the next call of templateSearchDirectories().
void TWAbstractTemplate::setTemplateSearchDirectoriesForTesting(const QStringList &directories)
{
    TemplateClassState &classState = state();
    if (classState.watcher)
        classState.watcher->invalidate();
    classState.watcher.reset();
    if (classState.debounceTimer)
        classState.debounceTimer->invalidate();
    classState.debounceTimer.reset();
    classState.instances.clear();
    classState.testDirectories = directories;
    classState.directoriesMade = false;
}

// Joins the folder, the product name and "Templates": "/usr/share" becomes
// "/usr/share/<productName>/Templates".
QString TWAbstractTemplate::_templateSubdirectoryPathWithApplicationSupportDirectory(const QString &directory)
{
    return QDir(QDir(directory).filePath(productName)).filePath(QStringLiteral("Templates"));
}

void TWAbstractTemplate::createAndRevealUserTemplatesDirectory()
{
    const QString path = _templateSubdirectoryPathWithApplicationSupportDirectory(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // Must be read before mkpath(), after which the folder exists in either case.
    const bool existed = QFileInfo(path).isDir();
    QDir().mkpath(path);
    // A new folder was left out when the watcher was built, so the watcher is built again. If no
    // listing has happened yet there is nothing to restart: the first one will find the folder in
    // place.
    if (!existed && state().directoriesMade)
        startWatching();
    appkit::openURL(QUrl::fromLocalFile(path));
}

void TWAbstractTemplate::_postTemplatesDidChangeNotification()
{
    // The wait is over; dropping the timer lets the next report start a new one without cancelling
    // anything.
    state().debounceTimer.reset();
    foundation::NotificationCenter::defaultCenter().postNotification(TWTemplatesWillChange);
    foundation::NotificationCenter::defaultCenter().postNotification(TWTemplatesDidChange);
}

// Collects the bundles folder by folder and calls `make` only for paths not yet in the cache, so
// repeated listings hand out the same objects. A bundle deleted from disk is no longer listed,
// though its object stays in the cache. Bundles of the same name in two folders have different
// paths and both appear.
QList<std::shared_ptr<TWAbstractTemplate>> TWAbstractTemplate::_templatesWithExtension(
    const QString &extension, const std::function<std::shared_ptr<TWAbstractTemplate>(const QString &path)> &make)
{
    QList<std::shared_ptr<TWAbstractTemplate>> found;
    // Without this, an empty extension would match every folder that has no suffix.
    if (extension.isEmpty())
        return found;
    const QStringList directories = templateSearchDirectories();
    TemplateClassState &classState = state();
    for (const QString &directoryPath : directories) {
        const QFileInfo directoryInfo(directoryPath);
        if (!directoryInfo.isDir())
            continue;
        const QFileInfoList entries =
            QDir(directoryPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo &entry : entries) {
            // suffix() is the part after the last dot, and the comparison is case-sensitive: for
            // "My.Site.abc" it is "abc".
            if (entry.suffix() != extension)
                continue;
            const QString path = entry.absoluteFilePath();
            auto cached = classState.instances.value(path);
            if (!cached) {
                cached = make(path);
                classState.instances.insert(path, cached);
            }
            found.append(cached);
        }
    }
    // Natural order puts "Page 2" before "Page 10". Comparing names makes each template load its
    // strings table if it has not done so since its last reload.
    std::stable_sort(found.begin(), found.end(), [](const auto &left, const auto &right) {
        return BK::bk_naturalCompare(left->localizedName(), right->localizedName()) < 0;
    });
    return found;
}

QString TWAbstractTemplate::bundleName() const
{
    // Cuts at the last dot only, so "My.Site.abc" gives "My.Site".
    return QFileInfo(m_path).completeBaseName();
}

void TWAbstractTemplate::loadStrings() const
{
    if (m_stringsLoaded)
        return;
    // Set before the reading, so a missing or unreadable table is not tried again on every call
    // but only after the next reload. The old names are cleared first, so a table that has since
    // been removed leaves none of them behind.
    m_stringsLoaded = true;
    m_localizedName.clear();
    m_localizedDescription.clear();
    const QString path = stringsTablePath(resourcePath());
    if (path.isEmpty())
        return;
    QFile file(path);
    // A strings table is a few lines; anything larger is no table of ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return;
    const QVariantMap table = foundation::PropertyListOpenStepFormat::readStringsTable(file.readAll());
    // A value that is not text is skipped and leaves the name empty, which localizedName() shows
    // as "Untitled".
    if (const auto name = foundation::propertyListValue<QString>(table.value(QStringLiteral("Name"))))
        m_localizedName = *name;
    if (const auto description = foundation::propertyListValue<QString>(table.value(QStringLiteral("Description"))))
        m_localizedDescription = *description;
}

QString TWAbstractTemplate::localizedName() const
{
    loadStrings();
    return m_localizedName.isEmpty() ? QStringLiteral("Untitled") : m_localizedName;
}

QString TWAbstractTemplate::localizedDescription() const
{
    loadStrings();
    return m_localizedDescription;
}

QString TWAbstractTemplate::resourcePath() const
{
    return QDir(m_path).filePath(QStringLiteral("Contents/Resources"));
}

QString TWAbstractTemplate::thumbnailPath() const
{
    const QDir resources(resourcePath());
    // With several matching files the first by name is taken, for example "thumbnail.jpg" before
    // "thumbnail.png".
    const QStringList matches = resources.entryList({QStringLiteral("thumbnail.*")}, QDir::Files, QDir::Name);
    return matches.isEmpty() ? QString() : resources.filePath(matches.first());
}

QImage TWAbstractTemplate::thumbnail() const
{
    const QString path = thumbnailPath();
    return path.isEmpty() ? QImage() : QImage(path);
}
