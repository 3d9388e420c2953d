/*
 * These tests cover friend records tied to people in a shared address book: creation, re-linking
 * after an id goes stale, subscription changes, names and deletion. The fixture installs a
 * counting address book as the shared one, and friendOf() puts a card into it and inserts the
 * matching friend into the document's library. A friend answers name queries from its own stored
 * copies, so a test that alters or replaces the address book has to call refreshFromAddressBook()
 * before it looks at the effect. Replacing the shared book leaves the fixture's own `book`
 * untouched but no longer consulted.
 */
#include "TWReadOnlySharedLibraryTestSupport.h"

#include "Exception.h"

#include <gtest/gtest.h>

namespace {

using TW::TWBookMediaType;

// An address book that counts how often it is searched by name.
class CountingAddressBook : public addressbook::InMemoryAddressBook {
public:
    // Mutable because people() is const. A lookup by unique id must not go through people(), or
    // the test that expects a count of 0 after a refresh would fail.
    mutable int searches = 0;
    QList<addressbook::Person> people() const override
    {
        ++searches;
        return addressbook::InMemoryAddressBook::people();
    }
};

addressbook::Person person(const QString &uniqueId, const QString &first, const QString &last,
                           const QString &organization = {})
{
    addressbook::Person result;
    result.uniqueId = uniqueId;
    result.firstName = first;
    result.lastName = last;
    result.organization = organization;
    return result;
}

struct FriendEntityTest : SharedLibraryFixture {
    std::shared_ptr<CountingAddressBook> book = std::make_shared<CountingAddressBook>();

    // The counting book is installed after the base set-up, so it is the one in force when the
    // test body starts.
    void SetUp() override
    {
        SharedLibraryFixture::SetUp();
        addressbook::AddressBook::setShared(book);
    }

    // The card goes into `book` as well as to the new friend, so that a later refresh can find it
    // by id. Once a test has swapped the shared book, this helper still writes to the old one.
    std::shared_ptr<TWManagedFriend> friendOf(const addressbook::Person &who, bool subscribe = true)
    {
        book->addPerson(who);
        auto result = TWManagedFriend::insertFriendWithABRecord(who, subscribe, document->library());
        context().processPendingChanges();
        return result;
    }
};

TEST_F(FriendEntityTest, CreationNeedsAPersonWithAUniqueId)
{
    // A record without a unique id, an empty id string and an id the book does not hold all yield
    // null instead of an exception, so callers have to check the result.
    EXPECT_FALSE(TWManagedFriend::insertFriendWithABRecord(person({}, "No", "Id"), true, document->library()));
    EXPECT_FALSE(TWManagedFriend::createFriendSourceWithAddressBookUniqueIDString({}, document->library()));
    EXPECT_FALSE(TWManagedFriend::createFriendSourceWithAddressBookUniqueIDString("unknown", document->library()));

    book->addPerson(person("p1", "Ann", "Lee", "Lee & Co"));
    const auto ann = TWManagedFriend::createFriendSourceWithAddressBookUniqueIDString("p1", document->library());
    ASSERT_TRUE(ann);
    EXPECT_TRUE(ann->shouldAttemptToLoadSharedLibrary());
    // A friend is a root shelf itself, which is why it reports itself as its root.
    EXPECT_EQ(ann->rootShelf(), std::static_pointer_cast<TWManagedRootShelf>(ann));
    EXPECT_EQ(ann->addressBookUniqueIDString(), QStringLiteral("p1"));
    EXPECT_EQ(ann->lastName(), QStringLiteral("Lee"));
    EXPECT_EQ(ann->organization(), QStringLiteral("Lee & Co"));
    // distantPast() is the starting value for the recorded time and also the value a reset puts
    // back.
    EXPECT_EQ(ann->sharedLibraryLastModificationDate(), TWManagedFriend::distantPast());
    EXPECT_EQ(ann->entityName(), QStringLiteral("Friend"));
    EXPECT_EQ(TWManagedFriend::classObject().pluralApplescriptContainerObjectiveCAttributeKey(),
              QStringLiteral("friendsForAppleScript"));
    // Friends have no standard sort order, and asking for one throws instead of returning an empty
    // list.
    EXPECT_THROW(TWManagedFriend::classObject().standardSortDescriptors(), foundation::Exception);
}

// The recorded time goes back to distantPast() when the URL or the flag really changes, and stays
// when the value already held is set again.
TEST_F(FriendEntityTest, SubscriptionChangesResetTheRecordedTime)
{
    const auto ann = friendOf(person("p1", "Ann", "Lee"), false);
    const QDateTime merged(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    struct Step {
        const char *what;
        std::function<void()> change;
        QString url;
        bool subscribed;
        bool resets;
    };
    // The steps run in order on one friend, each starting from the URL and flag the previous one
    // left, so they cannot be reordered freely. "same URL", for example, is a non-change only
    // because "new URL" came before it. Setting the URL by key must reset the time just as the
    // setter does, and clearing the URL resets it while leaving the flag on.
    const Step steps[] = {
        {"empty URL while none", [&] { ann->setSharedLibraryURL(""); }, {}, false, false},
        {"same flag", [&] { ann->setShouldAttemptToLoadSharedLibrary(false); }, {}, false, false},
        {"new URL", [&] { ann->setSharedLibraryURL("http://h/bramblylibrary"); }, "http://h/bramblylibrary", false,
         true},
        {"same URL", [&] { ann->setSharedLibraryURL("http://h/bramblylibrary"); }, "http://h/bramblylibrary", false,
         false},
        {"flag on", [&] { ann->setShouldAttemptToLoadSharedLibrary(true); }, "http://h/bramblylibrary", true, true},
        {"URL set by key", [&] { ann->setValue(QStringLiteral("http://i/bramblylibrary"), "sharedLibraryURL", true); },
         "http://i/bramblylibrary", true, true},
        {"empty URL while one", [&] { ann->setSharedLibraryURL(""); }, {}, true, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Written again before each step, since a reset made by an earlier step would hide whether
        // this one resets too.
        ann->setSharedLibraryLastModificationDate(merged);
        step.change();
        EXPECT_EQ(ann->sharedLibraryURL(), step.url);
        EXPECT_TRUE(ann->valueForKey("sharedLibraryURL").toString() == step.url) << "never stored empty";
        EXPECT_EQ(ann->shouldAttemptToLoadSharedLibrary(), step.subscribed);
        EXPECT_EQ(ann->sharedLibraryLastModificationDate(), step.resets ? TWManagedFriend::distantPast() : merged);
    }
    foundation::Error error;
    EXPECT_TRUE(context().save(&error));
}

// The organization counts as one of the names. "new" and "other" are both Ann Lee, but only "new"
// also has Acme, so exactly one card matches and the friend adopts its id.
TEST_F(FriendEntityTest, StaleIdIsRelinkedOnlyToTheOnePersonWithTheSameNames)
{
    const auto ann = friendOf(person("old", "Ann", "Lee", "Acme"));
    book->addPerson(person("new", "Ann", "Lee", "Acme"));
    book->addPerson(person("other", "Ann", "Lee", "Elsewhere"));
    // The card with the stored id is gone.
    auto replacement = std::make_shared<CountingAddressBook>();
    for (const auto &who : book->people())
        if (who.uniqueId != u"old")
            replacement->addPerson(who);
    addressbook::AddressBook::setShared(replacement);
    ann->refreshFromAddressBook();
    ASSERT_TRUE(ann->addressBookPerson());
    EXPECT_EQ(ann->addressBookPerson()->uniqueId, QStringLiteral("new"));
    EXPECT_EQ(ann->addressBookUniqueIDString(), QStringLiteral("new"));
    EXPECT_EQ(ann->firstName(), QStringLiteral("Ann"));
}

// Two cards fit equally well, so neither is picked. The friend keeps its old id and names instead
// of being linked to the wrong person.
TEST_F(FriendEntityTest, AmbiguousNamesFindNobodyAndAreNotSearchedAgain)
{
    const auto ann = friendOf(person("old", "Ann", "Lee"));
    auto twins = std::make_shared<CountingAddressBook>();
    twins->addPerson(person("a", "Ann", "Lee"));
    twins->addPerson(person("b", "Ann", "Lee"));
    addressbook::AddressBook::setShared(twins);
    ann->refreshFromAddressBook();
    EXPECT_FALSE(ann->addressBookPerson());
    EXPECT_EQ(ann->addressBookUniqueIDString(), QStringLiteral("old")) << "the stale id stays";
    EXPECT_EQ(ann->fullName(), QStringLiteral("Ann Lee")) << "the last known names stay";
    // Taken after the refresh, which may search by name itself. Only the reads that follow must
    // add nothing to the count.
    const int searches = twins->searches;
    for (int read = 0; read < 3; ++read)
        EXPECT_FALSE(ann->addressBookPerson());
    EXPECT_EQ(twins->searches, searches) << "a missing person is not searched for on every access";
}

// A first name alone is not enough to identify someone: the book holds exactly one other Ann, yet
// she is neither linked nor even looked for.
TEST_F(FriendEntityTest, WithoutALastNameNobodyIsSearchedByName)
{
    auto ann = friendOf(person("gone", "Ann", {}));
    auto other = std::make_shared<CountingAddressBook>();
    other->addPerson(person("x", "Ann", {}));
    addressbook::AddressBook::setShared(other);
    ann->refreshFromAddressBook();
    EXPECT_FALSE(ann->addressBookPerson());
    EXPECT_EQ(other->searches, 0);
}

TEST_F(FriendEntityTest, NamesComeFromTheStoredCopies)
{
    const auto ann = friendOf(person("p1", "Ann", "Lee"));
    EXPECT_EQ(ann->personRecordValues(),
              (QVariantMap{{addressbook::FirstNameProperty, "Ann"}, {addressbook::LastNameProperty, "Lee"}}))
        << "no entry for an empty organization";
    EXPECT_EQ(ann->fullName(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(ann->shortName(), QStringLiteral("Ann"));
    // The name order is a setting of the address book, applied when fullName() is read, so the
    // result changes here without a refresh.
    book->setDefaultNameOrdering(addressbook::NameOrdering::LastNameFirst);
    EXPECT_EQ(ann->fullName(), QStringLiteral("Lee, Ann"));
    // The card changed: the names follow it, an absent one included.
    book->addPerson(person("p1", "Annie", {}));
    ann->refreshFromAddressBook();
    // Last-name-first order is still in force, yet a missing last name leaves no comma behind.
    EXPECT_EQ(ann->fullName(), QStringLiteral("Annie"));
    EXPECT_TRUE(ann->lastName().isEmpty());
    // Observers of fullName learn of changes through these dependencies. Without one of them, a
    // displayed name could go stale.
    const QStringList affecting = TWManagedFriend::classObject().keyPathsForValuesAffectingValueForKey("fullName");
    EXPECT_TRUE(affecting.contains("firstName") && affecting.contains("lastName") &&
                affecting.contains("organization"));
}

TEST_F(FriendEntityTest, DeletingAFriendDeletesItsLoansFirst)
{
    const auto ann = friendOf(person("p1", "Ann", "Lee"));
    for (const QString &title : {QStringLiteral("Dune"), QStringLiteral("Emma")})
        insertLoan(ownedItem(title, TWBookMediaType), ann);
    context().processPendingChanges();
    // Fetched before the delete, so that the loan objects are still at hand to be checked
    // afterwards.
    const auto loans = ann->loans();
    ASSERT_EQ(loans.size(), 2);
    EXPECT_TRUE(ann->userRequestsDeleteWithUndo(false));
    context().processPendingChanges();
    for (const auto &loan : loans)
        EXPECT_TRUE(loan->isDeleted());
    EXPECT_TRUE(ann->isDeleted());
    // The result tells whether the request was carried out, so a second request for the same
    // friend returns false.
    EXPECT_FALSE(ann->userRequestsDeleteWithUndo(false)) << "already deleted";
}

TEST_F(FriendEntityTest, StatusMessageAndUnsubscribeOfferNeedAURL)
{
    const auto ann = friendOf(person("p1", "Ann", "Lee"));
    EXPECT_TRUE(ann->mergeDatabaseStatusMessage().isEmpty());
    ann->abortMergeDatabase();
    EXPECT_TRUE(unsubscribeOffers.isEmpty()) << "no alert without a URL";

    ann->setSharedLibraryURL("http://library.example/~ann/bramblylibrary");
    // Only the host of the URL appears in the message, without the scheme or the path.
    EXPECT_EQ(ann->mergeDatabaseStatusMessage(), QStringLiteral("From library.example"));
    // Makes the fixture answer the offer with a refusal, so the offer is recorded but the
    // subscription flag stays on.
    answerUnsubscribe = false;
    ann->abortMergeDatabase();
    EXPECT_EQ(unsubscribeOffers, QStringList{"Unsubscribe from Ann Lee's Library"});
    EXPECT_TRUE(ann->shouldAttemptToLoadSharedLibrary()) << "Stay Subscribed changes nothing";
}

// The dictionary says "Old" and gives no last name. The card found through the id wins on both
// counts, giving Bo Berg.
TEST_F(FriendEntityTest, ImporterInsertTakesTheNamesFromTheAddressBook)
{
    book->addPerson(person("p9", "Bo", "Berg"));
    const auto object = TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
        {{"uuidString", foundation::uuidString()}, {"addressBookUniqueIDString", "p9"}, {"firstName", "Old"}},
        context());
    const auto bo = std::dynamic_pointer_cast<TWManagedFriend>(object);
    ASSERT_TRUE(bo);
    EXPECT_EQ(bo->firstName(), QStringLiteral("Bo"));
    EXPECT_EQ(bo->lastName(), QStringLiteral("Berg"));
}

} // namespace
