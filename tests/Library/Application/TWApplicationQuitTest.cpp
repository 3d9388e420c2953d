#include "FetchRequest.h"
#include "LibraryDataFileLocation.h"
#include "ManagedObjectContext.h"
#include "ModelVersions.h"
#include "PersistentStoreCoordinator.h"
#include "SQLiteStore.h"
#include "TWLibraryManagedObjectContext.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Objects of the entity in the store, read without opening the library (which would insert what is missing);
// -1 when the store can't be read.
qint64 countInStore(const QString &path, const QString &entityName)
{
    foundation::Error error;
    const auto versions =
        coredata::ModelVersions::loadFromFolder(TWLibraryManagedObjectContext::managedObjectModelFolder(), &error);
    if (!versions || !QFileInfo::exists(path))
        return -1;
    auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(versions->currentModel());
    coredata::PersistentStoreCoordinator::StoreOptions options;
    options.readOnly = true;
    if (!coordinator->addPersistentStore(coredata::SQLiteStoreType, path, options, &error))
        return -1;
    auto context = std::make_shared<coredata::ManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    return context->countForFetchRequest(coredata::FetchRequest(entityName), &error);
}

// The identity of the store at the path, read without changing it.
QString storeUUID(const QString &path)
{
    foundation::Error error;
    return coredata::SQLiteStore::metadataForStoreAtPath(path, &error).value(QStringLiteral("NSStoreUUID")).toString();
}

// The checked-in resources of the source tree, which the program must never need.
QString sourceTreeResources()
{
    return QDir::cleanPath(QStringLiteral(TEST_DATA_DIR "/../../../../Resources"));
}

// Whether this machine lets a process hide a folder from the programs it starts (a mount namespace of its own).
bool canHideFolders()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// The user's home of the application's runs: its files in a folder of their own, kept from one start to the next.
struct ApplicationHome {
    QTemporaryDir folder;

    QString dataHome() const { return folder.filePath(QStringLiteral("data")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const auto place = [&](const char *variable, const QString &name) {
            const QString path = folder.filePath(name);
            QDir().mkpath(path);
            environment.insert(QString::fromLatin1(variable), path);
            return path;
        };
        place("HOME", QStringLiteral("."));
        place("XDG_DATA_HOME", QStringLiteral("data"));
        place("XDG_CACHE_HOME", QStringLiteral("cache"));
        place("XDG_STATE_HOME", QStringLiteral("state"));
        const QString config = place("XDG_CONFIG_HOME", QStringLiteral("config"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The program finds its resources as installed, never where the tests find theirs.
        environment.remove(QStringLiteral("BRAMBLY_RESOURCES_DIR"));
        // No currency service on the network: its address is a closed port on loopback.
        const QString defaults = config + QStringLiteral("/Brambly Kestrane/Brambly Library 3.conf");
        if (!QFileInfo::exists(defaults)) {
            QDir().mkpath(QFileInfo(defaults).path());
            QFile file(defaults);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[General]\nBKCurrency-ServiceURL=http://127.0.0.1:9/\n");
        }
        return environment;
    }

    // The library's two stores, in the library folder under the application's data folder.
    QStringList storePaths() const
    {
        const QDir library(QDir(dataHome()).filePath(productName));
        return {library.filePath(userLibrarySQLFileName), library.filePath(iTunesLibrarySQLFileName)};
    }
};

// The application started as the user starts it, on the X server of the test.
struct RunningApplication {
    QProcess process;
    QElapsedTimer sinceStart;

    // With the source tree's resources hidden, the program has only what is built into it or installed with it.
    void start(const ApplicationHome &home, bool hidingSourceTreeResources = false)
    {
        process.setProcessEnvironment(home.environment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString program = QStringLiteral(BRAMBLY_APPLICATION_PATH);
        if (hidingSourceTreeResources)
            process.start(QStringLiteral("unshare"),
                          {QStringLiteral("-m"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("mount -t tmpfs none \"$0\" && exec \"$1\""), sourceTreeResources(),
                           program});
        else
            process.start(program, QStringList());
        sinceStart.start();
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    bool quitsNormally()
    {
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
};

// Closes the library window the way a desktop does, a request from the X server sent by another program, and
// reports every top-level window shown, hidden or destroyed meanwhile (see the script). Started before the
// application, it sees every window the application shows.
struct WindowCloser {
    QProcess process;

    // Options of the script: "--watch" seconds before closing, "--size" to resize the window first. Returns once
    // the script watches the X server.
    void start(const QStringList &options = {})
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("python3"), QStringList{QStringLiteral(TEST_DATA_DIR "/close_x11_window.py"),
                                                             QStringLiteral("Brambly Library"), QStringLiteral("60")} +
                                                     options);
        ASSERT_TRUE(process.waitForReadyRead(30000));
        ASSERT_EQ(process.readLine().trimmed(), QByteArray("watching"));
    }

    bool closed()
    {
        return process.waitForFinished(90000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // The script's lines, once it has closed the window.
    QStringList report() { return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts); }
};

// Whether the library's stores were made, before a close could come ahead of the opening.
bool libraryIsOpen(const QStringList &stores)
{
    return QTest::qWaitFor([&] { return QFileInfo::exists(stores[0]) && QFileInfo::exists(stores[1]); }, 20000);
}

QStringList linesStartingWith(const QStringList &lines, const QString &word)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(word + QLatin1Char(' ')))
            found.append(line);
    return found;
}

// Runs only on the private X server ctest starts for it (see CMakeLists.txt), never on the user's display.
class ApplicationQuittingUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("BRAMBLY_PRIVATE_X_SERVER") || qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "runs under xvfb-run, as its own ctest entry";
    }
};

TEST_F(ApplicationQuittingUnderX, ClosingTheWindowSoonAfterStartQuitsThroughTheReviewAndSavesTheNewLibrary)
{
    ApplicationHome home;
    RunningApplication application;
    application.start(home);
    const QStringList stores = home.storePaths();
    // Before the automatic save could have happened (2 s after the last change), but with the library open.
    ASSERT_TRUE(libraryIsOpen(stores));
    QTest::qWait(std::max<qint64>(0, 1500 - application.sinceStart.elapsed()));
    WindowCloser closer;
    closer.start();
    ASSERT_TRUE(closer.closed());

    ASSERT_TRUE(application.quitsNormally());
    EXPECT_EQ(countInStore(stores[0], QStringLiteral("Library")), 1) << "the library's root shelf was saved";
    EXPECT_EQ(countInStore(stores[1], QStringLiteral("ITunesRootShelf")), 1) << "the media library's root was saved";
}

TEST_F(ApplicationQuittingUnderX, ClosingTheWindowTheMomentItIsShownQuits)
{
    // Each start is its own race between the close and the rest of the start-up.
    for (int start = 0; start < 3; ++start) {
        ApplicationHome home;
        WindowCloser closer;
        closer.start();
        RunningApplication application;
        application.start(home);
        ASSERT_TRUE(closer.closed()) << "start " << start;
        EXPECT_TRUE(application.quitsNormally()) << "start " << start << ": the close was lost";
        if (application.process.state() != QProcess::NotRunning) {
            application.process.kill();
            application.process.waitForFinished();
        }
    }
}

TEST_F(ApplicationQuittingUnderX, ShowsOneWindowFromTheStartAndKeepsIt)
{
    ApplicationHome home;
    WindowCloser closer;
    // Long enough for the library, its first shelf and the search's preparations to be shown and done.
    closer.start({QStringLiteral("--watch"), QStringLiteral("5")});
    RunningApplication application;
    application.start(home);
    ASSERT_TRUE(closer.closed());
    const QStringList report = closer.report();
    const QString shown = report.join(u'\n');

    const QStringList mapped = linesStartingWith(report, QStringLiteral("map"));
    ASSERT_EQ(mapped.size(), 1) << "every window shown:\n" << shown.toStdString();
    const QString window = mapped.constFirst().section(u' ', 1, 1);
    EXPECT_TRUE(mapped.constFirst().section(u' ', 3).startsWith(QStringLiteral("Brambly Library")))
        << shown.toStdString();
    EXPECT_EQ(linesStartingWith(report, QStringLiteral("closed")).value(0).section(u' ', 1, 1), window)
        << "the window closed is the one shown first:\n"
        << shown.toStdString();
    for (const QString &gone :
         linesStartingWith(report, QStringLiteral("unmap")) + linesStartingWith(report, QStringLiteral("destroy")))
        EXPECT_NE(gone.section(u' ', 1, 1), window) << "the window was replaced:\n" << shown.toStdString();
    EXPECT_TRUE(application.quitsNormally());
}

TEST_F(ApplicationQuittingUnderX, TheLibraryAndTheWindowComeBackAtTheNextStart)
{
    ApplicationHome home;
    const QStringList stores = home.storePaths();
    QString library;
    {
        RunningApplication application;
        application.start(home);
        ASSERT_TRUE(libraryIsOpen(stores));
        WindowCloser closer;
        // The user makes the window smaller, then closes it.
        closer.start(
            {QStringLiteral("--size"), QStringLiteral("900x640"), QStringLiteral("--watch"), QStringLiteral("1")});
        ASSERT_TRUE(closer.closed());
        ASSERT_TRUE(application.quitsNormally()) << "closing the window quits";
        library = storeUUID(stores[0]);
        ASSERT_FALSE(library.isEmpty());
    }
    RunningApplication application;
    application.start(home);
    WindowCloser closer;
    closer.start({QStringLiteral("--watch"), QStringLiteral("1")});
    ASSERT_TRUE(closer.closed());
    EXPECT_TRUE(application.quitsNormally());
    const QStringList closed = linesStartingWith(closer.report(), QStringLiteral("closed"));
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.constFirst().section(u' ', 2, 2), QStringLiteral("900x640")) << "the window's size came back";
    EXPECT_EQ(storeUUID(stores[0]), library) << "the same library was opened again";
    EXPECT_EQ(countInStore(stores[0], QStringLiteral("Library")), 1);
}

TEST_F(ApplicationQuittingUnderX, RunsWithTheSourceTreeOutOfReach)
{
    if (!canHideFolders())
        GTEST_SKIP() << "this machine lets no process hide a folder from another";
    ApplicationHome home;
    const QStringList stores = home.storePaths();
    RunningApplication application;
    application.start(home, true);
    EXPECT_TRUE(libraryIsOpen(stores)) << "the library is made from the installed model";
    WindowCloser closer;
    closer.start();
    ASSERT_TRUE(closer.closed());
    ASSERT_TRUE(application.quitsNormally());
    EXPECT_EQ(countInStore(stores[0], QStringLiteral("Library")), 1);
}

} // namespace
