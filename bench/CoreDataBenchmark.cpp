// The object store against plain prepared SQLite statements doing the same work, on a library-shaped model.
// Run: build/bench/CoreDataBenchmark [--items=N] [--runs=N]   (100 000 items, 3 runs by default)

#include "LibraryShapedModel.h"

#include "BenchmarkStatistics.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SortDescriptor.h"

#include <QtCore/QCollator>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <cstdio>
#include <malloc.h>
#include <vector>

using bench::median;

namespace {

// Both settings are read by the functions below but fixed once: main overwrites them from the
// command line before makeItemValues fills the rows and registerAll passes `runs` on. Changing
// itemCount later would leave it out of step with itemValues and with the stored rows.
int itemCount = 100000;
int runs = 3;
// Borrowed, not owned: it points at the QTemporaryDir local to main, which must be set before
// storePath or rawPath is called and outlives the benchmarks. The directory and both databases go
// when main returns.
QTemporaryDir *folder = nullptr;
QMap<QString, QList<double>> secondsByName; // every run, for the medians printed at the end
// Keyed "store" and "compact rows". Each figure already has the string payload subtracted, so the
// two lists compare only what surrounds the text.
QMap<QString, QList<double>> bytesPerItem;
QList<QVariantList> itemValues; // made once, before any clock starts

// Each row holds its values in the order of bench::itemAttributes(), and both insert benchmarks
// depend on that: the store pairs value and name by index, the raw side binds by position. It must
// run after itemCount has its final value.
void makeItemValues()
{
    itemValues.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i) {
        QVariantList row;
        row.reserve(bench::itemAttributes().size());
        for (const bench::AttributeSpec &attribute : bench::itemAttributes())
            row.append(bench::itemValue(attribute, i));
        itemValues.append(std::move(row));
    }
}

// What the string values of an item take in UTF-16, so memory figures speak of the overhead around them.
qint64 stringBytesPerItem()
{
    // The item in the middle of the range stands for all of them, so the result is an estimate
    // where string lengths vary with the index. QString::size() counts UTF-16 units of two bytes
    // each: a 36-character string adds 72 bytes, with neither its header nor its terminator
    // counted.
    qint64 bytes = 0;
    for (const bench::AttributeSpec &attribute : bench::itemAttributes())
        if (attribute.type == u"string")
            bytes += bench::itemValue(attribute, itemCount / 2).toString().size() * 2;
    return bytes;
}

QString storePath()
{
    return folder->filePath(QStringLiteral("store.sqlite"));
}

QString rawPath()
{
    return folder->filePath(QStringLiteral("raw.sqlite"));
}

std::shared_ptr<coredata::ManagedObjectModel> benchModel()
{
    // The static makes the JSON parse a one-time cost: the first call builds the model and later
    // coordinators share the same object. That first call may fall inside a timed run, because
    // openContext is called after the clock starts in several benchmarks.
    static const auto model = coredata::ManagedObjectModel::modelFromJSON(bench::libraryShapedModelJSON());
    return model;
}

// Each call builds a new coordinator and context on the same file, so objects registered in an
// earlier benchmark's context are not carried over into this one. The local coordinator pointer
// ends here; the caller receives just the context.
std::shared_ptr<coredata::ManagedObjectContext> openContext()
{
    auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(benchModel());
    coordinator->addPersistentStore(coredata::SQLiteStoreType, storePath(), {}, nullptr);
    auto context = std::make_shared<coredata::ManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    return context;
}

// Heap bytes in use; unlike the resident size it does not count memory freed by earlier benchmarks.
qint64 heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // Large allocations are served by mmap and counted in hblkhd rather than in uordblks, so both
    // are added; otherwise a big array of rows could vanish from the figure.
    return qint64(info.uordblks + info.hblkhd);
}

// Stores the time twice: in secondsByName for the medians of printRatios, and in the benchmark
// state, which needs it because registerAll asks for manual time. The names form pairs: the
// baseline of "fetch by UUID" must be recorded as "raw fetch by UUID", or printRatios will not
// find it.
void record(benchmark::State &state, const QString &name, double seconds)
{
    secondsByName[name].append(seconds);
    state.SetIterationTime(seconds);
}

// The caller owns the connection and has to finalize its statements before sqlite3_close, which
// refuses to close while a statement is outstanding. WAL mode is set on each open, though SQLite
// also remembers it in the file.
sqlite3 *openRaw()
{
    sqlite3 *db = nullptr;
    sqlite3_open(rawPath().toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    return db;
}

// The index counts from 1, as SQLite numbers its parameters. The type of the variant, not the
// declared attribute type, picks the binding, so the values made by bench::itemValue decide what
// each column stores.
void bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray text = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy. It is needed because `text` is
        // destroyed at the end of this case, before the caller steps the statement.
        sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::LongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        break;
    case QMetaType::QDateTime:
        // Dates are stored as seconds with a fraction, so 1500 ms becomes 1.5. RawOpenAndFetchAll
        // multiplies by 1000 to get milliseconds back; the two must change together.
        sqlite3_bind_double(statement, index, value.toDateTime().toMSecsSinceEpoch() / 1000.0);
        break;
    default:
        sqlite3_bind_double(statement, index, value.toDouble());
    }
}

void StoreInsertAndSave(benchmark::State &state)
{
    for (auto _ : state) {
        // Each run starts from a store without rows. The file is removed before the clock starts,
        // while creating the new one in openContext is timed, as creating the tables is on the raw
        // side.
        QFile::remove(storePath());
        QElapsedTimer clock;
        clock.start();
        auto context = openContext();
        auto shelf = context->insertNewObjectForEntityForName(QStringLiteral("Shelf"));
        // Wrapped once outside the loop, since all the items are put on this one shelf.
        const QVariant shelfValue = foundation::objectValue(shelf);
        const QList<bench::AttributeSpec> &attributes = bench::itemAttributes();
        for (const QVariantList &values : std::as_const(itemValues)) {
            auto item = context->insertNewObjectForEntityForName(QStringLiteral("Item"));
            for (qsizetype a = 0; a < attributes.size(); ++a)
                item->setValueForKey(values.at(a), attributes.at(a).name);
            item->setValueForKey(shelfValue, QStringLiteral("shelf"));
        }
        // One save covers the shelf and all the items, the counterpart of the single transaction
        // in RawInsertAndSave.
        context->save(nullptr);
        record(state, QStringLiteral("insert and save"), clock.nsecsElapsed() / 1e9);
    }
}

void RawInsertAndSave(benchmark::State &state)
{
    for (auto _ : state) {
        QFile::remove(rawPath());
        QElapsedTimer clock;
        clock.start();
        sqlite3 *db = openRaw();
        QStringList columns, placeholders;
        for (const bench::AttributeSpec &attribute : bench::itemAttributes()) {
            // The names are quoted so that an attribute called like an SQL keyword still works as
            // a column. Columns and placeholders grow together: for attributes a and b the insert
            // below ends up as (shelf, "a","b") VALUES (1, ?,?).
            columns.append(QLatin1Char('"') + attribute.name + QLatin1Char('"'));
            placeholders.append(QStringLiteral("?"));
        }
        // Tables and indexes are made inside the timed section, because the store has to create
        // its own file there too.
        sqlite3_exec(db, "CREATE TABLE shelf (pk INTEGER PRIMARY KEY, name TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     QStringLiteral("CREATE TABLE item (pk INTEGER PRIMARY KEY, shelf INTEGER, %1)")
                         .arg(columns.join(QLatin1Char(',')))
                         .toUtf8()
                         .constData(),
                     nullptr, nullptr, nullptr);
        // Created before the rows, so each insert also pays for keeping both indexes up to date.
        // RawFetchByUUID and RawChangeOneAndSave later find their rows through item_uuid.
        sqlite3_exec(db, "CREATE INDEX item_uuid ON item (uuidString); CREATE INDEX item_shelf ON item (shelf)", nullptr,
                     nullptr, nullptr);
        // One transaction spans all the inserts; without it each would commit by itself and the
        // commits would dominate the time. The shelf gets key 1, the literal that the item insert
        // writes into its shelf column.
        sqlite3_exec(db, "BEGIN; INSERT INTO shelf (pk) VALUES (1)", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           QStringLiteral("INSERT INTO item (shelf, %1) VALUES (1, %2)")
                               .arg(columns.join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')))
                               .toUtf8()
                               .constData(),
                           -1, &insert, nullptr);
        for (const QVariantList &values : std::as_const(itemValues)) {
            int index = 1;
            for (const QVariant &value : values)
                bindValue(insert, index++, value);
            sqlite3_step(insert);
            // A stepped statement must be reset before it accepts new bindings. The old bindings
            // survive a reset, which is harmless here because the next row overwrites each of
            // them.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        record(state, QStringLiteral("raw insert and save"), clock.nsecsElapsed() / 1e9);
    }
}

void StoreOpenAndFetchAll(benchmark::State &state)
{
    for (auto _ : state) {
        // Read before the context exists, so the difference covers what opening the store
        // allocates as well as the objects themselves.
        const qint64 before = heapBytesInUse();
        QElapsedTimer clock;
        clock.start();
        auto context = openContext();
        const auto items = context->executeFetchRequest(coredata::FetchRequest(QStringLiteral("Item")), nullptr);
        record(state, QStringLiteral("open and fetch all"), clock.nsecsElapsed() / 1e9);
        // The context and the items must still be alive at this point, for the figure is what they
        // hold. The clock has been read already, so walking the heap statistics is not timed.
        const qint64 after = heapBytesInUse();
        const double perItem =
            items.isEmpty() ? 0 : double(after - before) / items.size() - double(stringBytesPerItem());
        bytesPerItem[QStringLiteral("store")].append(perItem);
        state.counters["items"] = double(items.size());
        state.counters["bytes_per_item_beyond_strings"] = perItem;
    }
}

// The baseline holds the same rows compactly: a struct per row with the typed fields and QStrings.
struct CompactRow {
    qint64 primaryKey = 0;
    qint64 shelf = 0;
    // The typed lists are packed: each holds just the attributes of its kind, in attribute order.
    // With the types string, date, string, the date is integers[0] and the second string is
    // strings[1].
    std::vector<qint64> integers; // integers, and dates in milliseconds
    std::vector<double> reals;
    std::vector<bool> booleans;
    // Unlike the value lists, this has one entry per attribute. It tells a stored NULL from a real
    // 0, false or empty string, which the column readers return for NULL as well.
    std::vector<bool> nils;
    QList<QString> strings;
};

void RawOpenAndFetchAll(benchmark::State &state)
{
    for (auto _ : state) {
        const qint64 before = heapBytesInUse();
        QElapsedTimer clock;
        clock.start();
        sqlite3 *db = openRaw();
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM item", -1, &select, nullptr);
        const QList<bench::AttributeSpec> &attributes = bench::itemAttributes();
        std::vector<CompactRow> rows;
        while (sqlite3_step(select) == SQLITE_ROW) {
            CompactRow row;
            row.primaryKey = sqlite3_column_int64(select, 0);
            row.shelf = sqlite3_column_int64(select, 1);
            row.nils.resize(attributes.size());
            for (qsizetype a = 0; a < attributes.size(); ++a) {
                // The key and the shelf fill columns 0 and 1, so attribute 0 is read from column
                // 2. This relies on SELECT * returning the columns in the order in which
                // RawInsertAndSave created them.
                const int c = int(a) + 2;
                const QString &type = attributes.at(a).type;
                // Asked before the value is read, because SQLite leaves the column type undefined
                // once a reader has converted the value.
                row.nils[a] = sqlite3_column_type(select, c) == SQLITE_NULL;
                if (type == u"string")
                    row.strings.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, c)),
                                                         sqlite3_column_bytes(select, c)));
                else if (type == u"integer64")
                    row.integers.push_back(sqlite3_column_int64(select, c));
                else if (type == u"date")
                    row.integers.push_back(qint64(sqlite3_column_double(select, c) * 1000.0));
                else if (type == u"double")
                    row.reals.push_back(sqlite3_column_double(select, c));
                else
                    row.booleans.push_back(sqlite3_column_int64(select, c) != 0);
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        record(state, QStringLiteral("raw open and fetch all"), clock.nsecsElapsed() / 1e9);
        // The connection is closed by now, so its page cache is not counted and the difference is
        // mainly the rows.
        const qint64 after = heapBytesInUse();
        const double perItem =
            rows.empty() ? 0 : double(after - before) / double(rows.size()) - double(stringBytesPerItem());
        bytesPerItem[QStringLiteral("compact rows")].append(perItem);
        state.counters["items"] = double(rows.size());
        state.counters["bytes_per_item_beyond_strings"] = perItem;
        // Keeps the compiler from dropping the rows as unused, which would make both the time and
        // the memory figure meaningless.
        benchmark::DoNotOptimize(rows);
    }
}

void StoreFetchSortedByTitle(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto context = openContext();
        coredata::FetchRequest request(QStringLiteral("Item"));
        // No comparison is named here, unlike in StoreSortNaturally, so this times the
        // descriptor's default order.
        request.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
        const auto items = context->executeFetchRequest(request, nullptr);
        record(state, QStringLiteral("fetch all sorted by title"), clock.nsecsElapsed() / 1e9);
        state.counters["items"] = double(items.size());
    }
}

// The same rows read whole and sorted in memory by the title, as the store must for strings.
void RawFetchSortedByTitle(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        sqlite3 *db = openRaw();
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM item", -1, &select, nullptr);
        const int columns = sqlite3_column_count(select);
        QList<QVariantList> rows;
        while (sqlite3_step(select) == SQLITE_ROW) {
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row.append(
                    sqlite3_column_type(select, c) == SQLITE_TEXT
                        ? QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, c)),
                                                     sqlite3_column_bytes(select, c)))
                        : QVariant(sqlite3_column_double(select, c)));
            rows.append(std::move(row));
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        constexpr int titleColumn = 3; // pk, shelf, uuidString, title
        // The cast reads the QString inside the variant in place and so spares a copy per
        // comparison. It is valid only while the title column holds text, because the loop above
        // puts a double in the variant for other column types. The order is by code unit, without
        // regard to locale.
        std::stable_sort(rows.begin(), rows.end(), [](const QVariantList &a, const QVariantList &b) {
            return *static_cast<const QString *>(a.at(titleColumn).constData()) <
                   *static_cast<const QString *>(b.at(titleColumn).constData());
        });
        record(state, QStringLiteral("raw fetch all sorted by title"), clock.nsecsElapsed() / 1e9);
        state.counters["items"] = double(rows.size());
    }
}

// Keys of the in-memory sort: as a shelf sorts, strings in natural order, the later keys breaking ties (977 values
// of the first, as creators repeat, then unique titles).
const QStringList naturalSortKeys{QStringLiteral("field0"), QStringLiteral("title"), QStringLiteral("uuidString")};

// Numeric mode compares runs of digits by value, so "Item 2" comes before "Item 10", and case is
// ignored. The locale is fixed to English so that the order does not depend on the machine.
QCollator naturalCollator()
{
    QCollator collator(QLocale(QLocale::English));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

// Every item is fetched before the clock starts; then sorted by the three keys, as an array controller arranges.
void StoreSortNaturally(benchmark::State &state)
{
    // A default-constructed QLocale is a copy of the current default, kept so that the last line
    // can put it back for the benchmarks that follow. English matches the locale of
    // naturalCollator on the raw side.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English));
    auto context = openContext();
    QVariantList objects;
    for (const auto &object : context->executeFetchRequest(coredata::FetchRequest(QStringLiteral("Item")), nullptr))
        objects.append(foundation::objectValue(object));
    QList<foundation::SortDescriptor> descriptors;
    for (const QString &key : naturalSortKeys)
        descriptors.append(foundation::SortDescriptor(key, true, foundation::SortDescriptor::Comparison::NaturalCompare));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Returns a sorted list and leaves `objects` in fetch order, so a further iteration would
        // start from the same unsorted input.
        const QVariantList sorted = foundation::SortDescriptor::sortedArrayUsingDescriptors(objects, descriptors);
        record(state, QStringLiteral("sort naturally by three keys"), clock.nsecsElapsed() / 1e9);
        state.counters["items"] = double(sorted.size());
    }
    QLocale::setDefault(previous);
}

// The same strings held in plain rows, sorted by collation keys made once per row and key.
void RawSortNaturally(benchmark::State &state)
{
    sqlite3 *db = openRaw();
    sqlite3_stmt *select = nullptr;
    // The columns follow the order of naturalSortKeys, so comparing row[0], row[1] and row[2] in
    // turn ranks the rows by the same keys as the store's descriptors.
    sqlite3_prepare_v2(db, "SELECT field0, title, uuidString FROM item", -1, &select, nullptr);
    std::vector<std::array<QString, 3>> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        std::array<QString, 3> row;
        for (int c = 0; c < 3; ++c)
            row[c] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, c)),
                                       sqlite3_column_bytes(select, c));
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    const QCollator collator = naturalCollator();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Making the keys is part of the timed work. Each costs one pass over its string, after
        // which the many comparisons of the sort work on prepared keys instead of collating the
        // text again.
        std::vector<std::array<QCollatorSortKey, 3>> keys;
        keys.reserve(rows.size());
        for (const auto &row : rows)
            keys.push_back({collator.sortKey(row[0]), collator.sortKey(row[1]), collator.sortKey(row[2])});
        // Positions are sorted rather than rows: a swap moves one integer and leaves the three
        // strings and three keys where they are. With three rows it starts as 0, 1, 2.
        std::vector<qsizetype> order(rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
            // The first key that differs decides. Two items with the same field0 go on to title,
            // then to uuidString; if all three are equal neither is less, and the stable sort
            // keeps them in reading order.
            for (int c = 0; c < 3; ++c)
                if (const int result = keys[x][c].compare(keys[y][c]))
                    return result < 0;
            return false;
        });
        record(state, QStringLiteral("raw sort naturally by three keys"), clock.nsecsElapsed() / 1e9);
        state.counters["items"] = double(order.size());
    }
}

// A recorded time covers the whole batch, so 0.050 s in the final table means 50 µs per lookup.
constexpr int lookups = 1000;

void StoreFetchByUUID(benchmark::State &state)
{
    auto context = openContext();
    const bench::AttributeSpec uuid = bench::itemAttributes().first();
    for (auto _ : state) {
        // The fixed seed gives the store and the raw side the same sequence of items in each
        // repetition. bounded(itemCount) yields 0 to itemCount - 1, the indexes for which rows
        // were inserted.
        QRandomGenerator random(7);
        QElapsedTimer clock;
        clock.start();
        int found = 0;
        for (int i = 0; i < lookups; ++i) {
            coredata::FetchRequest request(QStringLiteral("Item"));
            // The request and its predicate are built afresh for each lookup and are timed,
            // whereas the raw side prepares its statement once, before the clock starts.
            request.setPredicate(foundation::Predicate::predicateWithFormat(
                QStringLiteral("uuidString == %@"), {bench::itemValue(uuid, random.bounded(itemCount))}));
            found += int(context->executeFetchRequest(request, nullptr).size());
        }
        record(state, QStringLiteral("fetch by UUID"), clock.nsecsElapsed() / 1e9);
        // Reported by both sides, so that equal counts show they answered the same lookups.
        state.counters["found"] = found;
    }
}

void RawFetchByUUID(benchmark::State &state)
{
    sqlite3 *db = openRaw();
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM item WHERE uuidString = ?", -1, &select, nullptr);
    const bench::AttributeSpec uuid = bench::itemAttributes().first();
    for (auto _ : state) {
        QRandomGenerator random(7);
        QElapsedTimer clock;
        clock.start();
        int found = 0;
        for (int i = 0; i < lookups; ++i) {
            bindValue(select, 1, bench::itemValue(uuid, random.bounded(itemCount)));
            while (sqlite3_step(select) == SQLITE_ROW)
                ++found;
            sqlite3_reset(select);
        }
        record(state, QStringLiteral("raw fetch by UUID"), clock.nsecsElapsed() / 1e9);
        state.counters["found"] = found;
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// Each change is saved by itself, so a recorded time contains this many separate saves.
constexpr int changes = 100;

void StoreChangeOneAndSave(benchmark::State &state)
{
    auto context = openContext();
    const bench::AttributeSpec uuid = bench::itemAttributes().first();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < changes; ++i) {
            coredata::FetchRequest request(QStringLiteral("Item"));
            // The step of 97 spreads the changes over the items: 0, 97, 194 and so on up to 9603.
            // With fewer than 9604 items the last indexes have no row; the fetch then comes back
            // empty and the change is skipped.
            request.setPredicate(
                foundation::Predicate::predicateWithFormat(QStringLiteral("uuidString == %@"), {bench::itemValue(uuid, i * 97)}));
            const auto items = context->executeFetchRequest(request, nullptr);
            if (!items.isEmpty())
                items.first()->setValueForKey(QStringLiteral("Changed %1").arg(i), QStringLiteral("title"));
            context->save(nullptr);
        }
        record(state, QStringLiteral("change one and save"), clock.nsecsElapsed() / 1e9);
    }
}

void RawChangeOneAndSave(benchmark::State &state)
{
    sqlite3 *db = openRaw();
    sqlite3_stmt *update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE item SET title = ? WHERE uuidString = ?", -1, &update, nullptr);
    const bench::AttributeSpec uuid = bench::itemAttributes().first();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < changes; ++i) {
            // A transaction around each single update mirrors the store's save after each change.
            // An index without a row updates nothing, and the loop goes on.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            bindValue(update, 1, QStringLiteral("Changed %1").arg(i));
            bindValue(update, 2, bench::itemValue(uuid, i * 97));
            sqlite3_step(update);
            sqlite3_reset(update);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        record(state, QStringLiteral("raw change one and save"), clock.nsecsElapsed() / 1e9);
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
}

void registerAll()
{
    // One iteration per repetition means that each of the `runs` repetitions calls the function
    // anew and records one time. Manual time makes the report use what record() passes in, leaving
    // out the setup done outside the clocks.
    const auto add = [](const char *name, void (*function)(benchmark::State &)) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(1)
            ->Repetitions(runs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    // The order matters. The inserts come first because the others read the files they leave
    // behind, and the title changes come last because they alter rows that the sorting benchmarks
    // read.
    add("InsertAndSave/raw", RawInsertAndSave);
    add("InsertAndSave/store", StoreInsertAndSave);
    add("OpenAndFetchAll/raw", RawOpenAndFetchAll);
    add("OpenAndFetchAll/store", StoreOpenAndFetchAll);
    add("FetchSortedByTitle/raw", RawFetchSortedByTitle);
    add("FetchSortedByTitle/store", StoreFetchSortedByTitle);
    add("SortNaturally/raw", RawSortNaturally);
    add("SortNaturally/store", StoreSortNaturally);
    add("FetchByUUID/raw", RawFetchByUUID);
    add("FetchByUUID/store", StoreFetchByUUID);
    add("ChangeOneAndSave/raw", RawChangeOneAndSave);
    add("ChangeOneAndSave/store", StoreChangeOneAndSave);
}

void printRatios()
{
    std::printf("\n%d items, medians of %d runs; the object store against plain SQLite in the same run:\n", itemCount,
                runs);
    for (const QString &name : {QStringLiteral("insert and save"), QStringLiteral("open and fetch all"),
                                QStringLiteral("fetch all sorted by title"), QStringLiteral("sort naturally by three keys"),
                                QStringLiteral("fetch by UUID"),
                                QStringLiteral("change one and save")}) {
        // A benchmark that did not run, for instance because a filter left it out, has no entry;
        // value() then gives an empty list and median turns it into 0. The check on `raw` below
        // prints a ratio of 0 in that case instead of dividing by zero.
        const double store = median(secondsByName.value(name));
        const double raw = median(secondsByName.value(QStringLiteral("raw ") + name));
        std::printf("  %-36s %9.3f s  vs %9.3f s   ratio %6.2f\n", qPrintable(name), store, raw,
                    raw > 0 ? store / raw : 0.0);
    }
    const double store = median(bytesPerItem.value(QStringLiteral("store")));
    const double compact = median(bytesPerItem.value(QStringLiteral("compact rows")));
    std::printf("  %-36s %9.0f B  vs %9.0f B   ratio %6.2f\n", "memory per loaded item beyond strings", store, compact,
                compact > 0 ? store / compact : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // The steps build on each other: options, folder, item values, registration, run, and the
    // ratios last, once the recorded times are complete.
    QCoreApplication application(argc, argv);
    // Only the two options of this program are picked out here; Initialize handles the library's
    // own. The offsets 8 and 7 are the lengths of the prefixes. Values below 1, and text that is
    // not a number, become 1, so there is at least one item and one run.
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--items=", 8) == 0)
            itemCount = qMax(1, atoi(argv[i] + 8));
        else if (qstrncmp(argv[i], "--runs=", 7) == 0)
            runs = qMax(1, atoi(argv[i] + 7));
    QTemporaryDir temporary;
    folder = &temporary;
    makeItemValues();
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
