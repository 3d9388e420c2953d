/*
 * Replicates scans and desktop results from a writing context to a read-only replica through
 * change bundles. Saving tracked changes on the writer makes a checkpoint; a bundle gathers what
 * happened since the checkpoint the replica names and carries the new head. The replica either
 * applies a bundle and moves to that head, or refuses it and stays as it was. A bundle without a
 * base makes a replica that already holds something start over. Some tests pass the bundle through
 * the binary property list format first, so that it arrives as it would over the connection.
 */
#include "PhoneScanningTestSupport.h"

#include "ContextTestHelpers.h"
#include "LogCapture.h"
#include "PropertyListBinaryFormat.h"
#include "ZSChangeBundle.h"
#include "ZSManagedChangeCheckpoint.h"
#include "ZSManagedDesktopResult.h"
#include "ZSManagedScan.h"
#include "ZSReadOnlyReplicatedManagedObjectContext.h"
#include "ZSReplicatingManagedObjectContext.h"

#include <QtCore/QBuffer>

#include <type_traits>

namespace {

using namespace phone_testing;
using testing_support::fetchObjects;
using testing_support::saveContext;

// Only the writing and the reading side can be made.
static_assert(!std::is_constructible_v<ZSAbstractReplicatingManagedObjectContext>);
static_assert(std::is_constructible_v<ZSReplicatingManagedObjectContext>);
static_assert(std::is_constructible_v<ZSReadOnlyReplicatedManagedObjectContext>);

// The members are created in this order and destroyed in reverse, so the folder exists before the
// two stores are made in it and outlives them.
struct Stores {
    QTemporaryDir folder;
    std::shared_ptr<ZSReplicatingManagedObjectContext> writer =
        makeScannerContext<ZSReplicatingManagedObjectContext>(folder, QStringLiteral("writer"));
    std::shared_ptr<ZSReadOnlyReplicatedManagedObjectContext> replica =
        makeScannerContext<ZSReadOnlyReplicatedManagedObjectContext>(folder, QStringLiteral("replica"));

    // The scan stays pending until saveContext or a bundle request saves it, so a test can change
    // it further within the same checkpoint.
    std::shared_ptr<ZSManagedScan> insertScan(const QString &code)
    {
        auto scan = std::dynamic_pointer_cast<ZSManagedScan>(
            writer->insertNewObjectForEntityForName(ZSManagedScan::entityName()));
        scan->setMediumNumericIdentifier(code);
        return scan;
    }
    QStringList replicaCodes()
    {
        QStringList codes;
        for (const auto &object : fetchObjects(*replica, ZSManagedScan::entityName()))
            codes.append(std::dynamic_pointer_cast<ZSManagedScan>(object)->mediumNumericIdentifier());
        // Sorted so that tests do not depend on the order in which objects are fetched.
        codes.sort();
        return codes;
    }
    // The bundle since the replica's latest checkpoint, applied as the connection does.
    bool sync()
    {
        // An empty replica has no latest checkpoint and so asks for everything; later calls ask
        // for the difference. The bundle is handed over in memory, without the round trip of
        // bundleThroughTheWire.
        return replica->applyChangeBundle(
            writer->changeBundleSinceCheckpointUuidString(replica->latestCheckpointUuidString()));
    }
};

// Writing and reading back turns up values that the format cannot carry or returns with another
// type, which a bundle handed over directly would hide.
QVariantMap bundleThroughTheWire(const QVariantMap &bundle)
{
    // What arrives is what a binary property list carries.
    return foundation::PropertyListBinaryFormat::read(foundation::PropertyListBinaryFormat::write(bundle)).toMap();
}

TEST(ZSReplication, RecordsTheLatestChangeOfEachObject)
{
    Stores stores;
    auto kept = stores.insertScan(QStringLiteral("1"));
    auto dropped = stores.insertScan(QStringLiteral("2"));
    // Processing between the steps makes the insertion and the deletion two separate changes. The
    // later one wins: dropped ends as -1, a deletion, although it was not saved in between.
    stores.writer->processPendingChanges();
    stores.writer->deleteObject(dropped);
    stores.writer->processPendingChanges();
    EXPECT_EQ(stores.writer->pendingChanges().change(QStringLiteral("Scan"), kept->uuidString()), 1);
    EXPECT_EQ(stores.writer->pendingChanges().change(QStringLiteral("Scan"), dropped->uuidString()), -1);
    saveContext(*stores.writer);

    // Deleting and inserting the same UUID again records it as changed.
    const QString uuid = kept->uuidString();
    stores.writer->deleteObject(kept);
    stores.writer->processPendingChanges();
    EXPECT_EQ(stores.writer->pendingChanges().change(QStringLiteral("Scan"), uuid), -1);
    auto again = stores.insertScan(QStringLiteral("1b"));
    // The new object takes over the old UUID before its insertion is processed, so the change is
    // filed under that UUID and 1 replaces the -1.
    again->setUuidString(uuid);
    stores.writer->processPendingChanges();
    EXPECT_EQ(stores.writer->pendingChanges().change(QStringLiteral("Scan"), uuid), 1);
}

TEST(ZSReplication, ASaveMakesACheckpointOnlyForTrackedChanges)
{
    Stores stores;
    // A new store has no head, and a save with nothing to save does not make one.
    EXPECT_EQ(stores.writer->latestCheckpoint(), nullptr);
    saveContext(*stores.writer);
    EXPECT_TRUE(fetchObjects(*stores.writer, QStringLiteral("ChangeCheckpoint")).isEmpty());

    QStringList seen;
    // The observer reads the new UUID from the context itself, so the head has to have moved
    // before observers are told. One save gives one notification.
    stores.writer->addObserver(
        ZSAbstractReplicatingManagedObjectContext::LatestCheckpointUuidStringKey, {},
        [&](const foundation::KeyValueChange &) { seen.append(stores.writer->latestCheckpointUuidString()); });
    stores.insertScan(QStringLiteral("1"));
    saveContext(*stores.writer);
    const auto first = stores.writer->latestCheckpoint();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(seen, QStringList{first->uuidString()});
    EXPECT_FALSE(stores.writer->hasPendingCheckpointChanges());

    // The save before this one also wrote a checkpoint object. If that counted as a tracked
    // change, this save would make another checkpoint, and so would the one after it.
    saveContext(*stores.writer);
    EXPECT_EQ(fetchObjects(*stores.writer, QStringLiteral("ChangeCheckpoint")).size(), 1);

    stores.insertScan(QStringLiteral("2"));
    saveContext(*stores.writer);
    const auto second = stores.writer->latestCheckpoint();
    // Checkpoints form a chain: the new one points back at the head it replaces.
    EXPECT_EQ(second->parentCheckpoint(), first);
    // A fresh context on the same store finds the head again.
    auto reopened = std::make_shared<ZSReplicatingManagedObjectContext>();
    // The head is found from the shared store alone; the new context has seen no saves.
    reopened->setPersistentStoreCoordinator(stores.writer->persistentStoreCoordinator());
    EXPECT_EQ(reopened->latestCheckpointUuidString(), second->uuidString());
    // ChangeCheckpoint is not among the tracked entities, so the bookkeeping is not replicated as
    // data.
    EXPECT_EQ(reopened->trackedEntityNames(), (QSet<QString>{QStringLiteral("Scan"), QStringLiteral("DesktopResult"),
                                                             QStringLiteral("DesktopYourShelf")}));
}

// Three checkpoints are merged: the first inserts A and B, the second changes A, the third deletes
// B and inserts C. Taking the latest entry for each UUID leaves A at 1, B at -1 and C at 1.
TEST(ZSReplication, ABundleFromTheBeginningMergesEveryCheckpoint)
{
    Stores stores;
    auto a = stores.insertScan(QStringLiteral("A"));
    auto b = stores.insertScan(QStringLiteral("B"));
    saveContext(*stores.writer);
    a->setNotes(QStringLiteral("changed"));
    saveContext(*stores.writer);
    const QString bUuid = b->uuidString();
    stores.writer->deleteObject(b);
    auto c = stores.insertScan(QStringLiteral("C"));
    saveContext(*stores.writer);
    EXPECT_EQ(fetchObjects(*stores.writer, QStringLiteral("ChangeCheckpoint")).size(), 3);

    const QVariantMap bundle = stores.writer->changeBundleSinceCheckpointUuidString(QStringLiteral(""));
    // The missing base key is what marks a bundle as complete rather than as a difference.
    EXPECT_FALSE(bundle.contains(ZSChangeBundle::BaseCheckpointUuidStringKey));
    EXPECT_EQ(bundle.value(ZSChangeBundle::CurrentCheckpointUuidStringKey).toString(),
              stores.writer->latestCheckpointUuidString());
    const auto changes = ZSCheckpointChanges::fromPropertyList(bundle.value(ZSChangeBundle::CheckpointChangesKey));
    ASSERT_TRUE(changes.has_value());
    ZSCheckpointChanges expected;
    expected.setChange(QStringLiteral("Scan"), a->uuidString(), 1);
    expected.setChange(QStringLiteral("Scan"), bUuid, -1);
    expected.setChange(QStringLiteral("Scan"), c->uuidString(), 1);
    EXPECT_EQ(*changes, expected);
    EXPECT_EQ(bundle.value(ZSChangeBundle::DeletedUuidStringsByEntityNameKey).toMap(),
              (QVariantMap{{QStringLiteral("Scan"), QVariantList{bUuid}}}));
    const QVariantList objects = bundle.value(ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey)
                                     .toMap()
                                     .value(QStringLiteral("Scan"))
                                     .toList();
    // These are A and C. B was inserted along the way but is gone, so it appears in the deletion
    // list and not here.
    ASSERT_EQ(objects.size(), 2);
    for (const QVariant &object : objects) {
        const QVariantMap dictionary = object.toMap();
        EXPECT_TRUE(dictionary.contains(QStringLiteral("uuidString")));
        EXPECT_TRUE(dictionary.contains(QStringLiteral("creationDate")));
        EXPECT_FALSE(dictionary.contains(QStringLiteral("tinyScannedImageData"))) << "values at their default stay out";
    }
    // An unknown UUID asks for everything too.
    EXPECT_EQ(stores.writer->changeBundleSinceCheckpointUuidString(QStringLiteral("NOT-A-CHECKPOINT")), bundle);
}

TEST(ZSReplication, ARequestSavesPendingChangesFirst)
{
    Stores stores;
    stores.insertScan(QStringLiteral("unsaved"));
    // The null string asks for everything, like the empty one. Without the save made inside this
    // call the new scan would be in no checkpoint and so missing from the bundle.
    const QVariantMap bundle = stores.writer->changeBundleSinceCheckpointUuidString({});
    EXPECT_FALSE(stores.writer->hasChanges());
    EXPECT_FALSE(bundle.value(ZSChangeBundle::CurrentCheckpointUuidStringKey).toString().isEmpty());
    ASSERT_TRUE(stores.replica->applyChangeBundle(bundleThroughTheWire(bundle)));
    EXPECT_EQ(stores.replicaCodes(), QStringList{QStringLiteral("unsaved")});
}

TEST(ZSReplication, TheReplicaFollowsCheckpointByCheckpoint)
{
    Stores stores;
    auto first = stores.insertScan(QStringLiteral("1"));
    // Set in the first checkpoint and not touched again, so finding the shelf after the second
    // bundle shows that updating the notes does not lose it.
    first->setFuzzyTargetYourShelves({ZSFuzzyYourShelf(QStringLiteral("Attic"), QStringLiteral("S1"))});
    saveContext(*stores.writer);
    ASSERT_TRUE(stores.sync());
    EXPECT_EQ(stores.replica->latestCheckpointUuidString(), stores.writer->latestCheckpointUuidString());

    stores.insertScan(QStringLiteral("2"));
    first->setNotes(QStringLiteral("top shelf"));
    saveContext(*stores.writer);
    const QVariantMap based =
        stores.writer->changeBundleSinceCheckpointUuidString(stores.replica->latestCheckpointUuidString());
    EXPECT_EQ(based.value(ZSChangeBundle::BaseCheckpointUuidStringKey).toString(),
              stores.replica->latestCheckpointUuidString());
    ASSERT_TRUE(stores.replica->applyChangeBundle(bundleThroughTheWire(based)));
    EXPECT_EQ(stores.replicaCodes(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    const auto replicated = std::dynamic_pointer_cast<ZSManagedScan>(
        stores.replica->managedObjectWithUUIDString(first->uuidString(), first->entity()));
    ASSERT_NE(replicated, nullptr);
    EXPECT_EQ(replicated->notes(), QStringLiteral("top shelf"));
    ASSERT_EQ(replicated->fuzzyTargetYourShelves().size(), 1);
    EXPECT_EQ(replicated->fuzzyTargetYourShelves().first().name(), QStringLiteral("Attic"));
    EXPECT_EQ(fetchObjects(*stores.replica, QStringLiteral("ChangeCheckpoint")).size(), 2);

    // The same based bundle again is refused and changes nothing.
    LogCapture log;
    // The bundle starts from the first checkpoint, but the replica's head is now the second, so
    // its changes no longer fit on top of what the replica holds.
    EXPECT_FALSE(stores.replica->applyChangeBundle(bundleThroughTheWire(based)));
    EXPECT_TRUE(log.contains(QStringLiteral("ignoring change bundle due to unexpected base checkpoint UUID")));
    EXPECT_EQ(fetchObjects(*stores.replica, QStringLiteral("ChangeCheckpoint")).size(), 2);

    // A deletion reaches the replica.
    stores.writer->deleteObject(first);
    saveContext(*stores.writer);
    ASSERT_TRUE(stores.sync());
    EXPECT_EQ(stores.replicaCodes(), QStringList{QStringLiteral("2")});
    // Nothing new: nothing to apply.
    EXPECT_TRUE(stores.sync());
}

TEST(ZSReplication, ABundleFromTheBeginningStartsTheReplicaOver)
{
    Stores stores;
    stores.insertScan(QStringLiteral("1"));
    saveContext(*stores.writer);
    const QVariantMap everything = bundleThroughTheWire(stores.writer->changeBundleSinceCheckpointUuidString({}));
    ASSERT_TRUE(stores.replica->applyChangeBundle(everything));
    // Applied twice, the bundle without a base empties the replica and rebuilds it.
    LogCapture log;
    // The bundle has no base while the replica now has a head, so the two differ. Emptying the
    // replica first keeps scan and checkpoint at one each instead of two.
    ASSERT_TRUE(stores.replica->applyChangeBundle(everything));
    EXPECT_TRUE(log.contains(QStringLiteral("base checkpoints differ, deleting all objects")));
    EXPECT_EQ(stores.replicaCodes(), QStringList{QStringLiteral("1")});
    EXPECT_EQ(fetchObjects(*stores.replica, QStringLiteral("ChangeCheckpoint")).size(), 1);

    // A replica holding objects the sender never had loses them on resynchronisation.
    Stores other;
    other.insertScan(QStringLiteral("elsewhere"));
    saveContext(*other.writer);
    // The other writer's history shares nothing with this replica. As its bundle is complete,
    // whatever is not in it has to go, here the scan with code 1.
    ASSERT_TRUE(stores.replica->applyChangeBundle(
        bundleThroughTheWire(other.writer->changeBundleSinceCheckpointUuidString({}))));
    EXPECT_EQ(stores.replicaCodes(), QStringList{QStringLiteral("elsewhere")});

    // And an empty sender leaves an empty replica.
    Stores empty;
    // This writer has no checkpoint, so its bundle has neither changes nor a current checkpoint.
    // That is accepted and clears the head as well; changes without a current checkpoint are
    // refused, as a row in TheReplicaChecksWhatThePeerSends shows.
    ASSERT_TRUE(stores.replica->applyChangeBundle(empty.writer->changeBundleSinceCheckpointUuidString({})));
    EXPECT_TRUE(stores.replicaCodes().isEmpty());
    EXPECT_TRUE(stores.replica->latestCheckpointUuidString().isEmpty());
}

TEST(ZSReplication, AnAttributeSetBackToItsDefaultIsClearedOnTheReplica)
{
    Stores stores;
    auto result = std::dynamic_pointer_cast<ZSManagedDesktopResult>(
        stores.writer->insertNewObjectForEntityForName(ZSManagedDesktopResult::entityName()));
    // Neither value is the default, so both have to reach the replica with the first sync;
    // otherwise the reset below would prove nothing.
    result->setLookupState(2);
    result->setCreationErrorDescription(QStringLiteral("No results found."));
    saveContext(*stores.writer);
    ASSERT_TRUE(stores.sync());
    result->setLookupState(0);
    result->setCreationErrorDescription({});
    saveContext(*stores.writer);
    const QVariantMap bundle =
        stores.writer->changeBundleSinceCheckpointUuidString(stores.replica->latestCheckpointUuidString());
    const QVariantMap dictionary = bundle.value(ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey)
                                       .toMap()
                                       .value(QStringLiteral("DesktopResult"))
                                       .toList()
                                       .value(0)
                                       .toMap();
    // Defaults are left out of the dictionary, so no value tells the replica that something was
    // cleared. It has to treat a missing key as a reset: lookupState goes from 2 to 0 although no
    // 0 is sent.
    EXPECT_FALSE(dictionary.contains(QStringLiteral("lookupState")));
    EXPECT_FALSE(dictionary.contains(QStringLiteral("creationErrorDescription")));
    ASSERT_TRUE(stores.replica->applyChangeBundle(bundleThroughTheWire(bundle)));
    const auto replicated = std::dynamic_pointer_cast<ZSManagedDesktopResult>(
        stores.replica->managedObjectWithUUIDString(result->uuidString(), result->entity()));
    ASSERT_NE(replicated, nullptr);
    EXPECT_EQ(replicated->lookupState(), 0);
    EXPECT_TRUE(replicated->creationErrorDescription().isEmpty());
}

TEST(ZSReplication, TheReplicaChecksWhatThePeerSends)
{
    const QString scanUuid = QStringLiteral("5A1E0000-0000-4000-8000-000000000001");
    // Wraps one scan dictionary in a small complete bundle: a current checkpoint, no base and one
    // entity.
    const auto withScan = [&](const QVariantMap &scan) {
        return QVariantMap{{ZSChangeBundle::CurrentCheckpointUuidStringKey, QStringLiteral("C1")},
                           {ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
                            QVariantMap{{QStringLiteral("Scan"), QVariantList{scan}}}}};
    };
    const QVariantMap goodScan{{QStringLiteral("uuidString"), scanUuid},
                               {QStringLiteral("mediumNumericIdentifier"), QStringLiteral("9780306406157")}};
    // The rows fall into two kinds. Unknown keys and entities and deletions of absent objects are
    // skipped with a log line, and the rest is applied. Wrong types, a missing uuidString, a
    // missing current checkpoint and too many objects refuse the whole bundle. The size row holds
    // 100001 entries, one above the limit; the change value 5 in another row differs from the 1
    // and -1 recorded for real changes.
    const struct {
        const char *what;
        QVariantMap bundle;
        bool applied;
        const char *logged;
        int scans;
    } cases[] = {
        {"a good scan", withScan(goodScan), true, nullptr, 1},
        {"a number for a string",
         withScan({{QStringLiteral("uuidString"), scanUuid}, {QStringLiteral("notes"), qint64(3)}}), false,
         "notes of Scan has a value of the wrong type", 0},
        {"no uuidString", withScan({{QStringLiteral("notes"), QStringLiteral("x")}}), false, "has no uuidString", 0},
        {"a key the model lacks",
         withScan(
             {{QStringLiteral("uuidString"), scanUuid}, {QStringLiteral("setValue:forKey:"), QStringLiteral("x")}}),
         true, "Skipping unknown key setValue:forKey: of entity Scan", 1},
        {"a relationship as a key",
         QVariantMap{{ZSChangeBundle::CurrentCheckpointUuidStringKey, QStringLiteral("C1")},
                     {ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
                      QVariantMap{{QStringLiteral("ChangeCheckpoint"),
                                   QVariantList{QVariantMap{{QStringLiteral("uuidString"), scanUuid}}}}}}},
         true, "Skipping unknown entity ChangeCheckpoint", 0},
        {"an unknown entity",
         QVariantMap{{ZSChangeBundle::CurrentCheckpointUuidStringKey, QStringLiteral("C1")},
                     {ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
                      QVariantMap{{QStringLiteral("Medium"), QVariantList{goodScan}},
                                  {QStringLiteral("Scan"), QVariantList{goodScan}}}}},
         true, "Skipping unknown entity Medium", 1},
        {"objects that are no array",
         QVariantMap{{ZSChangeBundle::CurrentCheckpointUuidStringKey, QStringLiteral("C1")},
                     {ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
                      QVariantMap{{QStringLiteral("Scan"), goodScan}}}},
         false, "the objects of Scan are not an array", 0},
        {"a current checkpoint that is a number",
         QVariantMap{{ZSChangeBundle::CurrentCheckpointUuidStringKey, qint64(1)}}, false, "is not a string", 0},
        {"malformed checkpoint changes",
         QVariantMap{{ZSChangeBundle::CurrentCheckpointUuidStringKey, QStringLiteral("C1")},
                     {ZSChangeBundle::CheckpointChangesKey,
                      QVariantMap{{QStringLiteral("Scan"), QVariantMap{{scanUuid, qint64(5)}}}}}},
         false, "checkpoint changes are malformed", 0},
        {"changes without a current checkpoint",
         QVariantMap{{ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
                      QVariantMap{{QStringLiteral("Scan"), QVariantList{goodScan}}}}},
         false, "has changes but no current checkpoint", 0},
        {"more objects than any phone makes",
         QVariantMap{{ZSChangeBundle::CurrentCheckpointUuidStringKey, QStringLiteral("C1")},
                     {ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
                      QVariantMap{{QStringLiteral("Scan"), QVariantList(100001, goodScan)}}}},
         false, "it holds more than 100000 objects", 0},
        {"deleting what is not there",
         QVariantMap{{ZSChangeBundle::CurrentCheckpointUuidStringKey, QStringLiteral("C1")},
                     {ZSChangeBundle::DeletedUuidStringsByEntityNameKey,
                      QVariantMap{{QStringLiteral("Scan"), QVariantList{scanUuid}}}}},
         true, "Couldn't find object to delete for UUID string", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // New stores for each row, so a head of C1 or a scan from the row before cannot affect the
        // next.
        Stores stores;
        LogCapture log;
        EXPECT_EQ(stores.replica->applyChangeBundle(c.bundle), c.applied);
        if (c.logged)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(fetchObjects(*stores.replica, QStringLiteral("Scan")).size(), c.scans);
        // The head moves only with an applied bundle. After a refusal it stays empty, so a request
        // made from it would ask from the same point again.
        EXPECT_EQ(stores.replica->latestCheckpointUuidString(), c.applied ? QStringLiteral("C1") : QString());
        EXPECT_FALSE(stores.replica->hasChanges()) << "a refused bundle leaves nothing behind";
    }
}

TEST(ZSReplication, ScansKeepTheirShelvesAndPicture)
{
    Stores stores;
    auto scan = stores.insertScan(QStringLiteral("1"));
    // insertScan sets just the identifier, so the date has to be filled in without the caller's
    // help.
    EXPECT_TRUE(scan->creationDate().isValid());
    EXPECT_TRUE(scan->fuzzyTargetYourShelves().isEmpty());
    const QList<ZSFuzzyYourShelf> shelves{ZSFuzzyYourShelf(QStringLiteral("Attic"), QStringLiteral("S1")),
                                          ZSFuzzyYourShelf(QStringLiteral("Den"), QStringLiteral("S2"))};
    scan->setFuzzyTargetYourShelves(shelves);
    const QByteArray stored = scan->fuzzyTargetYourShelvesData();
    saveContext(*stores.writer);
    // The save above cleared hasChanges. Writing an equal list must leave it clear; otherwise such
    // a call would make the next save add a checkpoint with nothing new in it.
    scan->setFuzzyTargetYourShelves(shelves);
    EXPECT_FALSE(scan->hasChanges()) << "the same shelves write nothing";
    EXPECT_EQ(scan->fuzzyTargetYourShelvesData(), stored);
    const auto read = scan->fuzzyTargetYourShelves();
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(1).uuidString(), QStringLiteral("S2"));
    // Anything answering "name" and "uuidString" by key makes one, such as a shelf of the library.
    struct Shelf : foundation::KeyValueObject {
        // Answers for the name and gives an invalid QVariant for uuidString, which the conversion
        // has to turn into an empty string.
        QVariant valueForKey(const QString &key) const override
        {
            return key == QStringLiteral("name") ? QVariant(QStringLiteral("Hall")) : QVariant();
        }
    } shelf;
    const auto fromShelf = ZSFuzzyYourShelf::fuzzyYourShelfWithKeyValueContainer(shelf);
    EXPECT_EQ(fromShelf.dictionaryRepresentation(), (QVariantMap{{QStringLiteral("name"), QStringLiteral("Hall")},
                                                                 {QStringLiteral("uuidString"), QStringLiteral("")}}));
    // A dictionary with the wrong kinds of values reads as empty strings.
    const auto loose = ZSFuzzyYourShelf::fuzzyYourShelfWithDictionary({{QStringLiteral("name"), qint64(1)}});
    // The number is not converted to the text 1, and the missing uuidString is treated like a
    // value of the wrong type.
    EXPECT_EQ(loose.name(), QStringLiteral(""));
    EXPECT_EQ(loose.uuidString(), QStringLiteral(""));

    EXPECT_TRUE(scan->tinyScannedImage().isNull());
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer is not opened beforehand; Qt's image writer opens a closed device for writing.
    picture.save(&buffer, "PNG");
    auto other = stores.insertScan(QStringLiteral("2"));
    other->setTinyScannedImageData(png);
    EXPECT_EQ(other->tinyScannedImage().size(), QSize(4, 3));
}

} // namespace
