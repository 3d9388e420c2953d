/*
 * Checks that a title sort done in SQL gives the same rows in the same places as the in-memory
 * sort, for whole fetches and for pages. Titles are saved through one context; the expected keys
 * come from sorting all records with a SortDescriptor, and the fetched keys from a request
 * carrying the same descriptor in a fresh context on the same file. Primary keys are compared
 * instead of titles, so equal titles must fall in the same order too. The test over two stores
 * instead compares pages with a whole fetch from its own context.
 */
#include "ContextTestHelpers.h"
#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SortDescriptor.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

namespace {

using namespace coredata;
using foundation::SortDescriptor;

// Strings whose orders differ between UTF-8 bytes, UTF-16 units, case, accents and digit runs; nil and duplicates
// make ties, which both sides must break alike.
const QVariantList awkwardTitles{
    QVariant(),
    QString(),
    QStringLiteral(""),
    QStringLiteral("a"),
    QStringLiteral("A"),
    QStringLiteral("a"),
    QStringLiteral("b"),
    QStringLiteral("B"),
    QStringLiteral("á"),
    QStringLiteral("Á"),
    QStringLiteral("a\u0301"),
    QStringLiteral("e"),
    QStringLiteral("é"),
    QStringLiteral("E"),
    QStringLiteral("ê"),
    QStringLiteral("z"),
    QStringLiteral("Z"),
    QStringLiteral("ß"),
    QStringLiteral("ss"),
    QStringLiteral("SS"),
    QStringLiteral("æ"),
    QStringLiteral("ae"),
    QStringLiteral("file2"),
    QStringLiteral("file10"),
    QStringLiteral("File 2"),
    QStringLiteral("file 10"),
    QStringLiteral("file02"),
    QStringLiteral("9"),
    QStringLiteral("10"),
    QStringLiteral("010"),
    QStringLiteral("1.5"),
    QStringLiteral("-1"),
    QStringLiteral(" a"),
    QStringLiteral("a "),
    QStringLiteral("\t"),
    QStringLiteral("Ω"),
    QStringLiteral("ω"),
    QStringLiteral("日本"),
    QStringLiteral("한국"),
    QStringLiteral("𝒜"),
    QStringLiteral("\uE000"),
    QStringLiteral("\uFFFD"),
    QStringLiteral("\uFF21"),
    QVariant(),
};

// About one title in ten is null; the others join zero to four pieces. With so few and short
// pieces, duplicates and shared beginnings are likely, and joining makes new cases: "1" and "09"
// give the digit run "109".
QVariantList randomTitles(int count)
{
    const QStringList pieces{
        QStringLiteral("a"),       QStringLiteral("A"),      QStringLiteral("b"),  QStringLiteral("é"),
        QStringLiteral("E\u0301"), QStringLiteral("1"),      QStringLiteral("2"),  QStringLiteral("10"),
        QStringLiteral("09"),      QStringLiteral(" "),      QStringLiteral("-"),  QStringLiteral("ß"),
        QStringLiteral("𝒜"),       QStringLiteral("\uE000"), QStringLiteral("日"), QStringLiteral("z"),
    };
    // A fixed seed makes each run draw the same titles, so a failing order can be reproduced.
    std::mt19937 random(20261214);
    QVariantList titles;
    for (int i = 0; i < count; ++i) {
        if (random() % 10 == 0) {
            titles.append(QVariant());
            continue;
        }
        QString title;
        for (int length = int(random() % 5); length > 0; --length)
            title += pieces.at(qsizetype(random() % pieces.size()));
        titles.append(title);
    }
    return titles;
}

struct SortCase {
    const char *name;
    SortDescriptor::Comparison comparison;
    bool ascending;
};

// Both directions are listed because with tied titles a descending order need not be the ascending
// one reversed.
const SortCase sortCases[] = {
    {"compare ascending", SortDescriptor::Comparison::Compare, true},
    {"compare descending", SortDescriptor::Comparison::Compare, false},
    {"natural ascending", SortDescriptor::Comparison::NaturalCompare, true},
    {"natural descending", SortDescriptor::Comparison::NaturalCompare, false},
};

class SortedFetchPagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = ManagedObjectModel::modelFromJSON(
            R"({"entities": [{"name": "Record", "attributes": [{"name": "title", "type": "string"}]}]})");
        ASSERT_TRUE(model);
    }

    // Each call makes its own coordinator and context on the same file, so a reader starts with no
    // records that another context has already filled in, which the fault check in fetchedKeys
    // relies on.
    std::shared_ptr<ManagedObjectContext> open()
    {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        EXPECT_TRUE(coordinator->addPersistentStore(SQLiteStoreType, folder.filePath(QStringLiteral("sort.sqlite")), {},
                                                    nullptr));
        auto context = std::make_shared<ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        return context;
    }

    void store(const QVariantList &titles)
    {
        auto writer = open();
        for (const QVariant &title : titles)
            writer->insertNewObjectForEntityForName(QStringLiteral("Record"))
                ->setValueForKey(title, QStringLiteral("title"));
        testing_support::saveContext(*writer);
    }

    // Primary keys in the order the in-memory sort gives, from rows in key order.
    QList<qint64> sortedInMemory(const SortDescriptor &descriptor)
    {
        auto reference = open();
        QList<ManagedObjectPtr> records =
            reference->executeFetchRequest(FetchRequest(QStringLiteral("Record")), nullptr);
        // The request names no order, so the rows may come in any; putting them in key order first
        // gives tied titles a fixed order going into the sort.
        std::sort(records.begin(), records.end(), [](const ManagedObjectPtr &a, const ManagedObjectPtr &b) {
            return a->objectID().primaryKey() < b->objectID().primaryKey();
        });
        QVariantList values;
        for (const auto &record : std::as_const(records))
            values.append(foundation::objectValue(record));
        QList<qint64> keys;
        for (const QVariant &value : SortDescriptor::sortedArrayUsingDescriptors(values, {descriptor}))
            keys.append(foundation::sharedObjectInValueAs<ManagedObject>(value)->objectID().primaryKey());
        return keys;
    }

    // Fetched as faults, so an order that was not decided by SQLite shows as fulfilled faults.
    QList<qint64> fetchedKeys(ManagedObjectContext &context, const SortDescriptor &descriptor, int limit = 0,
                              int offset = 0)
    {
        FetchRequest request(QStringLiteral("Record"));
        request.setSortDescriptors({descriptor});
        request.setIncludesPropertyValues(false);
        request.setFetchLimit(limit);
        request.setFetchOffset(offset);
        foundation::Error error;
        QList<qint64> keys;
        for (const auto &record : context.executeFetchRequest(request, &error)) {
            // Only the object ID is read here, never the title, so the loop itself doesn't fulfil
            // the faults and the reader can be used again for the next page.
            EXPECT_TRUE(record->isFault()) << "sorted in memory";
            keys.append(record->objectID().primaryKey());
        }
        EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
        return keys;
    }

    void expectSQLOrderEqualsMemoryOrder()
    {
        for (const SortCase &sortCase : sortCases) {
            SCOPED_TRACE(sortCase.name);
            const SortDescriptor descriptor(QStringLiteral("title"), sortCase.ascending, sortCase.comparison);
            const QList<qint64> expected = sortedInMemory(descriptor);
            auto reader = open();
            EXPECT_EQ(fetchedKeys(*reader, descriptor), expected);
            // Pages read one after another give the rows the whole sort gives, in the same places.
            constexpr int pageSize = 7;
            // The bound goes one page past the size so that an empty page is tested too. With 400
            // rows, offset 399 gives a last page of one row and 406 a page of none, for which
            // mid() likewise returns an empty list.
            for (int offset = 0; offset < expected.size() + pageSize; offset += pageSize)
                EXPECT_EQ(fetchedKeys(*reader, descriptor, pageSize, offset), expected.mid(offset, pageSize))
                    << "page at " << offset;
        }
    }

    QTemporaryDir folder;
    std::shared_ptr<ManagedObjectModel> model;
};

TEST_F(SortedFetchPagingTest, StringSortsInSQLMatchTheInMemoryOrderOnAwkwardStrings)
{
    store(awkwardTitles);
    expectSQLOrderEqualsMemoryOrder();
}

TEST_F(SortedFetchPagingTest, StringSortsInSQLMatchTheInMemoryOrderOnRandomStrings)
{
    store(randomTitles(400));
    expectSQLOrderEqualsMemoryOrder();
}

// With two stores each sorts and cuts its own rows; merged, the pages are those of the whole sort.
TEST_F(SortedFetchPagingTest, PagesOverTwoStoresMergeEachStoresSortedRows)
{
    const QVariantList titles = randomTitles(120);
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    PersistentStore *first =
        coordinator->addPersistentStore(SQLiteStoreType, folder.filePath(QStringLiteral("a.sqlite")), {}, nullptr);
    PersistentStore *second =
        coordinator->addPersistentStore(SQLiteStoreType, folder.filePath(QStringLiteral("b.sqlite")), {}, nullptr);
    ASSERT_TRUE(first && second);
    auto context = std::make_shared<ManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const auto record = context->insertNewObjectForEntityForName(QStringLiteral("Record"));
        record->setValueForKey(titles.at(i), QStringLiteral("title"));
        // i % 3 is 0 for every third record, so of the 120 titles second gets 40 and first 80. The
        // store is chosen before the save, which is when the records are written.
        context->assignObjectToPersistentStore(record, i % 3 ? first : second);
    }
    testing_support::saveContext(*context);

    const SortDescriptor descriptor(QStringLiteral("title"), true, SortDescriptor::Comparison::NaturalCompare);
    // Titles are compared here and not keys, since rows of two stores may have the same primary
    // key. A null title turns into an empty string in toString().
    const auto titlesOf = [&](int limit, int offset) {
        FetchRequest request(QStringLiteral("Record"));
        request.setSortDescriptors({descriptor});
        request.setFetchLimit(limit);
        request.setFetchOffset(offset);
        QStringList fetched;
        for (const auto &record : context->executeFetchRequest(request, nullptr))
            fetched.append(record->valueForKey(QStringLiteral("title")).toString());
        return fetched;
    };
    const QStringList whole = titlesOf(0, 0);
    // A store dropping out of the merge would shorten the pages and the whole alike, so the size
    // is first checked against what was saved.
    ASSERT_EQ(whole.size(), titles.size());
    // Rows ahead of the offset may come from either store, so neither can skip them on its own;
    // offset 60 tests this in the middle of the merged order. At 115 only 5 of the 120 rows are
    // left, so the page is shorter than its limit of 10.
    for (const int offset : {0, 5, 60, 115})
        EXPECT_EQ(titlesOf(10, offset), whole.mid(offset, 10)) << "page at " << offset;
}

} // namespace
