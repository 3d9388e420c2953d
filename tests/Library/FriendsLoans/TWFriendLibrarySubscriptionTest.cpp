/*
 * Runs a friend's library subscription against a real HTTP server on loopback and checks its
 * state, error, progress, recorded date and the media the friend ends up owning. A test publishes
 * a control file, and mostly a dump, in a folder of its own, makes a friend whose address is that
 * folder, then starts a check and spins the event loop until the subscription is Idle or Failed.
 * The control file's time decides whether the dump is fetched at all. The address book, merge
 * handler, start delay and dump limit are process-wide, so the fixture puts them back after each
 * test.
 */
#include "OpenLibraryDocumentFixture.h"
#include "TWLibraryFinderLoopbackServer.h"

#include "AddressBook.h"
#include "BKDataBzip2.h"
#include "InMemoryAddressBook.h"
#include "PropertyListSerialization.h"
#include "TWCatalogueMediaTypes.h"
#include "TWFriendLibrarySubscription.h"
#include "TWManagedFriend.h"
#include "TWSharedLibraryFiles.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimeZone>
#include <gtest/gtest.h>

namespace {

// The date each friend is given as its last merge. Published times are expressed as offsets from
// it, and UTC keeps them the same in every time zone.
const QDateTime recorded(QDate(2024, 3, 10), QTime(12, 0), QTimeZone::utc());
// Control files hold their time as seconds since this instant, not since the Unix epoch.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

// For `recorded` this gives 731764800.0: 8469 days of 86400 seconds plus 43200 for noon. Dividing
// by 1000.0 rather than 1000 keeps any milliseconds as a fraction.
double secondsSinceReferenceDate(const QDateTime &date)
{
    return referenceDate.msecsTo(date) / 1000.0;
}

const QString bookUUID = QStringLiteral("8C2A6F0E-3B1D-4E5F-9A7B-0C1D2E3F4A5B");

// Holds exactly one book, so an `ownedMedia()` size of 1 means the dump was fetched and merged,
// and 0 means that it was not or that the merged library was dropped again.
QByteArray dumpWithOneBook()
{
    return TW::sharedLibraryFileDataWithPropertyList(
        {{QStringLiteral("media"),
          QVariantMap{
              {QStringLiteral("Book"), QVariantList{QVariantMap{{QStringLiteral("uuidString"), bookUUID},
                                                                {QStringLiteral("title"), QStringLiteral("Dune")}}}}}},
         {QStringLiteral("shelves"), QVariantMap()}});
}

// Without a value the time key is left out altogether instead of being written as zero. That is a
// case of its own: a library that states no time is downloaded.
QByteArray controlFileAt(const std::optional<double> &seconds)
{
    QVariantMap control{{TWSharedLibraryControlUUIDKey, QStringLiteral("C0FFEE00-0000-4000-8000-000000000000")}};
    if (seconds)
        control.insert(TWSharedLibraryControlModificationTimeKey, *seconds);
    return TW::sharedLibraryFileDataWithPropertyList(control);
}

} // namespace

// gtest builds a new fixture for each test, so every test gets its own server process, root folder
// and request log. Within one test the log only grows, which is why each friend there needs a
// folder name not used before.
struct FriendLibrarySubscription : OpenLibraryDocumentFixture {
    LoopbackHTTPServer server;
    std::shared_ptr<addressbook::InMemoryAddressBook> addressBook =
        std::make_shared<addressbook::InMemoryAddressBook>();
    // Errors a merge would show to the user. They are separate from the subscription's
    // `lastError()`: a dump that arrives but cannot be merged is reported here while the
    // subscription itself ends Idle.
    QList<foundation::Error> presentedErrors;
    int friendCount = 0;

    // If the server check fails, gtest skips the test body but still calls `TearDown()`, which
    // therefore has to work after a set-up that stopped halfway.
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        ASSERT_TRUE(server.isRunning()) << "python3 -m http.server did not start";
        addressbook::AddressBook::setShared(addressBook);
        // The handler captures this fixture and outlives it unless `TearDown()` resets it.
        TWAbstractManagedFriend::mergeInteraction().presentError =
            [this](LibraryDocumentInterface *, const foundation::Error &error) { presentedErrors << error; };
    }

    // Resets everything a test may have changed, even where it changed nothing. Doing this here
    // and not at the end of a test keeps a failed ASSERT, which leaves the test early, from
    // passing a tiny dump limit or a zero delay on to the next one.
    void TearDown() override
    {
        TWAbstractManagedFriend::resetMergeInteraction();
        TWFriendLibrarySubscription::setStartDelayForTesting(std::nullopt);
        foundation::UserDefaults::standard().removeObjectForKey(TWSharedLibraryDumpMaximumLengthPreference);
        addressbook::AddressBook::setShared(nullptr);
        OpenLibraryDocumentFixture::TearDown();
    }

    // A subscribed friend whose library is published in folder `name` of the server, merged last at `recorded`.
    std::shared_ptr<TWManagedFriend> friendPublishingIn(const QString &name)
    {
        addressbook::Person person;
        // The counter keeps ids and names distinct within a test: the first friend is friend-1,
        // Ann Lee 1, the second friend-2, Ann Lee 2.
        person.uniqueId = QStringLiteral("friend-%1").arg(++friendCount);
        person.firstName = QStringLiteral("Ann");
        person.lastName = QStringLiteral("Lee %1").arg(friendCount);
        addressBook->addPerson(person);
        auto friendObject = TWManagedFriend::insertFriendWithABRecord(person, true, document->library());
        // The address names the folder, without a trailing slash or a file name. For "case0" it
        // ends in /case0/bramblylibrary, matching the files `folderPath` places there.
        friendObject->setSharedLibraryURL(server.url(QStringLiteral("/%1/bramblylibrary").arg(name)).toString());
        friendObject->setSharedLibraryLastModificationDate(recorded);
        // Processes these edits now, before the test builds its subscription, so that they are not
        // still pending when a check starts.
        document->libraryManagedObjectContext()->processPendingChanges();
        return friendObject;
    }

    // The result serves both for writing a file and for finding it in the request log. The leading
    // slash matters to both: `writeFile` drops the first character, and logged paths begin with
    // one. Names must need no URL escaping, or the log would spell them differently.
    QString folderPath(const QString &name, const QString &file) const
    {
        return QStringLiteral("/%1/bramblylibrary/%2").arg(name, file);
    }

    // Starts a check and lets it run to its end.
    void check(TWFriendLibrarySubscription &subscription)
    {
        // A check may begin in the Failed state. The wait below looks at the state straight away,
        // so it relies on this call having left Failed before it returns; otherwise it would end
        // on the old result.
        subscription.startUpdatingSharedLibraryFromNetwork();
        // Both end states stop the wait, so a check that ends the wrong way fails the test's own
        // expectation at once instead of using up the minute. The ASSERT leaves only this helper,
        // not the calling test.
        ASSERT_TRUE(spinUntil([&] {
            return subscription.sharedLibraryState() == TWFriendLibrarySubscription::Idle ||
                   subscription.sharedLibraryState() == TWFriendLibrarySubscription::Failed;
        }));
        // Brings the friend's relationships up to date with the merge before the test counts its
        // media.
        document->libraryManagedObjectContext()->processPendingChanges();
    }

    // A folder that does not exist counts as empty too. Subfolders and hidden files are not looked
    // at.
    static bool downloadFolderIsEmpty()
    {
        return QDir(TWFriendLibrarySubscription::privateDownloadFolder()).entryList(QDir::Files).isEmpty();
    }
};

TEST_F(FriendLibrarySubscription, DownloadsOnlyALibraryMoreThanHalfASecondNewer)
{
    struct Case {
        const char *what;
        std::optional<double> offsetSeconds;
        bool downloads;
    };
    const Case cases[] = {
        {"the same time", 0.0, false},    {"half a second later", 0.5, false},    {"earlier", -60.0, false},
        {"0.6 seconds later", 0.6, true}, {"no time at all", std::nullopt, true},
    };
    int index = 0;
    for (const Case &c : cases) {
        const QString name = QStringLiteral("case%1").arg(index++);
        const std::optional<double> seconds =
            c.offsetSeconds ? std::optional<double>(secondsSinceReferenceDate(recorded) + *c.offsetSeconds)
                            : std::nullopt;
        // Both files are published in every case, so a download that should not happen would
        // succeed and show up as an owned book.
        server.writeFile(folderPath(name, TWReadOnlySharedLibraryControlFileFilename), controlFileAt(seconds));
        server.writeFile(folderPath(name, TWReadOnlySharedLibraryFilename), dumpWithOneBook());
        const auto friendObject = friendPublishingIn(name);
        TWFriendLibrarySubscription subscription(friendObject);
        QList<double> progress;
        // Connected before the check starts, so that the first value, 0.0, is caught as well.
        QObject::connect(&subscription, &TWFriendLibrarySubscription::normalizedProgressChanged,
                         [&](double value) { progress << value; });
        check(subscription);

        EXPECT_EQ(subscription.sharedLibraryState(), TWFriendLibrarySubscription::Idle) << c.what;
        EXPECT_TRUE(subscription.lastError().isNull()) << c.what;
        EXPECT_EQ(friendObject->ownedMedia().size(), c.downloads ? 1 : 0) << c.what;
        const QString dumpPath = folderPath(name, TWReadOnlySharedLibraryFilename);
        // The log comes through the server process's pipe and can lag behind the HTTP reply, so a
        // request that must be there is waited for. An absence can only be read once.
        if (c.downloads)
            EXPECT_TRUE(spinUntil([&] { return server.requestedPaths().contains(dumpPath); })) << c.what;
        else
            EXPECT_FALSE(server.requestedPaths().contains(dumpPath)) << c.what;
        // After a download the friend records the published time, here 12:00:00.600, and not the
        // moment of fetching. The case without a time is left out, as it has no published value to
        // compare with.
        if (c.downloads && seconds) {
            EXPECT_EQ(friendObject->sharedLibraryLastModificationDate(), recorded.addMSecs(600)) << c.what;
        } else if (!c.downloads) {
            EXPECT_EQ(friendObject->sharedLibraryLastModificationDate(), recorded) << c.what;
        }
        // Stops the test here if nothing was emitted, since `first()` and `last()` need a list
        // with elements.
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.first(), 0.0) << c.what;
        EXPECT_EQ(progress.last(), 1.0) << c.what;
        EXPECT_EQ(subscription.normalizedProgress(), 1.0);
        EXPECT_TRUE(downloadFolderIsEmpty()) << c.what;
    }
    const QFileInfo folder(TWFriendLibrarySubscription::privateDownloadFolder());
    // Only the group and other bits are compared, and none may be set: a mode of 0700 passes,
    // while 0755 would leave read and execute behind.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

// The cases go through the layers of reading a control file one by one: the HTTP reply, an empty
// body, the compression, the property list, its top-level type and the type of the time. Each must
// end Failed with progress at 1.0 and the recorded date untouched.
TEST_F(FriendLibrarySubscription, FailuresEndInTheFailedStateWithTheirError)
{
    struct Case {
        const char *what;
        std::optional<QByteArray> controlFile; // none: 404
        // False only for the empty control file, which ends Failed with a null error and an empty
        // text. Domain and code are not compared then.
        bool hasError;
        QString domain;
        qint64 code;
    };
    const Case cases[] = {
        {"no control file (404)", std::nullopt, true, TW::TWErrorDomain, -1},
        {"an empty control file", QByteArray(), false, QString(), 0},
        {"not bzip2", QByteArray("plain text"), true, foundation::CocoaErrorDomain, -1},
        {"no property list", BK::dataCompressedWithBzip2("not a plist"), true, foundation::CocoaErrorDomain,
         foundation::PropertyListReadCorruptError},
        {"an array, not a dictionary",
         BK::dataCompressedWithBzip2(foundation::PropertyListSerialization::dataWithPropertyList(
             QVariantList{1, 2}, foundation::PropertyListFormat::Xml)),
         true, foundation::CocoaErrorDomain, foundation::PropertyListReadCorruptError},
        {"a time that is no number",
         TW::sharedLibraryFileDataWithPropertyList(
             {{TWSharedLibraryControlModificationTimeKey, QStringLiteral("soon")}}),
         true, foundation::CocoaErrorDomain, foundation::PropertyListReadCorruptError},
    };
    int index = 0;
    for (const Case &c : cases) {
        const QString name = QStringLiteral("failure%1").arg(index++);
        // Without a control file nothing is written at all, so even the folder is missing on the
        // server.
        if (c.controlFile)
            server.writeFile(folderPath(name, TWReadOnlySharedLibraryControlFileFilename), *c.controlFile);
        const auto friendObject = friendPublishingIn(name);
        TWFriendLibrarySubscription subscription(friendObject);
        check(subscription);
        EXPECT_EQ(subscription.sharedLibraryState(), TWFriendLibrarySubscription::Failed) << c.what;
        EXPECT_EQ(subscription.normalizedProgress(), 1.0) << c.what;
        EXPECT_EQ(subscription.lastError().isNull(), !c.hasError) << c.what;
        EXPECT_EQ(subscription.localizedErrorString().isEmpty(), !c.hasError) << c.what;
        if (c.hasError) {
            EXPECT_EQ(subscription.lastError().domain(), c.domain) << c.what;
            EXPECT_EQ(subscription.lastError().code(), c.code) << c.what;
            EXPECT_EQ(subscription.localizedErrorString(), subscription.lastError().localizedDescription()) << c.what;
        }
        EXPECT_EQ(friendObject->sharedLibraryLastModificationDate(), recorded) << c.what;
    }
}

// Nothing is published in this folder at first, so the first two checks end in a 404. The error
// can go in two ways: by setting an empty text, or by starting another check.
TEST_F(FriendLibrarySubscription, ClearingTheErrorReturnsToIdleAndAFreshCheckMayStart)
{
    const auto friendObject = friendPublishingIn(QStringLiteral("later"));
    TWFriendLibrarySubscription subscription(friendObject);
    QStringList texts;
    QObject::connect(&subscription, &TWFriendLibrarySubscription::localizedErrorStringChanged,
                     [&](const QString &text) { texts << text; });
    check(subscription);
    ASSERT_EQ(subscription.sharedLibraryState(), TWFriendLibrarySubscription::Failed);

    // Clearing the text also clears the error object and moves the state from Failed to Idle.
    subscription.setLocalizedErrorString(QString());
    EXPECT_EQ(subscription.sharedLibraryState(), TWFriendLibrarySubscription::Idle);
    EXPECT_TRUE(subscription.lastError().isNull());
    // One change when the failure set the text, one when it was cleared.
    EXPECT_EQ(texts.size(), 2);

    // Failed again, then started again: the error goes as the check leaves the failed state.
    check(subscription);
    ASSERT_EQ(subscription.sharedLibraryState(), TWFriendLibrarySubscription::Failed);
    // The published time equals the recorded one, so this check succeeds without a dump, and none
    // is published.
    server.writeFile(folderPath(QStringLiteral("later"), TWReadOnlySharedLibraryControlFileFilename),
                     controlFileAt(secondsSinceReferenceDate(recorded)));
    check(subscription);
    EXPECT_EQ(subscription.sharedLibraryState(), TWFriendLibrarySubscription::Idle);
    EXPECT_TRUE(subscription.localizedErrorString().isEmpty());
}

// Two dumps are refused at different points. The first downloads and then fails to merge, which
// ends Idle with a presented error; the second exceeds the length limit, which ends Failed. Both
// leave the recorded date alone and the download folder empty.
TEST_F(FriendLibrarySubscription, CorruptOrOversizedDumpsRecordNothing)
{
    // Valid compression and a valid property list, but with an array at the top, so only the check
    // of its structure can reject it.
    const QByteArray arrayDump =
        BK::dataCompressedWithBzip2(foundation::PropertyListSerialization::dataWithPropertyList(
            QVariantList{QStringLiteral("media")}, foundation::PropertyListFormat::Xml));
    // A minute is well past the half-second threshold, so both dumps are asked for.
    const std::optional<double> later = secondsSinceReferenceDate(recorded) + 60;

    server.writeFile(folderPath(QStringLiteral("corrupt"), TWReadOnlySharedLibraryControlFileFilename),
                     controlFileAt(later));
    server.writeFile(folderPath(QStringLiteral("corrupt"), TWReadOnlySharedLibraryFilename), arrayDump);
    const auto corrupt = friendPublishingIn(QStringLiteral("corrupt"));
    TWFriendLibrarySubscription corruptSubscription(corrupt);
    check(corruptSubscription);
    EXPECT_EQ(corruptSubscription.sharedLibraryState(), TWFriendLibrarySubscription::Idle);
    ASSERT_EQ(presentedErrors.size(), 1);
    EXPECT_EQ(presentedErrors.first().code(), TWFriendLibraryCorruptErrorCode);
    // The same file is looked at again next time rather than taken as merged.
    EXPECT_EQ(corrupt->sharedLibraryLastModificationDate(), recorded);
    EXPECT_TRUE(downloadFolderIsEmpty());

    server.writeFile(folderPath(QStringLiteral("large"), TWReadOnlySharedLibraryControlFileFilename),
                     controlFileAt(later));
    server.writeFile(folderPath(QStringLiteral("large"), TWReadOnlySharedLibraryFilename), dumpWithOneBook());
    // The one-book dump is longer than this. It is set only now, so the corrupt dump above was
    // handled without this limit.
    foundation::UserDefaults::standard().setObjectForKey(16, TWSharedLibraryDumpMaximumLengthPreference);
    const auto large = friendPublishingIn(QStringLiteral("large"));
    TWFriendLibrarySubscription largeSubscription(large);
    check(largeSubscription);
    EXPECT_EQ(largeSubscription.sharedLibraryState(), TWFriendLibrarySubscription::Failed);
    EXPECT_EQ(largeSubscription.lastError().code(), -1103);
    EXPECT_TRUE(large->ownedMedia().isEmpty());
    EXPECT_EQ(large->sharedLibraryLastModificationDate(), recorded);
    EXPECT_TRUE(downloadFolderIsEmpty());
}

// Covers a friend whose loading is switched off after a merge, and a friend who is the user.
// Neither may cause a request, and the first also loses what was merged before.
TEST_F(FriendLibrarySubscription, FriendsThatMustNotBeFetchedKeepNothing)
{
    const std::optional<double> later = secondsSinceReferenceDate(recorded) + 60;
    for (const QString &name : {QStringLiteral("off"), QStringLiteral("me")}) {
        server.writeFile(folderPath(name, TWReadOnlySharedLibraryControlFileFilename), controlFileAt(later));
        server.writeFile(folderPath(name, TWReadOnlySharedLibraryFilename), dumpWithOneBook());
    }

    const auto off = friendPublishingIn(QStringLiteral("off"));
    TWFriendLibrarySubscription offSubscription(off);
    check(offSubscription);
    ASSERT_EQ(off->ownedMedia().size(), 1);
    const QString offControlPath = folderPath(QStringLiteral("off"), TWReadOnlySharedLibraryControlFileFilename);
    // Waits until the first check's request is in the log. Otherwise its line might arrive late
    // and the count of 1 below would say nothing about the second check.
    ASSERT_TRUE(spinUntil([&] { return server.requestedPaths().count(offControlPath) == 1; }));
    off->setShouldAttemptToLoadSharedLibrary(false);
    // With loading switched off this check ends Idle, removes the merged book and sends no
    // request.
    check(offSubscription);
    EXPECT_EQ(offSubscription.sharedLibraryState(), TWFriendLibrarySubscription::Idle);
    EXPECT_TRUE(off->ownedMedia().isEmpty());
    EXPECT_EQ(
        server.requestedPaths().count(folderPath(QStringLiteral("off"), TWReadOnlySharedLibraryControlFileFilename)),
        1);

    const auto me = friendPublishingIn(QStringLiteral("me"));
    addressBook->setMeUniqueId(me->addressBookUniqueIDString());
    TWFriendLibrarySubscription meSubscription(me);
    // Counts signals because a short trip out of Idle and back would not show in the final state.
    int stateChanges = 0;
    QObject::connect(&meSubscription, &TWFriendLibrarySubscription::sharedLibraryStateChanged, [&] { ++stateChanges; });
    // Called directly and not through `check()`, as the refusal must be visible as soon as the
    // call returns, without the event loop running.
    meSubscription.startUpdatingSharedLibraryFromNetwork();
    EXPECT_EQ(meSubscription.sharedLibraryState(), TWFriendLibrarySubscription::Idle);
    EXPECT_EQ(stateChanges, 0);
    EXPECT_FALSE(
        server.requestedPaths().contains(folderPath(QStringLiteral("me"), TWReadOnlySharedLibraryControlFileFilename)));
}

TEST_F(FriendLibrarySubscription, CancellingAStartedCheckFailsAsCancelled)
{
    const auto friendObject = friendPublishingIn(QStringLiteral("cancel"));
    TWFriendLibrarySubscription subscription(friendObject);
    subscription.startUpdatingSharedLibraryFromNetwork();
    // The state changes inside the start call, before the event loop has run, so there is already
    // something to cancel.
    ASSERT_EQ(subscription.sharedLibraryState(), TWFriendLibrarySubscription::FetchingControlFile);
    EXPECT_EQ(subscription.normalizedProgress(), 0.0);
    // Cancelling takes effect at once too: state and error are set when the call returns. Nothing
    // is published here, so a request that ran on would end in a 404 with a different error
    // domain.
    subscription.cancelUpdate();
    EXPECT_EQ(subscription.sharedLibraryState(), TWFriendLibrarySubscription::Failed);
    EXPECT_EQ(subscription.lastError().domain(), foundation::CocoaErrorDomain);
    EXPECT_EQ(subscription.lastError().code(), foundation::UserCancelledError);
    // Nothing more arrives from the cancelled request.
    QCoreApplication::processEvents();
    EXPECT_EQ(subscription.sharedLibraryState(), TWFriendLibrarySubscription::Failed);
    // A second cancel finds no check running and must leave the error as it is.
    subscription.cancelUpdate();
    EXPECT_EQ(subscription.lastError().code(), foundation::UserCancelledError);
}

TEST_F(FriendLibrarySubscription, ShowingTheSourceChecksEvenIfHiddenAgainAndFollowsTheAddress)
{
    // Showing the source starts a check only after a delay, and zero spares the test that wait.
    TWFriendLibrarySubscription::setStartDelayForTesting(std::chrono::milliseconds(0));
    server.writeFile(folderPath(QStringLiteral("shown"), TWReadOnlySharedLibraryControlFileFilename),
                     controlFileAt(secondsSinceReferenceDate(recorded) + 60));
    server.writeFile(folderPath(QStringLiteral("shown"), TWReadOnlySharedLibraryFilename), dumpWithOneBook());
    const auto friendObject = friendPublishingIn(QStringLiteral("shown"));
    TWFriendLibrarySubscription subscription(friendObject);
    // Shown and hidden again before the event loop runs. The check already scheduled still has to
    // take place.
    subscription.viewWillBecomeVisible();
    subscription.viewWillResignVisible();
    // Waits for the book before the state, because the subscription is still Idle until the
    // delayed check begins and waiting for Idle alone could end too early.
    ASSERT_TRUE(spinUntil([&] { return friendObject->ownedMedia().size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return subscription.sharedLibraryState() == TWFriendLibrarySubscription::Idle; }));

    // Taking the address away drops the merged library at once, shown or not.
    subscription.viewWillBecomeVisible();
    ASSERT_TRUE(spinUntil([&] { return subscription.sharedLibraryState() == TWFriendLibrarySubscription::Idle; }));
    friendObject->setSharedLibraryURL(QString());
    // Delivers the address change to the subscription. The expectations follow without spinning,
    // so the merged media must be gone by the time this returns.
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_TRUE(friendObject->ownedMedia().isEmpty());
    EXPECT_EQ(subscription.sharedLibraryState(), TWFriendLibrarySubscription::Idle);
    subscription.viewWillResignVisible();
}
