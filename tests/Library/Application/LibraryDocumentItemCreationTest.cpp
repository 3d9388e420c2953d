/*
 * Checks how an open library document creates owned copies and wishes from typed codes, attribute
 * maps, existing items and pasteboard proxies. The tests call a creation method of the document,
 * then read back the new object, its creation reason, the undo manager or the lookup queue. An
 * item with a number but no type gets a fetch key and a creation lookup, while a typed item with a
 * store number and no downloaded data gets only a refresh, and both raise the same queue count.
 * Tables of cases run against one document, so items and queued operations add up from row to row.
 */
#include "OpenLibraryDocumentFixture.h"

#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "LibraryDocumentAmazonHelper.h"
#include "OperationQueue.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedCoverImageDataHolder.h"
#include "TWManagedFriend.h"
#include "TWManagedLibrary.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedSearchResultFromStore.h"
#include "TWManagedWishlistMedium.h"
#include "TWManagedYourShelf.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "UndoManager.h"

#include <QtCore/QDateTime>

namespace {

struct ItemCreation : OpenLibraryDocumentFixture {
    // Looked up through the document on each call, so this and the helpers built on it work only
    // while the fixture has its document open.
    TWLibraryManagedObjectContext &context() const { return *document->libraryManagedObjectContext(); }
    foundation::UndoManager &undo() const { return *document->undoManager(); }
    // Counts creation lookups and refreshes alike. A test that has already queued something must
    // take the number first and compare the difference; to tell the two kinds apart it has to look
    // at creationOperation() or creationFetchKeyName() as well.
    int queuedLookups() const { return document->amazonHelper()->lookupOperationQueue().operationCount(); }

    // The count is asked of the context, and the tests rely on it including objects that were
    // inserted but not saved: the undo test expects 1 right after a creation, with no save in
    // between.
    qint64 countOf(const QString &entityName) const
    {
        coredata::FetchRequest request(entityName);
        foundation::Error error;
        return context().countForFetchRequest(request, &error);
    }
    // Counts physical media of the whole context, whichever root shelf they hang on, so a friend's
    // copy inserted by a test would be counted too.
    qint64 ownedCopies() const { return countOf(TWManagedPhysicalMedium::classObject().entityName()); }

    // Leaving out the origin passes a null string, the form used for reasons that have no source
    // to point at. A duplicate, by contrast, passes the UUID of the library it was copied from.
    std::shared_ptr<TWManagedMediaCreationReason> reason(const QString &type, const QString &origin = {}) const
    {
        return TWManagedMediaCreationReason::fetchOrInsertReasonWithType(type, origin, context());
    }

    // Each step its own undo group, as each user action is.
    template <class Step> auto asOneUserAction(Step step)
    {
        // The group has to be closed before the caller may undo, so the result is held in a
        // variable until then. A step must return a value, since a void result could not be
        // stored. A following undo() then takes back everything the step did, such as a medium
        // together with its cover holder.
        undo().beginUndoGrouping();
        auto result = step();
        undo().endUndoGrouping();
        return result;
    }

    // Puts a bare object into the context without the document's creation methods, so it gets no
    // creation reason or target shelf from them. Callers set the root shelf themselves where it
    // matters. The result is null if the inserted object is not a TWManagedObject.
    std::shared_ptr<TWManagedObject> insert(const QString &entityName) const
    {
        return std::dynamic_pointer_cast<TWManagedObject>(context().insertNewObjectForEntityForName(entityName));
    }
};

// One row of the lookup table: the typed code and marketplace go in, the other four are expected.
// The key names the attribute that must hold the value, so one row can check the store number and
// another the EAN with the same assertion. An empty countryCode stands for a marketplace that was
// not given.
struct LookupCase {
    const char *code;
    const char *countryCode;
    const char *key;
    const char *value;
    const char *storedCountryCode;
    const char *fetchKeyName;
};

// For 9780306406157 the prefix 978 and the last digit are dropped, leaving 030640615. Weighted
// from 10 down to 2 these digits add up to 130, which is 9 modulo 11, so the new check digit is 11
// - 9 = 2 and the store number is 0306406152. The code 4006381333931 lacks the 978 prefix, has no
// ISBN-10 and therefore stays an EAN.
TEST_F(ItemCreation, TypedCodesBecomeUnidentifiedItemsQueuedForTheirLookup)
{
    // Set to a marketplace that no row passes in, so a stored "ca" can only have come from the
    // default.
    document->amazonHelper()->setDefaultCountryCode(QStringLiteral("ca"));
    const LookupCase cases[] = {
        // A book's EAN is looked up by its ISBN-10 as the store number, except where the store doesn't do that.
        {"9780306406157", "de", "asin", "0306406152", "de", "byASIN"},
        {"9780306406157", "cn", "ean", "9780306406157", "cn", "byEAN"},
        {"0-306-40615-2", "gb", "asin", "0306406152", "gb", "byASIN"},
        {"B000FC2L1C", "us", "asin", "B000FC2L1C", "us", "byASIN"},
        {"4006381333931", "de", "ean", "4006381333931", "de", "byEAN"},
        // No marketplace given: the default one.
        {"9780306406157", "", "asin", "0306406152", "ca", "byASIN"},
    };
    for (const LookupCase &c : cases) {
        // Lookups of earlier rows are still counted in the queue, so the row checks for growth by
        // one and not for a fixed total.
        const int queuedBefore = queuedLookups();
        const auto medium = document->lookupNewUnknownMediumWithNumericIdentifierString(
            QString::fromLatin1(c.code), QString::fromLatin1(c.countryCode), reason(TWCreationReasonTypeUSBScanner));
        // Stops the test here if nothing was created, because the following lines dereference the
        // medium. The streamed code tells which row failed.
        ASSERT_TRUE(medium) << c.code;
        // Reading by key reaches asin or ean without a branch for the kind of code.
        EXPECT_EQ(medium->valueForKey(QString::fromLatin1(c.key)).toString(), QString::fromLatin1(c.value)) << c.code;
        EXPECT_EQ(medium->countryCode(), QString::fromLatin1(c.storedCountryCode)) << c.code;
        EXPECT_EQ(medium->creationFetchKeyName(), QString::fromLatin1(c.fetchKeyName)) << c.code;
        // The type is what the lookup has yet to find out. It has to stay empty at this point,
        // because an item that has a type gets no fetch key.
        EXPECT_TRUE(medium->type().isEmpty()) << c.code;
        // Shared pointers to different classes are compared, so the library is cast to the common
        // base first.
        EXPECT_EQ(medium->rootShelf(), std::static_pointer_cast<TWManagedObject>(document->library())) << c.code;
        EXPECT_TRUE(medium->purchaseDate().isValid()) << c.code;
        EXPECT_EQ(queuedLookups(), queuedBefore + 1) << c.code << ": one creation lookup queued";
        EXPECT_TRUE(medium->creationOperation()) << c.code;
        // The cast is asserted on its own because the next statement repeats it and dereferences
        // the result at once.
        ASSERT_TRUE(std::dynamic_pointer_cast<TWManagedMediaCreationReason>(medium->creationReason()));
        EXPECT_EQ(std::dynamic_pointer_cast<TWManagedMediaCreationReason>(medium->creationReason())->reasonType(),
                  TWCreationReasonTypeUSBScanner);
    }
    // Checked once after the loop: a beep for any of the accepted codes would leave the counter
    // above 0.
    EXPECT_EQ(beeps, 0);
}

// The rejected codes are letters, nothing at all, too few digits, and an EAN with a wrong check
// digit and a letter after it. For 978030640615 the check digit would be 7, not 8.
TEST_F(ItemCreation, CodeThatIsNoIdentifierBeepsAndInsertsNothing)
{
    // Taken before the loop so that the final comparison covers all four codes together.
    const qint64 before = ownedCopies();
    for (const char *code : {"abc", "", "12345", "9780306406158x"}) {
        // The counter is not reset between codes, so one beep per code shows as a difference of
        // one.
        const int beepsBefore = beeps;
        EXPECT_FALSE(document->lookupNewUnknownMediumWithNumericIdentifierString(
            QString::fromLatin1(code), QStringLiteral("us"), reason(TWCreationReasonTypeUSBScanner)))
            << code;
        EXPECT_EQ(beeps, beepsBefore + 1) << code;
    }
    // Pending changes are processed before counting, so that an insertion left over from a
    // rejected code would have taken effect by then.
    context().processPendingChanges();
    EXPECT_EQ(ownedCopies(), before);
    EXPECT_EQ(queuedLookups(), 0);
}

// After the undo the old pointer refers to a deleted object. The test therefore follows the item
// by its UUID, which has to survive both the undo and the redo.
TEST_F(ItemCreation, UndoingACreationDeletesTheItemAndRedoBringsItBackWithItsUUID)
{
    const auto medium = asOneUserAction([&] {
        return document->lookupNewUnknownMediumWithNumericIdentifierString(
            QStringLiteral("9780306406157"), QStringLiteral("us"), reason(TWCreationReasonTypeUSBScanner));
    });
    ASSERT_TRUE(medium);
    // Read while the item still exists; it is the only handle used to find the item after the
    // redo.
    const QString uuid = medium->uuidString();
    // The title part is taken from the medium itself, because an item known only by its number has
    // no title of its own given here.
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Add ") + medium->bestKnownTitleWithMediaType());
    EXPECT_EQ(ownedCopies(), 1);

    undo().undo();
    // The test still holds a pointer to the object, so deletion shows in its flag, while the count
    // and the search by UUID show that the context no longer offers it.
    EXPECT_TRUE(medium->isDeleted());
    EXPECT_EQ(ownedCopies(), 0);
    EXPECT_FALSE(context().managedObjectWithUUIDString<TWManagedPhysicalMedium>(uuid));

    undo().redo();
    // Searched for afresh instead of reusing the earlier pointer, since redo may bring the item
    // back as another object.
    const auto back = context().managedObjectWithUUIDString<TWManagedPhysicalMedium>(uuid);
    ASSERT_TRUE(back);
    // Shows that the redo restores the attributes too, not just an empty item under the old UUID.
    EXPECT_EQ(back->asin(), QStringLiteral("0306406152"));
    EXPECT_EQ(ownedCopies(), 1);

    // A second undo has to work on the object that the redo made. It would fail if the undo step
    // held on to the object from the first creation.
    undo().undo();
    EXPECT_EQ(ownedCopies(), 0) << "the recreated item is found again by its UUID";
}

// Title, type and cover contents describe the work and are carried over. Rating, price and serial
// number belong to the one copy and are not. Each of these is given a value on the original first,
// as an empty field in the duplicate would otherwise prove nothing.
TEST_F(ItemCreation, DuplicateGetsItsOwnIdentityDatesAndCoverButNotWhatOnlyTheCopyModels)
{
    // Only compared byte for byte, so the data need not be a picture that can be decoded.
    const QByteArray coverBytes("\xFF\xD8\xFF\xE0 not really a picture");
    const auto original = asOneUserAction([&] {
        auto medium = document->createPhysicalMediumWithAttributeDictionary(
            {{"type", "Book"}, {"title", "Dune"}, {"asin", "0441013597"}, {"countryCode", "us"}}, {},
            reason(TWCreationReasonTypeNewEmpty));
        medium->setRating(4);
        medium->setBuyPrice(QStringLiteral("$12.00"));
        // setValueForKey takes the value first and the key second; with both being strings,
        // swapping them would still compile.
        medium->setValueForKey(QStringLiteral("Signed in blue ink"), QStringLiteral("serialNumber"));
        // Both dates are set far in the past, so a duplicate that copied them would fail the
        // comparison with the current time below.
        medium->setCreationDate(QDateTime::fromString(QStringLiteral("2001-02-03T04:05:06Z"), Qt::ISODate));
        medium->setPurchaseDate(QDateTime::fromString(QStringLiteral("2001-02-03T04:05:06Z"), Qt::ISODate));
        auto holder = std::dynamic_pointer_cast<TWManagedCoverImageDataHolder>(
            insert(TWManagedCoverImageDataHolder::classObject().entityName()));
        // The holder is a separate object with its own UUID. The duplicate must get a new holder
        // with equal bytes, or a change to one cover would show on both items.
        holder->setCompressedImageData(coverBytes);
        medium->setCoverImageDataHolder(holder);
        medium->setCoverImageIsCustom(true);
        return medium;
    });
    ASSERT_TRUE(original);
    // The original has a type, a store number and no downloaded data, so it has queued a refresh
    // already. The number is taken after that to count the duplicate's share alone.
    const int queuedBefore = queuedLookups();
    // One second of slack, so that a date stored slightly earlier than the clock read here, for
    // instance by dropping milliseconds, still counts as new.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    const auto duplicate = asOneUserAction([&] {
        // The original is passed by reference and not as a shared pointer, so it must stay alive
        // during the call. The reason names this library as the origin, as the duplicate is made
        // from an item of the same library.
        return document->createPhysicalMediumToDuplicateMedium(
            *original, {}, reason(TWCreationReasonTypeUserRequestedDuplicate, document->library()->uuidString()));
    });
    ASSERT_TRUE(duplicate);
    EXPECT_NE(duplicate->uuidString(), original->uuidString());
    EXPECT_EQ(duplicate->title(), QStringLiteral("Dune"));
    EXPECT_EQ(duplicate->type(), QStringLiteral("Book"));
    EXPECT_GE(duplicate->creationDate(), before);
    EXPECT_GE(duplicate->purchaseDate(), before);
    // A tolerance is used because the rating is a floating-point number; the original's 4 would be
    // far outside it.
    EXPECT_LT(duplicate->rating(), 0.05);
    EXPECT_TRUE(duplicate->buyPrice().isEmpty());
    EXPECT_TRUE(duplicate->serialNumber().isEmpty());
    // Asserted before the holder is dereferenced in the comparisons that follow.
    ASSERT_TRUE(duplicate->coverImageDataHolder());
    EXPECT_NE(duplicate->coverImageDataHolder(), original->coverImageDataHolder());
    EXPECT_NE(duplicate->coverImageDataHolder()->uuidString(), original->coverImageDataHolder()->uuidString());
    EXPECT_EQ(duplicate->coverImageDataHolder()->compressedImageData(), coverBytes);
    // An identified item with a store number and no downloaded data is refreshed, never looked up as new.
    EXPECT_TRUE(duplicate->creationFetchKeyName().isEmpty());
    // Tells the refresh apart from a creation lookup, since the queue grows by one in both cases.
    EXPECT_FALSE(duplicate->creationOperation());
    EXPECT_EQ(queuedLookups(), queuedBefore + 1);
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Duplicate ") + original->bestKnownTitleWithMediaType());

    EXPECT_EQ(ownedCopies(), 2);
    // Works on the group closed by the second asOneUserAction, so the original and its group are
    // left untouched.
    undo().undo();
    EXPECT_EQ(ownedCopies(), 1) << "one undo removes the duplicate";
    EXPECT_FALSE(original->isDeleted());
}

// Passes attributes of several kinds in one map. Title and country code are accepted; price,
// location, owner, flags, rating, custom attributes, date and UUID are dropped, and a key that
// does not exist must not make the creation fail.
TEST_F(ItemCreation, OwnedCopyTakesOnlyItemAttributesAndHonoursItsCountryCode)
{
    const auto medium = document->createPhysicalMediumWithAttributeDictionary(
        {{"type", "Movie"},
         {"title", "Alien"},
         {"countryCode", "de"},
         {"buyPrice", "$3.00"},
         {"locationSingularString", "Attic"},
         {"ownerSingularString", "Ann"},
         {"isSigned", true},
         {"rare", true},
         {"used", true},
         {"rating", 5.0},
         {"creationDate", QDateTime::fromSecsSinceEpoch(0, Qt::UTC)},
         {"uuidString", "00000000-0000-0000-0000-000000000001"},
         {"customAttributesDictionary", QVariantMap{{"__user__X", "y"}}},
         {"notARealKey", "ignored"}},
        {}, reason(TWCreationReasonTypeImportFromFile));
    ASSERT_TRUE(medium);
    EXPECT_EQ(medium->title(), QStringLiteral("Alien"));
    EXPECT_EQ(medium->countryCode(), QStringLiteral("de"));
    EXPECT_TRUE(medium->buyPrice().isEmpty());
    EXPECT_TRUE(medium->locationSingularString().isEmpty());
    EXPECT_TRUE(medium->ownerSingularString().isEmpty());
    EXPECT_FALSE(medium->isSigned());
    EXPECT_FALSE(medium->rare());
    EXPECT_FALSE(medium->used());
    EXPECT_TRUE(medium->customAttributesDictionary().isEmpty());
    EXPECT_LT(medium->rating(), 0.05);
    EXPECT_NE(medium->uuidString(), QStringLiteral("00000000-0000-0000-0000-000000000001"));
    // The map asked for the start of the epoch, so a later date means that the item got its own.
    EXPECT_GT(medium->creationDate(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Add ") + medium->bestKnownTitleWithMediaType());

    document->amazonHelper()->setDefaultCountryCode(QStringLiteral("ca"));
    // Three ways of having no usable country code: the key left out, an empty string, and a
    // number. A plain conversion would turn 42 into the text "42", so the value must be checked to
    // be a string before it is used.
    for (const QVariant &missing : {QVariant(), QVariant(QString()), QVariant(42)}) {
        QVariantMap attributes{{"title", "Untyped"}};
        // A default QVariant is invalid and leaves the key out. A QVariant holding an empty
        // QString is valid, so that row does insert the key, with nothing in it.
        if (missing.isValid())
            attributes.insert(QStringLiteral("countryCode"), missing);
        const auto defaulted =
            document->createPhysicalMediumWithAttributeDictionary(attributes, {}, reason(TWCreationReasonTypeNewEmpty));
        ASSERT_TRUE(defaulted);
        EXPECT_EQ(defaulted->countryCode(), QStringLiteral("ca")) << missing.toString().toStdString();
        // Neither type nor identifier: nothing to look up or refresh.
        EXPECT_TRUE(defaulted->creationFetchKeyName().isEmpty());
    }
    // Also covers the typed movie above: it has a type but no store number, so there is nothing to
    // refresh it by.
    EXPECT_EQ(queuedLookups(), 0);
}

// The same number is used three times and only the type or the downloaded data differs. The queue
// goes to 1 for the refresh, stays at 1 for the item that has data, and goes to 2 for the untyped
// item.
TEST_F(ItemCreation, ItemWithATypeNeverGetsALookupKeyEvenWithAStoreNumber)
{
    const auto medium = document->createPhysicalMediumWithAttributeDictionary(
        {{"type", "Book"}, {"asin", "0441013597"}, {"countryCode", "us"}}, {}, reason(TWCreationReasonTypeSampleItem));
    ASSERT_TRUE(medium);
    EXPECT_TRUE(medium->creationFetchKeyName().isEmpty());
    // The null operation shows that the single queued entry is not a creation lookup.
    EXPECT_FALSE(medium->creationOperation());
    EXPECT_EQ(queuedLookups(), 1) << "a refresh, as it has no downloaded data yet";

    // With downloaded data it is left alone.
    const auto downloaded = document->createPhysicalMediumWithAttributeDictionary(
        {{"type", "Book"}, {"asin", "0441013597"}, {"countryCode", "us"}, {"networkDictionaryData", QByteArray("x")}},
        {}, reason(TWCreationReasonTypeSampleItem));
    ASSERT_TRUE(downloaded);
    EXPECT_TRUE(downloaded->creationFetchKeyName().isEmpty());
    // The total is unchanged from the first item; a refresh for this one would have made it 2.
    EXPECT_EQ(queuedLookups(), 1);

    // Without a type the same number is looked up as a new item.
    const auto unidentified = document->createPhysicalMediumWithAttributeDictionary(
        {{"asin", "0441013597"}, {"countryCode", "us"}}, {}, reason(TWCreationReasonTypeSampleItem));
    ASSERT_TRUE(unidentified);
    EXPECT_EQ(unidentified->creationFetchKeyName(), QStringLiteral("byASIN"));
    // The creation lookup is tied to the item that waits for it, which is what sets this entry
    // apart from the refresh queued first.
    EXPECT_TRUE(unidentified->creationOperation());
    EXPECT_EQ(queuedLookups(), 2);
}

// The holder is named by a UUID string, which could belong to nothing or to an object of another
// kind. Such a value leaves the item without a cover but does not stop its creation.
TEST_F(ItemCreation, CustomCoverIsCopiedOnlyFromAHolderOfTheLibrary)
{
    const auto holder = std::dynamic_pointer_cast<TWManagedCoverImageDataHolder>(
        insert(TWManagedCoverImageDataHolder::classObject().entityName()));
    holder->setCompressedImageData("cover");
    // Gives a UUID that does exist in the library but belongs to a shelf, so finding an object is
    // not enough: its class must fit too.
    const auto shelf = insert(QStringLiteral("YourShelf"));
    struct CoverCase {
        const char *name;
        QVariant holderUUID;
        bool copied;
    } cases[] = {
        {"holder of the library", holder->uuidString(), true},
        {"missing", QVariant(), false},
        {"empty", QString(), false},
        {"unknown", QStringLiteral("8E1B6C1D-9A55-4E2B-8D3D-3C2A1B0F9E77"), false},
        {"not a cover holder", shelf->uuidString(), false},
        {"not a string", 17, false},
    };
    // The flag for a custom cover is set in all rows, so whether a cover is copied depends on the
    // holder's UUID alone.
    for (const CoverCase &c : cases) {
        QVariantMap attributes{{"type", "Book"}, {"title", "Covered"}, {"coverImageIsCustom", true}};
        // Keeps the key out of the map for the "missing" row only. The "empty" row holds a valid
        // QVariant and does pass its empty string.
        if (c.holderUUID.isValid())
            attributes.insert(QStringLiteral("coverImageDataHolderAsUUIDStringOrStrings"), c.holderUUID);
        const auto medium = document->createPhysicalMediumWithAttributeDictionary(
            attributes, {}, reason(TWCreationReasonTypeDraggedIn));
        ASSERT_TRUE(medium) << c.name;
        // Has to be an ASSERT, because the block below dereferences the holder when a copy is
        // expected.
        ASSERT_EQ(bool(medium->coverImageDataHolder()), c.copied) << c.name;
        if (c.copied) {
            EXPECT_NE(medium->coverImageDataHolder(), holder) << c.name << ": never shared";
            EXPECT_EQ(medium->coverImageDataHolder()->compressedImageData(), QByteArray("cover")) << c.name;
        }
    }
}

// A new copy can be put on several shelves at once. The size is checked along with the members, so
// an additional shelf would be noticed.
TEST_F(ItemCreation, NewCopiesJoinTheTargetShelves)
{
    const auto first = std::dynamic_pointer_cast<TWManagedYourShelf>(insert(QStringLiteral("YourShelf")));
    const auto second = std::dynamic_pointer_cast<TWManagedYourShelf>(insert(QStringLiteral("YourShelf")));
    ASSERT_TRUE(first && second);
    const auto medium = document->createPhysicalMediumWithAttributeDictionary({{"title", "Shelved"}}, {first, second},
                                                                              reason(TWCreationReasonTypeNewEmpty));
    ASSERT_TRUE(medium);
    // The shelves are compared as TWManagedObject pointers, hence the casts below.
    const auto shelves = medium->includedShelves();
    EXPECT_EQ(shelves.size(), 2);
    EXPECT_TRUE(shelves.contains(std::static_pointer_cast<TWManagedObject>(first)));
    EXPECT_TRUE(shelves.contains(std::static_pointer_cast<TWManagedObject>(second)));
}

// A row for the drop tests of owned copies and of wishes. The proxy is built by a function when
// its row runs, so it reads the source object at that moment. An empty origin means that the
// reason must not record one.
struct ProxyCase {
    const char *name;
    std::function<TWMediumAttributesPasteboardProxy()> proxy;
    QString reasonType;
    QString origin;
};

// The reason follows from the source object: its class, and for a physical copy also its root
// shelf. A copy under the library counts as a duplicate, while one under a friend gives the
// friend's UUID as origin. The store result and the loose attributes have no origin.
TEST_F(ItemCreation, DroppedItemsBecomeOwnedCopiesWithTheReasonOfWhereTheyCameFrom)
{
    const auto friendLibrary = insert(TWManagedFriend::classObject().entityName());
    ASSERT_TRUE(friendLibrary);
    const auto ownCopy = document->createPhysicalMediumWithAttributeDictionary(
        {{"type", "Book"}, {"title", "Mine"}}, {}, reason(TWCreationReasonTypeNewEmpty));
    const auto friendsCopy =
        std::dynamic_pointer_cast<TWManagedPhysicalMedium>(insert(TWManagedPhysicalMedium::classObject().entityName()));
    // The root shelf is what makes this a friend's copy; the class is the same as that of the
    // user's own.
    friendsCopy->setRootShelf(friendLibrary);
    friendsCopy->setTitle(QStringLiteral("Theirs"));
    friendsCopy->setType(QStringLiteral("Book"));
    // A price on the source, so that the check for an empty price in the loop has something to
    // catch.
    friendsCopy->setBuyPrice(QStringLiteral("$9.00"));
    const auto wish =
        std::dynamic_pointer_cast<TWManagedWishlistMedium>(insert(TWManagedWishlistMedium::classObject().entityName()));
    wish->setRootShelf(document->library());
    wish->setTitle(QStringLiteral("Wanted"));
    const auto recommendation = insert(QStringLiteral("EphemeralTopRecommendation"));
    const auto searchResult = insert(TWManagedSearchResultFromStore::classObject().entityName());
    ASSERT_TRUE(recommendation && searchResult);
    const QString libraryUUID = document->library()->uuidString();

    // The lambdas refer to the local objects above, which must outlive the loop.
    const ProxyCase cases[] = {
        {"own copy", [&] { return TWMediumAttributesPasteboardProxy(ownCopy); },
         TWCreationReasonTypeUserRequestedDuplicate, libraryUUID},
        {"friend's copy", [&] { return TWMediumAttributesPasteboardProxy(friendsCopy); },
         TWCreationReasonTypeFriendLibrary, friendLibrary->uuidString()},
        {"wish", [&] { return TWMediumAttributesPasteboardProxy(wish); }, TWCreationReasonTypeAddFromWishlist,
         libraryUUID},
        {"recommendation", [&] { return TWMediumAttributesPasteboardProxy(recommendation); },
         TWCreationReasonTypeAddFromRecommendations, libraryUUID},
        {"store result", [&] { return TWMediumAttributesPasteboardProxy(searchResult); },
         TWCreationReasonTypeManualAcquire, QString()},
        {"attributes only",
         [] {
             return TWMediumAttributesPasteboardProxy(QVariantMap{{"title", "Loose"}});
         },
         TWCreationReasonTypeDraggedIn, QString()},
    };
    for (const ProxyCase &c : cases) {
        // No target shelves are given, so the copy is expected to hang on the library as its root
        // shelf and nothing more is checked about shelves.
        const auto medium = document->createPhysicalMediumWithPasteboardProxy(c.proxy(), {});
        ASSERT_TRUE(medium) << c.name;
        const auto creationReason = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(medium->creationReason());
        ASSERT_TRUE(creationReason) << c.name;
        EXPECT_EQ(creationReason->reasonType(), c.reasonType) << c.name;
        // Emptiness is compared first, so an origin that should not be there fails as clearly as
        // one that is missing. The text itself is compared only where one is expected.
        EXPECT_EQ(creationReason->originIdentifier().isEmpty(), c.origin.isEmpty()) << c.name;
        if (!c.origin.isEmpty())
            EXPECT_EQ(creationReason->originIdentifier(), c.origin) << c.name;
        EXPECT_EQ(medium->rootShelf(), std::static_pointer_cast<TWManagedObject>(document->library())) << c.name;
        EXPECT_TRUE(medium->buyPrice().isEmpty()) << c.name;
    }
    // The last row came from plain attributes, so the most recent action is an addition and is
    // named as such.
    EXPECT_TRUE(undo().undoActionName().startsWith(QStringLiteral("Add ")));
}

// A wish without a store number is refused with a null result, whether the number is missing or
// empty. Unlike a mistyped code this makes no beep.
TEST_F(ItemCreation, WishesNeedAStoreNumberAndTakeTheReasonOfWhereTheyCameFrom)
{
    const qint64 wishesBefore = countOf(TWManagedWishlistMedium::classObject().entityName());
    EXPECT_FALSE(document->createWishlistMediumWithAttributeDictionary({{"title", "No number"}},
                                                                       reason(TWCreationReasonTypeDraggedIn)));
    EXPECT_FALSE(document->createWishlistMediumWithAttributeDictionary({{"title", "Empty"}, {"asin", ""}},
                                                                       reason(TWCreationReasonTypeDraggedIn)));
    // As with the rejected codes, pending changes are processed first so that a wish left behind
    // would be counted.
    context().processPendingChanges();
    EXPECT_EQ(countOf(TWManagedWishlistMedium::classObject().entityName()), wishesBefore);
    EXPECT_EQ(beeps, 0);

    const auto wish = document->createWishlistMediumWithAttributeDictionary({{"title", "Dune"}, {"asin", "0441013597"}},
                                                                            reason(TWCreationReasonTypeDraggedIn));
    ASSERT_TRUE(wish);
    EXPECT_EQ(wish->rootShelf(), std::static_pointer_cast<TWManagedObject>(document->library()));
    // Uses the title without the media type, in curly quotes, unlike the name given to an owned
    // copy.
    EXPECT_EQ(undo().undoActionName(),
              QStringLiteral("Add \u201C") + wish->bestKnownTitle() + QStringLiteral("\u201D to Wishlist"));
    // The wish has a number but no type, so it is looked up as a new item by that number.
    EXPECT_EQ(wish->creationFetchKeyName(), QStringLiteral("byASIN"));

    const auto friendLibrary = insert(TWManagedFriend::classObject().entityName());
    const auto friendsWish =
        std::dynamic_pointer_cast<TWManagedWishlistMedium>(insert(TWManagedWishlistMedium::classObject().entityName()));
    friendsWish->setRootShelf(friendLibrary);
    // The number has to be set by hand, because a proxy of an item without one could not become a
    // wish.
    friendsWish->setAsin(QStringLiteral("0441013597"));
    const auto recommendation = insert(QStringLiteral("EphemeralTopRecommendation"));
    const QVariantMap withNumber{{"asin", "0441013597"}, {"title", "T"}};
    // All three sources carry the number that the first wish already has, so an equal number must
    // not stop a wish from being created. The last source is a plain attribute map and therefore
    // gives the dragged-in reason.
    const ProxyCase cases[] = {
        {"own item", [&] { return TWMediumAttributesPasteboardProxy(std::static_pointer_cast<TWManagedObject>(wish)); },
         TWCreationReasonTypeUserRequestedDuplicate, document->library()->uuidString()},
        {"friend's item", [&] { return TWMediumAttributesPasteboardProxy(friendsWish); },
         TWCreationReasonTypeFriendLibrary, friendLibrary->uuidString()},
        {"recommendation", [&] { return TWMediumAttributesPasteboardProxy(withNumber); }, TWCreationReasonTypeDraggedIn,
         QString()},
    };
    for (const ProxyCase &c : cases) {
        const auto created = document->createWishlistMediumWithPasteboardProxy(c.proxy());
        ASSERT_TRUE(created) << c.name;
        const auto creationReason = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(created->creationReason());
        ASSERT_TRUE(creationReason) << c.name;
        EXPECT_EQ(creationReason->reasonType(), c.reasonType) << c.name;
        EXPECT_EQ(creationReason->originIdentifier().isEmpty(), c.origin.isEmpty()) << c.name;
        if (!c.origin.isEmpty())
            EXPECT_EQ(creationReason->originIdentifier(), c.origin) << c.name;
    }
    // A recommendation carries its store number in its attributes; its origin is not recorded.
    recommendation->setValueForKey(QStringLiteral("0441013597"), QStringLiteral("asin"));
    const auto recommended =
        document->createWishlistMediumWithPasteboardProxy(TWMediumAttributesPasteboardProxy(recommendation));
    ASSERT_TRUE(recommended);
    const auto creationReason = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(recommended->creationReason());
    ASSERT_TRUE(creationReason);
    EXPECT_EQ(creationReason->reasonType(), TWCreationReasonTypeAddFromRecommendations);
    // Differs from an owned copy made from a recommendation, where the library's UUID is expected
    // as the origin.
    EXPECT_TRUE(creationReason->originIdentifier().isEmpty());
}

} // namespace
