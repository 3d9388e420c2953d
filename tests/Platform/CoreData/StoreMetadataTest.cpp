/*
 * Checks that a store's metadata is marked for saving only when its value really changes, and that
 * a nested value reaches the file. Metadata is read, set and saved through one coordinator, then
 * read back by path without it.
 */
#include "CoreDataTestSupport.h"

namespace {

using namespace coredata;

using StoreMetadataTest = StoreFixture;

TEST_F(StoreMetadataTest, OnlyRealChangesAreScheduledForSaving)
{
    auto coordinator = context->persistentStoreCoordinator();
    PersistentStore *store = coordinator->persistentStores().first();
    QVariantMap metadata = coordinator->metadataForPersistentStore(store);
    coordinator->setMetadata(metadata, store);
    EXPECT_FALSE(coordinator->metadataNeedsSaving(store));
    metadata.insert(QStringLiteral("K"), QVariantMap{{QStringLiteral("nested"), 1}});
    coordinator->setMetadata(metadata, store);
    EXPECT_TRUE(coordinator->metadataNeedsSaving(store));
    save();
    EXPECT_FALSE(coordinator->metadataNeedsSaving(store));
    // The same value again, as a fresh copy, is still no change.
    coordinator->setMetadata(QVariantMap(metadata), store);
    EXPECT_FALSE(coordinator->metadataNeedsSaving(store));

    foundation::Error error;
    // This static call reads the file by its path, so the nested map must have been written and
    // not only kept by the coordinator.
    const QVariantMap stored =
        PersistentStoreCoordinator::metadataForPersistentStoreOfType(SQLiteStoreType, path, &error);
    EXPECT_EQ(stored.value(QStringLiteral("K")).toMap().value(QStringLiteral("nested")).toInt(), 1);
    EXPECT_EQ(stored.value(StoreUUIDKey), QVariant(store->identifier()));
}

} // namespace
