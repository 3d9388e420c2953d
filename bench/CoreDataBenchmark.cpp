// The object store against plain prepared SQLite statements doing the same work, on a library-shaped model.
// Run: build/bench/CoreDataBenchmark [--items=N]   (100 000 items by default)

#include "LibraryShapedModel.h"

#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <malloc.h>

namespace {

int itemCount = 100000;
QTemporaryDir *folder = nullptr;
QMap<QString, double> secondsByName; // for the ratios printed at the end
QMap<QString, double> bytesPerItem;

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
    static const auto model = coredata::ManagedObjectModel::modelFromJSON(bench::libraryShapedModelJSON());
    return model;
}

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
    return qint64(info.uordblks + info.hblkhd);
}

void record(benchmark::State &state, const QString &name, double seconds)
{
    secondsByName.insert(name, seconds);
    state.SetIterationTime(seconds);
}

sqlite3 *openRaw()
{
    sqlite3 *db = nullptr;
    sqlite3_open(rawPath().toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    return db;
}

void bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::LongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        break;
    case QMetaType::QDateTime:
        sqlite3_bind_double(statement, index, value.toDateTime().toMSecsSinceEpoch() / 1000.0);
        break;
    default:
        sqlite3_bind_double(statement, index, value.toDouble());
    }
}

void StoreInsertAndSave(benchmark::State &state)
{
    for (auto _ : state) {
        QFile::remove(storePath());
        QElapsedTimer clock;
        clock.start();
        auto context = openContext();
        auto shelf = context->insertNewObjectForEntityForName(QStringLiteral("Shelf"));
        for (int i = 0; i < itemCount; ++i) {
            auto item = context->insertNewObjectForEntityForName(QStringLiteral("Item"));
            for (const bench::AttributeSpec &attribute : bench::itemAttributes())
                item->setValueForKey(bench::itemValue(attribute, i), attribute.name);
            item->setValueForKey(foundation::objectValue(shelf), QStringLiteral("shelf"));
        }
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
            columns.append(QLatin1Char('"') + attribute.name + QLatin1Char('"'));
            placeholders.append(QStringLiteral("?"));
        }
        sqlite3_exec(db, "CREATE TABLE shelf (pk INTEGER PRIMARY KEY, name TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     QStringLiteral("CREATE TABLE item (pk INTEGER PRIMARY KEY, shelf INTEGER, %1)")
                         .arg(columns.join(QLatin1Char(',')))
                         .toUtf8()
                         .constData(),
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE INDEX item_uuid ON item (uuidString); CREATE INDEX item_shelf ON item (shelf)", nullptr,
                     nullptr, nullptr);
        sqlite3_exec(db, "BEGIN; INSERT INTO shelf (pk) VALUES (1)", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           QStringLiteral("INSERT INTO item (shelf, %1) VALUES (1, %2)")
                               .arg(columns.join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')))
                               .toUtf8()
                               .constData(),
                           -1, &insert, nullptr);
        for (int i = 0; i < itemCount; ++i) {
            int index = 1;
            for (const bench::AttributeSpec &attribute : bench::itemAttributes())
                bindValue(insert, index++, bench::itemValue(attribute, i));
            sqlite3_step(insert);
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
        const qint64 before = heapBytesInUse();
        QElapsedTimer clock;
        clock.start();
        auto context = openContext();
        const auto items = context->executeFetchRequest(coredata::FetchRequest(QStringLiteral("Item")), nullptr);
        record(state, QStringLiteral("open and fetch all"), clock.nsecsElapsed() / 1e9);
        const qint64 after = heapBytesInUse();
        // What the string values take in UTF-16, so the figure speaks of the store's own overhead.
        qint64 stringBytes = 0;
        for (const bench::AttributeSpec &attribute : bench::itemAttributes())
            if (attribute.type == u"string")
                stringBytes += bench::itemValue(attribute, itemCount / 2).toString().size() * 2;
        const double perItem = items.isEmpty() ? 0 : double(after - before) / items.size() - double(stringBytes);
        bytesPerItem.insert(QStringLiteral("store"), perItem);
        state.counters["items"] = double(items.size());
        state.counters["bytes_per_item_beyond_strings"] = perItem;
    }
}

void RawOpenAndFetchAll(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        sqlite3 *db = openRaw();
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM item", -1, &select, nullptr);
        QList<QVariantList> rows;
        while (sqlite3_step(select) == SQLITE_ROW) {
            QVariantList row;
            const int columns = sqlite3_column_count(select);
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(select, c)) {
                case SQLITE_INTEGER:
                    row.append(qint64(sqlite3_column_int64(select, c)));
                    break;
                case SQLITE_FLOAT:
                    row.append(sqlite3_column_double(select, c));
                    break;
                case SQLITE_TEXT:
                    row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, c))));
                    break;
                default:
                    row.append(QVariant());
                }
            }
            rows.append(std::move(row));
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        record(state, QStringLiteral("raw open and fetch all"), clock.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(rows);
    }
}

constexpr int lookups = 1000;

void StoreFetchByUUID(benchmark::State &state)
{
    auto context = openContext();
    const bench::AttributeSpec uuid = bench::itemAttributes().first();
    for (auto _ : state) {
        QRandomGenerator random(7);
        QElapsedTimer clock;
        clock.start();
        int found = 0;
        for (int i = 0; i < lookups; ++i) {
            coredata::FetchRequest request(QStringLiteral("Item"));
            request.setPredicate(foundation::Predicate::predicateWithFormat(
                QStringLiteral("uuidString == %@"), {bench::itemValue(uuid, random.bounded(itemCount))}));
            found += int(context->executeFetchRequest(request, nullptr).size());
        }
        record(state, QStringLiteral("fetch by UUID"), clock.nsecsElapsed() / 1e9);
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
    const auto add = [](const char *name, void (*function)(benchmark::State &)) {
        benchmark::RegisterBenchmark(name, function)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    add("InsertAndSave/raw", RawInsertAndSave);
    add("InsertAndSave/store", StoreInsertAndSave);
    add("OpenAndFetchAll/raw", RawOpenAndFetchAll);
    add("OpenAndFetchAll/store", StoreOpenAndFetchAll);
    add("FetchByUUID/raw", RawFetchByUUID);
    add("FetchByUUID/store", StoreFetchByUUID);
    add("ChangeOneAndSave/raw", RawChangeOneAndSave);
    add("ChangeOneAndSave/store", StoreChangeOneAndSave);
}

void printRatios()
{
    std::printf("\n%d items; time of the object store against plain SQLite in the same run:\n", itemCount);
    for (const QString &name : {QStringLiteral("insert and save"), QStringLiteral("open and fetch all"),
                                QStringLiteral("fetch by UUID"), QStringLiteral("change one and save")}) {
        const double store = secondsByName.value(name);
        const double raw = secondsByName.value(QStringLiteral("raw ") + name);
        std::printf("  %-22s %9.3f s  vs %9.3f s   ratio %6.2f\n", qPrintable(name), store, raw, raw > 0 ? store / raw : 0.0);
    }
    std::printf("  memory per loaded item beyond its strings: %.0f bytes\n", bytesPerItem.value(QStringLiteral("store")));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--items=", 8) == 0)
            itemCount = qMax(1, atoi(argv[i] + 8));
    QTemporaryDir temporary;
    folder = &temporary;
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
