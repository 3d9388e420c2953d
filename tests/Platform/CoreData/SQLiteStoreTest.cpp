/*
 * Writes rows through a SQLite-backed store and reads them back, with one database file per test
 * in a temporary folder. The fixture loads the model and opens stores on that path, so a test can
 * close one store and open another to see what reached the disk. A row is addressed by key and
 * entity, and its values sit in lists placed by the index of each property. Inserts, deletions and
 * metadata go between beginWriting and commitWriting, and a row's key is allocated before the row
 * is inserted. The index test also inspects the file through the C API.
 */
#include "SQLiteStore.h"

#include "ObjectModel.h"

#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using namespace coredata;

class SQLiteStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = ManagedObjectModel::modelFromFile(QStringLiteral(TEST_DATA_DIR "/Shelves.json"));
        ASSERT_TRUE(model);
        path = folder.filePath(QStringLiteral("store.sqlite"));
    }
    // Opens the file at the fixture's path, creating it on the first call of a test. Failure is
    // reported with EXPECT_TRUE because ASSERT_TRUE returns nothing and can't stand in a function
    // with a result; the caller then gets the pointer as it is.
    std::unique_ptr<SQLiteStore> open(bool readOnly = false)
    {
        foundation::Error error;
        auto store = SQLiteStore::open(path, model, {readOnly}, &error);
        EXPECT_TRUE(store) << error.localizedFailureReason().toStdString();
        return store;
    }
    const EntityDescription *entity(const char *name) const { return model->entity(QString::fromLatin1(name)); }

    // Row values of an entity from values by name.
    static RowValues valuesByName(const EntityDescription *entity, const QVariantMap &attributes,
                                  const QHash<QString, RowReference> &toOne = {})
    {
        // Both lists get their full length first because values are then placed by index. A
        // property that the caller doesn't name keeps a default entry. toOne has a slot for each
        // relationship of the entity, so a relationship's index serves directly as the position.
        RowValues values;
        values.attributes.resize(entity->attributes().size());
        values.toOne.resize(entity->relationships().size());
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            values.attributes[entity->attribute(it.key())->index()] = it.value();
        for (auto it = toOne.cbegin(); it != toOne.cend(); ++it)
            values.toOne[entity->relationship(it.key())->index()] = it.value();
        return values;
    }

    QTemporaryDir folder;
    QString path;
    std::shared_ptr<ManagedObjectModel> model;
};

TEST_F(SQLiteStoreTest, AttributeValuesRoundTripThroughTheirColumns)
{
    // A moment in November 1930: the milliseconds are negative and not a whole number of seconds,
    // so both the sign and the fraction have to survive storage.
    const QDateTime added = QDateTime::fromMSecsSinceEpoch(-1234567890123LL, Qt::UTC);
    const QVariantMap extras{{QStringLiteral("key"), QVariantList{1, QStringLiteral("two")}}};
    const QVariantMap attributes{{QStringLiteral("title"), QStringLiteral("Crème brûlée 🍮")},
                                 {QStringLiteral("rating"), qint64(5)},
                                 {QStringLiteral("price"), 12.5},
                                 {QStringLiteral("owned"), false},
                                 {QStringLiteral("added"), added},
                                 {QStringLiteral("cover"), QByteArray("")},
                                 {QStringLiteral("extras"), extras},
                                 {QStringLiteral("pages"), qint64(320)}};
    const RowValues values = valuesByName(entity("Book"), attributes);
    {
        auto store = open();
        ASSERT_TRUE(store->beginWriting(nullptr));
        // Two keys are asked for and the first of the block is returned, here 1; key 2 is taken as
        // well, though no row uses it.
        const qint64 key = store->allocatePrimaryKeys(entity("Book"), 2, nullptr);
        EXPECT_EQ(key, 1);
        ASSERT_TRUE(store->insertRow({key, entity("Book")}, values, nullptr));
        ASSERT_TRUE(store->commitWriting(nullptr));
        // Book and Movie draw on one sequence of keys: after 1 and 2 the next is 3, even though
        // the only stored row has key 1.
        EXPECT_EQ(store->allocatePrimaryKeys(entity("Movie"), 1, nullptr), 3);
    }
    auto store = open(true);
    const auto row = store->fetchRow({1, entity("Book")}, nullptr);
    ASSERT_TRUE(row);
    const auto stored = [&](const char *key) { return row->attributes.value(entity("Book")->attribute(QString::fromLatin1(key))->index()); };
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        EXPECT_EQ(stored(qPrintable(it.key())), it.value()) << it.key().toStdString();
    // Empty data is a value and must not come back as null, unlike uuidString, which was never
    // given one. For scratch the check is stricter: the variant must hold nothing at all, not even
    // a null of some type.
    EXPECT_FALSE(stored("cover").isNull());
    EXPECT_TRUE(stored("uuidString").isNull());
    EXPECT_FALSE(stored("scratch").isValid());
}

TEST_F(SQLiteStoreTest, RelationshipsAreFoundFromEitherSide)
{
    auto store = open();
    ASSERT_TRUE(store->beginWriting(nullptr));
    const RowReference shelf{store->allocatePrimaryKeys(entity("Shelf"), 1, nullptr), entity("Shelf")};
    // Keys are asked of Item, while the references name Book and Movie, the entities the rows
    // really have. Book gets the lower key, which the orders expected below depend on.
    const RowReference book{store->allocatePrimaryKeys(entity("Item"), 1, nullptr), entity("Book")};
    const RowReference movie{store->allocatePrimaryKeys(entity("Item"), 1, nullptr), entity("Movie")};
    const RowReference tag{store->allocatePrimaryKeys(entity("Tag"), 1, nullptr), entity("Tag")};
    ASSERT_TRUE(store->insertRow(shelf, {}, nullptr));
    ASSERT_TRUE(store->insertRow(book, valuesByName(entity("Book"), {}, {{QStringLiteral("shelf"), shelf}}), nullptr));
    ASSERT_TRUE(store->insertRow(movie, valuesByName(entity("Movie"), {}, {{QStringLiteral("shelf"), shelf}}), nullptr));
    ASSERT_TRUE(store->insertRow(tag, {}, nullptr));
    const RelationshipDescription *itemTags = entity("Item")->relationship(QStringLiteral("tags"));
    const RelationshipDescription *tagItems = entity("Tag")->relationship(QStringLiteral("items"));
    ASSERT_TRUE(store->setJoinedDestinations(itemTags, book, {tag}, nullptr));
    ASSERT_TRUE(store->commitWriting(nullptr));

    EXPECT_EQ(store->destinations(entity("Shelf")->relationship(QStringLiteral("items")), shelf, nullptr),
              (QList<RowReference>{book, movie}));
    EXPECT_EQ(store->destinations(tagItems, tag, nullptr), QList<RowReference>{book});
    EXPECT_EQ(store->fetchRow(book, nullptr)->toOne.value(entity("Book")->relationship(QStringLiteral("shelf"))->index()), shelf);

    // The flag after the entity says whether rows of its subentities are taken in: Item with them
    // finds book and movie, 2 rows, and Book by itself finds 1.
    EXPECT_EQ(store->countRows(entity("Item"), true, {}, {}, nullptr), 2);
    EXPECT_EQ(store->countRows(entity("Book"), false, {}, {}, nullptr), 1);
    EXPECT_EQ(store->fetchRows(entity("Item"), true, {}, {}, QStringLiteral("t.pk DESC"), 1, 0, nullptr),
              QList<RowReference>{movie});

    ASSERT_TRUE(store->beginWriting(nullptr));
    // Deleting the row also ends its tie to the tag: the tag then has no items, although the test
    // never clears the joined destinations itself.
    ASSERT_TRUE(store->deleteRow(book, nullptr));
    ASSERT_TRUE(store->commitWriting(nullptr));
    EXPECT_TRUE(store->destinations(tagItems, tag, nullptr).isEmpty());
    EXPECT_FALSE(store->fetchRow(book, nullptr));
}

TEST_F(SQLiteStoreTest, VisitedRowsCarryOnlyTheNamedColumnsAndStopWhenAsked)
{
    auto store = open();
    ASSERT_TRUE(store->beginWriting(nullptr));
    const RowReference shelf{store->allocatePrimaryKeys(entity("Shelf"), 1, nullptr), entity("Shelf")};
    const RowReference book{store->allocatePrimaryKeys(entity("Item"), 1, nullptr), entity("Book")};
    const RowReference movie{store->allocatePrimaryKeys(entity("Item"), 1, nullptr), entity("Movie")};
    ASSERT_TRUE(store->insertRow(shelf, {}, nullptr));
    ASSERT_TRUE(store->insertRow(book,
                                 valuesByName(entity("Book"),
                                              {{QStringLiteral("title"), QStringLiteral("Dune")},
                                               {QStringLiteral("pages"), qint64(412)},
                                               {QStringLiteral("price"), 9.5}},
                                              {{QStringLiteral("shelf"), shelf}}),
                                 nullptr));
    ASSERT_TRUE(store->insertRow(movie,
                                 valuesByName(entity("Movie"), {{QStringLiteral("title"), QStringLiteral("Alien")},
                                                                {QStringLiteral("minutes"), qint64(117)}}),
                                 nullptr));
    ASSERT_TRUE(store->commitWriting(nullptr));

    // "pages" is Book's only and "nothing" no property at all: neither disturbs the other rows.
    const QStringList names{QStringLiteral("title"), QStringLiteral("pages"), QStringLiteral("shelf"),
                            QStringLiteral("nothing")};
    QList<std::pair<RowReference, RowValues>> visited;
    foundation::Error error;
    EXPECT_TRUE(store->visitRowsWithValues(entity("Item"), true, names, {}, {}, QStringLiteral("t.pk"), 0, 0,
                                           [&](const RowReference &row, RowValues &values) {
                                               visited.append({row, std::move(values)});
                                               return true;
                                           },
                                           &error));
    ASSERT_EQ(visited.size(), 2);
    // The index is looked up in the row's own entity, since an attribute's position belongs to an
    // entity and Book and Movie need not agree on it.
    const auto value = [](const std::pair<RowReference, RowValues> &row, const char *key) {
        return row.second.attributes.value(row.first.entity->attribute(QString::fromLatin1(key))->index());
    };
    EXPECT_EQ(visited[0].first, book);
    EXPECT_EQ(value(visited[0], "title"), QStringLiteral("Dune"));
    EXPECT_EQ(value(visited[0], "pages"), qint64(412));
    // A price of 9.5 was stored but not named, so it is left invalid; the same holds for the
    // movie's minutes below.
    EXPECT_FALSE(value(visited[0], "price").isValid());
    EXPECT_EQ(visited[0].second.toOne.value(entity("Book")->relationship(QStringLiteral("shelf"))->index()), shelf);
    EXPECT_EQ(visited[1].first, movie);
    EXPECT_EQ(value(visited[1], "title"), QStringLiteral("Alien"));
    EXPECT_FALSE(value(visited[1], "minutes").isValid());
    EXPECT_FALSE(visited[1].second.toOne.value(entity("Movie")->relationship(QStringLiteral("shelf"))->index()));

    int calls = 0;
    // The first call raises calls to 1, and 1 < 1 is false, which ends the visit before the second
    // row. Stopping this way is still a success, so the result is true.
    EXPECT_TRUE(store->visitRowsWithValues(entity("Item"), true, {}, {}, {}, {}, 0, 0,
                                           [&](const RowReference &, RowValues &) { return ++calls < 1; }, &error));
    EXPECT_EQ(calls, 1);

    // An unknown column in the condition makes the query fail, which must show as false with the
    // error set and not as an empty result.
    EXPECT_FALSE(store->visitRowsWithValues(entity("Item"), true, {}, QStringLiteral("no_such_column = 1"), {}, {}, 0,
                                            0, [&](const RowReference &, RowValues &) { return true; }, &error));
    EXPECT_TRUE(error);
}

// Two entities' rows may share a key, so a destination is indexed by key and entity; stores made with an index of
// the key alone have it replaced when opened.
TEST_F(SQLiteStoreTest, ToOneDestinationsAreIndexedByKeyAndEntity)
{
    // Looks at the file through a connection of its own, opened and closed on each call, so it
    // sees the schema as the last store left it. The query gives one row per indexed column, and
    // the columns are collected under their index's name.
    const auto indexColumns = [this] {
        QMap<QString, QStringList> indexes;
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT il.name, ii.name FROM pragma_index_list('Item') il, pragma_index_info(il.name) ii",
                           -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            indexes[QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)))].append(
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1))));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return indexes;
    };
    const QStringList byKeyAndEntity{QStringLiteral("shelf"), QStringLiteral("shelf.ent")};
    open().reset();
    EXPECT_EQ(indexColumns().value(QStringLiteral("Item#shelf,shelf.ent")), byKeyAndEntity);
    EXPECT_FALSE(indexColumns().contains(QStringLiteral("Item#shelf")));

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, R"(DROP INDEX "Item#shelf,shelf.ent"; CREATE INDEX "Item#shelf" ON Item (shelf))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // A read-only store can't change the schema, so the old index has to stay; the writable
    // opening after it makes the replacement.
    open(true).reset();
    EXPECT_EQ(indexColumns().value(QStringLiteral("Item#shelf")), QStringList{QStringLiteral("shelf")});
    open().reset();
    EXPECT_EQ(indexColumns().value(QStringLiteral("Item#shelf,shelf.ent")), byKeyAndEntity);
    EXPECT_FALSE(indexColumns().contains(QStringLiteral("Item#shelf")));
}

TEST_F(SQLiteStoreTest, ACountStopsWhereAsked)
{
    auto store = open();
    ASSERT_TRUE(store->beginWriting(nullptr));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store->insertRow({store->allocatePrimaryKeys(entity("Item"), 1, nullptr), entity("Book")},
                                     valuesByName(entity("Book"), {{QStringLiteral("rating"), qint64(i)}}), nullptr));
    ASSERT_TRUE(store->commitWriting(nullptr));
    const QString condition = QStringLiteral("t.rating >= ?");
    // Ratings are 0, 1 and 2 and the bound value is 1, so two rows match. An upTo of 0 sets no
    // bound and gives 2, an upTo of 1 stops at 1, and 2 or 5 give the full 2.
    for (const auto &[upTo, counted] : {std::pair{0, 2}, {1, 1}, {2, 2}, {5, 2}})
        EXPECT_EQ(store->countRows(entity("Item"), true, condition, {1}, nullptr, upTo), counted) << upTo;
}

TEST_F(SQLiteStoreTest, MetadataKeepsItsIdentityAndIsReadableWithoutAModel)
{
    QString identifier;
    {
        auto store = open();
        identifier = store->identifier();
        EXPECT_EQ(identifier.size(), 36);
        // Starts from the metadata the store already has, so writing it back with K added keeps
        // the store's own entries, among them the identifier checked below.
        QVariantMap metadata = store->metadata();
        metadata.insert(QStringLiteral("K"), QStringLiteral("V"));
        ASSERT_TRUE(store->beginWriting(nullptr));
        ASSERT_TRUE(store->writeMetadata(metadata, nullptr));
        ASSERT_TRUE(store->commitWriting(nullptr));
    }
    EXPECT_EQ(open()->identifier(), identifier);
    foundation::Error error;
    const QVariantMap metadata = SQLiteStore::metadataForStoreAtPath(path, &error);
    EXPECT_EQ(metadata.value(QStringLiteral("K")), QVariant(QStringLiteral("V")));
    EXPECT_EQ(metadata.value(QStringLiteral("NSStoreUUID")).toString(), identifier);
    EXPECT_TRUE(SQLiteStore::metadataForStoreAtPath(folder.filePath(QStringLiteral("none")), &error).isEmpty());
    EXPECT_EQ(error.code(), foundation::FileReadNoSuchFileError);
}

} // namespace
