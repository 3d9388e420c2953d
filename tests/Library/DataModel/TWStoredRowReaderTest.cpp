/*
 * Reads title rows from a temporary library whose items lie in two stores, and checks that a read
 * split into parallel parts yields the same rows as a plain one. The fixture fills and saves the
 * library before a test body runs, reader() builds a reader on the library's coordinator, and
 * plainRows() turns one plain read into the reference order that the joined parts must match. A
 * second test covers a visitor that asks to stop and an entity that has no rows.
 */
#include "DataModelTestSupport.h"

#include "ObjectModel.h"
#include "SQLiteStore.h"
#include "TWStoredRowReader.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

using StoredRow = std::pair<QString, qint64>; // store identifier, primary key

class TWStoredRowReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Rows in both stores, with gaps in the keys where items were deleted.
        coredata::PersistentStore *mediaLibraryStore =
            library.context->persistentStoreCoordinator()->persistentStoreForPath(library.mediaLibraryStorePath());
        QList<std::shared_ptr<TWManagedObject>> media;
        for (int index = 0; index < 23; ++index) {
            media.append(library.insert(QStringLiteral("PhysicalMedium"),
                                        {{"title", QStringLiteral("Item %1").arg(index)}, {"type", "Book"}}));
            // Indexes 4, 9, 14 and 19 go to the media library store; the other 19 items stay where
            // insert put them.
            if (index % 5 == 4)
                library.context->assignObjectToPersistentStore(media.last(), mediaLibraryStore);
        }
        // Saved before deleting, so the deletions remove stored rows and leave gaps in the keys.
        // Of 23 rows 4 go, none of them from the media library store, which leaves the 19 the test
        // expects.
        library.save();
        for (int index : {2, 3, 11, 22})
            library.context->deleteObject(media.at(index));
        library.save();
    }

    TWStoredRowReader reader() const
    {
        return TWStoredRowReader(*library.context->persistentStoreCoordinator(), TWStoredRowReader::Stores::Files);
    }

    // Every row of one plain read, in store order and then key order.
    QList<StoredRow> plainRows() const
    {
        QList<StoredRow> rows;
        QList<StoredRow> storeRows;
        QString store;
        const auto flush = [&] {
            // Sorts one store's rows only, so the stores keep the order in which the read visited
            // them; the pairs share an identifier and thus sort by key.
            std::sort(storeRows.begin(), storeRows.end());
            rows += std::exchange(storeRows, {});
        };
        EXPECT_TRUE(reader().visitRows(
            QStringLiteral("AbstractMedium"), {QStringLiteral("title")},
            [&](const QString &storeIdentifier, const coredata::RowReference &row, coredata::RowValues &) {
                // The first row also lands here, with nothing collected yet, so that flush adds
                // nothing.
                if (storeIdentifier != store)
                    flush();
                store = storeIdentifier;
                storeRows.append({storeIdentifier, row.primaryKey});
                return true;
            },
            nullptr));
        flush();
        return rows;
    }

    TemporaryLibrary library;
};

TEST_F(TWStoredRowReaderTest, PartsJoinedInOrderAreOnePlainRead)
{
    const QList<StoredRow> expected = plainRows();
    ASSERT_EQ(expected.size(), 19);
    for (const int partsPerStore : {1, 3, 40}) {
        const TWStoredRowReader rows = reader();
        // Sized up front, so threads can index their own part without the vector growing under
        // them.
        std::vector<QList<StoredRow>> parts(rows.partCount(partsPerStore));
        std::vector<QSet<std::thread::id>> threadsOfParts(parts.size());
        QMutex mutex;
        ASSERT_TRUE(rows.visitRowsInParts(
            QStringLiteral("AbstractMedium"), {QStringLiteral("title")}, partsPerStore,
            [&](int part, const QString &storeIdentifier, const coredata::RowReference &row, coredata::RowValues &) {
                parts.at(part).append({storeIdentifier, row.primaryKey});
                // Guards the thread sets alone; the row lists need no lock as long as one part
                // stays on one thread, which is checked below.
                QMutexLocker locker(&mutex);
                threadsOfParts.at(part).insert(std::this_thread::get_id());
                return true;
            },
            nullptr));
        QList<StoredRow> joined;
        for (const QList<StoredRow> &part : parts)
            joined += part;
        EXPECT_EQ(joined, expected) << partsPerStore << " parts per store";
        // With 40 parts per store some parts can stay empty, so no thread at all is accepted too.
        for (const QSet<std::thread::id> &threads : threadsOfParts)
            EXPECT_LE(threads.size(), 1);
    }
}

TEST_F(TWStoredRowReaderTest, PartsStopWhenOneAsksAndAnEmptyTableHasNone)
{
    const TWStoredRowReader rows = reader();
    std::atomic<int> visits = 0;
    // A visitor that returns false ends the read early, yet the result is still true: stopping is
    // not a failure.
    EXPECT_TRUE(rows.visitRowsInParts(
        QStringLiteral("AbstractMedium"), {}, 4,
        [&](int, const QString &, const coredata::RowReference &, coredata::RowValues &) {
            ++visits;
            return false;
        },
        nullptr));
    // Each part may have had one row in hand when the first asked to stop.
    EXPECT_GE(visits, 1);
    EXPECT_LE(visits, rows.partCount(4));

    visits = 0;
    // SetUp inserts no loans, so the read succeeds without a single visit.
    EXPECT_TRUE(rows.visitRowsInParts(
        QStringLiteral("Loan"), {}, 4,
        [&](int, const QString &, const coredata::RowReference &, coredata::RowValues &) {
            ++visits;
            return true;
        },
        nullptr));
    EXPECT_EQ(visits, 0);
}

} // namespace
