/*
 * Runs the application's launch, idle, menu and quit handling around one delegate reachable
 * through a file-level pointer. The constructor fills a table of services and hooks itself into
 * the document, version gate and bug report code. launchWhenEventLoopRuns then does the early
 * set-up at once and leaves opening the library to the running event loop; files that arrive
 * sooner are retried until the launched flag is set. From then on a timer and an idle wait take
 * turns in deciding when to ask for memory to be freed.
 */
#include "TWApplicationDelegate.h"

#include "BKBugReportWindowController.h"
#include "BKCurrency.h"
#include "Bundle.h"
#include "Dispatch.h"
#include "DocumentController.h"
#include "ErrorAlert.h"
#include "FetchRequest.h"
#include "Host.h"
#include "KeyboardDeviceMonitor.h"
#include "LibraryDocument.h"
#include "NotificationCenter.h"
#include "RunLoop.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWApplication.h"
#include "TWBluetoothBarcodeScannerController.h"
#include "TWBramblyScannerController.h"
#include "TWCoverImageLoader.h"
#include "TWDocumentController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWMemoryPressureMonitor.h"
#include "TWPendingUserWorkToken.h"
#include "TWPermittedLocations.h"
#include "TWSingleInstance.h"
#include "TWStoreVersionGate.h"
#include "TWUSBBarcodeScannerController.h"
#include "Timer.h"
#include "UserDefaults.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>

#include <cstdio>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Set by the constructor and cleared by the destructor. Callbacks without a delegate of their own
// go through it and have to cope with null.
TWApplicationDelegate *installedDelegate = nullptr;

// Also the pause after each idle release, so with nothing going on the first release comes 65 s
// after launch (60 s plus the 5 s quiet period) and the next about 65 s later.
constexpr auto firstIdleCheckDelay = 60s;
constexpr qint64 urlCacheDiskCapacity = 26214400; // 25 MiB
constexpr auto busyRecheckDelay = 5s;
constexpr auto quietPeriodBeforeRelease = 5s;
// Used when the quiet period was broken, or when the application had become busy by its end.
constexpr auto interruptedRecheckDelay = 15s;
constexpr auto fileHandOverRetryDelay = 500ms;
constexpr int woodImageHeight = 20;

// Errors keep their attempter after the delegate is gone, so they ask whichever delegate is installed.
class DelegateRecoveryAttempter : public foundation::ErrorRecoveryAttempter {
public:
    bool attemptRecoveryFromError(const foundation::Error &error, int optionIndex) override
    {
        if (TWApplicationDelegate *delegate = TWApplicationDelegate::sharedDelegate())
            return delegate->attemptRecoveryFromError(error, optionIndex);
        // Without a delegate the error's own recovery block still runs, which is also all that the
        // delegate's method does.
        return foundation::runRecoveryBlock(error, optionIndex);
    }
};

// The problem report's item count: conceptual items of the frontmost library, and how many of them are
// media-library collections.
std::optional<std::pair<qint64, std::optional<qint64>>> countItemsOfFrontmostLibrary()
{
    TWApplicationDelegate *delegate = TWApplicationDelegate::sharedDelegate();
    LibraryDocument *document = delegate ? delegate->frontmostLibraryDocument() : nullptr;
    if (!document || !document->libraryManagedObjectContext())
        return std::nullopt;
    auto &context = *document->libraryManagedObjectContext();
    foundation::Error error;
    const qint64 items =
        context.countForFetchRequest(coredata::FetchRequest(QStringLiteral("ConceptualMedium")), &error);
    if (!error.isNull() || items < 0)
        return std::nullopt;
    foundation::Error collectionsError;
    const qint64 collections =
        context.countForFetchRequest(coredata::FetchRequest(QStringLiteral("ITunesCollection")), &collectionsError);
    // A failed collection count does not discard the item count: 120 items and an error here give
    // 120 with no second number, whereas a failed item count above gives no result at all.
    if (!collectionsError.isNull() || collections < 0)
        return std::make_pair(items, std::optional<qint64>());
    return std::make_pair(items, std::make_optional(collections));
}

int runCriticalAlert(const QString &message, const QString &informativeText, const QStringList &buttons)
{
    return appkit::runAlert(appkit::AlertStyle::Critical, message, informativeText, buttons);
}

void exitAtOnce(int status)
{
    // _exit skips exit handlers, static destructors and the flushing of stdio, so buffered output
    // has to be written out first or it is lost.
    std::fflush(nullptr);
    ::_exit(status);
}

// A window-modal dialog showing on the window: a sheet.
bool hasAttachedSheet(const QWidget *window)
{
    if (!window)
        return false;
    // Searches the whole subtree, so a dialog parented to a widget deep inside the window counts
    // too.
    const QList<QDialog *> dialogs = window->findChildren<QDialog *>();
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog *dialog) {
        return dialog->isVisible() && dialog->windowModality() == Qt::WindowModal;
    });
}

// Every file goes through the document controller: a library file answers the open library, whose windows come
// forward; any other file is opened as its type says, or refused.
bool openURLsWithDocumentController(LibraryDocument *, const QList<QUrl> &urls)
{
    bool opened = false;
    for (const QUrl &url : urls) {
        foundation::Error error;
        appkit::Document *document = appkit::DocumentController::shared().openDocumentWithContentsOfURL(url, &error);
        if (!document) {
            foundation::logToSystem(foundation::stringWithFormat(QStringLiteral("Unable to open %@: %@"),
                                                                 url.toLocalFile(), error.debugDescription()));
            continue;
        }
        opened = true;
        for (QWidget *window : document->windows()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    }
    // True as soon as one file opened: if two of three fail, the answer is still true and the two
    // failures appear only in the log.
    return opened;
}

} // namespace

// The application object has to exist already, because its arguments are read and its signals
// connected here. The library, the document controller and the device monitors are not made yet;
// their services are called during launch.
TWApplicationDelegate::TWApplicationDelegate(QObject *parent) : QObject(parent)
{
    m_services.runAlert = runCriticalAlert;
    m_services.exitProcess = exitAtOnce;
    m_services.updateCurrencyConversionRates = [] { BK::updateCurrencyConversionRatesIfNecessary(); };
    m_services.makeDocumentController = [] { return std::make_unique<TWDocumentController>(); };
    m_services.openLibrary = [] { appkit::DocumentController::shared().newDocument(); };
    m_services.launchFilePaths = filePathsFromArguments(QCoreApplication::arguments());
    m_services.makeKeyboardDeviceMonitor = hid::makeSystemKeyboardDeviceMonitor;
    m_services.makeBluetoothHost = bluetooth::Host::systemHost;
    m_permittedLocations = std::make_unique<TWPermittedLocations>(foundation::UserDefaults::standard());
    m_bugReportWindowController = new BKBugReportWindowController(this);
    BKBugReportWindowController::setItemCounter(countItemsOfFrontmostLibrary);
    // A delegate created later takes this pointer over, and the destructor of the earlier one then
    // leaves the shared hooks alone.
    installedDelegate = this;
    LibraryDocument::ApplicationServices &documentServices = LibraryDocument::applicationServices();
    // Looks the delegate up on each call instead of capturing this, so a request made while none
    // is installed is answered with false.
    documentServices.requestUserPermissionForPath = [](const QString &path, bool isDirectory, bool writeAccess,
                                                       const QString &message) {
        TWApplicationDelegate *delegate = sharedDelegate();
        return delegate &&
               delegate->runModalSessionRequestingUserPermissionForPath(path, isDirectory, writeAccess, message);
    };
    documentServices.removeDatabaseAtURL = [](const QUrl &url) {
        return TWPermittedLocations::removeDatabaseAtURL(url.toLocalFile());
    };
    // Emits the same pair of signals around the opening as applicationDidFinishLaunching does, so
    // listeners can let go of the old frontmost library and pick up the new one in both cases.
    TWStoreVersionGate::setNewDocumentHandler([] {
        if (TWApplicationDelegate *delegate = sharedDelegate()) {
            emit delegate->frontmostLibraryDocumentWillChange();
            if (delegate->m_services.openLibrary)
                delegate->m_services.openLibrary();
            emit delegate->frontmostLibraryDocumentDidChange();
        }
    });
    m_services.openURLs = openURLsWithDocumentController;
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TWApplicationDelegate::applicationWillTerminate);
    // Qt would quit on its own once the last window closes, skipping the quit review and the library's close.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        application->setQuitOnLastWindowClosed(false);
        connect(application, &QGuiApplication::lastWindowClosed, this, &TWApplicationDelegate::lastWindowClosed);
    }
}

TWApplicationDelegate::~TWApplicationDelegate()
{
    // Usually a repeat of what aboutToQuit has already run; it does nothing the second time
    // because the observer id is zero by then.
    applicationWillTerminate();
    if (m_idleTimer)
        m_idleTimer->invalidate();
    if (m_idleWait)
        foundation::RunLoop::cancelIdleWait(m_idleWait);
    // The hooks below are process-wide. Clearing them after another delegate has been installed
    // would cut that one off from its documents.
    if (installedDelegate == this) {
        installedDelegate = nullptr;
        TWStoreVersionGate::setNewDocumentHandler({});
        LibraryDocument::resetApplicationServices();
        BKBugReportWindowController::setItemCounter({});
    }
}

TWApplicationDelegate *TWApplicationDelegate::sharedDelegate()
{
    return installedDelegate;
}

std::shared_ptr<foundation::ErrorRecoveryAttempter> TWApplicationDelegate::recoveryAttempter()
{
    // One attempter serves all errors for the life of the process, which works because it holds no
    // state and finds the delegate at the time of recovery.
    static const auto attempter = std::make_shared<DelegateRecoveryAttempter>();
    return attempter;
}

// Drops the program name and everything that starts with a dash. Run in /home/u, {"app", "-v",
// "a.txt"} gives {"/home/u/a.txt"}. Paths are made absolute here because they may be handed to
// another copy whose working directory differs.
QStringList TWApplicationDelegate::filePathsFromArguments(const QStringList &arguments)
{
    QStringList paths;
    for (const QString &argument : arguments.mid(1))
        if (!argument.startsWith(QLatin1Char('-')))
            paths.append(QFileInfo(argument).absoluteFilePath());
    return paths;
}

void TWApplicationDelegate::launchWhenEventLoopRuns()
{
    applicationWillFinishLaunching();
    // The launched flag is still false at this point, so this call only schedules a retry; the
    // files open after the library does.
    if (!m_services.launchFilePaths.isEmpty())
        applicationOpenFiles(m_services.launchFilePaths);
    // A zero timer fires once the event loop runs, so the library opens there and not inside this
    // call.
    QTimer::singleShot(0, this, &TWApplicationDelegate::applicationDidFinishLaunching);
}

void TWApplicationDelegate::applicationWillFinishLaunching()
{
    // Comes first because the answer may be to quit, and then the process should end before any
    // scanner or document controller has been made.
    warnAboutOtherRunningCopies();
    startObservingMemoryPressure();
    m_usbBarcodeScannerController = new TWUSBBarcodeScannerController(
        m_services.makeKeyboardDeviceMonitor ? m_services.makeKeyboardDeviceMonitor() : nullptr, this);
    // Without a Bluetooth host there is no Bluetooth controller at all, unlike the USB controller
    // above, which is made even with a null monitor.
    if (std::unique_ptr<bluetooth::Host> host = m_services.makeBluetoothHost ? m_services.makeBluetoothHost() : nullptr)
        m_bluetoothBarcodeScannerController = new TWBluetoothBarcodeScannerController(std::move(host), this);
    m_bramblyScannerController = new TWBramblyScannerController(this);
    m_documentController = m_services.makeDocumentController ? m_services.makeDocumentController() : nullptr;
}

void TWApplicationDelegate::warnAboutOtherRunningCopies()
{
    m_singleInstance = new TWSingleInstance(m_services.sessionConnectionName, this);
    // Connected before registerAsFirstCopy below, so that no hand-over can arrive while nothing is
    // listening.
    connect(m_singleInstance, &TWSingleInstance::filesHandedOver, this,
            &TWApplicationDelegate::filesHandedOverByAnotherCopy);
    // Without a session bus nobody can tell, and the program goes on.
    if (!m_singleInstance->isBusAvailable() || m_singleInstance->registerAsFirstCopy())
        return;
    const QString processName = QCoreApplication::applicationName();
    const int answer = m_services.runAlert(
        foundation::stringWithFormat(QStringLiteral("%@ is Already Running"), processName),
        QStringLiteral("If you run this second copy you will almost certainly corrupt your library file. Please quit "
                       "now unless you are absolutely sure of what you are doing."),
        {QStringLiteral("Quit"), QStringLiteral("Continue")});
    // 0 is the index of the first button, Quit. The hand-over has to come before exitProcess,
    // whose default ends the process on the spot.
    if (answer == 0) {
        // The files this copy was asked to open go to the copy that has the library open.
        m_singleInstance->handOverFiles(m_services.launchFilePaths);
        m_services.exitProcess(0);
    }
}

void TWApplicationDelegate::filesHandedOverByAnotherCopy(const QStringList &paths)
{
    applicationOpenFiles(paths);
}

void TWApplicationDelegate::startObservingMemoryPressure()
{
    m_memoryPressureMonitor =
        new TWMemoryPressureMonitor(m_services.sessionConnectionName, m_services.systemConnectionName, this);
    connect(m_memoryPressureMonitor, &TWMemoryPressureMonitor::memoryPressure, this, [this] {
        foundation::logToSystem(QStringLiteral("Responding to memory pressure"));
        // Real pressure is announced from a global queue, while the simulated kind below is posted
        // directly on the thread that raised it.
        postPleaseFreeMemoryFromGlobalQueue();
    });
    const auto simulated = [] {
        foundation::logToSystem(QStringLiteral("Responding to simulated memory pressure"));
        foundation::NotificationCenter::defaultCenter().postNotification(TWApplicationDelegatePleaseFreeMemory);
    };
    connect(m_memoryPressureMonitor, &TWMemoryPressureMonitor::simulatedMemoryPressure, this, simulated);
    // Registered once only: a second registration would overwrite the id that
    // applicationWillTerminate needs to remove the first.
    if (!m_fakeMemoryPressureObserver)
        m_fakeMemoryPressureObserver = foundation::NotificationCenter::defaultCenter().addObserver(
            TWFakeMemoryPressureNotification, nullptr, [simulated](const foundation::Notification &) { simulated(); });
}

// Observers must not count on being called on the main thread, since the notification is posted
// from a global queue.
void TWApplicationDelegate::postPleaseFreeMemoryFromGlobalQueue()
{
    foundation::dispatchAsyncGlobal([] {
        foundation::NotificationCenter::defaultCenter().postNotification(TWApplicationDelegatePleaseFreeMemory);
    });
}

void TWApplicationDelegate::removePrivateCaches()
{
    // Only the application's own cache folder; the desktop-search stubs elsewhere in the cache survive launches.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString name = QFileInfo(folder).fileName();
    // A recursive delete follows, so a path that does not end in a real folder name is refused.
    // "/x/cache/" has an empty file name because of its trailing slash and is left alone.
    if (folder.isEmpty() || name.isEmpty() || name == u"." || name == u"..")
        return;
    // The link test has to come before isDir, which follows links: for a link only the link itself
    // is removed and its target keeps its contents.
    const QFileInfo info(folder);
    if (info.isSymLink())
        QFile::remove(folder);
    else if (info.isDir())
        QDir(folder).removeRecursively();
}

// The order matters: the cache folder is emptied before the library can write to it, and the
// launched flag is set last. The currency update goes to a global queue, so launch does not wait
// for it.
void TWApplicationDelegate::applicationDidFinishLaunching()
{
    if (m_services.updateCurrencyConversionRates)
        foundation::dispatchAsyncGlobal(m_services.updateCurrencyConversionRates);
    removePrivateCaches();
    TWCoverImageLoader::setDiskCacheCapacity(urlCacheDiskCapacity);
    // The granted places are back before the library asks for its folder.
    m_permittedLocations->loadPermittedURLsFromUserDefaults();
    emit frontmostLibraryDocumentWillChange();
    if (m_services.openLibrary)
        m_services.openLibrary();
    emit frontmostLibraryDocumentDidChange();
    // Lets waiting files through at their next retry, at most about half a second away. It is set
    // only once openLibrary has returned, so they never overtake the library.
    m_appHasFinishedLaunching = true;
    _freeMemoryIfAppSeemsIdleAfterDelay(firstIdleCheckDelay);
}

void TWApplicationDelegate::lastWindowClosed()
{
    if (!applicationShouldTerminateAfterLastWindowClosed())
        return;
    // Not from inside the window's close handling.
    QTimer::singleShot(0, this, [] {
        // Checked when the timer fires, not when the window closed: a quit already under way
        // closes windows as well, and must not start a second review.
        if (TWApplication *application = TWApplication::sharedApplication())
            if (!application->isTerminating())
                application->terminate();
    });
}

// Reached from aboutToQuit and again from the destructor; zeroing the id keeps the observer from
// being removed twice.
void TWApplicationDelegate::applicationWillTerminate()
{
    if (m_fakeMemoryPressureObserver) {
        foundation::NotificationCenter::defaultCenter().removeObserver(m_fakeMemoryPressureObserver);
        m_fakeMemoryPressureObserver = 0;
    }
}

// Before launch has finished the call reschedules itself every 500 ms. If the flag is set 1.2 s
// after the first call, the retries at 0.5 s and 1.0 s find it false and the one at 1.5 s opens
// the files. The reply then gets the result, but it is not called if the delegate goes away during
// the wait.
void TWApplicationDelegate::applicationOpenFiles(const QStringList &paths, std::function<void(bool)> reply)
{
    if (!m_appHasFinishedLaunching) {
        // Marks the waiting files as pending user work. Each wait takes its own token, which the
        // callback gives up first, even when the delegate is gone, so that none stays pending.
        auto token = TWPendingUserWorkToken::tokenWithReasonFormat(
            QStringLiteral("%s waiting until app has finished launching"), Q_FUNC_INFO);
        QPointer<TWApplicationDelegate> self(this);
        foundation::dispatchAfterMain(fileHandOverRetryDelay, [self, token, paths, reply] {
            token->invalidate();
            if (self)
                self->applicationOpenFiles(paths, reply);
        });
        return;
    }
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    LibraryDocument *document = frontmostLibraryDocument();
    // Without an openURLs service the answer is false, and the reply is still called.
    const bool opened = m_services.openURLs && m_services.openURLs(document, urls);
    if (reply)
        reply(opened);
}

LibraryDocument *TWApplicationDelegate::frontmostLibraryDocument() const
{
    const QList<appkit::Document *> documents = appkit::DocumentController::shared().documents();
    // Looks at the first document only, so the result is null when that is not a library, even if
    // a library comes after it in the list.
    return documents.isEmpty() ? nullptr : qobject_cast<LibraryDocument *>(documents.first());
}

bool TWApplicationDelegate::runModalSessionRequestingUserPermissionForPath(const QString &path, bool isDirectory,
                                                                           bool writeAccess, const QString &message,
                                                                           QWidget *window)
{
    return m_permittedLocations->runModalSessionRequestingUserPermissionForPath(path, isDirectory, writeAccess, message,
                                                                                window);
}

bool TWApplicationDelegate::removeDatabaseAtURL(const QUrl &url)
{
    return TWPermittedLocations::removeDatabaseAtURL(url.toLocalFile());
}

QString TWApplicationDelegate::absolutePathToLibraryResourceOutsideContainer(const QString &relativePath)
{
    return TWPermittedLocations::absolutePathToLibraryResourceOutsideContainer(relativePath);
}

bool TWApplicationDelegate::attemptRecoveryFromError(const foundation::Error &error, int optionIndex)
{
    return foundation::runRecoveryBlock(error, optionIndex);
}

void TWApplicationDelegate::_freeMemoryIfAppSeemsIdleAfterDelay(std::chrono::milliseconds delay)
{
    // Keeps a single timer pending: a request made while one is waiting is dropped, whatever its
    // delay.
    if (m_waitingUntilAppSeemsIdle)
        return;
    m_waitingUntilAppSeemsIdle = true;
    QPointer<TWApplicationDelegate> self(this);
    // The delegate is held weakly, and the timer belongs to the default run loop mode only, the
    // same mode that _appSeemsIdle demands.
    m_idleTimer = foundation::Timer::scheduledTimer(
        delay, false,
        [self] {
            if (self)
                self->_freeMemoryIfAppSeemsIdleAndNoPendingEvents();
        },
        foundation::Timer::Modes::Default);
}

// Busy means a run loop mode other than the default, a sheet on a library's window, or a source
// with an operation in progress. Documents that are not libraries are passed over, so with no
// library open only the mode counts.
bool TWApplicationDelegate::_appSeemsIdle() const
{
    if (foundation::RunLoop::currentMode() != foundation::RunLoop::Mode::Default)
        return false;
    for (appkit::Document *document : appkit::DocumentController::shared().documents()) {
        auto *library = qobject_cast<LibraryDocument *>(document);
        if (!library)
            continue;
        if (hasAttachedSheet(library->windowForSheet()) || !library->sourcesWithOperationsInProgress().isEmpty())
            return false;
    }
    return true;
}

void TWApplicationDelegate::_freeMemoryIfAppSeemsIdleAndNoPendingEvents()
{
    // Has to be cleared before anything is rescheduled, or _freeMemoryIfAppSeemsIdleAfterDelay
    // would return early and the checks would stop for good.
    m_waitingUntilAppSeemsIdle = false;
    if (!_appSeemsIdle()) {
        _freeMemoryIfAppSeemsIdleAfterDelay(busyRecheckDelay);
        return;
    }
    QPointer<TWApplicationDelegate> self(this);
    // Second stage: seeming idle at one moment is not enough, the loop also has to stay quiet for
    // five seconds. The id is kept so that the destructor can cancel the wait.
    m_idleWait = foundation::RunLoop::waitForIdle(quietPeriodBeforeRelease, [self](bool quiet) {
        if (!self)
            return;
        self->m_idleWait = 0;
        // Asked again because an operation or a sheet may have begun during the quiet period. Both
        // branches reschedule, so the checks go on for as long as the delegate lives.
        if (quiet && self->_appSeemsIdle()) {
            self->postPleaseFreeMemoryFromGlobalQueue();
            self->_freeMemoryIfAppSeemsIdleAfterDelay(firstIdleCheckDelay);
        } else {
            self->_freeMemoryIfAppSeemsIdleAfterDelay(interruptedRecheckDelay);
        }
    });
}

void TWApplicationDelegate::setWoodMenu(QMenu *menu)
{
    m_woodMenu = menu;
    // The fixed items are recorded at the next update and not here, so entries added between this
    // call and the first opening still count as fixed.
    m_woodMenuFixedItemsRemembered = false;
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
}

void TWApplicationDelegate::setShareMenu(QMenu *menu)
{
    m_shareMenu = menu;
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
}

void TWApplicationDelegate::setRevealOnShelfMenu(QMenu *menu)
{
    m_revealOnShelfMenu = menu;
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
}

void TWApplicationDelegate::setHelpMenu(QMenu *menu)
{
    m_helpMenu = menu;
    // The update reads the modifier keys once straight away; menuWillOpen then keeps following
    // them until the menu hides.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menuNeedsUpdate(menu);
        menuWillOpen(menu);
    });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuDidClose(menu); });
}

void TWApplicationDelegate::setWoodMenuFiller(std::function<void(QMenu *, int)> filler)
{
    m_woodMenuFiller = std::move(filler);
}

void TWApplicationDelegate::setMenuUpdateForwarder(std::function<void(QMenu *, const QString &)> forwarder)
{
    m_menuUpdateForwarder = std::move(forwarder);
}

// The wood menu is rebuilt at each opening. Take fixed items A and B and a filler that adds X and
// Y: the next opening removes X and Y, puts A and B back in their order, and lets the filler add
// fresh items. The share and reveal menus are passed on with the name of the command they serve,
// and stay as they are when no forwarder is set.
void TWApplicationDelegate::menuNeedsUpdate(QMenu *menu)
{
    if (!menu)
        return;
    if (menu == m_woodMenu) {
        if (!m_woodMenuFixedItemsRemembered) {
            // Taken before the filler has run for the first time, so none of its items can be
            // mistaken for fixed ones.
            m_woodMenuFixedItems = menu->actions();
            for (QAction *action : m_woodMenuFixedItems)
                action->setParent(menu); // kept alive while they are out of the menu
            m_woodMenuFixedItemsRemembered = true;
        }
        for (QAction *action : menu->actions())
            if (!m_woodMenuFixedItems.contains(action)) {
                menu->removeAction(action);
                // Only actions owned by the menu are deleted; one with another parent is merely
                // taken out, since its owner may still use it. Deletion is deferred to the event
                // loop because the menu is just about to show.
                if (action->parent() == menu)
                    action->deleteLater();
            }
        for (QAction *action : m_woodMenuFixedItems)
            menu->removeAction(action);
        menu->addActions(m_woodMenuFixedItems);
        if (m_woodMenuFiller)
            m_woodMenuFiller(menu, woodImageHeight);
    } else if (menu == m_shareMenu) {
        if (m_menuUpdateForwarder)
            m_menuUpdateForwarder(menu, QStringLiteral("shareSelectedMedia"));
    } else if (menu == m_revealOnShelfMenu) {
        if (m_menuUpdateForwarder)
            m_menuUpdateForwarder(menu, QStringLiteral("revealSelectedMediaOnShelf"));
    } else if (menu == m_helpMenu) {
        _updateHelpMenuModifierState();
    }
}

void TWApplicationDelegate::menuWillOpen(QMenu *menu)
{
    // A second opening without a close in between keeps the existing connection, so the slot is
    // not connected twice.
    if (menu != m_helpMenu || m_helpMenuModifierKeyObserver)
        return;
    // Follows the keys while the menu is tracked: every time the loop is about to wait.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        m_helpMenuModifierKeyObserver = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                                                &TWApplicationDelegate::_updateHelpMenuModifierState);
}

void TWApplicationDelegate::menuDidClose(QMenu *menu)
{
    if (menu != m_helpMenu || !m_helpMenuModifierKeyObserver)
        return;
    disconnect(m_helpMenuModifierKeyObserver);
    // An empty connection is what lets menuWillOpen connect again at the next opening.
    m_helpMenuModifierKeyObserver = {};
}

// queryKeyboardModifiers asks for the state of the keys now, not as of the last event delivered.
// The flags are not reset when the menu closes and keep the last state seen.
void TWApplicationDelegate::_updateHelpMenuModifierState()
{
    // Alt plays the option key's part and Ctrl the command key's.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    m_optionKeyDownWhileHelpMenuOpen = modifiers.testFlag(Qt::AltModifier);
    m_commandKeyDownWhileHelpMenuOpen = modifiers.testFlag(Qt::ControlModifier);
}

void TWApplicationDelegate::setAboutPanel(QWidget *panel)
{
    m_aboutPanel = panel;
    // The filter stays on a panel that is replaced later, but eventFilter compares with the
    // current panel and so ignores the old one.
    if (panel)
        panel->installEventFilter(this);
}

bool TWApplicationDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate && watched == m_aboutPanel)
        windowDidResignKey(m_aboutPanel);
    // The deactivation is only observed, not consumed, so the panel still handles it itself.
    return QObject::eventFilter(watched, event);
}

void TWApplicationDelegate::showAboutPanel()
{
    if (!m_aboutPanel)
        return;
    m_aboutPanel->show();
    m_aboutPanel->raise();
    m_aboutPanel->activateWindow();
}

void TWApplicationDelegate::windowDidResignKey(QWidget *window)
{
    // Hidden and not destroyed, so showAboutPanel can bring the same panel back.
    if (window && window == m_aboutPanel)
        m_aboutPanel->hide();
}

QString TWApplicationDelegate::creditsAttributedString() const
{
    const QString path = foundation::Bundle::main().pathForResource(QStringLiteral("Credits"), QStringLiteral("html"));
    QFile file(path);
    // A missing or unreadable credits file gives a null string and no error.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QString color = QGuiApplication::palette().color(QPalette::WindowText).name();
    // The two-argument arg replaces both markers in a single pass, so text such as "%1" inside the
    // credits stays as it is; two chained calls could substitute into it. The palette's text
    // colour keeps the credits readable in dark themes.
    return QStringLiteral("<div style=\"color:%1\">%2</div>").arg(color, QString::fromUtf8(file.readAll()));
}

QString TWApplicationDelegate::applicationCreatorCode() const
{
    // Looked up on first use and then kept; as long as the result is null, the next call looks
    // again.
    if (m_applicationCreatorCode.isNull())
        m_applicationCreatorCode =
            foundation::Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleSignature")).toString();
    return m_applicationCreatorCode;
}
