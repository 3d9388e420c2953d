/*
 * Publishes a small generated site over FTP to a loopback server, or into a local folder, and
 * judges the result by the files that arrive, the commands sent, the progress and the user
 * notifications. Site builds the file tree, an upload operation is made from it, and UploadRun
 * starts that on a worker thread while the main thread keeps an event loop going for the cover
 * renders. treeAt and treeOf then turn the delivered and the intended tree into maps that can be
 * compared whole, so a stray file fails a test as well as a missing one. The fixture owns the
 * temporary folder, the server and the notification center, and the uploads within one test share
 * them.
 */
#include "TWFTPLoopbackServer.h"
#include "TWFTPPublishingUploadOperation.h"
#include "TWFTPSiteKeychainDataHolder.h"
#include "TWFolderPublishingUploadOperation.h"
#include "TWPublishingTestSupport.h"

#include "Dispatch.h"
#include "FileWrapper.h"
#include "InMemorySecretStore.h"
#include "NotificationCenter.h"
#include "QtWarningGuard.h"
#include "TWSourceUserNotificationInfo.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>

#include <gtest/gtest.h>

#include <thread>

namespace {

using foundation::FileWrapper;
using foundation::FileWrapperPtr;

// Relative path to contents ("<folder>" for a folder) of everything under the folder.
QMap<QString, QByteArray> treeAt(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    // Hidden entries are listed too, so a leftover dot file would show up as a difference between
    // two trees.
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        // Folders get an entry of their own, so an empty or a missing folder also counts in a
        // comparison.
        tree.insert(relative, QFileInfo(path).isDir() ? QByteArray("<folder>") : readFile(path));
    }
    return tree;
}

// Writes the wrapper to a temporary folder under its preferred name and reads it back. The keys
// therefore begin with that name, as in "bramblylibrary/index.html", and match those of treeAt on
// the folder the site was published into. The map is complete before the temporary folder is
// removed on return.
QMap<QString, QByteArray> treeOf(const FileWrapper &root)
{
    QTemporaryDir folder;
    root.writeToPath(folder.filePath(root.preferredFilename()));
    return treeAt(folder.path());
}

// Eight signature bytes and 64 copies of the seed, 72 bytes in all. The length is passed
// explicitly for the signature. Nothing here decodes the picture; the seed only makes one file's
// bytes differ from another's.
QByteArray png(char seed)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, seed);
}

// The generated site as the builder hands it over: pages, a style sheet, an image, the two shared-library files
// and an empty covers folder that the upload fills from its cover promises.
struct Site {
    FileWrapperPtr root = FileWrapper::directoryWithFileWrappers({}, QStringLiteral("bramblylibrary"));
    // Kept as a member besides being added to the root, because setCoverImages needs this very
    // folder. Covers that an upload adds to it then appear under the root as well, so a site that
    // has been uploaded is no longer as it was built.
    FileWrapperPtr covers = FileWrapper::directoryWithFileWrappers({}, QStringLiteral("covers"));
    TWCoverImageGeneratingBlocks promises;

    // The arguments are the parts that a republish test varies: the style sheet, the control file
    // and whether p2.html exists. Everything else comes out the same for each site.
    Site(const QByteArray &css, const QByteArray &control, bool withSecondPage)
    {
        root->addRegularFileWithContents("<html><body>index</body></html>", QStringLiteral("index.html"));
        if (withSecondPage)
            root->addRegularFileWithContents("<html><body>second</body></html>", QStringLiteral("p2.html"));
        root->addRegularFileWithContents(css, QStringLiteral("a.css"));
        auto images = FileWrapper::directoryWithFileWrappers({}, QStringLiteral("images"));
        images->addRegularFileWithContents(png('s'), QStringLiteral("star-filled.png"));
        root->addFileWrapper(images);
        root->addRegularFileWithContents(control, QStringLiteral("BramblyLibrary2ControlFile.bramblyShareControl"));
        root->addRegularFileWithContents("BZh9dump", QStringLiteral("BramblyLibrary2Dump.bramblyShare"));
        root->addFileWrapper(covers);
        // Checks from inside the render that it was called on the main thread and at scale 2,
        // although the upload itself runs on a worker.
        promises.insert(QStringLiteral("0A-128.png"), [](double scale) {
            EXPECT_TRUE(foundation::isMainThread());
            EXPECT_EQ(scale, 2.0);
            return png('a');
        });
        promises.insert(QStringLiteral("0B-128.png"), [](double) { return QByteArray(); }); // no cover: no file
    }
};

// Runs an upload on a worker thread while the main thread serves its cover renders and queued work, and records
// the progress the notifications announce and the page's error texts.
class UploadRun {
public:
    explicit UploadRun(std::shared_ptr<TWPublishingUploadOperation> upload) : m_upload(std::move(upload))
    {
        // These values come back in the notification: the title as its subtitle and the identifier
        // in its userInfo, where the first test looks for them.
        TWPublishingUploadOperation::StatusTarget target;
        target.sourcePersistentIdentifier = QStringLiteral("LIB/PublishingSite/SITE");
        target.titleForMenusAndUndo = QStringLiteral("\u2018Test\u2019 Site");
        // The callback refers to this object, so the object has to outlive any error text still on
        // its way. run() handles queued work before it returns for that reason too.
        target.setLocalizedErrorString = [this](const QString &text) { m_errorTexts << text; };
        m_upload->setStatusTarget(target);
    }

    void run()
    {
        const void *object = m_upload.get();
        // Observing just this upload's object keeps the progress of another upload in the same
        // test out of the list.
        const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
            TWPublishingUploadOperationProgressChangedNotification, object,
            [this](const foundation::Notification &) { m_progress << m_upload->progress(); });
        QEventLoop loop;
        // start() must not run on the main thread here: cover renders are served there, and they
        // need the event loop below to be turning while the upload waits for them.
        std::thread worker([&] {
            m_upload->start();
            // The quit is queued for the main thread instead of being called from the worker. An
            // upload that fails at once could otherwise quit the loop before exec() has begun, and
            // that request would be lost.
            foundation::dispatchAsyncMain([&loop] { loop.quit(); });
        });
        // Ends the event loop after three minutes at the latest; the join below still waits for
        // the worker. With the loop as its context, the timer is dropped when run() returns and
        // cannot disturb a later run.
        QTimer::singleShot(180000, &loop, &QEventLoop::quit);
        loop.exec();
        // The worker holds a reference to the loop, and destroying a thread that has not been
        // joined ends the program, so the join comes before anything leaves scope.
        worker.join();
        // What the worker queued last (the notification, the error text) runs now.
        QCoreApplication::processEvents();
        // A second pass serves work that was queued while the first one ran. The observer is
        // removed only after both, or the last progress value could be missed.
        QCoreApplication::processEvents();
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
    }

    const QList<double> &progress() const { return m_progress; }
    const QStringList &errorTexts() const { return m_errorTexts; }

private:
    std::shared_ptr<TWPublishingUploadOperation> m_upload;
    QList<double> m_progress;
    QStringList m_errorTexts;
};

// Each test gets a fresh fixture, so server commands, upload records and notifications never carry
// over from one test to the next, only from one upload to the next within a test.
class TWSiteUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The bus address leads nowhere, so the connection fails and nothing pops up on the
        // desktop of whoever runs the tests. The center still keeps what it was given, which is
        // what notifications() reads.
        m_center = std::make_unique<usernotifications::UserNotificationCenter>(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("no bus")));
    }

    // Returns false instead of skipping by itself, because GTEST_SKIP only leaves the function it
    // stands in. The test body has to do the skipping, with the reason stored here.
    bool startServer(bool withTLS)
    {
        const QString reason = TWFTPLoopbackServer::unavailableReason(withTLS);
        if (!reason.isEmpty()) {
            m_skipReason = reason;
            return false;
        }
        return m_server.start(withTLS);
    }

    // Without a pin the login vouches for no particular server key, which is why the TLS test
    // expects such an upload to be refused by default.
    TWFTPLogin login(const QString &pin = {}) const
    {
        return {QString::fromLatin1(TWFTPLoopbackServer::User), QString::fromLatin1(TWFTPLoopbackServer::Password),
                pin};
    }

    // Passing nullopt leaves the login unset, so the upload has to find one itself; the password
    // test uses this to go through the shared account store. An empty TWFTPLogin is different: it
    // is set, with nothing in it.
    std::shared_ptr<TWFTPPublishingUploadOperation> ftpUpload(const Site &site, const QUrl &url,
                                                              std::optional<TWFTPLogin> withLogin)
    {
        auto upload = TWPublishingUploadOperation::publishingUploadOperationWithSiteSourceViewController<
            TWFTPPublishingUploadOperation>(nullptr, nullptr, site.root, url);
        upload->setCoverImages(site.promises, site.covers);
        if (withLogin)
            upload->setLogin(*withLogin);
        // Uploads of one test share this folder, so a republish finds the records of the publish
        // before it, and the password test can search them.
        upload->setUploadRecordFolder(m_folder.filePath(QStringLiteral("records")));
        upload->setUserNotificationCenter(m_center.get());
        return upload;
    }

    QList<usernotifications::UserNotification> notifications() const { return m_center->deliveredNotifications(); }

    // The folder on disk behind the address path "/www", so tests can prepare and inspect the
    // server's files without going through FTP.
    QString siteFolder() const { return m_server.rootPath() + QStringLiteral("/www"); }

    QTemporaryDir m_folder;
    TWFTPLoopbackServer m_server;
    QString m_skipReason;
    std::unique_ptr<usernotifications::UserNotificationCenter> m_center;
    // The center has no bus on purpose, and says so once it has something to show.
    const testing_support::ExpectQtWarning m_noDesktop{QStringLiteral("User notifications are not shown on the desktop")};
};

// Publishes twice to the same address with one records folder. The first run has to deliver
// everything, the second only the differences, which the server's command list shows.
TEST_F(TWSiteUpload, FirstPublishMakesAnIdenticalTreeThenARepublishSendsOnlyWhatChanged)
{
    if (!startServer(false))
        GTEST_SKIP() << m_skipReason.toStdString();
    QDir().mkpath(siteFolder());
    // Lies beside the site's own folder, so it must survive both publishes.
    writeFile(siteFolder() + "/unrelated.txt", "left alone");
    const QUrl url = m_server.url(QStringLiteral("/www"));

    const QByteArray control(40, 'c');
    Site first("body { color: red; }", control, true);
    UploadRun firstRun(ftpUpload(first, url, login()));
    firstRun.run();

    // Taken after the run, not before: the covers folder is empty until the upload has rendered
    // its promises. 0A-128.png gave bytes and is there, while 0B-128.png gave none and must not
    // leave an empty file.
    QMap<QString, QByteArray> expected = treeOf(*first.root);
    EXPECT_TRUE(expected.contains("bramblylibrary/covers/0A-128.png"));
    EXPECT_FALSE(expected.contains("bramblylibrary/covers/0B-128.png"));
    QMap<QString, QByteArray> onServer = treeAt(siteFolder());
    // take() checks the unrelated file and removes it from the map in one go, so the remaining
    // entries can be compared exactly with the site.
    EXPECT_EQ(onServer.take("unrelated.txt"), "left alone");
    EXPECT_EQ(onServer, expected);
    ASSERT_FALSE(firstRun.progress().isEmpty());
    EXPECT_EQ(firstRun.progress().last(), 1.0);
    // Progress may repeat a value but must never step back.
    EXPECT_TRUE(std::is_sorted(firstRun.progress().begin(), firstRun.progress().end()));
    EXPECT_EQ(m_server.sessionCount(), 1);

    ASSERT_EQ(notifications().size(), 1);
    const usernotifications::UserNotification success = notifications().first();
    EXPECT_EQ(success.title, "Publish Succeeded");
    EXPECT_EQ(success.subtitle, "\u2018Test\u2019 Site");
    EXPECT_TRUE(success.hasActionButton);
    EXPECT_EQ(success.actionButtonTitle, "Visit Site");
    EXPECT_EQ(success.userInfo, QVariantMap({{"sourcePersistentIdentifier", "LIB/PublishingSite/SITE"},
                                             {"type", "publishStatus"},
                                             {"alwaysPresent", true}}));

    // The second page is gone, the style sheet grew, and the control file changed without changing its size.
    QByteArray changedControl = control;
    // Both versions are 40 bytes long and differ in one letter, so a comparison by size alone
    // would miss the change.
    changedControl[7] = 'C';
    Site second("body { color: red; margin: 0; }", changedControl, false);
    // The server's command list keeps growing across sessions. Its length at this point marks
    // where the second run's commands begin.
    const qsizetype commandsBefore = m_server.commands().size();
    UploadRun secondRun(ftpUpload(second, url, login()));
    secondRun.run();

    onServer = treeAt(siteFolder());
    onServer.remove("unrelated.txt");
    EXPECT_EQ(onServer, treeOf(*second.root));
    const QStringList commands = m_server.commands().mid(commandsBefore);
    const QStringList stores = commands.filter(QRegularExpression("^STOR "));
    // index.html has the same bytes in both sites and is still expected to be sent. The image, the
    // cover and the dump, equally unchanged, must not be.
    EXPECT_TRUE(stores.contains("STOR www/bramblylibrary/index.html"));
    EXPECT_TRUE(stores.contains("STOR www/bramblylibrary/a.css"));
    EXPECT_TRUE(stores.contains("STOR www/bramblylibrary/BramblyLibrary2ControlFile.bramblyShareControl"));
    EXPECT_FALSE(stores.contains("STOR www/bramblylibrary/images/star-filled.png"));
    EXPECT_FALSE(stores.contains("STOR www/bramblylibrary/covers/0A-128.png"));
    EXPECT_FALSE(stores.contains("STOR www/bramblylibrary/BramblyLibrary2Dump.bramblyShare"));
    const qsizetype deletion = commands.indexOf("DELE www/bramblylibrary/p2.html");
    // indexOf gives -1 for a command that was never sent, and -1 would pass the order check below,
    // so the deletion has to be proved first.
    ASSERT_GE(deletion, 0);
    EXPECT_LT(deletion, commands.indexOf(stores.first()));
    EXPECT_EQ(secondRun.progress().last(), 1.0);
    EXPECT_EQ(notifications().size(), 1); // the new status replaced the old one
}

// The server starts with a file named like the covers folder, a folder named like the style sheet,
// and a folder the site does not have. The whole-tree comparison requires all three to be gone,
// and the command order shows that the first two went before their replacements came.
TEST_F(TWSiteUpload, WhatStandsInTheWayOfAFolderOrAFileIsRemovedFirst)
{
    if (!startServer(false))
        GTEST_SKIP() << m_skipReason.toStdString();
    writeFile(siteFolder() + "/bramblylibrary/covers", "a file where a folder goes");
    // Nested on purpose: the folder has to be emptied from the inside, x.txt and then deep, before
    // a.css itself can be removed.
    writeFile(siteFolder() + "/bramblylibrary/a.css/deep/x.txt", "a folder where a file goes");
    writeFile(siteFolder() + "/bramblylibrary/old/y.txt", "an old folder");
    Site site("css", "control", true);
    UploadRun run(ftpUpload(site, m_server.url(QStringLiteral("/www")), login()));
    run.run();
    EXPECT_EQ(treeAt(siteFolder()), treeOf(*site.root));
    const QStringList commands = m_server.commands();
    EXPECT_LT(commands.indexOf("DELE www/bramblylibrary/covers"), commands.indexOf("MKD www/bramblylibrary/covers"));
    EXPECT_LT(commands.indexOf("RMD www/bramblylibrary/a.css"), commands.indexOf("STOR www/bramblylibrary/a.css"));
    EXPECT_EQ(run.progress().last(), 1.0);
}

// Needs no server and so never skips: the address has three slashes and therefore an empty host,
// and the upload fails before there is anything to connect to.
TEST_F(TWSiteUpload, AnAddressWithoutHostFailsWithThePipeMessage)
{
    Site site("css", "control", true);
    UploadRun run(ftpUpload(site, QUrl(QStringLiteral("ftp:///www")), TWFTPLogin{}));
    run.run();
    const QString reason =
        "Getting a directory listing failed. We could not even create a pipe to your server, which is unusual.";
    ASSERT_EQ(notifications().size(), 1);
    EXPECT_EQ(notifications().first().title, "Publish Failed");
    EXPECT_EQ(notifications().first().informativeText, reason);
    EXPECT_FALSE(notifications().first().hasActionButton);
    // The page's text is the notification's title and reason joined by a colon, whereas the
    // notification keeps the two apart.
    EXPECT_EQ(run.errorTexts(), QStringList({"Publish Failed: " + reason}));
}

// Cancels from within a cover render, on the main thread, while the worker is waiting for that
// picture.
TEST_F(TWSiteUpload, CancellingDuringCoversStopsBeforeTheServerWithoutNotification)
{
    if (!startServer(false))
        GTEST_SKIP() << m_skipReason.toStdString();
    Site site("css", "control", true);
    std::shared_ptr<TWFTPPublishingUploadOperation> upload;
    int rendered = 0;
    // Has to be added before ftpUpload, which hands the promises over. The upload does not exist
    // yet at that point, so the block captures the variable by reference and reads it only when it
    // is called.
    site.promises.insert(QStringLiteral("00-128.png"), [&](double) {
        ++rendered;
        upload->cancel();
        return png('0');
    });
    upload = ftpUpload(site, m_server.url(QStringLiteral("/www")), login());
    UploadRun run(upload);
    run.run();
    EXPECT_EQ(rendered, 1);
    // A cancelled upload counts neither as a success nor as a failure, so no status is posted.
    // That no session was opened shows that covers are rendered before the server is contacted.
    EXPECT_TRUE(notifications().isEmpty());
    EXPECT_EQ(m_server.sessionCount(), 0);
}

// Four steps against one TLS server: refused without a pin, the certificate fetched and its pin
// derived, refused with another key's pin, and accepted with the server's own.
TEST_F(TWSiteUpload, AnUntrustedSelfSignedServerIsRefusedAndATrustedOneServed)
{
    if (!startServer(true))
        GTEST_SKIP() << m_skipReason.toStdString();
    QDir().mkpath(siteFolder());
    const QUrl url = m_server.url(QStringLiteral("/www"));

    // Each attempt gets its own site, since an upload may fill the covers folder of the one it was
    // given.
    Site refused("css", "control", true);
    UploadRun refusedRun(ftpUpload(refused, url, login()));
    refusedRun.run();
    ASSERT_EQ(notifications().size(), 1);
    EXPECT_EQ(notifications().first().title, "Publish Failed");
    // Nothing of the login went to the server.
    EXPECT_TRUE(m_server.commands().filter(QRegularExpression("^(USER|PASS)")).isEmpty());
    EXPECT_TRUE(treeAt(siteFolder()).isEmpty());

    // The user looks at the certificate and trusts it; the pin we derive agrees with the server's own.
    foundation::Error error;
    const QByteArray pem = TWFTPConnection::serverCertificate(url, &error);
    ASSERT_FALSE(pem.isEmpty()) << error.debugDescription().toStdString();
    // The pin is computed from the fetched certificate and compared with the one the server
    // reports for itself, so both sides have to agree on the format as well as the key.
    EXPECT_EQ(TWFTPConnection::publicKeyPinOfCertificate(pem), m_server.publicKeyPin());
    EXPECT_EQ(TWFTPConnection::fingerprintOfCertificate(pem).size(), 95);
    // Looking did not log in as the user.
    EXPECT_TRUE(m_server.commands().filter(QRegularExpression("^USER kestrel")).isEmpty());

    // Another key is still refused.
    Site other("css", "control", true);
    UploadRun otherRun(
        ftpUpload(other, url, login(QStringLiteral("sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="))));
    otherRun.run();
    EXPECT_EQ(notifications().first().title, "Publish Failed");

    Site trusted("css", "control", true);
    UploadRun trustedRun(ftpUpload(trusted, url, login(m_server.publicKeyPin())));
    trustedRun.run();
    // first() is the status of the latest run, because each new status for the same page replaces
    // the one before. On failure the reason is printed along with the title.
    EXPECT_EQ(notifications().first().title, "Publish Succeeded")
        << notifications().first().informativeText.toStdString();
    EXPECT_EQ(treeAt(siteFolder()), treeOf(*trusted.root));
    EXPECT_EQ(trustedRun.progress().last(), 1.0);
}

// Lines the program logs while a test runs.
QMutex loggedMutex;
// Global because a Qt message handler is a plain function and cannot capture a test's state. The
// mutex is needed since messages can come from the worker and the main thread at once.
QStringList logged;
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&loggedMutex);
    logged << message;
}

// Lets a login fail with a recognisable password, then searches everything the failure leaves
// behind for it: notification, error texts, address, log lines, settings file and upload records.
TEST_F(TWSiteUpload, AWrongPasswordIsNowhereButInTheSecretStore)
{
    if (!startServer(false))
        GTEST_SKIP() << m_skipReason.toStdString();
    const QString password = QStringLiteral("Wr0ng-Secret-zq7");
    const QString configPath = m_folder.filePath(QStringLiteral("config/accounts.conf"));
    foundation::UserDefaults defaults(configPath);
    auto secrets = std::make_shared<InMemorySecretStore>();
    // Replaces the shared account store with one on a temporary settings file and a secret store
    // in memory, so the test neither reads nor changes real accounts. It has to happen before the
    // account is created.
    TWFTPSiteAccountStore::setShared(std::make_shared<TWFTPSiteAccountStore>(defaults, secrets));
    const auto account = TWFTPSiteKeychainDataHolder::keychainDataHolder();
    ASSERT_TRUE(account);
    account->setServer(QStringLiteral("127.0.0.1"));
    account->setPortNumber(m_server.url().port());
    account->setAccount(QString::fromLatin1(TWFTPLoopbackServer::User));
    account->setPassword(password);
    account->setLabel(QStringLiteral("Test server"));

    // Recording covers only the construction and run of the upload. Passing nullptr afterwards
    // brings back Qt's default handler.
    qInstallMessageHandler(recordMessage);
    Site site("css", "control", true);
    auto upload = ftpUpload(site, m_server.url(QStringLiteral("/www")), std::nullopt);
    UploadRun run(upload);
    run.run();
    qInstallMessageHandler(nullptr);
    // Drops the shared store so that it does not reach later tests. The account object is held
    // separately and is still asked for its password at the end.
    TWFTPSiteAccountStore::setShared(nullptr);
    // Writes pending settings to disk, as the search below reads the file and not the object.
    defaults.synchronize();

    ASSERT_EQ(notifications().size(), 1);
    const usernotifications::UserNotification failure = notifications().first();
    EXPECT_EQ(failure.informativeText, "Login failed \u2013 check name and password.");
    QStringList places{failure.title, failure.subtitle, failure.informativeText, upload->URL().toString(),
                       QString::fromUtf8(readFile(configPath))};
    places << run.errorTexts() << logged;
    for (const QString &file : QDir(m_folder.filePath(QStringLiteral("records"))).entryList(QDir::Files))
        places << QString::fromUtf8(readFile(m_folder.filePath(QStringLiteral("records/") + file)));
    for (const QString &place : places)
        EXPECT_FALSE(place.contains(password)) << place.toStdString();
    // readFile returns nothing for a missing file, and a search in nothing always succeeds. This
    // shows that there really were settings to search.
    EXPECT_TRUE(QFileInfo(configPath).size() > 0);
    EXPECT_EQ(account->password(), password); // where it belongs
}

// Publishes into a local folder, where the site's own folder is replaced as a whole while its
// neighbours stay, and then tries a destination that cannot be created.
TEST_F(TWSiteUpload, AFolderSiteIsSwappedInWholeAndItsCoversWrittenAfter)
{
    const QString folder = m_folder.filePath(QStringLiteral("Sites"));
    // Must be gone afterwards: the new site replaces the old folder and is not merged into it.
    // other.txt, one level up, has to stay.
    writeFile(folder + "/bramblylibrary/stale.html", "from an older publish");
    writeFile(folder + "/other.txt", "not ours");
    Site site("css", "control", true);
    auto upload = TWPublishingUploadOperation::publishingUploadOperationForPublishMethod(1, nullptr, nullptr, site.root,
                                                                                         QUrl::fromLocalFile(folder));
    ASSERT_TRUE(std::dynamic_pointer_cast<TWFolderPublishingUploadOperation>(upload));
    upload->setCoverImages(site.promises, site.covers);
    upload->setUserNotificationCenter(m_center.get());
    UploadRun run(upload);
    run.run();

    QMap<QString, QByteArray> expected = treeOf(*site.root);
    // The cover is entered by hand, unlike in the FTP test, so the check holds whether or not the
    // upload also adds it to the site's wrapper.
    expected.insert("bramblylibrary/covers/0A-128.png", png('a'));
    expected.insert("other.txt", "not ours");
    EXPECT_EQ(treeAt(folder), expected);
    EXPECT_EQ(run.progress().last(), 1.0);
    ASSERT_EQ(notifications().size(), 1);
    EXPECT_EQ(notifications().first().title, "Publish Succeeded");
    EXPECT_EQ(notifications().first().actionButtonTitle, "Show Folder");

    // A synced-folder address names its folder by its path; one whose folder cannot be made fails and leaves the
    // way it was.
    writeFile(m_folder.filePath(QStringLiteral("plain-file")), "x");
    QUrl dropbox;
    dropbox.setScheme(QStringLiteral("dropbox"));
    // plain-file is an ordinary file, so no folder can be made below it, whatever the user's
    // permissions are.
    dropbox.setPath(m_folder.filePath(QStringLiteral("plain-file/Dropbox")));
    auto failing =
        TWPublishingUploadOperation::publishingUploadOperationForPublishMethod(2, nullptr, nullptr, site.root, dropbox);
    failing->setUserNotificationCenter(m_center.get());
    UploadRun failingRun(failing);
    failingRun.run();
    EXPECT_EQ(notifications().first().title, "Publish Failed");
    // The file in the way still has its one byte, so the failed upload neither removed nor
    // replaced it.
    EXPECT_EQ(readFile(m_folder.filePath(QStringLiteral("plain-file"))), "x");
}

} // namespace
