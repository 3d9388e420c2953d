/*
 * Checks the search for a friend's published library from the query text to the ranked list of
 * places. The first tests call the finder's static functions: phrases for a person and for the
 * user, the search address, and the folders cited on a results page. The later ones run the whole
 * operation, with the search host redirected to a loopback server whose "/search" file cites
 * folders on that same server; the finder probes the control file in each folder and sorts the
 * places by score. Preferences, redirect, search delay, locale and address book are shared by the
 * process and have to be put back.
 */
#include "TWLibraryFinderLoopbackServer.h"

#include "AddressBook.h"
#include "HTTPClient.h"
#include "InMemoryAddressBook.h"
#include "OperationQueue.h"
#include "TWGoogleLibraryFinderOperation.h"
#include "TWLightweightDummyPerson.h"
#include "TWSharedLibraryFiles.h"
#include "UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QLocale>
#include <gtest/gtest.h>

namespace {

// Fields not passed stay empty, which is how the tests express a name, organisation or address the
// person lacks.
std::shared_ptr<TWLightweightDummyPerson> person(const QString &first, const QString &last,
                                                 const QString &organization = {}, const QString &nickname = {},
                                                 const QString &email = {})
{
    auto made = std::make_shared<TWLightweightDummyPerson>();
    made->setFirstName(first);
    made->setLastName(last);
    made->setOrganization(organization);
    made->setNickname(nickname);
    made->setEmail(email);
    return made;
}

// Expected phrases are built from the constant, so these tables follow it if it changes. The
// search address tests spell the words out instead and would need editing.
const QString M = TWLibrarySearchMarkerPhrase;

} // namespace

// Names win over the organisation, which is why Acme is set in the name cases yet never appears
// there. A last name goes inside the quotes with the marker, while a first name or organisation
// alone follows after them. With only a nickname or an e-mail address there is no phrase.
TEST(TWLibraryFinder, QueryPhraseFollowsTheFirstRuleThatApplies)
{
    struct Case {
        const char *what;
        QString first, last, organization, nickname, email;
        QString expected;
    };
    const Case cases[] = {
        {"first and last name", "Ann", "Lee", "Acme", {}, {}, "\"" + M + " Lee, Ann\""},
        {"first name only", "Ann", {}, "Acme", {}, {}, "\"" + M + "\" Ann"},
        {"last name only: comma and space inside the quotes", {}, "Lee", "Acme", {}, {}, "\"" + M + " Lee, \""},
        {"organisation only", {}, {}, "Acme", {}, {}, "\"" + M + "\" Acme"},
        {"nickname only", {}, {}, {}, "Annie", {}, QString()},
        {"e-mail only", {}, {}, {}, {}, "ann@example.org", QString()},
        {"nobody", {}, {}, {}, {}, {}, QString()},
    };
    for (const Case &c : cases) {
        const auto searched = person(c.first, c.last, c.organization, c.nickname, c.email);
        EXPECT_EQ(TWGoogleLibraryFinderOperation::queryPhraseForPerson(*searched), c.expected) << c.what;
    }
}

// At level 0 the phrase begins with the user's city and region, at level 1 with the placeholders
// Springfield and State, and from level 2 on there is no phrase at all. Gaps are filled one by
// one, so a card with just the city Oslo gives "Oslo, State".
TEST(TWLibraryFinder, OwnPhraseFollowsThePrivacyLevelAndFillsGaps)
{
    // The fields are first name, last name, organisation, city and region, in that order.
    const TWLibrarySearchPhraseCard ann{"Ann", "Lee", "Acme", "Oslo", "Viken"};
    struct Case {
        const char *what;
        qint64 level;
        // No value means that the user has no card, which gives an empty phrase even at level 0.
        std::optional<TWLibrarySearchPhraseCard> me;
        QString expected;
    };
    // The organisation replaces the last name only when both names are missing. With Ann and Acme
    // the result is "Anybody, Ann", and with Lee and Acme it is "Lee, Anonymous".
    const Case cases[] = {
        {"level 0 publishes the place", 0, ann, "Oslo, Viken " + M + " Lee, Ann"},
        {"level 1 never does", 1, ann, "Springfield, State " + M + " Lee, Ann"},
        {"level 2 publishes nothing", 2, ann, QString()},
        {"levels above 2 neither", 7, ann, QString()},
        {"no card of the user", 0, std::nullopt, QString()},
        {"no address", 0, TWLibrarySearchPhraseCard{"Ann", "Lee", {}, {}, {}}, "Springfield, State " + M + " Lee, Ann"},
        {"only a city", 0, TWLibrarySearchPhraseCard{"Ann", "Lee", {}, "Oslo", {}}, "Oslo, State " + M + " Lee, Ann"},
        {"organisation stands in for the names", 0, TWLibrarySearchPhraseCard{{}, {}, "Acme", {}, {}},
         "Springfield, State " + M + " Acme, Anonymous"},
        {"first name only", 1, TWLibrarySearchPhraseCard{"Ann", {}, "Acme", {}, {}},
         "Springfield, State " + M + " Anybody, Ann"},
        {"last name only", 1, TWLibrarySearchPhraseCard{{}, "Lee", "Acme", {}, {}},
         "Springfield, State " + M + " Lee, Anonymous"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TWGoogleLibraryFinderOperation::yourUniquePhraseWithInformationIntegerLevel(c.level, c.me),
                  c.expected)
            << c.what;
}

// The same phrase as in the previous test, but with the card taken from the shared address book.
// It needs a card marked as the user's and takes the place from that card's primary address.
TEST(TWLibraryFinder, OwnPhraseReadsTheUsersCardAndItsPrimaryAddress)
{
    auto book = std::make_shared<addressbook::InMemoryAddressBook>();
    addressbook::Person me;
    me.uniqueId = QStringLiteral("me-1");
    me.firstName = QStringLiteral("Ann");
    me.lastName = QStringLiteral("Lee");
    // The work address comes first and the home address is the primary one, so simply taking the
    // first entry would give Bergen and fail.
    me.addresses = {
        {QStringLiteral("work"), QStringLiteral("Bergen"), QStringLiteral("Vestland"), QStringLiteral("no")},
        {QStringLiteral("home"), QStringLiteral("Oslo"), QStringLiteral("Oslo"), QStringLiteral("no")}};
    me.primaryAddressIndex = 1;
    book->addPerson(me);
    addressbook::AddressBook::setShared(book);

    // A card that is not marked as the user's is nobody's own.
    EXPECT_EQ(TWGoogleLibraryFinderOperation::yourUniquePhraseForGooglingYourLibraryWithInformationIntegerLevel(0),
              QString());
    book->setMeUniqueId(QStringLiteral("me-1"));
    EXPECT_EQ(TWGoogleLibraryFinderOperation::yourUniquePhraseForGooglingYourLibraryWithInformationIntegerLevel(0),
              "Oslo, Oslo " + M + " Lee, Ann");
    // -1 stands for no primary address. The phrase then uses the placeholders, although the card
    // still holds two addresses.
    me.primaryAddressIndex = -1;
    // The changes above were made to the local copy. Adding the card again under the same id hands
    // them to the book, and the user's mark, which goes by id, still points to it.
    book->addPerson(me);
    EXPECT_EQ(TWGoogleLibraryFinderOperation::yourUniquePhraseForGooglingYourLibraryWithInformationIntegerLevel(0),
              "Springfield, State " + M + " Lee, Ann");
    // The book is shared by the whole process, so it is taken out again before other tests run.
    addressbook::AddressBook::setShared(nullptr);
}

// Quotes, spaces, percent signs and letters outside ASCII are escaped in the phrase, while the
// comma, the ampersand and the plus sign stay as they are.
TEST(TWLibraryFinder, SearchAddressEscapesOnlyWhatNoAddressMayHold)
{
    foundation::UserDefaults::standard().setObjectForKey(QStringLiteral("search.test"),
                                                         TWLibraryFinderSearchHostPreference);
    const auto searched = person(QStringLiteral("Ann & Bo+"), QStringLiteral("Lee"));
    EXPECT_EQ(
        TWGoogleLibraryFinderOperation::searchURLWithQueryPhrase(
            TWGoogleLibraryFinderOperation::queryPhraseForPerson(*searched))
            .toString(QUrl::FullyEncoded),
        QStringLiteral("https://search.test/search?q=%22zipflap%20congrotus%20brambly%20library%20Lee,%20Ann%20&%20"
                       "Bo+%22&client=safari&rls=en"));
    // "100% Ødegård" becomes 100%25%20%C3%98deg%C3%A5rd: the percent sign is escaped itself, and Ø
    // and å each turn into their two UTF-8 bytes.
    EXPECT_EQ(TWGoogleLibraryFinderOperation::searchURLWithQueryPhrase(QStringLiteral("100% Ødegård"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://search.test/search?q=100%25%20%C3%98deg%C3%A5rd&client=safari&rls=en"));
    // Removing the preference ends the override and also shows that the default host is used
    // without one.
    foundation::UserDefaults::standard().removeObjectForKey(TWLibraryFinderSearchHostPreference);
    EXPECT_EQ(TWGoogleLibraryFinderOperation::searchURLWithQueryPhrase(QStringLiteral("x")).host(),
              TWLibraryFinderDefaultSearchHost);
}

TEST(TWLibraryFinder, ResultsPageGivesEachPublishedFolderOnce)
{
    struct Case {
        const char *what;
        QByteArray page;
        // Must be true wherever a case expects a loopback or private host in the result, as the
        // first one does with 127.0.0.1.
        bool allowPrivateAddresses;
        QStringList expected;
    };
    const Case cases[] = {
        {"the same folder twice",
         "<html><body><cite>127.0.0.1:8000/~ann/bramblylibrary/index.html</cite><p>x<cite>127.0.0.1:8000/~ann/"
         "bramblylibrary/index.html</cite></body></html>",
         true,
         {"http://127.0.0.1:8000/~ann/bramblylibrary"}},
        {"cut after the first occurrence",
         "<cite>example.org/bramblylibrary/old/bramblylibrary/x.html</cite>",
         false,
         {"http://example.org/bramblylibrary"}},
        {"page order, skipping cites without a library and empty ones",
         "<ul><li><cite>b.example.org/bramblylibrary</cite><li><cite></cite><li><cite>c.example.org/index.html</cite>"
         "<li><cite>a.example.org/<b>bramblylibrary</b>/index.html</cite></ul>",
         false,
         {"http://b.example.org/bramblylibrary", "http://a.example.org/bramblylibrary"}},
        {"malformed markup is read leniently",
         "<div><cite>example.org/~lee/bramblylibrary<div></span>&nbsp;<cite>",
         false,
         {"http://example.org/~lee/bramblylibrary"}},
        {"a text no address can be made of", "<cite>exa mple.org/bramblylibrary</cite>", false, {}},
        {"loopback and private addresses are skipped",
         "<cite>127.0.0.1:8000/bramblylibrary</cite><cite>localhost/bramblylibrary</cite>"
         "<cite>10.1.2.3/bramblylibrary</cite><cite>192.168.1.9/bramblylibrary</cite>"
         "<cite>172.20.0.1/bramblylibrary</cite><cite>169.254.3.4/bramblylibrary</cite>"
         "<cite>[::1]/bramblylibrary</cite><cite>[fd00::1]/bramblylibrary</cite>"
         "<cite>[::ffff:127.0.0.1]/bramblylibrary</cite><cite>93.184.216.34/bramblylibrary</cite>",
         false,
         {"http://93.184.216.34/bramblylibrary"}},
        {"unless allowed",
         "<cite>10.1.2.3/bramblylibrary</cite><cite>localhost:81/bramblylibrary</cite>",
         true,
         {"http://10.1.2.3/bramblylibrary", "http://localhost:81/bramblylibrary"}},
        {"no page", QByteArray(), true, {}},
    };
    for (const Case &c : cases) {
        QStringList found;
        // Collected as strings in the order returned, so the comparison catches a wrong order or a
        // duplicate as well as a wrong address.
        for (const QUrl &url :
             TWGoogleLibraryFinderOperation::candidateLibraryURLsInSearchResultsPage(c.page, c.allowPrivateAddresses))
            found << url.toString();
        EXPECT_EQ(found, c.expected) << c.what;
    }
}

// Sets up one complete, successful search: a results page citing Ann's folder twice and a matching
// control file in that folder. Tests then change the part they are about.
struct LibraryFinderRun : ::testing::Test {
    LoopbackHTTPServer server;
    // A default-constructed locale takes the current default, and this member is built before
    // `SetUp()` changes it, so it holds the value to restore.
    QLocale previousLocale;

    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning()) << "python3 -m http.server did not start";
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setObjectForKey(QStringLiteral("search.test"), TWLibraryFinderSearchHostPreference);
        defaults.setBoolForKey(true, TWLibraryFinderAllowsPrivateAddressesPreference);
        // The finder still forms addresses for search.test, and the client sends those requests to
        // the loopback server.
        TW::HTTPClient::shared().setBaseURLOverrideForHost(QStringLiteral("search.test"),
                                                           server.url(QStringLiteral("/")));
        TWGoogleLibraryFinderOperation::setSearchDelayForTesting(std::chrono::milliseconds(0));
        // Fixed so that the expected titles do not depend on the machine's settings. The country
        // matches the "no" in Ann's control file.
        QLocale::setDefault(QLocale(QLocale::NorwegianBokmal, QLocale::Norway));

        const QByteArray cite = server.hostAndPort().toUtf8() + "/~ann/bramblylibrary/index.html";
        // Python's server ignores the query when it looks up a file, so a search with any phrase
        // gets this page. Its log keeps the query, though, so a logged search path is longer than
        // "/search".
        server.writeFile(QStringLiteral("/search"), "<html><body><h3>Ann</h3><cite>" + cite + "</cite><p>again <cite>" +
                                                        cite + "</cite></body></html>");
        server.writeFile(QStringLiteral("/~ann/bramblylibrary/") + TWReadOnlySharedLibraryControlFileFilename,
                         TW::sharedLibraryFileDataWithPropertyList(
                             {{TWSharedLibraryControlFirstNameKey, QStringLiteral("Ann")},
                              {TWSharedLibraryControlLastNameKey, QStringLiteral("Lee")},
                              {TWSharedLibraryControlNicknameKey, QStringLiteral("Annie")},
                              {TWSharedLibraryControlCityKey, QStringLiteral("Oslo")},
                              {TWSharedLibraryControlCountryCodeKey, QStringLiteral("no")},
                              {TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey, 1.0}}));
    }

    void TearDown() override
    {
        auto &defaults = foundation::UserDefaults::standard();
        defaults.removeObjectForKey(TWLibraryFinderSearchHostPreference);
        defaults.removeObjectForKey(TWLibraryFinderAllowsPrivateAddressesPreference);
        TW::HTTPClient::shared().setBaseURLOverrideForHost(QStringLiteral("search.test"), QUrl());
        TWGoogleLibraryFinderOperation::setSearchDelayForTesting(std::nullopt);
        QLocale::setDefault(previousLocale);
    }

    // The factory has already scheduled the operation, so only waiting is left. A timeout is
    // recorded with EXPECT because ASSERT cannot be used in a function that returns a value; the
    // finder is then returned unfinished.
    std::shared_ptr<TWGoogleLibraryFinderOperation> runFinder(const std::shared_ptr<TWLightweightDummyPerson> &searched)
    {
        auto finder = TWGoogleLibraryFinderOperation::googleLibraryFinderOperationScheduledWithDummyPerson(searched);
        EXPECT_TRUE(spinUntil([&] { return finder->isFinished(); }));
        return finder;
    }
};

// The page cites the folder twice, and there must be one location and one request for its control
// file.
TEST_F(LibraryFinderRun, ProbesAFolderCitedTwiceOnceAndScoresIt)
{
    const auto finder = runFinder(person(QStringLiteral("Ann"), QStringLiteral("Lee")));
    const auto locations = finder->possibleFriendLibraryLocations();
    ASSERT_EQ(locations.size(), 1);
    const auto &probe = locations.first();
    EXPECT_EQ(probe->libraryURL().toString(), server.url(QStringLiteral("/~ann/bramblylibrary")).toString());
    EXPECT_TRUE(probe->isFinished());
    EXPECT_FALSE(probe->hadError());
    // The whole part of the score must be 1536, while any fraction below one is accepted.
    EXPECT_GE(probe->scoreFetchedResultsFromControlFileAgainstPerson(), 1536);
    EXPECT_LT(probe->scoreFetchedResultsFromControlFileAgainstPerson(), 1537);
    EXPECT_EQ(probe->title(), QStringLiteral("Ann “Annie” Lee - Oslo"));
    EXPECT_EQ(probe->localizedSourceName(), QStringLiteral("google"));
    const QString controlPath = QStringLiteral("/~ann/bramblylibrary/") + TWReadOnlySharedLibraryControlFileFilename;
    // Waits for at least one request, since the log can lag behind the reply. The exact count
    // comes after, so a second request fails there and not as a timeout here.
    ASSERT_TRUE(spinUntil([&] { return server.requestedPaths().count(controlPath) >= 1; }));
    EXPECT_EQ(server.requestedPaths().count(controlPath), 1);
}

// The page is the same as before and only the preference differs. The folder must be dropped
// before it is probed, so its control file is never requested.
TEST_F(LibraryFinderRun, LoopbackCandidatesAreSkippedUnlessAllowed)
{
    foundation::UserDefaults::standard().setBoolForKey(false, TWLibraryFinderAllowsPrivateAddressesPreference);
    const auto finder = runFinder(person(QStringLiteral("Ann"), QStringLiteral("Lee")));
    EXPECT_TRUE(finder->possibleFriendLibraryLocations().isEmpty());
    EXPECT_FALSE(server.requestedPaths().contains(QStringLiteral("/~ann/bramblylibrary/") +
                                                  TWReadOnlySharedLibraryControlFileFilename));
}

// Cited in the order Bob, Ann, gone, and expected as Ann, Bob, gone.
TEST_F(LibraryFinderRun, CandidatesAreSortedBestFirstAsProbesAnswer)
{
    // A second folder whose control file names someone else, cited first on the page.
    const QByteArray host = server.hostAndPort().toUtf8();
    // Replaces the page written by `SetUp()`. Nothing is published in the third folder, so its
    // probe gets a 404.
    server.writeFile(QStringLiteral("/search"), "<cite>" + host + "/~bob/bramblylibrary/</cite><cite>" + host +
                                                    "/~ann/bramblylibrary/index.html</cite><cite>" + host +
                                                    "/~gone/bramblylibrary</cite>");
    // Shares only the last name with the person searched for, which places Bob below Ann but above
    // the folder that could not be read.
    server.writeFile(
        QStringLiteral("/~bob/bramblylibrary/") + TWReadOnlySharedLibraryControlFileFilename,
        TW::sharedLibraryFileDataWithPropertyList({{TWSharedLibraryControlFirstNameKey, QStringLiteral("Bob")},
                                                   {TWSharedLibraryControlLastNameKey, QStringLiteral("Lee")}}));
    const auto finder = runFinder(person(QStringLiteral("Ann"), QStringLiteral("Lee")));
    const auto locations = finder->possibleFriendLibraryLocations();
    ASSERT_EQ(locations.size(), 3);
    EXPECT_TRUE(locations.at(0)->libraryURL().path().startsWith(QStringLiteral("/~ann/")));
    EXPECT_TRUE(locations.at(1)->libraryURL().path().startsWith(QStringLiteral("/~bob/")));
    // A failed probe stays in the list, at the end, and has no names to show, so its title is
    // built from the folder's address.
    EXPECT_TRUE(locations.at(2)->hadError());
    EXPECT_EQ(locations.at(2)->title(),
              "Unverified - " + server.url(QStringLiteral("/~gone/bramblylibrary")).toString());
}

TEST_F(LibraryFinderRun, CancelledFinderPublishesNothing)
{
    // An hour is far more than the minute `spinUntil` allows, so the finder can finish in time
    // only if cancelling ends its wait.
    TWGoogleLibraryFinderOperation::setSearchDelayForTesting(std::chrono::hours(1));
    // Not started through `runFinder`, which would wait for the end before there was a chance to
    // cancel.
    auto finder =
        TWGoogleLibraryFinderOperation::googleLibraryFinderOperationScheduledWithDummyPerson(person("Ann", "Lee"));
    // Cancelling wakes the finder from its wait before the search.
    finder->cancel();
    ASSERT_TRUE(spinUntil([&] { return finder->isFinished(); }));
    EXPECT_TRUE(finder->possibleFriendLibraryLocations().isEmpty());
    // The queue for the probes does not exist, as the finder never got as far as having
    // candidates.
    EXPECT_EQ(finder->possibleFriendLibraryLocationLookupsQueue(), nullptr);
    // The query is part of the logged path, so the whole escaped address for Lee, Ann has to be
    // given to recognise a search.
    EXPECT_FALSE(server.requestedPaths().contains(QStringLiteral("/search?q=%22zipflap%20congrotus%20brambly%20library"
                                                                 "%20Lee,%20Ann%22&client=safari&rls=en")));
}

// A nickname alone gives no query phrase, so the finder ends without even asking the search host.
// The log must be entirely empty, which covers searches and probes alike.
TEST_F(LibraryFinderRun, PersonWithoutNamesSearchesNothing)
{
    const auto finder = runFinder(person({}, {}, {}, QStringLiteral("Annie")));
    EXPECT_TRUE(finder->possibleFriendLibraryLocations().isEmpty());
    EXPECT_TRUE(server.requestedPaths().isEmpty());
}
