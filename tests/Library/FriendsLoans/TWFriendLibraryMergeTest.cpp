/*
 * These tests feed property-list dumps of a friend's published library to the merge and check the
 * items, shelves and errors that result. entry(), shelf() and dump() build a root dictionary whose
 * "media" and "shelves" parts are keyed by type name, and the fixture's merge() serializes it as
 * XML and hands it to the friend. A dump's "uuidString" ends up as the local copy's foreign UUID,
 * which is how later merges find the same object again. Error sheets, unsubscribe offers and panel
 * requests are collected in state shared with the base fixture, so tests that look at them
 * repeatedly clear them in between.
 */
#include "TWReadOnlySharedLibraryTestSupport.h"

#include "NotificationCenter.h"
#include "PropertyListSerialization.h"
#include "TWCatalogueMediaTypes.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWManagedAllMediaOfATypeShelf.h"
#include "TWManagedMediaCreationReason.h"
#include "TWReadOnlySharedLibraryWriter.h"
#include "TWRootSource.h"
#include "TWYourShelfSourceViewController.h"

#include <QtCore/QTimer>
#include <gtest/gtest.h>

namespace {

using TW::TWBookMediaType;
using TW::TWErrorDomain;
using TW::TWMovieMediaType;

// The leading digits make dune, alien, emma the sorted order, so expected lists written that way
// match the sorted result of foreignUUIDs().
const QString dune = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString alien = QStringLiteral("22222222-2222-4222-8222-222222222222");
const QString emma = QStringLiteral("33333333-3333-4333-8333-333333333333");
const QString shelfA = QStringLiteral("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");
const QString shelfB = QStringLiteral("BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB");

// An item entry; `more` adds values or replaces the title.
QVariantMap entry(const QString &uuid, const QString &title, const QVariantMap &more = {})
{
    QVariantMap result{{QStringLiteral("uuidString"), uuid}, {QStringLiteral("title"), title}};
    // Inserting a map overwrites keys already present, so `more` has to come after the defaults.
    // With {{"title", 42}} the entry ends up with the number as its title.
    result.insert(more);
    return result;
}

// A shelf without members gets no "media" key at all, not an empty list.
QVariantMap shelf(const QString &uuid, const QString &name, const QStringList &members)
{
    QVariantMap result{{QStringLiteral("uuidString"), uuid}, {QStringLiteral("name"), name}};
    if (!members.isEmpty())
        result.insert(QStringLiteral("media"), members);
    return result;
}

// dump({}) is a well-formed library that lists nothing. To the merge this means the friend has
// withdrawn every item, which is different from an unreadable file.
QVariantMap dump(const QVariantMap &media, const QVariantMap &shelves = {})
{
    return {{QStringLiteral("media"), media}, {QStringLiteral("shelves"), shelves}};
}

// Three items, two shelves: the library every test starts from.
QVariantMap threeItems()
{
    return dump({{TWBookMediaType, QVariantList{entry(dune, QStringLiteral("Dune"), {{"rating", 5.0}}),
                                                entry(emma, QStringLiteral("Emma"))}},
                 {TWMovieMediaType, QVariantList{entry(alien, QStringLiteral("Alien"))}}},
                {{QStringLiteral("YourShelf"), QVariantList{shelf(shelfA, QStringLiteral("Sci-fi"), {dune, alien}),
                                                            shelf(shelfB, QStringLiteral("Classics"), {emma})}}});
}

struct FriendLibraryMergeTest : SharedLibraryFixture {
    std::shared_ptr<TWManagedFriend> ann;

    void SetUp() override
    {
        SharedLibraryFixture::SetUp();
        ann = makeFriend(QStringLiteral("Ann"), QStringLiteral("Lee"));
        // Saved here so that a later look at unsaved changes does not pick up the creation of the
        // friend.
        save();
    }

    // A failed save marks the test as failed, with the error's description, but lets it run on.
    // Many tests end with this call to show that the merged objects can be stored.
    void save()
    {
        foundation::Error error;
        EXPECT_TRUE(context().save(&error)) << error.debugDescription().toStdString();
    }

    // Always writes XML. Tests that need other bytes, such as a binary list or no list at all,
    // call the friend's method directly.
    void merge(const QVariant &root) { ann->mergeDatabaseWithReadOnlySharedLibraryData(xmlPropertyList(root)); }

    // Sorted, so that the comparisons do not depend on the order in which the friend's items are
    // returned.
    QStringList foreignUUIDs() const
    {
        QStringList uuids;
        for (const auto &medium : friendMedia(ann))
            uuids.append(medium->foreignUUIDString());
        uuids.sort();
        return uuids;
    }

    // Returns null when the friend has no shelf with that foreign UUID. Tests use this to show
    // that a shelf was removed.
    std::shared_ptr<TWManagedYourShelf> friendShelf(const QString &foreign) const
    {
        for (const auto &candidate : friendShelves(ann))
            if (candidate->foreignUUIDString() == foreign)
                return candidate;
        return nullptr;
    }

    // A shelf that does not exist gives an empty list, just like one without members, so an empty
    // result alone does not prove that the shelf is there.
    QStringList memberTitles(const QString &foreign) const
    {
        QStringList titles;
        if (const auto found = friendShelf(foreign))
            for (const auto &member : found->includedMedia())
                titles.append(member->valueForKey(QStringLiteral("title")).toString());
        titles.sort();
        return titles;
    }
};

TEST_F(FriendLibraryMergeTest, MergesItemsAndShelvesUnderTheFriend)
{
    merge(threeItems());
    EXPECT_EQ(foreignUUIDs(), (QStringList{dune, alien, emma}));
    const auto book = friendMediumWithForeignUUID(ann, dune);
    ASSERT_TRUE(book);
    EXPECT_NE(book->uuidString(), dune) << "the local copy has a UUID of its own";
    EXPECT_EQ(book->valueForKey(QStringLiteral("type")).toString(), TWBookMediaType);
    // The creation reason ties the copy to its source: its type marks a friend's library, and its
    // origin is the friend's own local UUID.
    const auto reason = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(
        book->objectForRelationship(QStringLiteral("creationReason")));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->reasonType(), TWCreationReasonTypeFriendLibrary);
    EXPECT_EQ(reason->originIdentifier(), ann->uuidString());
    // The dump gives Dune a rating of 5.0, but the merge must not carry it over, since the rating
    // of the local copy belongs to the user.
    EXPECT_EQ(book->valueForKey(QStringLiteral("rating")).toDouble(), 0.0) << "the friend's rating stays theirs";
    EXPECT_EQ(memberTitles(shelfA), (QStringList{QStringLiteral("Alien"), QStringLiteral("Dune")}));
    EXPECT_EQ(friendShelf(shelfB)->name(), QStringLiteral("Classics"));
    EXPECT_TRUE(presentedErrors.isEmpty());
    EXPECT_FALSE(ann->isMergingLibrary());
}

TEST_F(FriendLibraryMergeTest, MergingTheSameDumpAgainChangesNothing)
{
    merge(threeItems());
    save();
    // Differs from the 5.0 in the dump, so a merge that copied ratings would be noticed.
    friendMediumWithForeignUUID(ann, dune)->setRating(3.5);
    save();
    merge(threeItems());
    // Pending changes are processed first, so that the check below takes in whatever the second
    // merge touched. The save just before that merge leaves nothing else to be found.
    context().processPendingChanges();
    EXPECT_FALSE(context().hasChanges()) << "no insert, delete or update";
    EXPECT_EQ(friendMediumWithForeignUUID(ann, dune)->valueForKey(QStringLiteral("rating")).toDouble(), 3.5)
        << "the local rating survives";
}

TEST_F(FriendLibraryMergeTest, WriterDumpRoundTrip)
{
    // What this program publishes merges as it was published.
    struct Site : TWReadOnlySharedLibraryWriterSite {
        // Keeps the source controllers alive while their addresses serve as keys in `media`.
        TWSourceList sources;
        QHash<const TWSourceViewController *, TWMediaList> media;
        TWSourceList sourcesToPublish() const override { return sources; }
        // Looks the source up by address. A source that was not registered yields an empty list.
        TWMediaList mediaToPublishForSouce(const TWSourceViewController &source) const override
        {
            return media.value(&source);
        }
        qint32 publishUserInformationIntegerLevel() const override { return 2; }
        LibraryDocument *publishingLibraryDocument() const override { return nullptr; }
    };
    auto site = std::make_shared<Site>();
    auto first = ownedItem(QStringLiteral("Dune"), TWBookMediaType);
    auto second = ownedItem(QStringLiteral("Alien"), TWMovieMediaType);
    first->setValueForKey(QStringLiteral("https://images.example/dune.jpg"),
                          QStringLiteral("coverImageLargeURLString"));
    first->setValueForKey(412, QStringLiteral("pages"));
    auto userShelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
    userShelf->setName(QStringLiteral("Favourites"));
    context().processPendingChanges();
    // The user's shelf is published through a source controller, as the writer asks its site for
    // sources and then for the media of each.
    auto source = std::make_shared<TWYourShelfSourceViewController>(document->rootSource(), userShelf);
    site->sources = {source};
    site->media.insert(source.get(), {first, second});
    const auto file =
        TWReadOnlySharedLibraryWriter::readOnlySharedLibraryWriterForPublishingSiteSourceViewController(site)
            ->fileWrapperForReadOnlySharedLibrary();
    // The writer's file is compressed, whereas the merge takes the plain property list, so the
    // data is unpacked here with an upper limit on its size.
    const auto data =
        TW::decompressedSharedLibraryData(file->regularFileContents(), TW::sharedLibraryDumpMaximumLength());
    ASSERT_TRUE(data);
    ann->mergeDatabaseWithReadOnlySharedLibraryData(*data);
    // Publisher and reader share one library here. The user's own Dune and the friend's copy are
    // separate objects, linked only by the published UUID becoming the copy's foreign UUID.
    const auto copy = friendMediumWithForeignUUID(ann, first->uuidString());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->valueForKey(QStringLiteral("pages")).toLongLong(), 412);
    EXPECT_EQ(copy->valueForKey(QStringLiteral("coverImageLargeURLString")).toString(),
              QStringLiteral("https://images.example/dune.jpg"));
    ASSERT_EQ(friendShelves(ann).size(), 1);
    EXPECT_EQ(friendShelves(ann).first()->name(), QStringLiteral("Favourites"));
    EXPECT_EQ(friendShelves(ann).first()->includedMedia().size(), 2);
    EXPECT_TRUE(presentedErrors.isEmpty());
}

TEST_F(FriendLibraryMergeTest, FollowsTheFriendsChanges)
{
    merge(threeItems());
    // Held across the next merge to show that the shelf is updated in place, not deleted and
    // created anew.
    const auto keptShelf = friendShelf(shelfA);
    // Alien removed, a new book, shelf A renamed and turned into a rule shelf of an earlier version, shelf B gone.
    const QString added = QStringLiteral("44444444-4444-4444-8444-444444444444");
    QVariantMap smartShelf = shelf(shelfA, QStringLiteral("Space"), {dune});
    smartShelf.insert(QStringLiteral("predicateString"), QStringLiteral("title CONTAINS \"u\""));
    // Alien now sits under an unknown media type and shelf B under "Loan", which is not accepted
    // as a kind of shelf. Both groups are skipped without an error, so their contents count as
    // absent from the dump and the local copies are deleted.
    merge(dump({{TWBookMediaType, QVariantList{entry(dune, QStringLiteral("Dune")), entry(emma, QStringLiteral("Emma")),
                                               entry(added, QStringLiteral("Kindred"))}},
                {QStringLiteral("NotAType"), QVariantList{entry(alien, QStringLiteral("Alien"))}}},
               {{QStringLiteral("SmartShelf"), QVariantList{smartShelf}},
                {QStringLiteral("Loan"), QVariantList{shelf(shelfB, QStringLiteral("Ignored"), {})}}}));
    EXPECT_EQ(foreignUUIDs(), (QStringList{dune, emma, added}));
    const auto renamed = friendShelf(shelfA);
    EXPECT_EQ(renamed, keptShelf) << "same foreign UUID, same object";
    EXPECT_EQ(renamed->name(), QStringLiteral("Space"));
    EXPECT_EQ(renamed->predicateString(), QStringLiteral("title CONTAINS \"u\""));
    EXPECT_FALSE(friendShelf(shelfB));

    // A plain shelf again once the rule is gone.
    merge(dump({{TWBookMediaType, QVariantList{entry(dune, QStringLiteral("Dune"))}}},
               {{QStringLiteral("YourShelf"), QVariantList{shelf(shelfA, QStringLiteral("Space"), {dune})}}}));
    // This dump has no "predicateString" key, so the merge has to clear the stored rule when the
    // key is absent and not merely overwrite it when present.
    EXPECT_TRUE(friendShelf(shelfA)->predicateString().isEmpty());
    EXPECT_TRUE(presentedErrors.isEmpty());
}

// Two local items with the same foreign UUID are set up by hand, without a title. The merge keeps
// one, fills in the title from the dump and puts it on the shelf. Which of the two survives is
// left open.
TEST_F(FriendLibraryMergeTest, DuplicateLocalCopiesBecomeOne)
{
    for (int copy = 0; copy < 2; ++copy) {
        auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
            context().insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium")));
        medium->setRootShelf(ann);
        medium->setValueForKey(dune, QStringLiteral("foreignUUIDString"));
    }
    context().processPendingChanges();
    ASSERT_EQ(friendMedia(ann).size(), 2);
    merge(dump({{TWBookMediaType, QVariantList{entry(dune, QStringLiteral("Dune"))}}},
               {{QStringLiteral("YourShelf"), QVariantList{shelf(shelfA, QStringLiteral("A"), {dune})}}}));
    ASSERT_EQ(friendMedia(ann).size(), 1);
    EXPECT_EQ(memberTitles(shelfA), QStringList{QStringLiteral("Dune")});
}

// The stored image belongs to the address it was loaded from. It stays while a merge brings the
// same address again and is dropped when 1.jpg becomes 2.jpg, since it would then show the wrong
// cover.
TEST_F(FriendLibraryMergeTest, CatalogueCoverAddressChangeDropsTheStoredImage)
{
    merge(dump(
        {{TWBookMediaType,
          QVariantList{entry(dune, QStringLiteral("Dune"),
                             {{"CoverImage", QVariantMap{{"largeImageURL", "https://images.example/1.jpg"}}}})}}}));
    const auto book = friendMediumWithForeignUUID(ann, dune);
    // `book` stays valid through the merges that follow because each finds the item by its foreign
    // UUID and updates it.
    book->setPlainCoverImageData(pngData(20, 20)); // as the cover loader stores what it fetched
    context().processPendingChanges();
    ASSERT_TRUE(book->coverImageDataHolder());
    merge(dump(
        {{TWBookMediaType,
          QVariantList{entry(dune, QStringLiteral("Dune"),
                             {{"CoverImage", QVariantMap{{"largeImageURL", "https://images.example/1.jpg"}}}})}}}));
    EXPECT_TRUE(book->coverImageDataHolder()) << "the same address keeps the image already loaded";
    merge(dump(
        {{TWBookMediaType,
          QVariantList{entry(dune, QStringLiteral("Dune"),
                             {{"CoverImage", QVariantMap{{"largeImageURL", "https://images.example/2.jpg"}}}})}}}));
    EXPECT_FALSE(book->coverImageDataHolder()) << "a new address loads the cover again";
    EXPECT_EQ(book->valueForKey(QStringLiteral("coverImageLargeURLString")).toString(),
              QStringLiteral("https://images.example/2.jpg"));
}

// A cover the friend supplied by hand has its picture in the dump itself, not an address to load
// it from. The local copy must be marked as custom as well.
TEST_F(FriendLibraryMergeTest, CustomCoverIsTakenFromTheDump)
{
    const QByteArray picture = pngData(32, 48);
    merge(dump(
        {{TWBookMediaType, QVariantList{entry(dune, QStringLiteral("Dune"),
                                              {{"CoverImage", QVariantMap{{"isCoverImageDraggedIn", true},
                                                                          {"plainCoverImageData", picture}}}})}}}));
    const auto book = friendMediumWithForeignUUID(ann, dune);
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->coverImageIsCustom());
    EXPECT_FALSE(book->plainCoverImageData().isEmpty());
    save();
}

// Files from the network that must neither crash the program nor make a save fail.
TEST_F(FriendLibraryMergeTest, HostileDumps)
{
    // Each case starts from this library, so a refused dump can be told apart from one that
    // emptied it.
    merge(threeItems());
    save();
    presentedErrors.clear();

    // A binary dictionary {"media": itself}: object 0 refers to object 0.
    const QByteArray cyclic = QByteArray("bplist00") + QByteArray::fromHex("d10100") +
                              QByteArray::fromHex("556d65646961") + QByteArray::fromHex("080b") + QByteArray(6, '\0') +
                              QByteArray::fromHex("0101") + QByteArray::fromHex("0000000000000002") +
                              QByteArray::fromHex("0000000000000000") + QByteArray::fromHex("0000000000000011");
    struct Case {
        const char *what;
        QByteArray data;
        // Empty when the dump is dealt with silently, without any sheet.
        std::optional<int> errorCode; // the one sheet shown, if any
        QStringList survivors;        // the friend's items afterwards
    };
    const QStringList all{dune, alien, emma};
    // Varies only the Dune entry. Emma and Alien stay valid, so their survival shows that one bad
    // entry does not stop the rest.
    const auto withBook = [](const QVariantMap &bookEntry) {
        return xmlPropertyList(dump({{TWBookMediaType, QVariantList{bookEntry, entry(emma, QStringLiteral("Emma"))}},
                                     {TWMovieMediaType, QVariantList{entry(alien, QStringLiteral("Alien"))}}}));
    };
    // Code 201 goes with a file whose root cannot be used, which leaves the library as it was.
    // Code 200 goes with refused values or entries while the rest is merged. A bad value in an
    // entry with a usable UUID keeps the existing item. An entry that cannot be identified, such
    // as a string or one with a malformed UUID, counts as absent, so the local Dune is deleted and
    // only Alien and Emma survive.
    const Case cases[] = {
        {"array root", xmlPropertyList(QVariantList{1, 2}), 201, all},
        {"binary list that contains itself", cyclic, 201, all},
        {"no property list at all", QByteArray("<html>Not Found</html>"), 201, all},
        {"numeric title", withBook(entry(dune, QStringLiteral("x"), {{"title", 42}})), 200, all},
        {"private item", withBook(entry(dune, QStringLiteral("Dune"), {{"privateCollection", true}})), std::nullopt,
         all},
        {"local cover address",
         withBook(entry(dune, QStringLiteral("Dune"),
                        {{"CoverImage", QVariantMap{{"largeImageURL", "file:///etc/passwd"}}}})),
         200, all},
        {"hidden by a lookup key", withBook(entry(dune, QStringLiteral("Dune"), {{"creationFetchKeyName", "asin"}})),
         std::nullopt, all},
        {"UUID that is no UUID", withBook(entry(QStringLiteral("../../etc"), QStringLiteral("Dune"))), 200,
         QStringList{alien, emma}},
        {"media that is a string", xmlPropertyList(QVariantMap{{"media", "lots"}}), 200, all},
        {"entry that is a string",
         xmlPropertyList(dump({{TWBookMediaType, QVariantList{"Dune", entry(emma, QStringLiteral("Emma"))}},
                               {TWMovieMediaType, QVariantList{entry(alien, QStringLiteral("Alien"))}}})),
         200, QStringList{alien, emma}},
        {"later format", xmlPropertyList(QVariantMap{{"earliest compatible file format version", 1.2}}), std::nullopt,
         all},
        {"oversized tiny cover",
         withBook(
             entry(dune, QStringLiteral("Dune"),
                   {{"CoverImage",
                     QVariantMap{{"tinyCoverGif",
                                  QByteArray(TWAbstractManagedFriend::MaximumTinyCoverImageDataLength + 1, 'x')}}}})),
         200, all},
        {"fractional count", withBook(entry(dune, QStringLiteral("Dune"), {{"numberOfMedia", 1.5}})), 200, all},
        {"count out of range",
         withBook(entry(dune, QStringLiteral("Dune"),
                        {{"CoverImage", QVariantMap{{"largestImageWidthInPixels", qint64(1) << 40}}}})),
         200, all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        presentedErrors.clear();
        ann->mergeDatabaseWithReadOnlySharedLibraryData(c.data);
        QStringList expected = c.survivors;
        expected.sort();
        EXPECT_EQ(foreignUUIDs(), expected);
        // A fatal assertion, because the lines below read the first error and would have nothing
        // to read if none was presented.
        ASSERT_EQ(presentedErrors.size(), c.errorCode ? 1 : 0) << "one sheet for the whole merge at most";
        if (c.errorCode) {
            EXPECT_EQ(presentedErrors.first().domain(), TWErrorDomain);
            EXPECT_EQ(presentedErrors.first().code(), *c.errorCode);
        }
        const auto book = friendMediumWithForeignUUID(ann, dune);
        // Null in the cases where Dune is dropped. Where it is kept, the refused value must not
        // have been stored: the title is still "Dune" although one dump says 42, and no private
        // flag, lookup key or local file address has got through.
        if (book) {
            EXPECT_EQ(book->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Dune"));
            EXPECT_FALSE(book->valueForKey(QStringLiteral("privateCollection")).toBool());
            EXPECT_TRUE(book->valueForKey(QStringLiteral("creationFetchKeyName")).toString().isEmpty());
            EXPECT_TRUE(book->valueForKey(QStringLiteral("coverImageLargeURLString")).toString().isEmpty());
        }
        // Saved after every case, since a merge that looks harmless could still leave an object
        // that fails validation.
        save();
        // Put the library back for the next case.
        merge(threeItems());
        save();
    }
}

// The root is a list where a dictionary is needed. The message carries the friend's full name, so
// the user can tell which subscription is affected.
TEST_F(FriendLibraryMergeTest, CorruptLibraryErrorNamesTheFriend)
{
    merge(QVariantList{QStringLiteral("not"), QStringLiteral("a library")});
    ASSERT_EQ(presentedErrors.size(), 1);
    EXPECT_EQ(presentedErrors.first().localizedDescription(), QStringLiteral("The library for Ann Lee is corrupted"));
}

// Every entry has text where a page count belongs. Thirty refusals are gathered into one sheet,
// and because none of the items existed before, none is created. An item already in the library
// would be kept instead, as the cases above show.
TEST_F(FriendLibraryMergeTest, ManyBadEntriesMakeOneSheet)
{
    QVariantList entries;
    for (int index = 0; index < 30; ++index)
        entries.append(entry(foundation::uuidString(), QStringLiteral("t"), {{"pages", "many"}}));
    merge(dump({{TWBookMediaType, entries}}));
    ASSERT_EQ(presentedErrors.size(), 1);
    EXPECT_EQ(presentedErrors.first().code(), TWFriendLibraryMergeEntryErrorCode);
    EXPECT_TRUE(friendMedia(ann).isEmpty());
}

TEST_F(FriendLibraryMergeTest, ProgressPanelOnlyAboveTheThreshold)
{
    // Pads a dump with a key the merge ignores until its bytes number exactly `length`.
    const auto dumpOfLength = [](qsizetype length) {
        QVariantMap root = threeItems();
        root.insert(QStringLiteral("padding"), QString());
        // Measured with the padding key present but empty, so that each added x makes the file one
        // byte longer. If the bare dump has B bytes, length - B characters bring it to the wanted
        // size.
        const qsizetype bare = xmlPropertyList(root).size();
        root.insert(QStringLiteral("padding"), QString(length - bare, u'x'));
        return xmlPropertyList(root);
    };
    // The two sides of the limit: 204800 bytes still merge without a panel, and one byte more asks
    // for one.
    for (const qsizetype length : {qsizetype(204800), qsizetype(204801)}) {
        SCOPED_TRACE(length);
        // The counter keeps its value between rounds, so without this the first round could
        // distort the second.
        panelRequests = 0;
        const QByteArray data = dumpOfLength(length);
        // Guards the padding arithmetic. Were the size off by even one byte, the threshold check
        // below would prove nothing.
        ASSERT_EQ(data.size(), length);
        ann->mergeDatabaseWithReadOnlySharedLibraryData(data);
        EXPECT_EQ(panelRequests, length > 204800 ? 1 : 0);
        EXPECT_EQ(foreignUUIDs().size(), 3);
    }
}

TEST_F(FriendLibraryMergeTest, SecondMergeIsRefusedWhileOneRuns)
{
    int nested = 0;
    // The hook is called in the middle of the first merge, which makes it a place to start the
    // second one. It refers to locals of this test, so it may only be called while the test runs.
    TWAbstractManagedFriend::mergeInteraction().makeProgressPanel = [&](LibraryDocumentInterface *) {
        // The panel of the first merge pumps the event loop; a second merge of the friend starts meanwhile.
        EXPECT_TRUE(ann->isMergingLibrary());
        ann->mergeDatabaseWithReadOnlySharedLibraryData(xmlPropertyList(dump({})));
        ++nested;
        // Returning no panel is allowed; the first merge carries on without one.
        return std::shared_ptr<TWHUDProgressPanelWindowController>();
    };
    QVariantMap big = threeItems();
    // Pushes the dump over 204800 bytes. A smaller one would not ask for a panel, and the hook
    // would not run.
    big.insert(QStringLiteral("padding"), QString(300000, u'x'));
    merge(big);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(foreignUUIDs().size(), 3) << "the empty dump of the refused merge deleted nothing";
}

TEST_F(FriendLibraryMergeTest, CancellingThePanelRemovesTheMergedLibraryAndOffersToUnsubscribe)
{
    // Gives the friend a library before the cancelled merge, so the checks cover items that were
    // already there as well as those just arriving.
    merge(threeItems());
    // The fixture accepts the offer to unsubscribe this time, which is why the subscription flag
    // ends up off.
    answerUnsubscribe = true;
    TWAbstractManagedFriend::mergeInteraction().makeProgressPanel = [](LibraryDocumentInterface *document) {
        auto panel = TWHUDProgressPanelWindowController::createHUDWindowControllerForDocument(
            dynamic_cast<appkit::Document *>(document));
        // The user presses Cancel as soon as the panel takes events.
        QTimer::singleShot(0, panel.get(), [weak = std::weak_ptr(panel)] {
            // The timer holds only a weak pointer, so it does not keep the panel alive. Locking it
            // keeps the panel in existence until cancel() has returned, even if cancelling gives
            // up the other references.
            if (const auto shown = weak.lock())
                shown->cancel(nullptr);
        });
        return panel;
    };
    QVariantList books;
    // Gives the merge plenty of work. The zero-delay timer fires only when events are processed,
    // so the cancel can arrive in time only because the merge lets events through while it works.
    for (int index = 0; index < 120; ++index)
        books.append(entry(foundation::uuidString(), QStringLiteral("Book %1").arg(index)));
    QVariantMap big = dump({{TWBookMediaType, books}},
                           {{QStringLiteral("YourShelf"), QVariantList{shelf(shelfA, QStringLiteral("A"), {})}}});
    big.insert(QStringLiteral("padding"), QString(300000, u'x'));
    merge(big);
    EXPECT_TRUE(friendMedia(ann).isEmpty());
    EXPECT_TRUE(friendShelves(ann).isEmpty());
    EXPECT_EQ(unsubscribeOffers, QStringList{QStringLiteral("Unsubscribe from Ann Lee's Library")});
    EXPECT_FALSE(ann->shouldAttemptToLoadSharedLibrary());
    // The panel must be gone for the document too, or a later merge could come across a cancelled
    // one.
    EXPECT_FALSE(TWHUDProgressPanelWindowController::existingHUDWindowControllerForDocument(document));
    save();
}

TEST_F(FriendLibraryMergeTest, RemovingTheSharedLibraryKeepsBuiltInShelves)
{
    merge(threeItems());
    // A shelf that belongs to the program and did not come from the friend's dump. Removing the
    // shared library may delete only shelves that did.
    auto books = TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedAllMediaOfATypeShelf>(
        ann, {{QStringLiteral("mediaType"), TWBookMediaType}});
    ASSERT_TRUE(books);
    ann->removeSharedLibrary();
    context().processPendingChanges();
    EXPECT_TRUE(friendMedia(ann).isEmpty());
    EXPECT_TRUE(friendShelves(ann).isEmpty());
    EXPECT_TRUE(ann->ownedShelves().contains(std::static_pointer_cast<TWManagedShelf>(books)));
    // The friend is listed among its own shelves, so the removal also has to pass over the friend
    // itself.
    EXPECT_TRUE(ann->ownedShelves().contains(std::static_pointer_cast<TWManagedShelf>(ann)));
    save();
}

TEST_F(FriendLibraryMergeTest, ItemsBorrowedFromTheFriendStay)
{
    merge(threeItems());
    // One item entered by hand as borrowed from Ann, and one of her published items that the user borrowed.
    auto handMade = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
        context().insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium")));
    // Belongs to the friend but has no foreign UUID, so no dump can ever list it.
    handMade->setRootShelf(ann);
    handMade->setValueForKey(QStringLiteral("Lent to me"), QStringLiteral("title"));
    const auto borrowedCopy = friendMediumWithForeignUUID(ann, dune);
    insertLoan(handMade, document->library());
    insertLoan(borrowedCopy, document->library());
    context().processPendingChanges();

    // The dump lists nothing, so each published item is a candidate for deletion. Of the four
    // items, Alien and Emma go, while the hand-made one and Dune stay because they are on loan to
    // the user.
    merge(dump({}));
    EXPECT_EQ(friendMedia(ann).size(), 2) << "the published items go, the borrowed ones stay";
    EXPECT_TRUE(handMade->stillExistsInDatabase());
    EXPECT_TRUE(borrowedCopy->stillExistsInDatabase());
    // Removing the whole library has to respect the same rule, or the user would lose the record
    // of what was borrowed.
    ann->removeSharedLibrary();
    context().processPendingChanges();
    EXPECT_EQ(friendMedia(ann).size(), 2);
    save();
}

} // namespace
