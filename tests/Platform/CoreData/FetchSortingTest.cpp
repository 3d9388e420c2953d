/*
 * Counts the key reads of an in-memory sort through a record subclass whose getter bumps a global
 * counter. One context saves 64 shuffled titles to an SQLite file; a second context on the same
 * file fetches them sorted, together with one unsaved record, and the counter must equal the
 * number of records. The counter is zeroed just before the fetch and checked just after it,
 * because the later title checks go through the same getter.
 */
#include "ContextTestHelpers.h"
#include "FetchRequest.h"
#include "LifetimeOwner.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SortDescriptor.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace coredata;

int titleReads = 0;

// Counts how often a sort reads its key.
class CountingRecord : public ManagedObject {
public:
    QVariant valueForKey(const QString &key) const override
    {
        if (key == u"title")
            ++titleReads;
        return ManagedObject::valueForKey(key);
    }
};

TEST(FetchSorting, InMemorySortReadsEachKeyOncePerObject)
{
    auto model = ManagedObjectModel::modelFromJSON(R"({"entities": [{"name": "Record", "className": "CountingRecord",
        "attributes": [{"name": "title", "type": "string"}]}]})");
    ASSERT_TRUE(model);
    ASSERT_EQ(model->entity(QStringLiteral("Record"))->managedObjectClassName(), QStringLiteral("CountingRecord"));
    model->setObjectFactory(QStringLiteral("CountingRecord"), [] { return foundation::makeOwned<CountingRecord>(); });
    QTemporaryDir folder;
    const auto open = [&] {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        EXPECT_TRUE(coordinator->addPersistentStore(SQLiteStoreType, folder.filePath(QStringLiteral("sort.sqlite")), {},
                                                    nullptr));
        auto context = std::make_shared<ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        return context;
    };
    constexpr int count = 64;
    auto writer = open();
    // 37 and 64 share no factor, so (i * 37) % 64 takes each number from 0 to 63 once, out of
    // order: 0, 37, 10, 47. Padding to two digits makes the order of the texts that of the
    // numbers.
    for (int i = 0; i < count; ++i)
        writer->insertNewObjectForEntityForName(QStringLiteral("Record"))
            ->setValueForKey(QStringLiteral("title %1").arg((i * 37) % count, 2, 10, QLatin1Char('0')),
                             QStringLiteral("title"));
    testing_support::saveContext(*writer);

    auto reader = open();
    // An unsaved record keeps SQLite from deciding the order alone, so the sort runs in memory.
    reader->insertNewObjectForEntityForName(QStringLiteral("Record"))
        ->setValueForKey(QStringLiteral("title %1").arg(count), QStringLiteral("title"));
    FetchRequest request(QStringLiteral("Record"));
    request.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
    titleReads = 0;
    const auto records = reader->executeFetchRequest(request, nullptr);
    // 64 saved records and the unsaved one, one read each. A sort that read the key inside its
    // comparison would read it several times per object.
    EXPECT_EQ(titleReads, count + 1);
    ASSERT_EQ(records.size(), count + 1);
    for (int i = 0; i <= count; ++i)
        EXPECT_EQ(records.at(i)->valueForKey(QStringLiteral("title")),
                  QStringLiteral("title %1").arg(i, 2, 10, QLatin1Char('0')));
}

} // namespace
