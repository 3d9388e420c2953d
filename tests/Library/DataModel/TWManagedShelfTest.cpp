/*
 * Runs the library's shelf objects against a real object context held by a fake document. Root
 * shelves come from fetchOrInsertInManagedObjectContext; the shelves beneath them are either found
 * or created by class and values, or inserted afresh as user shelves. Several tests then save,
 * reopen and read back, comparing UUIDs because the objects of the new session are different ones.
 * Changes that take an undoable flag are wrapped in asOneEvent, so that one undo takes back one
 * change. The person tests at the end put an in-memory address book in the shared slot before
 * asking the library for names and mail.
 */
#include "FakeLibraryDocument.h"

#include "AddressBook.h"
#include "Error.h"
#include "InMemoryAddressBook.h"
#include "Predicate.h"
#include "PropertyListSerialization.h"
#include "TWManagedAllMediaOfATypeShelf.h"
#include "TWManagedBorrowedItemsShelf.h"
#include "TWManagedFriend.h"
#include "TWManagedHeaderSource.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedYourShelf.h"

#include <QtGui/QColor>

namespace {

// Base for the shelf tests. GoogleTest builds a new fixture for each test, so no shelf or undo
// step carries over from one test to the next.
class ShelfTest : public ::testing::Test {
protected:
    FakeLibraryDocument document;
    // Must stay below document, since members are initialised in declaration order and this one
    // reads document. It is bound once, so code that runs after document.reopen() goes through
    // document.files.context instead of this reference.
    TWManagedObjectContext &context = *document.files.context;
};

TEST_F(ShelfTest, EachRootShelfIsOnePerContextAndItsOwnRoot)
{
    const auto library = TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedLibrary>(context);
    ASSERT_TRUE(library);
    // The second call has to find what the first inserted although nothing has been saved yet, so
    // the lookup must also see pending objects.
    EXPECT_EQ(TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedLibrary>(context), library);
    EXPECT_EQ(library->rootShelf(), library);
    // Being its own root makes the library a member of its own ownedShelves. Code that walks
    // ownedShelves therefore meets the root itself and must not recurse into it blindly.
    EXPECT_TRUE(library->ownedShelves().contains(library));

    const auto mirror = TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedITunesRootShelf>(context);
    ASSERT_TRUE(mirror);
    // Both sides are cast to TWManagedShelf so that two pointers of different classes can be
    // compared as the same base type.
    EXPECT_NE(std::static_pointer_cast<TWManagedShelf>(mirror), std::static_pointer_cast<TWManagedShelf>(library));

    // A friend is a library too, but never the user's library.
    auto friendLibrary = document.insert<TWManagedFriend>(QStringLiteral("Friend"));
    // Pointing the friend at itself gives it the same shape as the real library, so a lookup that
    // merely asked for a library that is its own root would have two candidates. The class has to
    // decide.
    friendLibrary->setRootShelf(friendLibrary);
    EXPECT_EQ(TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedLibrary>(context), library);

    document.files.save();
    document.reopen();
    const auto reread =
        TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedLibrary>(*document.files.context);
    // The UUID is the identity that outlives a session; comparing pointers across reopen() would
    // say nothing.
    EXPECT_EQ(reread->uuidString(), library->uuidString());
    // A fetch for "Library" takes in sub-entities, which is why the friend counts. The iTunes root
    // was saved too but is no Library, so the result is 2 and not 3.
    EXPECT_EQ(document.files.fetch(QStringLiteral("Library")).size(), 2) << "the library and the friend";
}

TEST_F(ShelfTest, BuiltInShelvesAreFoundByTheirValuesAndClassOnly)
{
    const auto library = document.library();
    const QVariantMap books{{QStringLiteral("mediaType"), QStringLiteral("Book")}};
    // The values serve twice: they are the search condition, and they are written to the shelf
    // when nothing matches. That is why mediaType() already answers "Book" on a shelf nobody has
    // set up.
    const auto bookShelf =
        TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedAllMediaOfATypeShelf>(library, books);
    ASSERT_TRUE(bookShelf);
    EXPECT_EQ(bookShelf->mediaType(), "Book");
    EXPECT_EQ(bookShelf->rootShelf(), library);
    EXPECT_EQ(TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedAllMediaOfATypeShelf>(library, books),
              bookShelf);
    const auto movieShelf = TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedAllMediaOfATypeShelf>(
        library, {{QStringLiteral("mediaType"), QStringLiteral("Movie")}});
    // Same class and same root, but another mediaType, so the Book shelf is no match and a second
    // shelf is made.
    EXPECT_NE(movieShelf, bookShelf);

    // Another root shelf has shelves of its own.
    const auto mirror = TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedITunesRootShelf>(context);
    EXPECT_NE(TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedAllMediaOfATypeShelf>(mirror, books),
              bookShelf);

    // Sub-entities are not the plain class: user shelves are never answered for "Shelf".
    const auto userShelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(library);
    // The user shelf was inserted first on purpose: a search for "Shelf" that included
    // sub-entities would find it here and return it instead of making a plain shelf.
    const auto plain = TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedShelf>(library);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->entity()->name(), "Shelf");
    EXPECT_NE(plain, std::static_pointer_cast<TWManagedShelf>(userShelf));

    // With no values given, class and root alone identify the shelf, so a root has one
    // borrowed-items shelf however often it is asked for.
    const auto borrowed =
        TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedBorrowedItemsShelf>(library);
    EXPECT_EQ(TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedBorrowedItemsShelf>(library),
              borrowed);

    document.files.save();
    document.reopen();
    // By now the store holds a Book and a Movie shelf under the library and another Book shelf
    // under the iTunes root. Getting the old UUID back shows that root and value are both matched
    // against stored data.
    const auto reread = TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedAllMediaOfATypeShelf>(
        document.library(), books);
    EXPECT_EQ(reread->uuidString(), bookShelf->uuidString());
}

TEST_F(ShelfTest, NewShelvesSortByCreatorsThenTitleAndShowTitleAndRating)
{
    const auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    // The order of the list is the order of precedence: creators first, and titles to settle ties
    // between equal creators. SortDescriptor equality is relied on here, so key, direction and
    // comparison should all agree.
    const QList<foundation::SortDescriptor> expected{
        foundation::SortDescriptor(QStringLiteral("creatorsCompositeStringForSorting"), true,
                                   foundation::SortDescriptor::Comparison::NaturalCompare),
        foundation::SortDescriptor(QStringLiteral("titleForSorting"), true,
                                   foundation::SortDescriptor::Comparison::NaturalCompare)};
    EXPECT_EQ(shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors(), expected);
    // The static list and the one on a new shelf must stay equal, because the static one is what
    // other tests use as the starting value of a shelf.
    EXPECT_EQ(TWManagedShelf::initialMediaSortDescriptorsWithoutDefaultSortDescriptors(), expected);
    // Columns are stored as a list of maps with a "key" entry, not as bare strings, so the
    // expected value has to have the same nesting.
    const QVariantList columns{QVariantMap{{QStringLiteral("key"), QStringLiteral("title")}},
                               QVariantMap{{QStringLiteral("key"), QStringLiteral("rating")}}};
    EXPECT_EQ(shelf->mediaTableColumns(), columns);

    // A stored shelf whose sort was emptied gets the initial sort back when read, without becoming a change.
    shelf->setMediaSortDescriptorsWithoutDefaultSortDescriptors({});
    document.files.save();
    const QString uuid = shelf->uuidString();
    document.reopen();
    const auto reread = document.files.context->managedObjectWithUUIDString<TWManagedYourShelf>(uuid);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->mediaSortDescriptorsWithoutDefaultSortDescriptors(), expected);
    EXPECT_EQ(reread->mediaTableColumns(), columns);
    // Filling in the initial sort happens while reading. If it counted as an edit, merely looking
    // at such a shelf would leave the document with unsaved changes.
    EXPECT_FALSE(document.files.context->hasChanges());
}

TEST_F(ShelfTest, ASortGivenByKeyIsKeptAndUndoable)
{
    // The shelf view changes a shelf's sort through the undoable set, with a list of descriptors.
    const auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    const QString key = QStringLiteral("mediaSortDescriptorsWithoutDefaultSortDescriptors");
    // Differs from the initial sort in key, direction and length, so neither undo nor redo can
    // pass by accident.
    const QList<foundation::SortDescriptor> byDate{foundation::SortDescriptor(
        QStringLiteral("publishDateForSorting"), false, foundation::SortDescriptor::Comparison::NaturalCompare)};
    const auto initial = TWManagedShelf::initialMediaSortDescriptorsWithoutDefaultSortDescriptors();
    foundation::UndoManager &undo = *document.undoManager();

    // The last argument asks for an undoable set, and the result tells whether anything changed.
    // The change runs inside one event so that it forms one undo step.
    document.asOneEvent([&] { EXPECT_TRUE(shelf->setValue(QVariant::fromValue(byDate), key, true)); });
    EXPECT_EQ(shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors(), byDate);
    // Setting the equal list again returns false and must leave no undo step. Otherwise the single
    // undo below would take back this empty change and the sort would still be byDate instead of
    // the initial one.
    document.asOneEvent([&] { EXPECT_FALSE(shelf->setValue(QVariant::fromValue(byDate), key, true)); });
    undo.undo();
    EXPECT_EQ(shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors(), initial);
    undo.redo();
    EXPECT_EQ(shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors(), byDate);

    // A plain set by key is kept as well, and both survive a new session.
    const auto other = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    other->setValueForKey(QVariant::fromValue(byDate), key);
    document.files.save();
    document.reopen();
    // The two shelves belong to the closed session and serve here just to supply their UUIDs; the
    // sorts are read from the objects fetched again.
    for (const auto &each : {shelf, other}) {
        const auto reread = document.files.context->managedObjectWithUUIDString<TWManagedYourShelf>(each->uuidString());
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->mediaSortDescriptorsWithoutDefaultSortDescriptors(), byDate);
    }
}

TEST_F(ShelfTest, UnnamedUserShelvesAreNamedAfterRuleAndItems)
{
    const auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    // With no name, no rule and no items there is nothing to build a name from, and the answer is
    // a null string, not an empty or placeholder text.
    EXPECT_TRUE(shelf->nameOrAutogeneratedName().isNull());

    const auto rule = foundation::Predicate::predicateWithFormat(QStringLiteral("title CONTAINS[cd] 'dune'"));
    ASSERT_TRUE(shelf->setMediaPredicate(rule, nullptr));
    // The wording of the rule is captured instead of spelled out, so the checks below depend on
    // how item counts are appended and not on how a predicate is phrased.
    const QString ruleText = shelf->autogeneratedName();
    EXPECT_FALSE(ruleText.isEmpty());

    // Two items of one type are needed to see that they are counted together under the plural
    // name, not listed one by one.
    for (int i = 0; i < 2; ++i)
        shelf->addObjectToRelationship(
            document.files.insert(QStringLiteral("PhysicalMedium"), {{QStringLiteral("type"), QStringLiteral("Book")}}),
            QStringLiteral("includedMedia"));
    const QString books = TWManagedPhysicalMedium::localizedPluralNameForMediaType(QStringLiteral("Book"));
    EXPECT_EQ(books, "Books");
    // The name is built as rule text, then " + ", the count and the type name. With two books
    // included that gives the rule text followed by " + 2 Books".
    EXPECT_EQ(shelf->autogeneratedName(), ruleText + QStringLiteral(" + 2 ") + books);
    EXPECT_EQ(shelf->nameOrAutogeneratedName(), shelf->autogeneratedName());

    shelf->addObjectToRelationship(
        document.files.insert(QStringLiteral("PhysicalMedium"), {{QStringLiteral("type"), QStringLiteral("Book")}}),
        QStringLiteral("excludedMedia"));
    // Excluded items follow the included ones after " - ". The count picks the word form: 2 gives
    // "Books", 1 gives "Book".
    EXPECT_EQ(shelf->autogeneratedName(), ruleText + QStringLiteral(" + 2 Books - 1 Book"));

    // Without a rule the items start the name; a typed name wins.
    EXPECT_EQ(TWManagedYourShelf::generatedNameForMediaPredicate(nullptr, shelf->includedMedia(), {}, &document),
              "2 Books");
    // The signs join parts, so the first part goes without one. Excluded items standing alone read
    // "1 Book", not "- 1 Book".
    EXPECT_EQ(TWManagedYourShelf::generatedNameForMediaPredicate(nullptr, {}, shelf->excludedMedia(), &document),
              "1 Book");
    EXPECT_TRUE(TWManagedYourShelf::generatedNameForMediaPredicate(nullptr, {}, {}, &document).isNull());
    // A name that was set replaces the generated text completely, even though the rule and the
    // items are still there.
    shelf->setName(QStringLiteral("Sand"));
    EXPECT_EQ(shelf->nameOrAutogeneratedName(), "Sand");
}

TEST_F(ShelfTest, GeneratedNameObserversHearOfRuleAndItemChanges)
{
    const auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    int changes = 0;
    // The observed key is computed, not stored, so a notification can arrive only if changes to
    // the values it depends on are passed on to it.
    shelf->addObserver(QStringLiteral("nameOrAutogeneratedName"), {},
                       [&](const foundation::KeyValueChange &) { ++changes; });
    shelf->addObjectToRelationship(document.files.insert(QStringLiteral("PhysicalMedium")),
                                   QStringLiteral("includedMedia"));
    // Adding one item may notify more than once, so a lower bound is checked instead of an exact
    // count.
    EXPECT_GE(changes, 1);
    // Taken as a baseline so that the next check is met by the rule change alone and not by what
    // the item already caused.
    const int afterItems = changes;
    ASSERT_TRUE(
        shelf->setMediaPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("rare == YES")), nullptr));
    EXPECT_GT(changes, afterItems);
    // The set names stored properties. A rule set through mediaPredicate therefore appears as
    // predicateString, the attribute that holds it. A new ingredient of the generated name has to
    // be added to this dependency, or observers will show an outdated name.
    EXPECT_EQ(TWManagedYourShelf::classObject().modeledPropertyNamesAffectingValuesForKey(
                  QStringLiteral("nameOrAutogeneratedName")),
              (QSet<QString>{QStringLiteral("name"), QStringLiteral("includedMedia"), QStringLiteral("excludedMedia"),
                             QStringLiteral("predicateString")}));
}

TEST_F(ShelfTest, RulesAreStoredAsXMLArchivesAndChangedWithUndo)
{
    const auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    EXPECT_FALSE(shelf->mediaPredicate());
    const auto first = foundation::Predicate::predicateWithFormat(QStringLiteral("rating >= 4 AND rare == YES"));
    const auto second = foundation::Predicate::predicateWithFormat(QStringLiteral("title BEGINSWITH[c] 'The'"));

    // Each of the two rule changes gets an event of its own. In a shared event they would be
    // undone together, and the step back to the first rule could not be seen.
    document.asOneEvent(
        [&] { EXPECT_TRUE(shelf->setValue(QVariant::fromValue(first), QStringLiteral("mediaPredicate"), true)); });
    ASSERT_TRUE(shelf->mediaPredicate());
    // Dereferenced so that the contents of the predicates are compared, not the pointers.
    EXPECT_EQ(*shelf->mediaPredicate(), *first);
    // The stored text is an XML property list with the rule under "predicate".
    foundation::PropertyListFormat format{};
    // The attribute is a string while the parser takes bytes, hence toUtf8(). The format comes
    // back through the pointer and shows that the text was written as XML and not in another
    // property list form.
    const QVariantMap archive =
        foundation::PropertyListSerialization::propertyListWithData(shelf->predicateString().toUtf8(), &format).toMap();
    EXPECT_EQ(format, foundation::PropertyListFormat::Xml);
    EXPECT_TRUE(archive.contains(QStringLiteral("predicate")));

    document.asOneEvent([&] { shelf->setValue(QVariant::fromValue(second), QStringLiteral("mediaPredicate"), true); });
    // The name belongs to the step on top of the undo stack, which is the change from the first
    // rule to the second.
    EXPECT_EQ(document.undoManager()->undoActionName(), "Shelf Rules Change");
    // The predicate is parsed anew to get a separate object with equal content, so the comparison
    // must be by value. As no step is recorded, the undo stack still holds two: none to first, and
    // first to second.
    EXPECT_FALSE(shelf->setValue(
        QVariant::fromValue(foundation::Predicate::predicateWithFormat(QStringLiteral("title BEGINSWITH[c] 'The'"))),
        QStringLiteral("mediaPredicate"), true))
        << "an equal rule is no change";
    document.undoManager()->undo();
    // The first undo takes back second and restores first; the next one restores the state without
    // a rule.
    EXPECT_EQ(*shelf->mediaPredicate(), *first);
    document.undoManager()->undo();
    EXPECT_FALSE(shelf->mediaPredicate());
    // Undoing to no rule must also empty the stored text, because the text is what gets saved.
    EXPECT_TRUE(shelf->predicateString().isEmpty());
}

TEST_F(ShelfTest, ARuleThatCannotBeStoredIsReportedAndChangesNothing)
{
    const auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    // A rule is put in place first, so that a failed set which cleared or half replaced it would
    // show up in the stored text.
    const auto kept = foundation::Predicate::predicateWithFormat(QStringLiteral("rare == YES"));
    ASSERT_TRUE(shelf->setMediaPredicate(kept, nullptr));
    const QString stored = shelf->predicateString();
    // A predicate made from a C++ function has no textual form and so cannot be archived, which
    // makes it a dependable way to reach the failure path.
    const auto madeInCode =
        foundation::Predicate::predicateWithBlock([](const QVariant &, const QVariantMap &) { return true; });

    foundation::Error error;
    // Failure is reported twice, by the false result and by the filled error, and the attribute
    // keeps the text it had before the call.
    EXPECT_FALSE(shelf->setMediaPredicate(madeInCode, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(shelf->predicateString(), stored);

    // Steps left over from setting up the shelf and its rule are dropped, so canUndo() below
    // answers for the failed set alone.
    document.undoManager()->removeAllActions();
    document.asOneEvent([&] {
        // The undoable path hands back no error, so false is the caller's sole sign that the rule
        // was refused.
        EXPECT_FALSE(shelf->setValue(QVariant::fromValue(madeInCode), QStringLiteral("mediaPredicate"), true));
    });
    EXPECT_EQ(shelf->predicateString(), stored);
    EXPECT_FALSE(document.undoManager()->canUndo()) << "nothing changed, so there is nothing to undo";

    // Clearing the rule is always possible.
    EXPECT_TRUE(shelf->setMediaPredicate(nullptr, &error));
    // A null rule is stored as no text at all, not as an archive without a predicate, so an empty
    // predicateString stands for "no rule".
    EXPECT_TRUE(shelf->predicateString().isEmpty());
}

TEST_F(ShelfTest, RulesFromOutsideAreDecodedOnlyWhenWellFormed)
{
    // The shelf gets neither name nor items, so a generated name could come from the rule alone.
    const auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    // As a friend's library might carry them: not a property list, a function node, an empty key.
    const QString hostile[] = {
        QStringLiteral("not a property list"),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>predicate</key><dict>"
            "<key>type</key><string>comparison</string><key>operator</key><string>==</string>"
            "<key>left</key><dict><key>type</key><string>function</string><key>function</key>"
            "<string>now</string></dict><key>right</key><dict><key>type</key><string>constantValue</string>"
            "<key>value</key><integer>1</integer></dict></dict><key>version</key><integer>1</integer>"
            "</dict></plist>"),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>predicate</key><dict>"
            "<key>type</key><string>comparison</string><key>operator</key><string>==</string>"
            "<key>left</key><dict><key>type</key><string>keyPath</string><key>keyPath</key>"
            "<string>a..b</string></dict><key>right</key><dict><key>type</key><string>constantValue</string>"
            "<key>value</key><integer>1</integer></dict></dict><key>version</key><integer>1</integer>"
            "</dict></plist>"),
    };
    for (const QString &text : hostile) {
        // The text is set directly on the stored attribute, past setMediaPredicate and its
        // archiving, just as it would be when read from a store. Whatever it holds,
        // mediaPredicate() has to cope with it when asked.
        shelf->setPredicateString(text);
        // Text that cannot be decoded gives a null rule, the same answer as for a shelf without
        // one. Callers need a null check before they dereference it. The second text fails on its
        // "now" function node, the third on the empty part between the dots of "a..b".
        EXPECT_FALSE(shelf->mediaPredicate()) << text.toStdString();
        EXPECT_TRUE(shelf->autogeneratedName().isNull());
    }
}

TEST_F(ShelfTest, OnlyUserShelvesOfTheUsersOwnLibraryAreDeletable)
{
    const auto mine = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    EXPECT_TRUE(mine->isInUsersPersonalLibrary());
    // Deletable takes two things, a user shelf and the user's own library. The cases below remove
    // one condition at a time.
    EXPECT_TRUE(mine->isDeletableByUser());

    auto friendLibrary = document.insert<TWManagedFriend>(QStringLiteral("Friend"));
    friendLibrary->setRootShelf(friendLibrary);
    const auto theirs = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(friendLibrary);
    // The class is the same as for mine; what differs is the root shelf, which here is the friend.
    EXPECT_FALSE(theirs->isInUsersPersonalLibrary());
    EXPECT_FALSE(theirs->isDeletableByUser());
    // The friend itself can be removed although the shelves inside it cannot be removed one by
    // one.
    EXPECT_TRUE(friendLibrary->isDeletableByUser());

    const auto builtIn = TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedAllMediaOfATypeShelf>(
        document.library(), {{QStringLiteral("mediaType"), QStringLiteral("Book")}});
    // The opposite case: the right library, but a built-in shelf.
    EXPECT_FALSE(builtIn->isDeletableByUser());
    EXPECT_TRUE(builtIn->isInUsersPersonalLibrary());
    // A user shelf is not bound to a media type and says so with a null string.
    EXPECT_TRUE(mine->mediaType().isNull());
}

TEST_F(ShelfTest, WallColourIsPackedLikeCoverColours)
{
    const auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    // An unset colour is an invalid QColor, not black, so callers can tell "no colour" from a dark
    // one.
    EXPECT_FALSE(shelf->wallColor().isValid());
    shelf->setWallColor(QColor(255, 0, 0));
    // Alpha sits in the highest byte, then blue, green and red in the lowest. Opaque red (255, 0,
    // 0) gives FF 00 00 FF, and opaque blue gives FF FF 00 00. Reading the number in Qt's own ARGB
    // order would swap red and blue.
    EXPECT_EQ(shelf->wallColorRGBA(), 0xFF0000FFu);
    EXPECT_EQ(shelf->wallColor(), QColor(255, 0, 0));
    // Setting by key takes the QColor itself in a QVariant and must end in the same packing as the
    // typed setter.
    shelf->setValueForKey(QVariant::fromValue(QColor(0, 0, 255)), QStringLiteral("wallColor"));
    EXPECT_EQ(shelf->wallColorRGBA(), 0xFFFF0000u);
    document.files.save();
    document.reopen();
    const auto reread = document.files.context->managedObjectWithUUIDString<TWManagedYourShelf>(shelf->uuidString());
    EXPECT_EQ(reread->wallColor(), QColor(0, 0, 255));
}

TEST_F(ShelfTest, HeaderSourcesAreOnePerIdentifier)
{
    const QVariantMap friends{{QStringLiteral("headerIdentifier"), QStringLiteral("friends header")}};
    // The context returns a general object, so the cast is needed to reach the typed accessors. It
    // gives null for another class, and the assertion after it therefore also checks which class
    // the entity is mapped to.
    const auto header = std::dynamic_pointer_cast<TWManagedHeaderSource>(
        context.singletonManagedObjectWithEntityName(QStringLiteral("HeaderSource"), friends));
    ASSERT_TRUE(header);
    header->setChildSourceArrangementIdentifier(QStringLiteral("byName"));
    // The arrangement has changed since the first call but is not among the values searched for,
    // so the same object is found again. Attributes passed as values act as the key and should not
    // be changed afterwards.
    EXPECT_EQ(context.singletonManagedObjectWithEntityName(QStringLiteral("HeaderSource"), friends), header);
    EXPECT_EQ(header->headerIdentifier(), "friends header");
}

// Adds a user's card to the shelf fixture. The library takes no address book as an argument, so
// the book is installed as the process-wide shared one, and each test must run between SetUp and
// TearDown to see it.
class LibraryPersonTest : public ShelfTest {
protected:
    void SetUp() override
    {
        book = std::make_shared<addressbook::InMemoryAddressBook>();
        addressbook::AddressBook::setShared(book);
    }
    // The shared book is global and would outlive the fixture, so it is taken out again. Otherwise
    // a later test would see this test's card.
    void TearDown() override { addressbook::AddressBook::setShared(nullptr); }
    // The card goes in before it is marked as the user's own, so that the id already refers to a
    // known person. Tests call this again with the same uniqueId and expect the later values to
    // count.
    void setMe(const addressbook::Person &person)
    {
        book->addPerson(person);
        book->setMeUniqueId(person.uniqueId);
    }

    std::shared_ptr<addressbook::InMemoryAddressBook> book;
};

TEST_F(LibraryPersonTest, NamesComeFromTheUsersCard)
{
    struct Case {
        QString first, last, organization;
        addressbook::NameOrdering ordering;
        QString fullName, shortName;
    };
    const auto firstFirst = addressbook::NameOrdering::FirstNameFirst;
    // The rows walk down the fallbacks. Ordering affects only the full name: "Ada Lovelace"
    // becomes "Lovelace, Ada" while the short name stays "Ada". The short name is the first name,
    // else the last name. The organization is used when both names are empty, and "no name" when
    // there is nothing at all.
    const Case cases[] = {
        {"Ada", "Lovelace", "", firstFirst, "Ada Lovelace", "Ada"},
        {"Ada", "Lovelace", "", addressbook::NameOrdering::LastNameFirst, "Lovelace, Ada", "Ada"},
        {"Ada", "", "Engines Ltd", firstFirst, "Ada", "Ada"},
        {"", "Lovelace", "Engines Ltd", firstFirst, "Lovelace", "Lovelace"},
        {"", "", "Engines Ltd", firstFirst, "Engines Ltd", "Engines Ltd"},
        {"", "", "", firstFirst, "no name", "no name"},
    };
    const auto library = document.library();
    for (const Case &each : cases) {
        addressbook::Person person;
        // The id stays the same through the loop, so each round replaces the user's card and must
        // not be answered from the round before.
        person.uniqueId = QStringLiteral("me-card");
        person.firstName = each.first;
        person.lastName = each.last;
        person.organization = each.organization;
        setMe(person);
        book->setDefaultNameOrdering(each.ordering);
        EXPECT_EQ(library->fullName(), each.fullName);
        EXPECT_EQ(library->shortName(), each.shortName);
        // Empty fields are left out of the record values. "Ada", "" and "Engines Ltd" give two
        // entries, and the last row gives none.
        EXPECT_EQ(library->personRecordValues().size(),
                  int(!each.first.isEmpty()) + int(!each.last.isEmpty()) + int(!each.organization.isEmpty()));
    }
    // The class description has to give a type for fullName too, although its value is worked out
    // from the card.
    EXPECT_EQ(TWManagedLibrary::classObject().valueTypeForKey(QStringLiteral("fullName")), TWMediumValueTypeString);
}

TEST_F(LibraryPersonTest, AddressBookLinksAndMail)
{
    const auto library = document.library();
    // The book is installed but has no card marked as the user's. Link and mail are then null,
    // whereas the name falls back to a displayable text.
    EXPECT_TRUE(library->urlStringToAddressBookRecord().isNull()) << "no card";
    EXPECT_TRUE(library->preferredEmailAddress().isNull());
    EXPECT_EQ(library->fullName(), "no name");

    addressbook::Person person;
    person.uniqueId = QStringLiteral("4F1C");
    person.firstName = QStringLiteral("Ada");
    person.emailAddresses = {QStringLiteral("ada@example.org"), QStringLiteral("countess@example.org")};
    setMe(person);
    EXPECT_EQ(library->urlStringToAddressBookRecord(), "addressbook://4F1C");
    EXPECT_EQ(library->urlToAddressBookRecord(), QUrl(QStringLiteral("addressbook://4F1C")));
    EXPECT_EQ(library->preferredEmailAddress(), "ada@example.org");
    // The index counts from zero, so 1 picks the second address. Until now the first one was
    // preferred without an index being set.
    person.primaryEmailIndex = 1;
    setMe(person);
    EXPECT_EQ(library->preferredEmailAddress(), "countess@example.org");
    // Access by key must give the same text as fullName(). With no last name on the card there is
    // no trailing space after "Ada".
    EXPECT_EQ(library->valueForKey(QStringLiteral("fullName")).toString(), "Ada");
}

} // namespace
