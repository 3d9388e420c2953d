#include "FetchRequest.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "ModelVersions.h"
#include "PersistentStoreCoordinator.h"
#include "TWLibraryManagedObjectContext.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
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

// The application started as the user starts it, on the X server of the test; its files in a folder of its own.
struct RunningApplication {
    QTemporaryDir home;
    QProcess process;
    QElapsedTimer sinceStart;

    QString dataHome() const { return home.filePath(QStringLiteral("data")); }

    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const auto folder = [&](const char *variable, const QString &name) {
            const QString path = home.filePath(name);
            QDir().mkpath(path);
            environment.insert(QString::fromLatin1(variable), path);
            return path;
        };
        folder("HOME", QStringLiteral("."));
        folder("XDG_DATA_HOME", QStringLiteral("data"));
        folder("XDG_CACHE_HOME", QStringLiteral("cache"));
        folder("XDG_STATE_HOME", QStringLiteral("state"));
        const QString config = folder("XDG_CONFIG_HOME", QStringLiteral("config"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No currency service on the network: its address is a closed port on loopback.
        QDir().mkpath(config + QStringLiteral("/Brambly Kestrane"));
        QFile defaults(config + QStringLiteral("/Brambly Kestrane/Brambly Library 3.conf"));
        EXPECT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write("[General]\nBKCurrency-ServiceURL=http://127.0.0.1:9/\n");
        defaults.close();
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(BRAMBLY_APPLICATION_PATH), QStringList());
        sinceStart.start();
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The library's two stores, under the application's data folder.
    QStringList storePaths() const
    {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", saved); });
        return {LibraryDocument::libraryDatabaseURL().toLocalFile(),
                LibraryDocument::iTunesLibraryDatabaseURL().toLocalFile()};
    }
};

// Closes the window the way a desktop does: a request from the X server, sent by another program.
bool closeWindowTitled(const QString &title)
{
    QProcess closer;
    closer.setProcessChannelMode(QProcess::ForwardedChannels);
    closer.start(QStringLiteral("python3"), {QStringLiteral(TEST_DATA_DIR "/close_x11_window.py"), title});
    return closer.waitForFinished(30000) && closer.exitStatus() == QProcess::NormalExit && closer.exitCode() == 0;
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
    RunningApplication application;
    application.start();
    const QStringList stores = application.storePaths();
    // Before the automatic save could have happened (2 s after the last change), but with the library open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(stores[0]) && QFileInfo::exists(stores[1]); }, 20000));
    QTest::qWait(std::max<qint64>(0, 1500 - application.sinceStart.elapsed()));
    ASSERT_TRUE(closeWindowTitled(QStringLiteral("Brambly Library")));

    ASSERT_TRUE(application.process.waitForFinished(30000));
    EXPECT_EQ(application.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.process.exitCode(), 0);
    EXPECT_EQ(countInStore(stores[0], QStringLiteral("Library")), 1) << "the library's root shelf was saved";
    EXPECT_EQ(countInStore(stores[1], QStringLiteral("ITunesRootShelf")), 1) << "the media library's root was saved";
}

} // namespace
