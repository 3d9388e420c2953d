/*
 * Runs library-location probes against an HTTP server on this machine and checks what a finished
 * operation reports: its score, title, error flag and calls to the delegate. A test publishes a
 * control file in a folder of its own, hands an operation for that folder's address to the shared
 * queue and spins until the operation is finished; only then are results read. The fixture keeps
 * one server and one recording delegate per test, so counts taken at the end cover that test
 * alone. One further test needs no network and covers the person object that probes are scored
 * against.
 */
#include "TWLibraryFinderLoopbackServer.h"

#include "BKDataBzip2.h"
#include "OperationQueue.h"
#include "Person.h"
#include "PropertyListSerialization.h"
#include "TWLightweightDummyPerson.h"
#include "TWPossibleFriendLibraryLocationOperation.h"
#include "TWSharedLibraryFiles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QLocale>
#include <QtCore/QThread>
#include <gtest/gtest.h>

namespace {

// Keeps the reported operations in the order they arrive, so a test can compare their number with
// the probes it ran. Holding shared pointers also keeps the operations alive after the queue is
// done with them.
struct RecordingDelegate : TWPossibleFriendLibraryLocationOperationDelegate {
    QList<std::shared_ptr<TWPossibleFriendLibraryLocationOperation>> completed;
    void possibleFriendLibraryLocationOperationIsComplete(
        const std::shared_ptr<TWPossibleFriendLibraryLocationOperation> &operation) override
    {
        completed << operation;
    }
};

// An argument given as {} arrives as a null string, not as an empty one. The person object tells
// the two apart when it is compared, so the default organisation means absent.
std::shared_ptr<TWLightweightDummyPerson> person(const QString &first, const QString &last,
                                                 const QString &organization = {})
{
    auto made = std::make_shared<TWLightweightDummyPerson>();
    made->setFirstName(first);
    made->setLastName(last);
    made->setOrganization(organization);
    return made;
}

// Produces the form the probe accepts, a compressed property list with a dictionary at its root.
// The cases that must fail on the form build their bytes by hand instead.
QByteArray controlFile(const QVariantMap &dictionary)
{
    return TW::sharedLibraryFileDataWithPropertyList(dictionary);
}

// Some cases below spell the keys as "First" and "Last". They are the same entries: a matching
// "First" earns the 512 of a matching first name.
QVariantMap names(const QString &first, const QString &last)
{
    return {{TWSharedLibraryControlFirstNameKey, first}, {TWSharedLibraryControlLastNameKey, last}};
}

} // namespace

struct LocationProbe : ::testing::Test {
    LoopbackHTTPServer server;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // A default-constructed QLocale is the default in force at that moment, so this member
    // captures it before a test body can change it.
    QLocale previousLocale;

    // A fatal failure here makes the test framework skip the test body, so no probe waits for a
    // server that never came up.
    void SetUp() override { ASSERT_TRUE(server.isRunning()) << "python3 -m http.server did not start"; }
    // The default locale belongs to the whole process; left changed, it would reach into the
    // titles and dates of later tests.
    void TearDown() override { QLocale::setDefault(previousLocale); }

    // Publishes `file` as the control file of folder `name` and probes that folder for `searched`.
    std::shared_ptr<TWPossibleFriendLibraryLocationOperation>
    probe(const QString &name, const std::optional<QByteArray> &file,
          const std::shared_ptr<TWLightweightDummyPerson> &searched)
    {
        // The name must differ between cases of one test, since the server keeps earlier files and
        // a case without a file would otherwise find one.
        const QString folder = QStringLiteral("/%1/bramblylibrary").arg(name);
        // Without a value nothing is written, and the probe asks for a control file that does not
        // exist.
        if (file)
            server.writeFile(folder + u'/' + TWReadOnlySharedLibraryControlFileFilename, *file);
        auto operation =
            TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationFromLocalizedSourceName(
                QStringLiteral("google"), server.url(folder), searched, delegate);
        TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationQueue().addOperation(operation);
        // An ASSERT cannot be used in a function that returns a value. After a timeout the failure
        // is recorded and the unfinished operation is returned all the same.
        EXPECT_TRUE(spinUntil([&] { return operation->isFinished(); }));
        return operation;
    }
};

// Pins the weights of the score. A last name is worth 1024 and a first name 512, so both give
// 1536; a shared beginning of first names gives 10, and a probe that failed stands at -2048, below
// a mere mismatch at 0.
TEST_F(LocationProbe, ScoresTheControlFileAgainstThePerson)
{
    struct Case {
        const char *what;
        std::optional<QByteArray> file;
        std::shared_ptr<TWLightweightDummyPerson> searched;
        // Lower bound of a range one point wide, because the score carries a fraction below 1 on
        // top of its points. For 1536 the check accepts 1536.4 but neither 1535.9 nor 1537.
        double low;
        bool hadError;
    };
    const auto ann = person("Ann", "Lee");
    // The prefix cases mark the limits of that rule: "Jon" against "Jonathan" earns 10, the
    // two-letter "Al" against "Alan" nothing, and "jonathan" fails on its case. The version cases
    // place the border between 1.1 and 2.0: a number of 2 is refused whether stored as a double or
    // an integer, while the text "2.0" is no number and passes. A refused file scores -2048 even
    // though its first name matches.
    const Case cases[] = {
        {"first and last name", controlFile(names("Ann", "Lee")), ann, 1536, false},
        {"last name only", controlFile(names("Bob", "Lee")), ann, 1024, false},
        {"first name only", controlFile(names("Ann", "Berg")), ann, 512, false},
        {"no match", controlFile(names("Bob", "Berg")), ann, 0, false},
        {"last name equal to the organisation", controlFile(names("Zed", "Acme")), person({}, {}, "Acme"), 1024, false},
        {"two first letters of long names", controlFile(names("Jonathan", "Berg")), person("Jon", "Lee"), 10, false},
        {"too short for the prefix rule", controlFile(names("Al", "Berg")), person("Alan", "Lee"), 0, false},
        {"prefixes compare case-sensitively", controlFile(names("jonathan", "Berg")), person("Jon", "Lee"), 0, false},
        {"missing names match nothing", controlFile({}), person({}, {}), 0, false},
        {"earliest version 1.0 passes",
         controlFile({{TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey, 1.0}, {"First", "Ann"}}), ann, 512,
         false},
        {"earliest version 1.1 passes",
         controlFile({{TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey, 1.1}}), ann, 0, false},
        {"earliest version that is no number passes",
         controlFile({{TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey, QStringLiteral("2.0")}}), ann, 0,
         false},
        {"earliest version 2.0 is refused",
         controlFile({{TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey, 2.0}, {"First", "Ann"}}), ann,
         -2048, true},
        {"earliest version 2 as an integer too",
         controlFile({{TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey, qint64(2)}}), ann, -2048, true},
        {"no control file", std::nullopt, ann, -2048, true},
        {"not bzip2", QByteArray("<plist><dict/></plist>"), ann, -2048, true},
        {"not a dictionary",
         BK::dataCompressedWithBzip2(foundation::PropertyListSerialization::dataWithPropertyList(
             QVariantList{QStringLiteral("Ann")}, foundation::PropertyListFormat::Xml)),
         ann, -2048, true},
        {"a binary property list is read too",
         BK::dataCompressedWithBzip2(foundation::PropertyListSerialization::dataWithPropertyList(
             names("Ann", "Lee"), foundation::PropertyListFormat::Binary)),
         ann, 1536, false},
    };
    // Serves as the folder number and, after the loop, as the count of probes run.
    int index = 0;
    for (const Case &c : cases) {
        const auto operation = probe(QStringLiteral("case%1").arg(index++), c.file, c.searched);
        EXPECT_EQ(operation->hadError(), c.hadError) << c.what;
        EXPECT_GE(operation->scoreFetchedResultsFromControlFileAgainstPerson(), c.low) << c.what;
        EXPECT_LT(operation->scoreFetchedResultsFromControlFileAgainstPerson(), c.low + 1) << c.what;
    }
    // Probes that ended in an error are counted too: the delegate hears of failures as well as
    // successes.
    EXPECT_EQ(delegate->completed.size(), index);
}

// The title is the name, a dash and the place. For Ann in Oslo the country code "no" is left out
// under a Norwegian locale and appears as "NO" under an American one. Missing parts fall away with
// their separators; without a place the host stands in, and without a name "Name Withheld".
TEST_F(LocationProbe, TitleNamesThePublisherAndPlace)
{
    const QVariantMap annInOslo = {
        {"First", "Ann"}, {"Last", "Lee"}, {"Nickname", "Annie"}, {"City", "Oslo"}, {"CountryCode", "no"}};
    struct Case {
        const char *what;
        QVariantMap control;
        QLocale locale;
        QString expected; // "%host" and "%url" stand for the folder's
    };
    const Case cases[] = {
        {"country of the locale left out", annInOslo, QLocale(QLocale::NorwegianBokmal, QLocale::Norway),
         "Ann “Annie” Lee - Oslo"},
        {"other countries named", annInOslo, QLocale(QLocale::English, QLocale::UnitedStates),
         "Ann “Annie” Lee - Oslo, NO"},
        {"city, state and country",
         {{"Last", "Lee"}, {"City", "Bergen"}, {"State", "Vestland"}, {"CountryCode", "se"}},
         QLocale(QLocale::NorwegianBokmal, QLocale::Norway),
         "Lee - Bergen, Vestland, SE"},
        {"no place: the host", {{"First", "Ann"}}, QLocale(QLocale::English, QLocale::UnitedStates), "Ann - %host"},
        {"name withheld",
         {{"City", "Oslo"}},
         QLocale(QLocale::English, QLocale::UnitedStates),
         "Name Withheld - %host"},
    };
    int index = 0;
    for (const Case &c : cases) {
        // Set before the probe starts, so that the title is made under the case's locale whether
        // it is put together during the probe or when asked for.
        QLocale::setDefault(c.locale);
        // No person is needed, as the title is drawn from the control file and the address.
        const auto operation = probe(QStringLiteral("title%1").arg(index++), controlFile(c.control), nullptr);
        QString expected = c.expected;
        expected.replace(QStringLiteral("%host"), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(operation->title(), expected) << c.what;
    }
}

TEST_F(LocationProbe, FailedProbeIsUnverifiedWithItsAddress)
{
    const auto operation = probe(QStringLiteral("missing"), std::nullopt, person("Ann", "Lee"));
    EXPECT_TRUE(operation->hadError());
    // A failed probe shows the whole address, path included, where a successful one without a
    // place shows the host alone.
    EXPECT_EQ(operation->title(), "Unverified - " + server.url(QStringLiteral("/missing/bramblylibrary")).toString());
    const QString controlPath = QStringLiteral("/missing/bramblylibrary/") + TWReadOnlySharedLibraryControlFileFilename;
    // Waits instead of reading once: a finished operation does not tell whether the server's own
    // record of requests has caught up.
    EXPECT_TRUE(spinUntil([&] { return server.requestedPaths().contains(controlPath); }));
}

// This factory puts the operation on a queue itself, so the test never calls addOperation. With no
// person to compare, the names in the file earn no points and only the fraction below 1 remains.
TEST_F(LocationProbe, ScheduledProbeWithoutPersonScoresOnlyItsFraction)
{
    // Has to come before the factory call, which may start the request at once.
    server.writeFile(QStringLiteral("/solo/bramblylibrary/") + TWReadOnlySharedLibraryControlFileFilename,
                     controlFile(names("Ann", "Lee")));
    const auto operation = TWPossibleFriendLibraryLocationOperation::
        possibleFriendLibraryLocationOperationScheduledFromLocalizedSourceName(
            QString(), server.url(QStringLiteral("/solo/bramblylibrary")));
    ASSERT_NE(operation, nullptr);
    ASSERT_TRUE(spinUntil([&] { return operation->isFinished(); }));
    EXPECT_EQ(operation->firstName(), QStringLiteral("Ann"));
    EXPECT_GE(operation->scoreFetchedResultsFromControlFileAgainstPerson(), 0);
    EXPECT_LT(operation->scoreFetchedResultsFromControlFileAgainstPerson(), 1);
    // The fraction stays the probe's own.
    EXPECT_EQ(operation->scoreFetchedResultsFromControlFileAgainstPerson(),
              operation->scoreFetchedResultsFromControlFileAgainstPerson());
    // An empty address yields no operation at all, so callers must be ready for null.
    EXPECT_EQ(TWPossibleFriendLibraryLocationOperation::
                  possibleFriendLibraryLocationOperationScheduledFromLocalizedSourceName(QString(), QUrl()),
              nullptr);
}

// Cancelling is a third outcome beside success and failure: no error is flagged and the delegate
// stays silent, yet the title changes from "Verifying" with the host to "Unverified" with the
// whole address.
TEST_F(LocationProbe, CancelledProbeTellsNobodyAndReadsUnverified)
{
    auto operation =
        TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationFromLocalizedSourceName(
            QStringLiteral("google"), server.url(QStringLiteral("/never/bramblylibrary")), person("Ann", "Lee"),
            delegate);
    EXPECT_EQ(operation->title(), QStringLiteral("Verifying - 127.0.0.1"));
    // Cancelled before it is queued, so the outcome does not depend on how far a running request
    // got.
    operation->cancel();
    // Queued in spite of the cancellation, so that the queue can bring it to the finished state
    // the next line waits for.
    TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationQueue().addOperation(operation);
    ASSERT_TRUE(spinUntil([&] { return operation->isFinished(); }));
    EXPECT_TRUE(delegate->completed.isEmpty());
    EXPECT_FALSE(operation->hadError());
    EXPECT_EQ(operation->title(), "Unverified - " + server.url(QStringLiteral("/never/bramblylibrary")).toString());
}

TEST_F(LocationProbe, ValuesChangeOnTheMainThreadWithTheirTitle)
{
    server.writeFile(QStringLiteral("/kvo/bramblylibrary/") + TWReadOnlySharedLibraryControlFileFilename,
                     controlFile(names("Ann", "Lee")));
    auto operation =
        TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationFromLocalizedSourceName(
            QString(), server.url(QStringLiteral("/kvo/bramblylibrary")), nullptr, {});
    QStringList titles;
    bool onMainThread = true;
    // Registered before the operation is queued, so that no change is missed. The callback writes
    // to locals of this test by reference, which is one more reason to wait for the end of the
    // operation.
    operation->addObserver(QStringLiteral("title"), foundation::KeyValueObservingOption::New,
                           [&](const foundation::KeyValueChange &change) {
                               // Once a change arrives on another thread the flag stays false,
                               // whatever follows.
                               onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
                               titles << change.newValue.toString();
                           });
    TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationQueue().addOperation(operation);
    ASSERT_TRUE(spinUntil([&] { return operation->isFinished(); }));
    EXPECT_TRUE(onMainThread);
    // Without a recorded change the thread check above would pass without having tested anything,
    // and last() must not be called on an empty list.
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.last(), QStringLiteral("Ann Lee - 127.0.0.1"));
}

// A nickname counts for little: it does not make a person complete, is not copied and is ignored
// by the comparison. An email address or an organisation alone is enough for completeness.
TEST(LightweightDummyPerson, CopiesAndComparesWithoutTheNickname)
{
    TWLightweightDummyPerson ann;
    EXPECT_FALSE(ann.isComplete());
    ann.setNickname(QStringLiteral("Annie"));
    EXPECT_FALSE(ann.isComplete());
    ann.setEmail(QStringLiteral("ann@example.org"));
    EXPECT_TRUE(ann.isComplete());
    ann.setFirstName(QStringLiteral("Ann"));

    const auto copy = ann.copy();
    EXPECT_EQ(copy->firstName(), QStringLiteral("Ann"));
    EXPECT_EQ(copy->email(), QStringLiteral("ann@example.org"));
    EXPECT_TRUE(copy->nickname().isNull());
    EXPECT_TRUE(copy->isEqual(ann));

    // QString("") is empty but not null, and the comparison treats that as different from the null
    // last name of the original.
    copy->setLastName(QString(""));
    EXPECT_FALSE(copy->isEqual(ann)) << "an empty value is not an absent one";
    // Back to null, so that the nickname is the one difference left when equality is checked next.
    copy->setLastName(QString());
    copy->setNickname(QStringLiteral("Other"));
    EXPECT_TRUE(copy->isEqual(ann));
    copy->setOrganization(QStringLiteral("acme"));
    EXPECT_FALSE(copy->isEqual(ann));

    int completeChanges = 0;
    TWLightweightDummyPerson observed;
    observed.addObserver(QStringLiteral("isComplete"), {},
                         [&](const foundation::KeyValueChange &) { ++completeChanges; });
    observed.setOrganization(QStringLiteral("Acme"));
    observed.setNickname(QStringLiteral("A"));
    // Two setters but one notification: the organisation makes the person complete, and the
    // nickname has no bearing on it.
    EXPECT_EQ(completeChanges, 1);
    EXPECT_TRUE(observed.valueForKey(QStringLiteral("isComplete")).toBool());
}

TEST_F(LocationProbe, CandidateFromAResultsPageIsNotRedirectedToAPrivateAddress)
{
    // The control file's address answers with a redirect (a folder of that name) back to this loopback server.
    const QString folder = QStringLiteral("/moved/bramblylibrary");
    const QString control = folder + u'/' + TWReadOnlySharedLibraryControlFileFilename;
    // Writing index.html below the control file's path turns that path into a folder. The server
    // answers a folder requested without a closing slash by redirecting to the same path with one.
    server.writeFile(control + QStringLiteral("/index.html"), QByteArrayLiteral("moved"));
    for (const bool refuses : {true, false}) {
        auto operation =
            TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationFromLocalizedSourceName(
                QStringLiteral("google"), server.url(folder), person("Ann", "Lee"), delegate);
        // Set before queueing, as the redirect may arrive as soon as the operation runs.
        operation->setRefusesRedirectsToPrivateAddresses(refuses);
        TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationQueue().addOperation(operation);
        ASSERT_TRUE(spinUntil([&] { return operation->isFinished(); }));
        // Both probes fail, for different reasons: one stops at the redirect, the other follows it
        // and receives the text "moved", which is no control file. The error flag cannot tell them
        // apart, hence the look at the requests below.
        EXPECT_TRUE(operation->hadError());
    }
    // Only the probe that may follow redirects asked for the address it was sent to.
    EXPECT_TRUE(spinUntil([&] { return server.requestedPaths().count(control + u'/') == 1; }));
    // One request from either probe for the original path. It is counted after the wait above,
    // when the redirected request, which comes later than the one that caused it, is already on
    // record.
    EXPECT_EQ(server.requestedPaths().count(control), 2);
}
