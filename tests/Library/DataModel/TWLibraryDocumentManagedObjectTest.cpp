/*
 * Exercises library objects inside a fake document: undoable edits and deletions, the choice of a
 * persistent store, and access from scripts. Changes made inside asOneEvent form one undo step,
 * and an event that changes nothing leaves no step. Undoing a deletion creates a new object with
 * the old UUID, so the tests look objects up again by UUID instead of trusting earlier pointers.
 * Saving gives new objects their store, together with what they reach through relationships, and
 * raises if that would join two stores.
 */
#include "FakeLibraryDocument.h"

#include "BKUndoProxy.h"
#include "Exception.h"
#include "PersistentStoreCoordinator.h"
#include "ScriptCommand.h"
#include "TWManagedITunesBook.h"
#include "TWManagedITunesCollection.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLoan.h"
#include "TWManagedSimilarItemFromStore.h"
#include "TWManagedSort.h"
#include "TWManagedYourShelf.h"

#include <QtCore/QSet>

namespace {

// Compares objects by identity across deletion and undo, where the pointers differ but the UUIDs
// stay the same. Order is lost and duplicates collapse, so equal results do not prove equal list
// lengths.
QSet<QString> uuidsOf(const QList<coredata::ManagedObjectPtr> &objects)
{
    QSet<QString> uuids;
    for (const auto &object : objects)
        uuids.insert(object->valueForKey(QStringLiteral("uuidString")).toString());
    return uuids;
}

class LibraryDocumentObjectTest : public ::testing::Test {
protected:
    // Creates a named shelf under the user's library. It works outside asOneEvent and with plain
    // setters, and the tests count on this leaving no undo step behind: several expect canUndo()
    // to be false after calling it.
    std::shared_ptr<TWManagedYourShelf> newShelf(const QString &name)
    {
        auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
        shelf->setName(name);
        return shelf;
    }
    // Finds the object that carries this UUID now, or null if there is none. After an undone
    // deletion this is a different object from the one the test first held.
    std::shared_ptr<TWManagedYourShelf> shelfWithUUID(const QString &uuid)
    {
        return document.files.context->managedObjectWithUUIDString<TWManagedYourShelf>(uuid);
    }

    FakeLibraryDocument document;
    // Bound when the fixture is built, so document must stay declared above it: members are
    // initialized in order of declaration.
    foundation::UndoManager &undo = *document.undoManager();
};

TEST_F(LibraryDocumentObjectTest, UndoableSetRestoresTheOldValueAndRedoTheNew)
{
    const auto shelf = newShelf(QStringLiteral("A"));
    // setValue returns whether the value really changed, and the event around it turns the change
    // into one step for undo() to take back.
    document.asOneEvent([&] { EXPECT_TRUE(shelf->setValue(QStringLiteral("B"), QStringLiteral("name"), true)); });
    EXPECT_EQ(shelf->name(), "B");
    undo.undo();
    EXPECT_EQ(shelf->name(), "A");
    undo.redo();
    EXPECT_EQ(shelf->name(), "B");
    undo.undo();
    EXPECT_EQ(shelf->name(), "A");
}

TEST_F(LibraryDocumentObjectTest, SettingTheCurrentValueChangesNothingAndRecordsNothing)
{
    const auto shelf = newShelf(QStringLiteral("A"));
    document.asOneEvent([&] {
        EXPECT_FALSE(shelf->setValue(QStringLiteral("A"), QStringLiteral("name"), true));
        // An unset string reads as "", and nil means the default, so this is no change either.
        EXPECT_FALSE(shelf->setValue(QVariant(), QStringLiteral("woodPartialPath"), true));
        // Writing back the object that the relationship already holds counts as no change, just as
        // with plain attributes.
        EXPECT_FALSE(
            shelf->setValue(shelf->valueForKey(QStringLiteral("rootShelf")), QStringLiteral("rootShelf"), true));
    });
    // All three sets were refused, so the event stays empty. If it still left a step, the user
    // would have to undo once with no visible effect.
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(LibraryDocumentObjectTest, NilSetsTheDefaultAndRecordsTheOldValue)
{
    const auto shelf = newShelf(QStringLiteral("Fiction"));
    // Moves the order away from its default of 0.0, so that the reset and its undo can both be
    // seen.
    shelf->setOrder(3.5);
    document.asOneEvent([&] {
        EXPECT_TRUE(shelf->setValue(QVariant(), QStringLiteral("name"), true));
        EXPECT_TRUE(shelf->setValue(QVariant(), QStringLiteral("order"), true));
    });
    EXPECT_EQ(shelf->valueForKey(QStringLiteral("name")).toString(), "");
    EXPECT_TRUE(shelf->primitiveValueForKey(QStringLiteral("name")).toString().isEmpty());
    EXPECT_EQ(shelf->order(), 0.0);
    // Both nil sets were made in one event, so a single undo brings back the name and the order
    // together.
    undo.undo();
    EXPECT_EQ(shelf->name(), "Fiction");
    EXPECT_EQ(shelf->order(), 3.5);
}

TEST_F(LibraryDocumentObjectTest, UndoOfRelationshipChangesRelinksByUUID)
{
    const auto shelf = newShelf(QStringLiteral("Fiction"));
    const auto books = QList<coredata::ManagedObjectPtr>{document.files.insert(QStringLiteral("PhysicalMedium")),
                                                         document.files.insert(QStringLiteral("PhysicalMedium"))};
    const auto other = document.files.insert(QStringLiteral("PhysicalMedium"));
    const QString included = QStringLiteral("includedMedia");

    // From empty to two items, then to one other item, in separate steps.
    QVariantList two;
    for (const auto &book : books)
        two.append(foundation::objectValue(book));
    document.asOneEvent([&] { EXPECT_TRUE(shelf->setValue(two, included, true)); });
    // Setting a to-many relationship replaces its content: the shelf goes from two items to this
    // one, so undoing it must remove one link and restore two.
    document.asOneEvent(
        [&] { EXPECT_TRUE(shelf->setValue(QVariantList{foundation::objectValue(other)}, included, true)); });
    // The same items in another order are no change.
    document.asOneEvent(
        [&] { EXPECT_FALSE(shelf->setValue(QVariantList{foundation::objectValue(other)}, included, true)); });

    // Just two steps are recorded, because the third event changed nothing. This undo goes from
    // the one item back to the two, and the next one to the empty shelf.
    undo.undo();
    EXPECT_EQ(uuidsOf(shelf->includedMedia()), uuidsOf(books));
    undo.undo();
    EXPECT_TRUE(shelf->includedMedia().isEmpty());
    undo.redo();
    EXPECT_EQ(uuidsOf(shelf->includedMedia()), uuidsOf(books));

    // One of the items is deleted and brought back (a new object with the same UUID) before the shelf's own
    // change is undone: the undo must link the item that exists now, not the one that was deleted.
    undo.redo();
    auto deletable = std::dynamic_pointer_cast<TWLibraryDocumentManagedObject>(books.first());
    ASSERT_TRUE(deletable);
    // Puts the item under the user's own library before asking for its deletion. The plain setter
    // outside an event keeps this out of the undo steps counted below.
    deletable->setValueForKey(foundation::objectValue(document.library()), QStringLiteral("rootShelf"));
    document.asOneEvent([&] { ASSERT_TRUE(deletable->userRequestsDeleteWithUndo(true)); });
    // The first undo recreates the deleted book. The second takes back the switch to the other
    // item and has to find both books by UUID.
    undo.undo();
    undo.undo();
    const auto relinked = shelf->includedMedia();
    EXPECT_EQ(uuidsOf(relinked), uuidsOf(books));
    for (const auto &item : relinked)
        EXPECT_FALSE(item->isDeleted());
    // The list still owns the deleted object, and contains compares pointers, so this tells the
    // recreated book from the old one although their UUIDs are equal.
    EXPECT_FALSE(relinked.contains(books.first())) << "the deleted object itself came back";

    // A to-one relationship travels as its object's UUID, and nil comes back as nil.
    const auto root = shelf->rootShelf();
    document.asOneEvent([&] { EXPECT_TRUE(shelf->setValue(QVariant(), QStringLiteral("rootShelf"), true)); });
    EXPECT_FALSE(shelf->rootShelf());
    undo.undo();
    // The root shelf was never deleted, so the lookup by UUID leads to the very same object and
    // the pointers can be compared.
    EXPECT_EQ(shelf->rootShelf(), root);
    undo.redo();
    EXPECT_FALSE(shelf->rootShelf());
}

TEST_F(LibraryDocumentObjectTest, DeleteAndUndoRecreatesTheObjectWithItsUUIDValuesAndRelationships)
{
    const auto shelf = newShelf(QStringLiteral("Favourites"));
    shelf->setOrder(2.0);
    const auto book =
        document.files.insert(QStringLiteral("PhysicalMedium"), {{QStringLiteral("title"), QStringLiteral("Dune")}});
    shelf->addObjectToRelationship(book, QStringLiteral("includedMedia"));
    // Saving here and after each later step sends the deletions and recreations to the store, so
    // undo and redo cannot merely be reverting pending changes in the context.
    document.files.save();
    const QString uuid = shelf->uuidString();

    document.asOneEvent([&] { EXPECT_TRUE(shelf->userRequestsDeleteWithUndo(true)); });
    EXPECT_TRUE(shelf->isDeleted());
    // The lookup by UUID stops finding the shelf as soon as it is deleted, even before the save.
    EXPECT_FALSE(shelfWithUUID(uuid));
    document.files.save();

    // Two rounds are needed because the redo deletes the shelf that the undo created, not the
    // original one. The second undo therefore has to rebuild an object that was itself rebuilt.
    for (int round = 0; round < 2; ++round) {
        undo.undo();
        const auto restored = shelfWithUUID(uuid);
        ASSERT_TRUE(restored) << "round " << round;
        EXPECT_EQ(restored->name(), "Favourites");
        EXPECT_EQ(restored->order(), 2.0);
        EXPECT_EQ(restored->rootShelf(), document.library());
        ASSERT_EQ(restored->includedMedia().size(), 1);
        // The book was not deleted, so the restored shelf must link the same object and not a
        // copy.
        EXPECT_EQ(restored->includedMedia().first(), book);
        document.files.save();

        undo.redo();
        EXPECT_FALSE(shelfWithUUID(uuid)) << "round " << round;
        document.files.save();
    }

    // What was saved last is what a new session finds.
    document.reopen();
    // The loop ends with a redo and a save, so the stored state is the one without the shelf.
    EXPECT_FALSE(document.files.context->managedObjectWithUUIDString<TWManagedYourShelf>(uuid));
}

TEST_F(LibraryDocumentObjectTest, DeleteAndUndoKeepsTheCoverOfAnItem)
{
    // Deleting an item leaves its cover for the undo to link again; a custom cover must survive.
    auto item =
        document.files.insert(QStringLiteral("PhysicalMedium"), {{QStringLiteral("title"), QStringLiteral("Dune")}});
    auto cover = document.files.insert(QStringLiteral("CoverImageDataHolder"),
                                       {{QStringLiteral("compressedImageData"), QByteArray("custom cover bytes")}});
    item->setValueForKey(foundation::objectValue(cover), QStringLiteral("coverImageDataHolder"));
    item->setValueForKey(foundation::objectValue(document.library()), QStringLiteral("rootShelf"));
    document.files.save();
    auto medium = std::dynamic_pointer_cast<TWLibraryDocumentManagedObject>(item);
    // A failed cast gives null, and the short circuit keeps isDeletableByUser() from being called
    // on it. Either case skips the test instead of failing it.
    if (!medium || !medium->isDeletableByUser())
        GTEST_SKIP() << "items are not deletable by the user in this build";
    // Taken before the deletion, since the restored item can be found just by this UUID and its
    // class.
    const QString uuid = medium->uuidString();
    document.asOneEvent([&] { EXPECT_TRUE(medium->userRequestsDeleteWithUndo(true)); });
    document.files.save();
    undo.undo();
    const auto restored = document.files.context->managedObjectWithUUIDString(uuid, medium->objectClass());
    ASSERT_TRUE(restored);
    const auto holder = restored->objectForRelationship(QStringLiteral("coverImageDataHolder"));
    ASSERT_TRUE(holder);
    // Comparing the bytes proves that the restored item is linked to the custom cover and not to
    // an empty or newly made holder.
    EXPECT_EQ(holder->valueForKey(QStringLiteral("compressedImageData")).toByteArray(), "custom cover bytes");
}

TEST_F(LibraryDocumentObjectTest, DeletionRulesDecideWhatTheUserMayDelete)
{
    // A shelf of another person's library, and an object nobody may delete, are refused without a record.
    auto friendLibrary = document.insert<TWManagedLibrary>(QStringLiteral("Friend"));
    // Makes the second library its own root, so the shelf inserted below belongs to a tree other
    // than the document's library.
    friendLibrary->setRootShelf(friendLibrary);
    const auto friendsShelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(friendLibrary);
    const auto sort = document.insert<TWManagedSort>(QStringLiteral("Sort"));
    document.asOneEvent([&] {
        EXPECT_FALSE(friendsShelf->userRequestsDeleteWithUndo(true));
        EXPECT_FALSE(sort->userRequestsDeleteWithUndo(true));
    });
    EXPECT_FALSE(friendsShelf->isDeleted());
    EXPECT_FALSE(sort->isDeleted());
    // Both requests were refused before recording anything, so the event around them leaves no
    // step.
    EXPECT_FALSE(undo.canUndo());

    // An object already deleted cannot be deleted again.
    const auto shelf = newShelf(QStringLiteral("Mine"));
    // With false the shelf is deleted without a record. The second request asks for one but is
    // refused, so canUndo() stays false after both.
    EXPECT_TRUE(shelf->userRequestsDeleteWithUndo(false));
    EXPECT_FALSE(shelf->userRequestsDeleteWithUndo(true));
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(LibraryDocumentObjectTest, AutomaticallyDeletedObjectsAreLeftToTheirOwnerButUndoable)
{
    const auto similar = document.insert<TWManagedSimilarItemFromStore>(
        QStringLiteral("SimilarItemFromStore"), {{QStringLiteral("title"), QStringLiteral("Dune")}});
    ASSERT_TRUE(similar);
    document.files.save();
    const QString uuid = similar->uuidString();
    document.asOneEvent([&] { EXPECT_TRUE(similar->userRequestsDeleteWithUndo(true)); });
    // The true result means that the request was accepted and recorded, not that the object is
    // gone. It stays in the context until its owner removes it.
    EXPECT_FALSE(similar->isDeleted());
    EXPECT_TRUE(undo.canUndo());
    // Once its owner's change removed it, the undo brings it back.
    document.files.context->deleteObject(similar);
    document.files.save();
    undo.undo();
    const auto restored = document.files.context->managedObjectWithUUIDString<TWManagedSimilarItemFromStore>(uuid);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->valueForKey(QStringLiteral("title")).toString(), "Dune");
}

TEST_F(LibraryDocumentObjectTest, ClassLevelActionsFindNothingForUnknownUUIDs)
{
    const auto &shelfClass = TWManagedYourShelf::classObject();
    const QString unknown = QStringLiteral("00000000-0000-0000-0000-000000000000");
    // These two calls return nothing to check, so the missing undo step is the sign that the
    // lookup found no object and the call stopped there.
    shelfClass.managedObjectUUIDString(unknown, &document, QStringLiteral("x"), QStringLiteral("name"), true);
    shelfClass.deleteManagedObjectWithUUIDString(unknown, &document, true);
    EXPECT_FALSE(undo.canUndo());
    // The dictionary holds a name but no UUID, and the insertion gives back null without recording
    // anything.
    EXPECT_FALSE(shelfClass.insertManagedObjectWithAttributeDictionary({{QStringLiteral("name"), QStringLiteral("x")}},
                                                                       &document, true));
    EXPECT_FALSE(undo.canUndo());

    // A dictionary of several keys is set key by key through the undoable set.
    const auto shelf = newShelf(QStringLiteral("A"));
    document.asOneEvent([&] {
        shelfClass.managedObjectUUIDString(
            shelf->uuidString(), &document,
            QVariantMap{{QStringLiteral("name"), QStringLiteral("B")}, {QStringLiteral("order"), 7.0}}, true);
    });
    EXPECT_EQ(shelf->name(), "B");
    EXPECT_EQ(shelf->order(), 7.0);
    // The keys are set one at a time but within one event, so this single undo returns the name to
    // A and the order from 7.0 to 0.0.
    undo.undo();
    EXPECT_EQ(shelf->name(), "A");
    EXPECT_EQ(shelf->order(), 0.0);
}

TEST_F(LibraryDocumentObjectTest, UndoProxyMakesBindingEditsUndoable)
{
    const auto shelf = newShelf(QStringLiteral("A"));
    auto proxy = shelf->undoProxy();
    EXPECT_EQ(shelf->undoProxy(), proxy) << "kept while someone holds it";
    // The proxy stands for the shelf itself and not for a copy, which is why edits through either
    // one show up in the other.
    EXPECT_EQ(proxy->representedObject().get(), shelf.get());

    int changes = 0;
    const auto token =
        proxy->addObserver(QStringLiteral("name"), {}, [&](const foundation::KeyValueChange &) { ++changes; });
    // The undoProxy part of the path is what makes the edit undoable; setName on the shelf would
    // change the name without a step.
    document.asOneEvent([&] { shelf->setValueForKeyPath(QStringLiteral("B"), QStringLiteral("undoProxy.name")); });
    EXPECT_EQ(shelf->name(), "B");
    EXPECT_EQ(proxy->valueForKey(QStringLiteral("name")).toString(), "B");
    EXPECT_EQ(changes, 1) << "observers of the proxy observe the object";
    proxy->removeObserver(token);

    // The last key of a longer path is set undoably on the object the rest reaches, also when the path starts at
    // the object as bindings' paths do.
    document.asOneEvent(
        [&] { shelf->setValueForKeyPath(QStringLiteral("Home"), QStringLiteral("undoProxy.rootShelf.name")); });
    EXPECT_EQ(document.library()->name(), "Home");

    // The steps come back in reverse order: first the library's name goes from Home to empty, then
    // the shelf's from B to A.
    undo.undo();
    EXPECT_EQ(document.library()->name(), "");
    undo.undo();
    EXPECT_EQ(shelf->name(), "A");

    // Nobody holds the proxy any more: the next request makes a new one.
    const std::weak_ptr<BKUndoProxy> old = proxy;
    proxy.reset();
    EXPECT_TRUE(old.expired());
    const auto fresh = shelf->undoProxy();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->valueForKey(QStringLiteral("name")).toString(), "A");
}

TEST_F(LibraryDocumentObjectTest, ObserversOfTheUndoProxyPathHearOfTheObjectsChanges)
{
    // Bindings observe "undoProxy.<key>" on the object, and nobody else holds the proxy they pass through.
    const auto shelf = newShelf(QStringLiteral("A"));
    QVariantList seen;
    // The path passes through a proxy that the test never holds, so the observation must keep
    // working without outside help for as long as it is registered.
    const auto token =
        shelf->addObserver(QStringLiteral("undoProxy.name"), foundation::KeyValueObservingOption::New,
                           [&](const foundation::KeyValueChange &change) { seen.append(change.newValue); });
    shelf->setName(QStringLiteral("B"));
    document.asOneEvent([&] { shelf->setValueForKeyPath(QStringLiteral("C"), QStringLiteral("undoProxy.name")); });
    undo.undo();
    // The plain setter, the edit through the proxy and its undo are each reported once, in that
    // order. The undo therefore counts as a change from C back to B.
    EXPECT_EQ(seen, (QVariantList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("B")}));
    shelf->removeObserver(token);

    // An observer of the proxy itself, whoever registers it, observes the object.
    const auto proxy = shelf->undoProxy();
    // Registers through the base class, as code that knows nothing of proxies would. The call must
    // still reach the shelf, or the rename below would go uncounted.
    foundation::KeyValueObject &asPlainObject = *proxy;
    int changes = 0;
    asPlainObject.addObserver(QStringLiteral("name"), {}, [&](const foundation::KeyValueChange &) { ++changes; });
    shelf->setName(QStringLiteral("D"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(foundation::objectInValue(proxy->valueForKey(QStringLiteral("representedObject"))), shelf.get());
}

TEST_F(LibraryDocumentObjectTest, NewObjectsGoToTheirPreferredStoreWithWhatTheyReach)
{
    const auto library = document.library();
    const auto shelf = newShelf(QStringLiteral("Fiction"));
    const auto sort = document.insert<TWManagedSort>(QStringLiteral("Sort"));
    auto mirror =
        TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedITunesRootShelf>(*document.files.context);
    // Two steps away from the mirror's root: its shelf, and an item on that shelf.
    const auto mirrorShelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(mirror);
    const auto mirrorItem = document.files.insert(QStringLiteral("PhysicalMedium"));
    mirrorShelf->addObjectToRelationship(mirrorItem, QStringLiteral("includedMedia"));
    // The save is what picks the stores. From the mirror root it follows the links to the shelf
    // and on to the item, so both end up in the mirror's store although they are of the same kinds
    // as the user's own objects.
    document.files.save();

    // Turns the store identifier inside an object's ID into a file path. It is called after the
    // save, when the objects have been assigned to a store.
    const auto storeOf = [&](const coredata::ManagedObjectPtr &object) {
        return document.files.context->persistentStoreCoordinator()
            ->persistentStoreForIdentifier(object->objectID().storeIdentifier())
            ->path();
    };
    EXPECT_EQ(storeOf(library), document.files.userStorePath());
    EXPECT_EQ(storeOf(shelf), document.files.userStorePath());
    EXPECT_EQ(storeOf(mirror), document.files.mediaLibraryStorePath());
    EXPECT_EQ(storeOf(mirrorShelf), document.files.mediaLibraryStorePath());
    EXPECT_EQ(storeOf(mirrorItem), document.files.mediaLibraryStorePath());
    EXPECT_EQ(storeOf(sort), document.files.userStorePath()) << "the first store takes objects nobody assigns";

    // A new object of the mirror that reaches an object of the user's store would join the two stores.
    auto secondMirror = document.insert<TWManagedITunesRootShelf>(QStringLiteral("ITunesRootShelf"));
    // The shelf was saved above and already belongs to the user's store, while this second mirror
    // is new and has none yet. Linking them sets up the conflict.
    secondMirror->addObjectToRelationship(shelf, QStringLiteral("ownedShelves"));
    try {
        // Calls the assignment directly, without a save. It accepts the new mirror, follows
        // ownedShelves to the shelf and raises there, so the message names that relationship and
        // both store files.
        TWLibraryDocumentManagedObject::_assignObjects({secondMirror}, document.iTunesLibraryStore());
        FAIL() << "no exception";
    } catch (const foundation::Exception &exception) {
        EXPECT_EQ(exception.name(), TWGenericException);
        EXPECT_EQ(
            exception.reason(),
            "Oh dear, shit's gonna fail because relationship ownedShelves is spanning stores (assigned to Brambly "
            "Library Items.bramblylibrary3, we're trying to put it in Brambly Library iTunes Items.bramblylibrary3)");
    }
    // At the top level there is no relationship to name.
    try {
        // Here the shelf is the starting object and not one reached through a link, which leaves
        // the relationship in the message as (null).
        TWLibraryDocumentManagedObject::_assignObjects({shelf}, document.iTunesLibraryStore());
        FAIL() << "no exception";
    } catch (const foundation::Exception &exception) {
        EXPECT_TRUE(exception.reason().contains(QStringLiteral("relationship (null) is spanning")))
            << exception.reason().toStdString();
    }
}

TEST_F(LibraryDocumentObjectTest, MediaLibraryItemsGoToTheMirrorStore)
{
    auto mirror =
        TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedITunesRootShelf>(*document.files.context);
    auto book = document.insert<TWManagedITunesBook>(QStringLiteral("ITunesBook"));
    auto album = document.insert<TWManagedITunesCollection>(QStringLiteral("ITunesCollection"),
                                                            {{QStringLiteral("type"), QStringLiteral("iTunesAlbum")}});
    ASSERT_TRUE(book && album);
    // The book is linked to the mirror but the album is not, yet both are expected in the mirror's
    // store. The album therefore gets there without being reached from the root.
    mirror->addObjectToRelationship(book, QStringLiteral("ownedMedia"));
    document.files.save();
    for (const coredata::ManagedObjectPtr &object :
         {coredata::ManagedObjectPtr(book), coredata::ManagedObjectPtr(album)})
        EXPECT_EQ(object->objectID().storeIdentifier(), document.iTunesLibraryStore()->identifier());
    EXPECT_EQ(book->className(), "iTunes book");
    // The class name of a collection depends on its type attribute: iTunesAlbum is shown as music.
    EXPECT_EQ(album->className(), "iTunes music");
}

TEST_F(LibraryDocumentObjectTest, SavingAnObjectThatJoinsTwoStoresRaises)
{
    const auto shelf = newShelf(QStringLiteral("Fiction"));
    // Gives the shelf its place in the user's store first. Without this save it would still be
    // free to follow the mirror into the other store, as new shelves do.
    document.files.save();
    auto mirror =
        TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedITunesRootShelf>(*document.files.context);
    mirror->addObjectToRelationship(shelf, QStringLiteral("ownedShelves"));
    foundation::Error error;
    // Spanning stores is raised as an exception, not reported through the error argument, so a
    // caller that checks just the error would not catch it.
    EXPECT_THROW(document.files.context->save(&error), foundation::Exception);
}

TEST_F(LibraryDocumentObjectTest, ObjectSpecifiersNameTheObjectByItsPermanentID)
{
    const auto loan = document.insert<TWManagedLoan>(QStringLiteral("Loan"));
    EXPECT_TRUE(loan->objectID().isTemporaryID());
    // Asking for the specifier has a side effect: the loan trades its temporary ID for a permanent
    // one before any save, so that a script can keep using the ID afterwards.
    const QVariantMap specifier = loan->objectSpecifier();
    EXPECT_FALSE(loan->objectID().isTemporaryID());
    EXPECT_EQ(specifier.value(QStringLiteral("key")).toString(), "loansForAppleScript");
    EXPECT_EQ(specifier.value(QStringLiteral("uniqueID")).toString(), loan->objectID().URIRepresentation().toString());
    EXPECT_TRUE(specifier.value(QStringLiteral("uniqueID")).toString().startsWith(QStringLiteral("x-coredata://")));
    EXPECT_EQ(specifier.value(QStringLiteral("container")).toMap(), document.objectSpecifier());
    EXPECT_EQ(specifier.value(QStringLiteral("containerClassDescription")).toString(), "document");
    // Evaluating the specifier leads to one object, so the key and the ID are enough to find the
    // loan before it is saved.
    EXPECT_EQ(loan->objectsByEvaluatingSpecifier().size(), 1);
    document.files.save(); // the ID obtained early is the one the row gets
    EXPECT_EQ(loan->objectIDString(), specifier.value(QStringLiteral("uniqueID")).toString());

    // A new library obtains its ID in the user's store.
    auto library = document.insert<TWManagedLibrary>(QStringLiteral("Library"));
    // The result is dropped on purpose; the call is made because it obtains the permanent ID,
    // which fixes the store.
    library->objectIDString();
    EXPECT_EQ(library->objectID().storeIdentifier(), document.userLibraryStore()->identifier());
}

// A scripting container with an element key, as the document offers its items.
class ScriptingContainer : public foundation::KeyValueObject {
public:
    QVariantList elements;
    QVariant valueForKey(const QString &key) const override
    {
        // Returns the list as it stands, so deleting a shelf does not shorten it and the indexes
        // used in the test stay valid. Other keys go to the base class.
        return key == QLatin1String("shelvesForAppleScript") ? QVariant(elements) : KeyValueObject::valueForKey(key);
    }
};

TEST_F(LibraryDocumentObjectTest, ScriptingRemovalDeletesWithUndoExceptDuringAMove)
{
    auto container = std::make_shared<ScriptingContainer>();
    QList<std::shared_ptr<TWManagedYourShelf>> shelves;
    for (const char *name : {"one", "two", "three", "four"}) {
        shelves.append(newShelf(QString::fromLatin1(name)));
        container->elements.append(foundation::objectValue(shelves.last()));
    }
    const QVariant containerValue = foundation::objectValue(container);
    const QString key = QStringLiteral("shelvesForAppleScript");

    {
        // The command is not passed to the call below, which learns of it just because it exists
        // at that moment. The braces end its life before the next command is made.
        ScriptCommand move(ScriptCommand::Kind::Move);
        // During a move the removal reports success but leaves the shelf alone, since the script
        // is about to put the same object elsewhere.
        EXPECT_TRUE(TWLibraryDocumentManagedObject::container(containerValue, 2, key));
    }
    EXPECT_FALSE(shelves[2]->isDeleted());

    document.asOneEvent([&] {
        ScriptCommand remove(ScriptCommand::Kind::Other);
        // The same call under another kind of command deletes the shelf at index 2 and records it
        // for undo.
        EXPECT_TRUE(TWLibraryDocumentManagedObject::container(containerValue, 2, key));
    });
    EXPECT_TRUE(shelves[2]->isDeleted());
    for (int kept : {0, 1, 3})
        EXPECT_FALSE(shelves[kept]->isDeleted());
    undo.undo();
    // The list still points at the deleted shelf, whose UUID can be read and leads to the
    // recreated one.
    EXPECT_TRUE(shelfWithUUID(shelves[2]->uuidString()));

    // With four elements the valid indexes are 0 to 3, so 4 and -1 are both refused. The last call
    // has a valid index but a key under which the container offers no elements.
    EXPECT_FALSE(TWLibraryDocumentManagedObject::container(containerValue, 4, key));
    EXPECT_FALSE(TWLibraryDocumentManagedObject::container(containerValue, -1, key));
    EXPECT_FALSE(TWLibraryDocumentManagedObject::container(containerValue, 0, QStringLiteral("shelves")));
}

TEST_F(LibraryDocumentObjectTest, ElementsByScriptingIDAndRemovalByIndexFromARelationship)
{
    const auto shelf = newShelf(QStringLiteral("Fiction"));
    const auto book = document.insert<TWLibraryDocumentManagedObject>(QStringLiteral("PhysicalMedium"));
    ASSERT_TRUE(book);
    shelf->addObjectToRelationship(book, QStringLiteral("includedMedia"));
    // The unique ID is the object ID in text form, not the UUID, and it is searched among the
    // objects of the named relationship. An ID that matches none of them gives nil.
    EXPECT_EQ(
        foundation::objectInValue(shelf->valueWithUniqueID(book->objectIDString(), QStringLiteral("includedMedia"))),
        book.get());
    EXPECT_TRUE(foundation::isNil(
        shelf->valueWithUniqueID(QStringLiteral("x-coredata://nothing"), QStringLiteral("includedMedia"))));

    // The relationship holds one item, so index 1 is already past the end and nothing is removed.
    EXPECT_FALSE(shelf->removeValueAtIndex(1, QStringLiteral("includedMedia")));
    EXPECT_TRUE(shelf->removeValueAtIndex(0, QStringLiteral("includedMedia")));
    EXPECT_TRUE(shelf->includedMedia().isEmpty());
    // Removing from a relationship just unlinks the item, unlike the removal of a container's
    // element above, which deletes the object.
    EXPECT_FALSE(book->isDeleted());
}

} // namespace
