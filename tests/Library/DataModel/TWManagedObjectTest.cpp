/*
 * Checks what managed objects add to plain stored ones: UUIDs with an index that follows them,
 * reading by key with model defaults, and dictionaries that can rebuild an object. Keys with a
 * suffix run through it: a sorting key falls back on its base key, and a UUID key reads and writes
 * a relationship as UUID strings, which attribute dictionaries use to carry links. Object tests
 * insert into the fixture's context, change values and read them back, often after save() and
 * open(), since a new context sees only what was saved. Class tests put questions about the model
 * to a class object.
 */
#include "ConventionsTestModel.h"

#include "Dispatch.h"
#include "Exception.h"
#include "KeyValueCodingException.h"
#include "NotificationCenter.h"
#include "Predicate.h"
#include "SortDescriptor.h"
#include "TWMediumKeyPathHolder.h"
#include "UndoManager.h"
#include "Uuid.h"

#include <QtCore/QLocale>
#include <QtTest/QTest>

#include <functional>

namespace {

class TWManagedObjectTest : public ConventionsFixture {};

// Takes the list by value and sorts the copy, so the caller's list is untouched. Needed because
// the UUIDs of a to-many relationship are compared without regard to their order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Accepts whatever collection the variant holds and reduces it to sorted strings, ready to be
// compared with a list that went through sorted().
QStringList uuidsOf(const QVariant &value)
{
    QStringList uuids;
    for (const QVariant &each : foundation::collectionElements(value))
        uuids.append(each.toString());
    return sorted(uuids);
}

} // namespace

// Adding a suffix that is already at the end changes nothing, and removing one that is absent
// changes nothing. The two suffixes do not know each other: "titleForSorting" with the UUID suffix
// becomes "titleForSortingAsUUIDStringOrStrings". An empty path gives the bare suffix.
TEST(TWMediumKeyPathHolderTest, SuffixesAreAddedAndRemovedOnce)
{
    // One input and the result expected from each of the four functions, in the order in which the
    // loop calls them.
    struct Case {
        const char *input;
        const char *forSorting, *fromForSorting, *withUUID, *withoutUUID;
    };
    const Case cases[] = {
        {"title", "titleForSorting", "title", "titleAsUUIDStringOrStrings", "title"},
        {"titleForSorting", "titleForSorting", "title", "titleForSortingAsUUIDStringOrStrings", "titleForSorting"},
        {"rootShelfAsUUIDStringOrStrings", "rootShelfAsUUIDStringOrStringsForSorting", "rootShelfAsUUIDStringOrStrings",
         "rootShelfAsUUIDStringOrStrings", "rootShelf"},
        {"a.bForSorting", "a.bForSorting", "a.b", "a.bForSortingAsUUIDStringOrStrings", "a.bForSorting"},
        {"", "ForSorting", "", "AsUUIDStringOrStrings", ""},
    };
    for (const Case &c : cases) {
        const QString input = QString::fromLatin1(c.input);
        EXPECT_EQ(TW::keyPathForSorting(input), QString::fromLatin1(c.forSorting)) << c.input;
        EXPECT_EQ(TW::keyPathFromKeyPathForSorting(input), QString::fromLatin1(c.fromForSorting)) << c.input;
        EXPECT_EQ(TW::keyPathWithUUIDSuffix(input), QString::fromLatin1(c.withUUID)) << c.input;
        EXPECT_EQ(TW::keyPathByDeletingUUIDSuffix(input), QString::fromLatin1(c.withoutUUID)) << c.input;
    }
}

// Looks the object up in three states: unsaved, saved and in a new context that can know it only
// from the store.
TEST_F(TWManagedObjectTest, NewObjectHasFreshUuidAndModificationDateAndIsFoundByUuid)
{
    // Brackets the insertion: the modification date must lie between this moment and the time of
    // the check below.
    const QDateTime before = QDateTime::currentDateTime();
    const auto first = insert("Probe");
    const auto second = insert("Probe");
    const QString uuid = first->uuidString();
    // 32 hexadecimal digits and 4 hyphens make 36 characters. Letters are upper case, so
    // converting to upper case must leave the string as it is.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_TRUE(foundation::isCanonicalUuidString(uuid));
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_NE(uuid, second->uuidString());
    EXPECT_GE(first->lastModificationDate(), before);
    EXPECT_LE(first->lastModificationDate(), QDateTime::currentDateTime());

    EXPECT_EQ(context->managedObjectWithUUIDString(uuid, entity("Probe")), first);
    save();
    EXPECT_EQ(context->managedObjectWithUUIDString(uuid, entity("Probe")), first);

    context = open();
    const auto fetched = context->managedObjectWithUUIDString(uuid, entity("Probe"));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->uuidString(), uuid);
    EXPECT_EQ(fetched->entityName(), QStringLiteral("Probe"));
    // The entity's own C++ class is used for fetched objects too, not only for inserted ones.
    EXPECT_TRUE(std::dynamic_pointer_cast<TestProbe>(fetched));
}

// A stored object without a modification date gets one when it is fetched. That must not count as
// a change, or merely reading old data would leave the context with something to save.
TEST_F(TWManagedObjectTest, FetchGivesMissingModificationDateWithoutDirtyingTheObject)
{
    const auto probe = insert("Probe");
    // Clears the date set at insertion, so that the row is saved without one.
    probe->setLastModificationDate({});
    const QString uuid = probe->uuidString();
    save();

    context = open();
    const QDateTime before = QDateTime::currentDateTime();
    const auto fetched = context->managedObjectWithUUIDString(uuid, entity("Probe"));
    ASSERT_TRUE(fetched);
    EXPECT_GE(fetched->lastModificationDate(), before);
    EXPECT_FALSE(fetched->hasChanges());
    EXPECT_FALSE(context->hasChanges());
}

// The first change happens before the object was ever saved, the second on a saved object whose
// earlier UUID the store knows. In both cases the old UUID stops answering at once.
TEST_F(TWManagedObjectTest, ChangingUuidMovesTheObjectToTheNewUuid)
{
    const auto probe = insert("Probe");
    const QString oldUUID = probe->uuidString();
    const QString newUUID = foundation::uuidString();
    probe->setUuidString(newUUID);
    EXPECT_FALSE(context->managedObjectWithUUIDString(oldUUID, entity("Probe")));
    EXPECT_EQ(context->managedObjectWithUUIDString(newUUID, entity("Probe")), probe);

    save();
    const QString thirdUUID = foundation::uuidString();
    probe->setUuidString(thirdUUID);
    save();
    EXPECT_FALSE(context->managedObjectWithUUIDString(newUUID, entity("Probe")));
    EXPECT_EQ(context->managedObjectWithUUIDString(thirdUUID, entity("Probe")), probe);

    // Shows that the store agrees: the new context has nothing in memory, so both answers come
    // from what was saved.
    context = open();
    EXPECT_FALSE(context->managedObjectWithUUIDString(newUUID, entity("Probe")));
    EXPECT_TRUE(context->managedObjectWithUUIDString(thirdUUID, entity("Probe")));
}

// Runs the same check for each way in which a UUID can be written. A path that bypassed the index
// would leave the object findable under its old UUID and missing under the new one.
TEST_F(TWManagedObjectTest, UuidIndexFollowsEveryWayAFetchedObjectsUuidChanges)
{
    const QString uuidKey = QStringLiteral("uuidString");
    // A name for failure messages, the action that writes the given UUID, and whether that action
    // takes its own change back before it returns.
    struct Case {
        const char *path;
        std::function<void(TWManagedObject &, const QString &)> change;
        bool undone = false;
    };
    const Case cases[] = {
        {"setter", [](TWManagedObject &probe, const QString &uuid) { probe.setUuidString(uuid); }},
        {"key-value coding", [&](TWManagedObject &probe, const QString &uuid) { probe.setValueForKey(uuid, uuidKey); }},
        {"key path", [&](TWManagedObject &probe, const QString &uuid) { probe.setValueForKeyPath(uuid, uuidKey); }},
        {"dictionary",
         [&](TWManagedObject &probe, const QString &uuid) {
             probe.setValuesForKeysWithDictionary({{uuidKey, uuid}});
         }},
        {"primitive",
         [&](TWManagedObject &probe, const QString &uuid) { probe.setPrimitiveValueForKey(uuid, uuidKey); }},
        {"undo",
         [](TWManagedObject &probe, const QString &uuid) {
             foundation::UndoManager undo;
             // No event loop runs here to close a group, so grouping by event is turned off and
             // the group is opened and closed by hand.
             undo.setGroupsByEvent(false);
             undo.beginUndoGrouping();
             // Registered before the change, so the captured copy is the old UUID. Undoing goes
             // through the ordinary setter, which must move the index back.
             undo.registerUndoWithTarget(&probe, [&probe, saved = probe.uuidString()] { probe.setUuidString(saved); });
             undo.endUndoGrouping();
             probe.setUuidString(uuid);
             undo.undo();
         },
         true},
    };
    for (const Case &c : cases) {
        // Each case gets a probe and a UUID of its own, so one case cannot help or disturb
        // another.
        const QString saved = insert("Probe")->uuidString();
        save();
        // Fetched, so the object is known to the index from its awakening rather than its insertion.
        context = open();
        const auto probe = context->managedObjectWithUUIDString(saved, entity("Probe"));
        ASSERT_TRUE(probe) << c.path;
        const QString changed = foundation::uuidString();
        c.change(*probe, changed);
        // After an undone change the two roles swap: the saved UUID must answer and the changed
        // one must not.
        const QString current = c.undone ? saved : changed;
        const QString dropped = c.undone ? changed : saved;
        EXPECT_EQ(probe->uuidString(), current) << c.path;
        // Answered from memory: the store still holds the saved UUID and knows nothing of the changed one.
        const quint64 fetches = context->uuidLookupFetchCount();
        EXPECT_EQ(context->managedObjectWithUUIDString(current, entity("Probe")), probe) << c.path;
        EXPECT_FALSE(context->managedObjectWithUUIDString(dropped, entity("Probe"))) << c.path;
        EXPECT_EQ(context->uuidLookupFetchCount(), fetches) << c.path;
    }
}

// Covers two states an object can be in when another context saves a new UUID for it: `awake` has
// its values loaded, `asleep` is a fault without values.
TEST_F(TWManagedObjectTest, UuidIndexFollowsUuidsAnotherContextSaved)
{
    const auto awake = insert("Probe");
    const auto asleep = insert("Probe");
    save();
    const QString awakeOld = awake->uuidString();
    const QString asleepOld = asleep->uuidString();
    // A fault when the other context saves: it takes the new UUID in only when next read.
    context->refreshObject(asleep, false);
    ASSERT_TRUE(asleep->isFault());

    // Shares the coordinator and with it the store, but has its own objects and its own index.
    const auto other = foundation::makeOwned<TWManagedObjectContext>();
    other->setPersistentStoreCoordinator(context->persistentStoreCoordinator());
    const QString awakeNew = foundation::uuidString();
    const QString asleepNew = foundation::uuidString();
    for (const auto &[oldUUID, newUUID] : {std::pair{awakeOld, awakeNew}, std::pair{asleepOld, asleepNew}}) {
        const auto theirs = other->managedObjectWithUUIDString(oldUUID, entity("Probe"));
        ASSERT_TRUE(theirs);
        theirs->setUuidString(newUUID);
    }
    testing_support::saveContext(*other);
    // The save reaches this context through the main queue.
    bool merged = false;
    foundation::dispatchAsyncMain([&] { merged = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return merged; }, 5000));
    // Merging must not wake the fault. Otherwise the case of an object that has not yet read its
    // new UUID would go untested.
    ASSERT_TRUE(asleep->isFault());

    EXPECT_EQ(awake->uuidString(), awakeNew);
    // The loaded object has been re-indexed by the merge, so both its new and its old UUID are
    // answered without another lookup fetch.
    const quint64 fetches = context->uuidLookupFetchCount();
    EXPECT_EQ(context->managedObjectWithUUIDString(awakeNew, entity("Probe")), awake);
    EXPECT_FALSE(context->managedObjectWithUUIDString(awakeOld, entity("Probe")));
    EXPECT_EQ(context->uuidLookupFetchCount(), fetches);
    // Asked before anything reads the fault's values: the old UUID must not lead to it even though
    // the object has not taken in the new one.
    EXPECT_FALSE(context->managedObjectWithUUIDString(asleepOld, entity("Probe")));
    EXPECT_EQ(context->managedObjectWithUUIDString(asleepNew, entity("Probe")), asleep);
    EXPECT_EQ(asleep->uuidString(), asleepNew);
}

// Refreshing with false throws unsaved changes away. The index has to follow: the unsaved UUID
// disappears, the saved one answers again, and an unsaved deletion is withdrawn.
TEST_F(TWManagedObjectTest, RefreshingGivesBackTheSavedUuidAndAnUnsavedDeletion)
{
    const auto renamed = insert("Probe");
    const auto deleted = insert("Probe");
    save();
    const QString saved = renamed->uuidString();
    const QString deletedUUID = deleted->uuidString();
    const QString unsaved = foundation::uuidString();
    renamed->setUuidString(unsaved);
    context->deleteObject(deleted);
    context->processPendingChanges();
    ASSERT_FALSE(context->managedObjectWithUUIDString(deletedUUID, entity("Probe")));

    context->refreshObject(renamed, false);
    context->refreshObject(deleted, false);
    // Taken after both refreshes, so the four lookups below must be answered from the index,
    // without asking the store by UUID.
    const quint64 fetches = context->uuidLookupFetchCount();
    EXPECT_EQ(context->managedObjectWithUUIDString(saved, entity("Probe")), renamed);
    EXPECT_EQ(renamed->uuidString(), saved);
    EXPECT_FALSE(context->managedObjectWithUUIDString(unsaved, entity("Probe")));
    EXPECT_EQ(context->managedObjectWithUUIDString(deletedUUID, entity("Probe")), deleted);
    EXPECT_FALSE(deleted->isDeleted());
    EXPECT_EQ(context->uuidLookupFetchCount(), fetches);
}

// A nil attribute reads as its model default, and a string attribute without a default reads as an
// empty string. Other kinds without a default stay nil, as does a relationship.
TEST_F(TWManagedObjectTest, ValueForKeyReadsNilAsModelDefault)
{
    const auto probe = insert("Probe");
    // Writes nil over the defaults 7 and "unlabelled" that a new probe starts with, so the values
    // read below come from the fallback and not from the object.
    probe->setValueForKey(QVariant(), QStringLiteral("count"));
    probe->setValueForKey(QVariant(), QStringLiteral("label"));
    struct Case {
        const char *key;
        QVariant expected;
    };
    const Case cases[] = {
        {"title", QStringLiteral("")},           // string without a default
        {"label", QStringLiteral("unlabelled")}, // string with one
        {"count", qint64(7)},
        {"rating", 0.0},
        {"flag", false},
        {"added", QVariant()},
        {"blob", QVariant()},
        {"owner", QVariant()}, // not an attribute
    };
    for (const Case &c : cases) {
        const QVariant value = probe->valueForKey(QString::fromLatin1(c.key));
        // Whether a value is nil is compared on its own, and values are compared only where one is
        // expected.
        EXPECT_EQ(foundation::isNil(value), foundation::isNil(c.expected)) << c.key;
        if (!foundation::isNil(c.expected))
            EXPECT_EQ(value, c.expected) << c.key;
    }
    EXPECT_TRUE(probe->valueForKey(QStringLiteral("title")).toString().isEmpty());
    // Empty text and not a missing value: callers can use the result as a string without testing
    // for nil.
    EXPECT_FALSE(probe->valueForKey(QStringLiteral("title")).isNull());
    EXPECT_THROW(probe->valueForKey(QStringLiteral("noSuchKey")), foundation::KeyValueCodingException);
}

// The order is the class's own sorting key, then the base key read with its default.
// "labelForSorting" has its own version, built from the title; "titleForSorting" has none and
// gives the title.
TEST_F(TWManagedObjectTest, SortingKeysPreferTheClassOwnKeyThenTheBaseKey)
{
    const auto probe = std::dynamic_pointer_cast<TestProbe>(insert("Probe", {{"title", QStringLiteral("Dune")}}));
    ASSERT_TRUE(probe);
    const auto owner = insert("Owner", {{"name", QStringLiteral("Ann")}});
    EXPECT_EQ(probe->valueForKey(QStringLiteral("titleForSorting")), QVariant(QStringLiteral("Dune")));
    EXPECT_EQ(probe->valueForKey(QStringLiteral("labelForSorting")), QVariant(QStringLiteral("sorted Dune")));
    probe->setValueForKey(QString(), QStringLiteral("title"));
    // The class's own key answers nil, so the key reads the default of "label".
    EXPECT_EQ(probe->valueForKey(QStringLiteral("labelForSorting")), QVariant(QStringLiteral("unlabelled")));
    // A base key that raises reads nil.
    EXPECT_TRUE(foundation::isNil(probe->valueForKey(QStringLiteral("noSuchKeyForSorting"))));
    // A class without a method of its own answers the base key.
    EXPECT_EQ(owner->valueForKey(QStringLiteral("nameForSorting")), QVariant(QStringLiteral("Ann")));
}

// A to-one relationship is written with one UUID string, a to-many with a list. The UUIDs are
// looked up among objects of the relationship's destination entity, and those that match nothing
// are dropped.
TEST_F(TWManagedObjectTest, UuidSuffixKeysReadAndWriteRelationshipsByUuid)
{
    const auto probe = insert("Probe");
    const auto owner = insert("Owner");
    const auto bins = QList{insert("Bin"), insert("Bin"), insert("Bin")};

    probe->setValueForKey(owner->uuidString(), QStringLiteral("ownerAsUUIDStringOrStrings"));
    EXPECT_EQ(probe->objectForRelationship(QStringLiteral("owner")), owner);
    EXPECT_EQ(probe->valueForKey(QStringLiteral("ownerAsUUIDStringOrStrings")), QVariant(owner->uuidString()));

    // Unknown UUIDs are left out without error.
    probe->setValueForKey(QVariantList{bins[0]->uuidString(), foundation::uuidString(), bins[2]->uuidString()},
                          QStringLiteral("binsAsUUIDStringOrStrings"));
    EXPECT_EQ(uuidsOf(probe->valueForKey(QStringLiteral("binsAsUUIDStringOrStrings"))),
              sorted({bins[0]->uuidString(), bins[2]->uuidString()}));
    EXPECT_EQ(bins[0]->objectsForRelationship(QStringLiteral("probes")).size(), 1);

    // An object of another entity is not found for the relationship.
    probe->setValueForKey(bins[1]->uuidString(), QStringLiteral("ownerAsUUIDStringOrStrings"));
    EXPECT_FALSE(probe->objectForRelationship(QStringLiteral("owner")));
    EXPECT_TRUE(foundation::isNil(probe->valueForKey(QStringLiteral("ownerAsUUIDStringOrStrings"))));

    // The suffix makes sense for relationships only. On an attribute such as "title", writing
    // through it raises.
    EXPECT_THROW(probe->setValueForKey(QStringLiteral("x"), QStringLiteral("titleAsUUIDStringOrStrings")),
                 foundation::KeyValueCodingException);
}

// Values equal to the model default are left out even if they were set explicitly, as count 7,
// flag false and label "unlabelled" are here. A rating of 4.5 differs from its default and is
// kept.
TEST_F(TWManagedObjectTest, AttributeDictionaryLeavesOutDefaultsAndCarriesRelationshipsAsUuids)
{
    const QDateTime added = QDateTime::fromString(QStringLiteral("2024-03-01T10:00:00Z"), Qt::ISODate);
    const auto probe = insert("Probe", {{"title", QStringLiteral("Dune")},
                                        {"count", 7},
                                        {"rating", 4.5},
                                        {"flag", false},
                                        {"added", added},
                                        {"label", QStringLiteral("unlabelled")}});
    // Inserted by entity name because a Track is not one of the managed objects that carry a UUID.
    // With no UUID to write, its relationship cannot be put into the dictionary.
    const auto track = context->insertNewObjectForEntityForName(QStringLiteral("Track"));
    probe->addObjectToRelationship(track, QStringLiteral("tracks"));

    const TWAttributeDictionary dictionary = probe->attributeDictionary();
    EXPECT_EQ(dictionary.value(QStringLiteral("uuidString")), QVariant(probe->uuidString()));
    EXPECT_EQ(dictionary.value(QStringLiteral("title")), QVariant(QStringLiteral("Dune")));
    EXPECT_EQ(dictionary.value(QStringLiteral("rating")).toDouble(), 4.5);
    EXPECT_EQ(dictionary.value(QStringLiteral("added")).toDateTime(), added);
    EXPECT_TRUE(dictionary.contains(QStringLiteral("lastModificationDate")));
    for (const char *defaulted : {"count", "flag", "label", "notesCompositeString", "blob", "weight"})
        EXPECT_FALSE(dictionary.contains(QString::fromLatin1(defaulted))) << defaulted;
    // Empty to-many: an empty list; nil to-one: nothing; a relationship to a class of another kind: skipped.
    ASSERT_TRUE(dictionary.contains(QStringLiteral("binsAsUUIDStringOrStrings")));
    EXPECT_TRUE(
        foundation::collectionElements(dictionary.value(QStringLiteral("binsAsUUIDStringOrStrings"))).isEmpty());
    EXPECT_FALSE(dictionary.contains(QStringLiteral("ownerAsUUIDStringOrStrings")));
    EXPECT_FALSE(dictionary.contains(QStringLiteral("tracksAsUUIDStringOrStrings")));

    const auto owner = insert("Owner");
    const auto bin = insert("Bin");
    probe->setValueForKey(foundation::objectValue(owner), QStringLiteral("owner"));
    probe->addObjectToRelationship(bin, QStringLiteral("bins"));
    // Built again after linking. The earlier dictionary is a snapshot and does not follow the
    // object.
    const TWAttributeDictionary linked = probe->attributeDictionary();
    EXPECT_EQ(linked.value(QStringLiteral("ownerAsUUIDStringOrStrings")), QVariant(owner->uuidString()));
    EXPECT_EQ(uuidsOf(linked.value(QStringLiteral("binsAsUUIDStringOrStrings"))), QStringList{bin->uuidString()});

    const TWAttributeDictionary attributesOnly = probe->attributeDictionaryExcludingRelationships();
    EXPECT_FALSE(attributesOnly.contains(QStringLiteral("ownerAsUUIDStringOrStrings")));
    EXPECT_FALSE(attributesOnly.contains(QStringLiteral("binsAsUUIDStringOrStrings")));
    EXPECT_EQ(attributesOnly.value(QStringLiteral("title")), QVariant(QStringLiteral("Dune")));

    // Every key of every dictionary comes from the class's shared key set.
    const QStringList keySet = TestProbe::classObject().sharedKeySetForAttributeDictionary();
    for (const QString &key : linked.keys())
        EXPECT_TRUE(keySet.contains(key)) << key.toStdString();
    EXPECT_TRUE(keySet.contains(QStringLiteral("tracksAsUUIDStringOrStrings")));
}

// The UUID in the dictionary decides: if an object with it exists, that object is updated; if not,
// a new one is made with the same UUID. Loading the same data twice therefore gives no duplicates.
TEST_F(TWManagedObjectTest, InsertingFromAttributeDictionaryUpdatesTheObjectWithThatUuid)
{
    const auto owner = insert("Owner");
    const auto probe = insert("Probe", {{"title", QStringLiteral("Dune")}, {"count", 3}});
    probe->setValueForKey(foundation::objectValue(owner), QStringLiteral("owner"));
    save();
    TWAttributeDictionary dictionary = probe->attributeDictionary();
    // Only the title differs from the stored object, while the UUID stays, so the call below must
    // return the very same probe.
    dictionary.insert(QStringLiteral("title"), QStringLiteral("Dune Messiah"));

    const auto updated = TestProbe::classObject().insertManagedObjectWithAttributeDictionary(dictionary, *context);
    EXPECT_EQ(updated, probe);
    EXPECT_EQ(fetch("Probe").size(), 1);
    EXPECT_EQ(probe->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Dune Messiah")));

    // In a fresh library the same dictionary makes a new object, relinked to what exists by UUID.
    const QString uuid = probe->uuidString();
    context = open();
    // The stored probe has to go first, or the dictionary would find it and update it. The owner
    // stays in the store, which lets the new probe link to it again by UUID.
    context->deleteObject(context->managedObjectWithUUIDString(uuid, entity("Probe")));
    save();
    const auto recreated = TestProbe::classObject().insertManagedObjectWithAttributeDictionary(dictionary, *context);
    ASSERT_TRUE(recreated);
    EXPECT_EQ(recreated->uuidString(), uuid);
    EXPECT_EQ(recreated->valueForKey(QStringLiteral("count")), QVariant(qint64(3)));
    EXPECT_EQ(recreated->valueForKey(QStringLiteral("ownerAsUUIDStringOrStrings")), QVariant(owner->uuidString()));

    // Without a UUID there is nothing to identify the object by, so nothing is returned and no
    // exception is raised.
    EXPECT_FALSE(TestProbe::classObject().insertManagedObjectWithAttributeDictionary({{"title", "x"}}, *context));
    // An unknown key is not passed over: it raises, even though the UUID is valid and new.
    EXPECT_THROW(TestProbe::classObject().insertManagedObjectWithAttributeDictionary(
                     {{"uuidString", foundation::uuidString()}, {"noSuchKey", 1}}, *context),
                 foundation::KeyValueCodingException);
}

// Copies plain values while the object keeps its identity and its links. The UUID and the
// relationship key are passed over without error, and the second argument names further keys to
// skip, so "label" keeps its default.
TEST_F(TWManagedObjectTest, SettingValuesExceptUuidAndRelationshipsSkipsWhatItShould)
{
    const auto probe = insert("Probe");
    const QString uuid = probe->uuidString();
    probe->setValuesForKeysExceptUUIDStringAndRelationshipsWithDictionary(
        {{"uuidString", foundation::uuidString()},
         {"title", QStringLiteral("Dune")},
         {"count", 9},
         {"label", QStringLiteral("skipped")},
         {"ownerAsUUIDStringOrStrings", foundation::uuidString()}},
        {QStringLiteral("label")});
    EXPECT_EQ(probe->uuidString(), uuid);
    EXPECT_EQ(probe->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Dune")));
    EXPECT_EQ(probe->valueForKey(QStringLiteral("count")), QVariant(qint64(9)));
    EXPECT_EQ(probe->valueForKey(QStringLiteral("label")), QVariant(QStringLiteral("unlabelled")));

    // Of the four keys only "title" is an attribute. The relationship, its UUID form and the
    // unknown key are removed. Values are not checked: the number 1 stays under a string
    // attribute.
    EXPECT_EQ(TestProbe::classObject().dictionaryWithKnownAttributesFromDictionary(
                  {{"title", 1}, {"owner", 2}, {"ownerAsUUIDStringOrStrings", 3}, {"bogus", 4}}),
              (QVariantMap{{"title", 1}}));
}

// Code that still holds a deleted object can go on reading its attributes and the UUIDs of its
// relationships, even after the save has removed the row.
TEST_F(TWManagedObjectTest, DeletedObjectStillAnswersItsLastValues)
{
    const auto probe = std::dynamic_pointer_cast<TestProbe>(insert("Probe", {{"title", QStringLiteral("Dune")}}));
    const auto owner = insert("Owner");
    probe->setValueForKey(foundation::objectValue(owner), QStringLiteral("owner"));
    save();
    int notifications = 0;
    // Registered for this probe alone. One notification is expected over the deletion, the change
    // cycle and the save together.
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        TWManagedObjectWillDeleteNotificationName, probe.get(),
        [&](const foundation::Notification &) { ++notifications; });
    QVariantList existence;
    // Records each new value, so the list also shows how often the property changed: one entry,
    // false.
    const auto observation =
        probe->addObserver(QStringLiteral("stillExistsInDatabase"), foundation::KeyValueObservingOption::New,
                           [&](const foundation::KeyValueChange &change) { existence.append(change.newValue); });
    context->deleteObject(probe);
    context->processPendingChanges();
    save();
    // Both callbacks refer to local variables of this test, so they are removed before those go
    // out of scope.
    probe->removeObserver(observation);
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(existence, QVariantList{false});

    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(probe->stillExistsInDatabase());
    EXPECT_EQ(probe->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Dune")));
    EXPECT_EQ(probe->valueForKey(QStringLiteral("ownerAsUUIDStringOrStrings")), QVariant(owner->uuidString()));
    EXPECT_EQ(probe->generatedGetterValue(QStringLiteral("title")), QVariant(QStringLiteral("Dune")));
    // An attribute that had its default reads nil through the getter.
    EXPECT_TRUE(foundation::isNil(probe->generatedGetterValue(QStringLiteral("label"))));
    EXPECT_TRUE(owner->stillExistsInDatabase());
}

// An object dangles when each of its owning relationships is empty; one filled relationship is
// enough to keep it. A SubProbe takes over the ones declared for Probe. A class without owning
// relationships has no predicate, so its instances are never swept.
TEST_F(TWManagedObjectTest, DanglingPredicateJoinsOwningRelationshipsOfEntityAndSuperEntities)
{
    const auto probePredicate = TestProbe::classObject().predicateToFetchDanglingInstances();
    ASSERT_TRUE(probePredicate);
    const auto subProbeClass = TWManagedObjectClass::classForEntity(entity("SubProbe"));
    ASSERT_TRUE(subProbeClass);
    const auto subProbePredicate = subProbeClass->predicateToFetchDanglingInstances();
    ASSERT_TRUE(subProbePredicate);
    EXPECT_FALSE(TWManagedObjectClass::classForEntity(entity("Bin"))->predicateToFetchDanglingInstances());

    const auto probe = insert("SubProbe");
    const auto owner = insert("Owner");
    const auto bin = insert("Bin");
    // Tests the same SubProbe against either predicate, in its current state.
    const auto dangling = [&](const std::shared_ptr<const foundation::Predicate> &predicate) {
        return predicate->evaluateWithObject(foundation::objectValue(probe));
    };
    EXPECT_TRUE(dangling(probePredicate));
    probe->addObjectToRelationship(bin, QStringLiteral("bins"));
    EXPECT_FALSE(dangling(probePredicate));
    // Removes the bin before setting the owner, so the next checks show that the owner alone is
    // enough.
    probe->removeObjectFromRelationship(bin, QStringLiteral("bins"));
    probe->setValueForKey(foundation::objectValue(owner), QStringLiteral("owner"));
    EXPECT_FALSE(dangling(probePredicate));
    EXPECT_FALSE(dangling(subProbePredicate));
    probe->setValueForKey(QVariant(), QStringLiteral("owner"));
    EXPECT_TRUE(dangling(subProbePredicate));
}

// The type comes from the model's attribute type, and a sorting key has the type of its base key.
// Relationships, unknown keys and attributes without a matching kind, such as "blob", give None
// instead of an error.
TEST_F(TWManagedObjectTest, ValueTypesFollowModelAttributeTypes)
{
    const TWManagedObjectClass &probeClass = TestProbe::classObject();
    const std::pair<const char *, int> cases[] = {
        {"title", TWMediumValueTypeString},
        {"titleForSorting", TWMediumValueTypeString},
        {"notesCompositeString", TWMediumValueTypeCompositeString},
        {"notesCompositeStringForSorting", TWMediumValueTypeCompositeString},
        {"rating", TWMediumValueTypeDecimal},
        {"weight", TWMediumValueTypeDecimal},
        {"total", TWMediumValueTypeDecimal},
        {"count", TWMediumValueTypeInteger},
        {"flag", TWMediumValueTypeBoolean},
        {"added", TWMediumValueTypeDate},
        {"blob", TWMediumValueTypeNone},
        {"extras", TWMediumValueTypeNone},
        {"owner", TWMediumValueTypeNone},
        {"noSuchKey", TWMediumValueTypeNone},
    };
    for (const auto &[key, type] : cases)
        EXPECT_EQ(probeClass.valueTypeForKey(QString::fromLatin1(key)), type) << key;

    const std::pair<const char *, int> pathCases[] = {
        {"owner.name", TWMediumValueTypeString},
        {"owner.probes.count", TWMediumValueTypeInteger},
        {"title.length", TWMediumValueTypeNone},        // not a relationship
        {"tracks.persistentID", TWMediumValueTypeNone}, // destination is no managed object of ours
        {"count", TWMediumValueTypeInteger},
    };
    for (const auto &[keyPath, type] : pathCases)
        EXPECT_EQ(probeClass.valueTypeForKeyPath(QString::fromLatin1(keyPath)), type) << keyPath;
    // The base class does not know the attributes of its subclasses.
    EXPECT_EQ(TWManagedObject::classObject().valueTypeForKey(QStringLiteral("title")), TWMediumValueTypeNone);
}

// Attributes are editable unless they are locked, and the sorting form follows its base key. A
// relationship itself is not, but an attribute reached through it is. "uuidString" is refused as a
// key of the object itself and accepted at the end of a path through "owner".
TEST_F(TWManagedObjectTest, EditabilityAndRolesFollowTheModel)
{
    const TWManagedObjectClass &probeClass = TestProbe::classObject();
    const std::pair<const char *, bool> cases[] = {
        {"title", true},
        {"titleForSorting", true},
        {"locked", false},
        {"lockedForSorting", false},
        {"uuidString", false},
        {"owner", false},
        {"noSuchKey", false},
        {"owner.name", true},
        {"owner.uuidString", true},
        {"title.length", false},
    };
    for (const auto &[keyPath, editable] : cases)
        EXPECT_EQ(probeClass.isValueEditableAtKeyPath(QString::fromLatin1(keyPath)), editable) << keyPath;
    EXPECT_EQ(probeClass.roleForKey(QStringLiteral("title")), TWMediumKeyRoleOther);
    EXPECT_EQ(probeClass.roleForKeyPath(QStringLiteral("owner.name")), TWMediumKeyRoleOther);
}

// The walk returns the last property it could resolve and hands back the rest of the path. For
// "owner.zzz.yyy" that is "owner" with "zzz.yyy" left over; propertyAtKeyPath demands the full
// path and so returns nothing.
TEST_F(TWManagedObjectTest, KeyPathWalkStopsAtTheFirstUnknownKey)
{
    const TWManagedObjectClass &probeClass = TestProbe::classObject();
    // Starts with a recognisable value, so a call that failed to write the rest would show up.
    QString rest = QStringLiteral("unset");
    const coredata::PropertyDescription *owner =
        probeClass.deepestPropertyAtKeyPath(QStringLiteral("owner.zzz.yyy"), &rest);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->name(), QStringLiteral("owner"));
    EXPECT_EQ(rest, QStringLiteral("zzz.yyy"));
    EXPECT_FALSE(probeClass.propertyAtKeyPath(QStringLiteral("owner.zzz.yyy")));

    const coredata::PropertyDescription *name =
        probeClass.deepestPropertyAtKeyPath(QStringLiteral("owner.name"), &rest);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->name(), QStringLiteral("name"));
    // A path resolved to its end gives a null rest, which also replaces the "zzz.yyy" of the call
    // before.
    EXPECT_TRUE(rest.isNull());
    EXPECT_EQ(probeClass.propertyAtKeyPath(QStringLiteral("owner.name")), name);

    EXPECT_FALSE(probeClass.deepestPropertyAtKeyPath(QStringLiteral("zzz"), &rest));
    // If the very first key is unknown there is no property, and the whole path is the rest.
    EXPECT_EQ(rest, QStringLiteral("zzz"));
}

// Answers from the model alone, without an object: "owner.name" takes the default from the Owner
// entity. Strings without a default give an empty string. Relationships, dates and paths that
// cannot be resolved give a null value.
TEST_F(TWManagedObjectTest, DefaultValuesByKeyPath)
{
    const TWManagedObjectClass &probeClass = TestProbe::classObject();
    EXPECT_EQ(probeClass.defaultValueForKeyPath(QStringLiteral("title")), QVariant(QStringLiteral("")));
    EXPECT_EQ(probeClass.defaultValueForKeyPath(QStringLiteral("label")), QVariant(QStringLiteral("unlabelled")));
    EXPECT_EQ(probeClass.defaultValueForKeyPath(QStringLiteral("count")), QVariant(qint64(7)));
    EXPECT_EQ(probeClass.defaultValueForKeyPath(QStringLiteral("owner.name")), QVariant(QStringLiteral("")));
    EXPECT_TRUE(probeClass.defaultValueForKeyPath(QStringLiteral("owner")).isNull());
    EXPECT_TRUE(probeClass.defaultValueForKeyPath(QStringLiteral("added")).isNull());
    EXPECT_TRUE(probeClass.defaultValueForKeyPath(QStringLiteral("owner.zzz")).isNull());
}

// Tells which stored properties a key depends on. A stored property depends on itself, a sorting
// key on its base key, and a derived key such as "summary" on the properties it is made from. An
// unknown key gives an empty set.
TEST_F(TWManagedObjectTest, AffectingPropertiesAreModelledPropertiesOnly)
{
    const TWManagedObjectClass &probeClass = TestProbe::classObject();
    using Names = QSet<QString>;
    EXPECT_EQ(probeClass.modeledPropertyNamesAffectingValuesForKey(QStringLiteral("title")), Names{"title"});
    EXPECT_EQ(probeClass.modeledPropertyNamesAffectingValuesForKey(QStringLiteral("owner")), Names{"owner"});
    EXPECT_EQ(probeClass.modeledPropertyNamesAffectingValuesForKey(QStringLiteral("titleForSorting")), Names{"title"});
    // Through a derived key, never across a relationship.
    EXPECT_EQ(probeClass.modeledPropertyNamesAffectingValuesForKey(QStringLiteral("summary")),
              (Names{"title", "count", "label"}));
    EXPECT_TRUE(probeClass.modeledPropertyNamesAffectingValuesForKey(QStringLiteral("noSuchKey")).isEmpty());

    const auto probe = insert("Probe");
    // The object's own answer for observers: a change of "count" also counts as a change of its
    // sorting key.
    EXPECT_EQ(probe->keyPathsForValuesAffectingValueForKey(QStringLiteral("countForSorting")), QStringList{"count"});
}

// The descriptor replaces the key by its sorting form, so the caller passes the plain "title".
TEST_F(TWManagedObjectTest, SortDescriptorSortsNaturallyBySortKey)
{
    const foundation::SortDescriptor descriptor =
        TestProbe::classObject().sortDescriptorWithKey(QStringLiteral("title"), false);
    EXPECT_EQ(descriptor.key(), QStringLiteral("titleForSorting"));
    EXPECT_FALSE(descriptor.ascending());
    EXPECT_EQ(descriptor.selectorName(), QStringLiteral("bk_naturalCompare:"));
    const auto a = insert("Probe", {{"title", QStringLiteral("Item 9")}});
    const auto b = insert("Probe", {{"title", QStringLiteral("item 10")}});
    // The descriptor is descending, so its reverse sorts upwards and must put "item 10" after
    // "Item 9". Ignoring case but comparing character by character would do the opposite, since 1
    // comes before 9.
    EXPECT_GT(descriptor.reversedSortDescriptor().compareObject(foundation::objectValue(b), foundation::objectValue(a)),
              0);
}

// Splits values into the strings a search is matched against: "title" at spaces,
// "notesCompositeString" at line breaks, while the label stays one string. A date is written out
// in the locale's long format, and binary data gives nothing.
TEST_F(TWManagedObjectTest, MatchingStrings)
{
    const QDateTime added = QDateTime::fromString(QStringLiteral("2024-03-01T10:00:00"), Qt::ISODate);
    const auto probe = insert("Probe", {{"title", QStringLiteral("The Long Way")},
                                        {"notesCompositeString", QStringLiteral("one\ntwo\nthree")},
                                        {"added", added},
                                        {"label", QStringLiteral("shelf")}});
    EXPECT_EQ(probe->valueStringsForMatchingForKey(QStringLiteral("title")), (QStringList{"The", "Long", "Way"}));
    EXPECT_EQ(probe->valueStringsForMatchingForKey(QStringLiteral("notesCompositeString")),
              (QStringList{"one", "two", "three"}));
    EXPECT_EQ(probe->valueStringsForMatchingForKey(QStringLiteral("added")),
              QStringList{QLocale().toString(added, QLocale::LongFormat)});
    EXPECT_EQ(probe->valueStringsForMatchingForKey(QStringLiteral("label")), QStringList{"shelf"});
    EXPECT_TRUE(probe->valueStringsForMatchingForKey(QStringLiteral("blob")).isEmpty());

    // Numbers in the user's locale, but never with group separators.
    probe->setValueForKey(1999, QStringLiteral("count"));
    probe->setValueForKey(1234.5, QStringLiteral("rating"));
    // A default-constructed QLocale is the current default. It is kept because setDefault applies
    // to the whole process and would otherwise affect later tests.
    const QLocale previous;
    struct Case {
        QLocale locale;
        const char *count, *rating;
    };
    // The decimal sign follows the locale, "1234.5" or "1234,5", but 1999 never becomes "1,999" or
    // "1.999", so typed digits can match.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "1999", "1234.5"},
        {QLocale(QLocale::German, QLocale::Germany), "1999", "1234,5"},
    };
    for (const Case &c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(probe->valueStringsForMatchingForKey(QStringLiteral("count")), QStringList{c.count})
            << c.locale.name().toStdString();
        EXPECT_EQ(probe->valueStringsForMatchingForKey(QStringLiteral("rating")), QStringList{c.rating})
            << c.locale.name().toStdString();
    }
    QLocale::setDefault(previous);
}
