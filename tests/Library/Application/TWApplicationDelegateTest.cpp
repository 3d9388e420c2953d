/*
 * Takes the application delegate through launch, file hand-over, memory release and the check for
 * a second copy, without opening a real library. Launch swaps the delegate's services for
 * recorders; a test then calls the launch methods in order, applicationWillFinishLaunching()
 * before applicationDidFinishLaunching(), and reads what was recorded. The idle tests use a clock
 * moved by hand, and the bus tests talk over a private daemon. Whatever arrives through the event
 * loop is awaited with waitUntil().
 */
#include "TWApplicationDelegate.h"

#include "Document.h"
#include "DocumentController.h"
#include "NotificationCenter.h"
#include "ProcessTermination.h"
#include "RunLoop.h"
#include "TWDocumentController.h"
#include "TWMemoryPressureMonitor.h"
#include "TWSingleInstance.h"
#include "Timer.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtGui/QPalette>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// Processes events until `done` holds or a generous deadline passes.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s)
{
    // The condition is tested before any event is processed, so one that already holds returns at
    // once.
    QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met during the last pass counts even if the deadline ran out
    // meanwhile.
    return done();
}

// Counts the requests to free memory, from whatever thread they come.
class FreeMemoryCounter {
public:
    FreeMemoryCounter()
    {
        // The callback holds this counter's address, so the destructor has to remove the observer
        // before the counter is gone.
        m_token = foundation::NotificationCenter::defaultCenter().addObserver(
            TWApplicationDelegatePleaseFreeMemory, nullptr, [this](const foundation::Notification &) { ++count; });
    }
    ~FreeMemoryCounter() { foundation::NotificationCenter::defaultCenter().removeObserver(m_token); }
    // Atomic because the callback may run on another thread while the test reads the count.
    std::atomic<int> count{0};

private:
    foundation::NotificationCenter::Token m_token;
};

// A delegate whose launch touches nothing outside the test: no library, no currency service, no buses but the
// one named.
struct Launch {
    // Several of the services capture this object's address, so a Launch must stay where it was
    // built.
    explicit Launch(const QString &busConnection = QStringLiteral("no bus"))
    {
        auto &services = delegate.services();
        // No connection is ever registered under the name "no bus", so the delegate finds that bus
        // disconnected.
        services.sessionConnectionName = busConnection;
        services.systemConnectionName = QStringLiteral("no bus");
        services.updateCurrencyConversionRates = nullptr;
        services.makeDocumentController = [] { return std::unique_ptr<appkit::DocumentController>(); };
        services.openLibrary = [this] { ++libraryOpenings; };
        services.launchFilePaths = {};
        services.makeKeyboardDeviceMonitor = nullptr;
        services.makeBluetoothHost = nullptr;
        services.runAlert = [this](const QString &message, const QString &, const QStringList &buttons) {
            alerts.append(message);
            alertButtons = buttons;
            return alertAnswer;
        };
        // Only records the status. Unlike a real exit it returns, so the delegate's code runs on
        // after the call.
        services.exitProcess = [this](int status) { exits.append(status); };
    }

    TWApplicationDelegate delegate;
    int libraryOpenings = 0;
    QStringList alerts;
    QStringList alertButtons;
    // Index into the buttons offered. With "Quit" and "Continue", 0 quits and 1 continues, so by
    // default a launch goes on.
    int alertAnswer = 1;
    QList<int> exits;
};

TEST(ApplicationDelegateTest, RecoveryRunsTheChosenBlockAndAnswersNoWithoutOne)
{
    Launch launch;
    // -1 means that no block has run; each block writes its own index here.
    int ran = -1;
    // Option 0 pairs "A" with a block that answers false, option 1 pairs "B" with one that answers
    // true. The comma in each block stores the index first and then returns the answer.
    const foundation::Error recoverable(
        QStringLiteral("Brambly Library"), 1,
        {{foundation::LocalizedRecoveryOptionsErrorKey, QStringList{QStringLiteral("A"), QStringLiteral("B")}},
         {foundation::RecoveryBlocksErrorKey, QVariant::fromValue(foundation::RecoveryBlocks{
                                                  [&] { return ran = 0, false; }, [&] { return ran = 1, true; }})}});
    // The result is the chosen block's own answer, so option 1 gives true and option 0 below gives
    // false although its block runs too.
    EXPECT_TRUE(launch.delegate.attemptRecoveryFromError(recoverable, 1));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(launch.delegate.attemptRecoveryFromError(recoverable, 0));
    EXPECT_EQ(ran, 0);
    ran = -1;
    // More titles than blocks, or none at all: nothing runs.
    EXPECT_FALSE(launch.delegate.attemptRecoveryFromError(recoverable, 2));
    EXPECT_FALSE(launch.delegate.attemptRecoveryFromError(foundation::Error(QStringLiteral("X"), 1), 0));
    EXPECT_EQ(ran, -1);
    // Errors carry an attempter that reaches the installed delegate.
    EXPECT_TRUE(TWApplicationDelegate::recoveryAttempter()->attemptRecoveryFromError(recoverable, 1));
}

TEST(ApplicationDelegateTest, FilesHandedOverBeforeLaunchWaitUntilLaunchHasFinished)
{
    Launch launch;
    QList<QUrl> openedURLs;
    launch.delegate.services().openURLs = [&](LibraryDocument *, const QList<QUrl> &urls) {
        openedURLs = urls;
        return true;
    };
    launch.delegate.applicationWillFinishLaunching();
    // Counts the termination reasons that concern waiting for launch. Only the ending is compared,
    // so whatever precedes it in the reason does not matter.
    const auto waitingForLaunch = [] {
        const QStringList reasons = power::ProcessTermination::automaticTerminationReasons();
        return std::count_if(reasons.begin(), reasons.end(), [](const QString &reason) {
            return reason.endsWith(u"waiting until app has finished launching");
        });
    };
    // An empty optional means not answered yet, which a plain bool could not tell from a refusal.
    std::optional<bool> reply;
    launch.delegate.applicationOpenFiles({QStringLiteral("/tmp/a.bramblylibrary3")}, [&](bool ok) { reply = ok; });
    // Several retries pass while launch has not finished, and the waiting files keep the process from being ended.
    QTest::qWait(1200);
    EXPECT_FALSE(reply.has_value());
    EXPECT_EQ(waitingForLaunch(), 1);
    EXPECT_FALSE(power::ProcessTermination::isSuddenTerminationAllowed());
    // Finishing launch does not answer the request at once; a later retry does, which is why the
    // reply is awaited below.
    launch.delegate.applicationDidFinishLaunching();
    EXPECT_EQ(launch.libraryOpenings, 1);
    EXPECT_TRUE(launch.delegate.appHasFinishedLaunching());
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(*reply);
    // The reason must be given back once the files are opened, or the process would go on counting
    // as busy.
    EXPECT_EQ(waitingForLaunch(), 0);
    EXPECT_EQ(openedURLs, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a.bramblylibrary3"))}));
}

TEST(ApplicationDelegateTest, LibraryFilesHandedOverBringTheLibraryForwardAndOtherFilesAreRefused)
{
    Launch launch;
    TWDocumentController controller;
    // Stands in for the open library: the controller answers it for any library file.
    appkit::Document library;
    QWidget window;
    // The window is what makes the outcome visible: bringing the library forward shows it.
    library.addWindow(&window);
    controller.addDocument(&library);
    launch.delegate.applicationWillFinishLaunching();
    launch.delegate.applicationDidFinishLaunching();

    struct Case {
        QStringList paths;
        bool opened;
    };
    // The last case mixes both kinds: one library file among the paths is enough for the whole
    // request to succeed.
    const Case cases[] = {
        {{QStringLiteral("/tmp/Mine.bramblylibrary3")}, true},
        {{QStringLiteral("/tmp/notes.txt")}, false},
        {{QStringLiteral("/tmp/notes.txt"), QStringLiteral("/tmp/Mine.bramblylibrary3")}, true},
    };
    for (const Case &test : cases) {
        // Hidden again before each case, so that a window shown by an earlier one cannot pass for
        // this one's result.
        window.hide();
        std::optional<bool> reply;
        launch.delegate.applicationOpenFiles(test.paths, [&](bool ok) { reply = ok; });
        ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
        EXPECT_EQ(*reply, test.opened) << test.paths.join(u' ').toStdString();
        // A refused request must also leave the window hidden.
        EXPECT_EQ(window.isVisible(), test.opened) << test.paths.join(u' ').toStdString();
    }
    // The library is declared after the controller and so destroyed before it; it is taken out
    // here so that the controller is not left with a dangling pointer.
    controller.removeDocument(&library);
}

TEST(ApplicationDelegateTest, CreditsNameTheLibrariesTheApplicationIsBuiltOnInTheTextColour)
{
    Launch launch;
    const QString credits = launch.delegate.creditsAttributedString();
    // The last two entries are licence terms, looked for in the same way as the library names.
    for (const char *name : {"Qt", "SQLite", "OpenJPEG", "ICU", "zlib", "bzip2", "libcurl", "libxml2", "libxslt",
                             "QtKeychain", "LGPL", "public domain"})
        EXPECT_TRUE(credits.contains(QLatin1String(name))) << name;
    // The colour is searched for in its #rrggbb form; black text, for example, appears as #000000.
    EXPECT_TRUE(credits.contains(QGuiApplication::palette().color(QPalette::WindowText).name()));
}

TEST(ApplicationDelegateTest, LaunchEmptiesTheApplicationCacheButKeepsTheDesktopSearchStubs)
{
    Launch launch;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // The generic cache folder is shared between applications, so the stubs are kept apart from
    // the application's own cache folder.
    const QString stubs = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          QStringLiteral("/Metadata/Brambly Library 3");
    // A subfolder with a file in it makes the cache non-empty, so it can only go away if it is
    // removed with its contents.
    QDir().mkpath(cache + QStringLiteral("/pictures"));
    QDir().mkpath(stubs);
    QFile(cache + QStringLiteral("/pictures/1.png")).open(QIODevice::WriteOnly);
    launch.delegate.applicationWillFinishLaunching();
    launch.delegate.applicationDidFinishLaunching();
    // The cache folder itself is gone, not merely emptied.
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(QFileInfo(stubs).isDir());
}

TEST(ApplicationDelegateTest, WithoutASessionBusThereIsNoSecondCopyCheck)
{
    Launch launch(QStringLiteral("no bus"));
    launch.delegate.applicationWillFinishLaunching();
    EXPECT_TRUE(launch.alerts.isEmpty());
    // Without a bus the copy makes no claim to be the first, yet no alert is shown either.
    EXPECT_FALSE(launch.delegate.singleInstance()->isFirstCopy());
}

TEST(ApplicationDelegateTest, WoodMenuKeepsItsFixedItemsAndGetsFreshFinishesEachTime)
{
    Launch launch;
    QMenu menu;
    QAction *appearance = menu.addAction(QStringLiteral("Bookshelf Appearance…"));
    QAction *separator = menu.addSeparator();
    launch.delegate.setWoodMenu(&menu);
    int fills = 0;
    // The running number goes into the titles, so a finish left over from an earlier fill can be
    // told from a fresh one.
    launch.delegate.setWoodMenuFiller([&](QMenu *target, int height) {
        EXPECT_EQ(height, 20);
        ++fills;
        target->addAction(QStringLiteral("Oak %1").arg(fills));
        target->addAction(QStringLiteral("Walnut %1").arg(fills));
    });
    for (int round = 1; round <= 2; ++round) {
        launch.delegate.menuNeedsUpdate(&menu);
        const QList<QAction *> actions = menu.actions();
        // Two fixed items and two finishes. If the second round kept the first round's finishes,
        // there would be six.
        ASSERT_EQ(actions.size(), 4);
        EXPECT_EQ(actions[0], appearance);
        EXPECT_EQ(actions[1], separator);
        EXPECT_EQ(actions[2]->text(), QStringLiteral("Oak %1").arg(round));
    }
}

TEST(ApplicationDelegateTest, SimulatedMemoryPressureAsksForMemoryOnce)
{
    FreeMemoryCounter counter;
    Launch launch;
    launch.delegate.applicationWillFinishLaunching();
    // The request for memory is made during this call, so the count can be checked without
    // waiting.
    foundation::NotificationCenter::defaultCenter().postNotification(TWFakeMemoryPressureNotification);
    EXPECT_EQ(counter.count, 1);
    // Ends the monitoring: the same notification posted afterwards must leave the count at 1.
    launch.delegate.applicationWillTerminate();
    foundation::NotificationCenter::defaultCenter().postNotification(TWFakeMemoryPressureNotification);
    EXPECT_EQ(counter.count, 1);
}

// Puts timers on a clock that moves only when told to, so a minute's wait takes no real time. The
// setting is static and outlasts a test, so TearDown() switches it back.
class IdleMemoryReleaseTest : public ::testing::Test {
protected:
    void SetUp() override { foundation::Timer::setManualClock(true); }
    void TearDown() override { foundation::Timer::setManualClock(false); }
};

TEST_F(IdleMemoryReleaseTest, IdleApplicationReleasesMemoryAfterAQuietPeriodAndKeepsChecking)
{
    FreeMemoryCounter counter;
    Launch launch;
    launch.delegate._freeMemoryIfAppSeemsIdleAfterDelay(60s);
    // Only one check is ever scheduled.
    launch.delegate._freeMemoryIfAppSeemsIdleAfterDelay(1s);
    EXPECT_TRUE(launch.delegate.waitingUntilAppSeemsIdle());
    // A check after 1 second would have fired by now. Still waiting at 59 seconds shows that the
    // second call changed nothing.
    foundation::Timer::advanceManualClock(59s);
    EXPECT_TRUE(launch.delegate.waitingUntilAppSeemsIdle());
    // 59 and 1 make the full 60 seconds: the check fires and the wait is over.
    foundation::Timer::advanceManualClock(1s);
    EXPECT_FALSE(launch.delegate.waitingUntilAppSeemsIdle());
    // The release comes a little after the check, so the clock is moved on before the count is
    // awaited.
    foundation::Timer::advanceManualClock(5s);
    EXPECT_TRUE(waitUntil([&] { return counter.count == 1; }));
    // A release schedules the next check, so the application keeps being watched.
    EXPECT_TRUE(launch.delegate.waitingUntilAppSeemsIdle());
}

TEST_F(IdleMemoryReleaseTest, BusyApplicationChecksAgainSoonWithoutReleasing)
{
    FreeMemoryCounter counter;
    Launch launch;
    {
        // The modal mode lasts for this block only and makes the application seem busy; once the
        // scope ends it seems idle again.
        foundation::RunLoop::ModeScope modal(foundation::RunLoop::Mode::ModalPanel);
        EXPECT_FALSE(launch.delegate._appSeemsIdle());
        launch.delegate._freeMemoryIfAppSeemsIdleAndNoPendingEvents();
        EXPECT_TRUE(launch.delegate.waitingUntilAppSeemsIdle());
    }
    EXPECT_TRUE(launch.delegate._appSeemsIdle());
    // Gives a request that was only posted the chance to arrive, so that the zero below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 0);
}

// A private session bus for the tests that talk D-Bus; skipped when the daemon is not installed.
class SessionBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown() is still called; that is
        // why it checks whether the daemon runs at all.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // The address is printed to descriptor 1, the standard output that is read below. Without
        // forking, the daemon stays this process's child and can be ended in TearDown().
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return daemon.canReadLine(); }));
        // The line ends with a newline, which must not become part of the address.
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override
    {
        // Qt keeps connections by name for the whole process, so they last until they are
        // disconnected by name.
        for (const QString &name : connections)
            QDBusConnection::disconnectFromBus(name);
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished();
        }
    }
    // Opens a further connection to the private bus and returns the name under which Qt knows it.
    // Each connection is a client of its own, so one process can play several copies of the
    // application.
    QString connect(const QString &name)
    {
        // Connection names are shared across the process, so the fixture's address is appended to
        // keep them distinct.
        const QString unique = name + QString::number(reinterpret_cast<quintptr>(this));
        EXPECT_TRUE(QDBusConnection::connectToBus(address, unique).isConnected());
        connections.append(unique);
        return unique;
    }

    QProcess daemon;
    QString address;
    QStringList connections;
};

TEST_F(SessionBusTest, SecondCopyIsWarnedAndQuittingHandsItsFilesToTheFirst)
{
    // Launched before the others, so this copy becomes the first one on the bus.
    Launch first(connect(QStringLiteral("first")));
    first.delegate.applicationWillFinishLaunching();
    EXPECT_TRUE(first.alerts.isEmpty());
    ASSERT_TRUE(first.delegate.singleInstance()->isFirstCopy());
    // Has to listen before the quitting copy launches, or the hand-over could go unrecorded.
    QSignalSpy handedOver(first.delegate.singleInstance(), &TWSingleInstance::filesHandedOver);

    // "Continue" runs on beside the first.
    Launch continuing(connect(QStringLiteral("continuing")));
    continuing.alertAnswer = 1;
    continuing.delegate.applicationWillFinishLaunching();
    ASSERT_EQ(continuing.alerts.size(), 1);
    EXPECT_EQ(continuing.alerts.first(), QCoreApplication::applicationName() + QStringLiteral(" is Already Running"));
    EXPECT_EQ(continuing.alertButtons, (QStringList{QStringLiteral("Quit"), QStringLiteral("Continue")}));
    EXPECT_TRUE(continuing.exits.isEmpty());

    Launch quitting(connect(QStringLiteral("quitting")));
    quitting.alertAnswer = 0;
    // Set before the launch call, because the files are handed over during it.
    quitting.delegate.services().launchFilePaths = {QStringLiteral("/home/u/Books.csv"),
                                                    QStringLiteral("relative.csv")};
    quitting.delegate.applicationWillFinishLaunching();
    EXPECT_EQ(quitting.exits, QList<int>{0});
    // The files travel over the bus and reach the first copy only as events are processed.
    ASSERT_TRUE(waitUntil([&] { return handedOver.size() == 1; }));
    // Only absolute paths are taken from the bus.
    EXPECT_EQ(handedOver.first().first().toStringList(), QStringList{QStringLiteral("/home/u/Books.csv")});
}

TEST_F(SessionBusTest, DesktopLowMemoryWarningAsksForMemoryOncePerWarning)
{
    FreeMemoryCounter counter;
    Launch launch(connect(QStringLiteral("app")));
    launch.delegate.applicationWillFinishLaunching();
    // A second client plays the desktop portal, separate from the application's own connection.
    QDBusConnection portal(connect(QStringLiteral("portal")));
    // The name has to be owned before the signal is sent, since a receiver that listens to a named
    // service gets signals from that name's owner only.
    ASSERT_TRUE(portal.interface()->registerService(QStringLiteral("org.freedesktop.portal.Desktop")).isValid());
    QDBusMessage warning = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                      QStringLiteral("org.freedesktop.portal.MemoryMonitor"),
                                                      QStringLiteral("LowMemoryWarning"));
    // Sent as a D-Bus byte, which is why the value is wrapped as uchar and not passed as an int.
    warning << QVariant::fromValue(uchar(50));
    ASSERT_TRUE(portal.send(warning));
    EXPECT_TRUE(waitUntil([&] { return counter.count == 1; }));

    // A debugging tool's simulated warning, from anyone on the bus.
    QDBusMessage simulated =
        QDBusMessage::createSignal(QStringLiteral("/"), TWMemoryPressureMonitor::simulatedPressureInterface,
                                   TWMemoryPressureMonitor::simulatedPressureSignal);
    ASSERT_TRUE(portal.send(simulated));
    EXPECT_TRUE(waitUntil([&] { return counter.count == 2; }));
    // Leaves time for a repeated request to turn up; two warnings must still make exactly two
    // requests.
    QTest::qWait(200);
    EXPECT_EQ(counter.count, 2);
}

} // namespace
