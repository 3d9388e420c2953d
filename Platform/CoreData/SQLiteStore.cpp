/*
 * Keeps the objects of a model in an SQLite file, with one table for each root entity and the
 * entities below it, join tables for to-many links that no column can hold, one row of metadata
 * and a table of the highest keys handed out. open() connects, creates the schema and loads the
 * metadata before anything else can run. Callers group writes between beginWriting() and
 * commitWriting(). Writes turn values into columns by attribute type, and reads build a SELECT and
 * turn the columns back by the same types. Most SQL runs through prepared statements cached by
 * their text, so equal texts share one statement.
 */
#include "SQLiteStore.h"

#include "ManagedObject.h"
#include "ObjectModel.h"
#include "PredicateSQL.h"
#include "PropertyListSerialization.h"
#include "SQLiteConnection.h"
#include "ValueTransformer.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>
#include <QtCore/QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace coredata {

namespace {

const QString metadataTable = QStringLiteral("_metadata");
const QString primaryKeyTable = QStringLiteral("_primarykeys");
const QString storeUUIDKey = QStringLiteral("NSStoreUUID");

// The declared type gives the column its affinity, which decides how SQLite converts values on
// their way in. A date is REAL because it is kept as seconds with a fraction, and BLOB converts
// nothing. The types have to agree with what bindAttribute() binds and with the storage classes
// attributeValue() expects.
QString sqlType(const AttributeDescription *attribute)
{
    switch (attribute->attributeType()) {
    case AttributeType::String:
        return QStringLiteral("TEXT");
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean:
        return QStringLiteral("INTEGER");
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
    case AttributeType::Date:
        return QStringLiteral("REAL");
    case AttributeType::Binary:
    case AttributeType::Transformable:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

// Transient properties get no column. The code that builds the SQL and the code that binds or
// reads by position both ask here, and they stay in step only if they skip the same properties.
bool isStored(const PropertyDescription *property)
{
    return !property->isTransient();
}

// Decodes a text column into the string the value already holds when that string's buffer is its own and large
// enough (UTF-16 never takes more code units than UTF-8 takes bytes); false, with nothing done, otherwise.
bool readTextInPlace(QVariant &value, const SQLiteStatement &statement, int column)
{
    if (value.typeId() != QMetaType::QString || statement.columnType(column) != SQLITE_TEXT)
        return false;
    const QByteArrayView bytes = statement.textBytes(column);
    const auto *held = static_cast<const QString *>(value.constData());
    // A string that shares its buffer is refused, since a visitor may have kept a copy of the
    // previous row's text and decoding here would change that copy. The capacity is held against
    // the byte count: “é” takes two bytes but one code unit, so 20 bytes never need more than 20
    // units.
    if (bytes.isEmpty() || !held->isDetached() || held->capacity() < bytes.size())
        return false;
    QString &text = *static_cast<QString *>(value.data());
    // Set to the largest possible length so the decoder can write into the buffer, then cut to
    // what it wrote. The capacity was checked above, so nothing is allocated.
    text.resize(bytes.size());
    // As QString::fromUtf8 decodes: a leading byte order mark is kept as a character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QChar *end = decoder.appendToBuffer(text.data(), bytes);
    text.resize(end - text.constData());
    return true;
}

// A to-one destination's key and entity, in the two columns that hold them.
void bindDestination(SQLiteStatement &statement, int index, const std::optional<RowReference> &destination)
{
    // Both columns are bound even without a destination, so a to-one relationship takes two
    // parameters in either case and callers can move their index on by two.
    if (!destination) {
        statement.bindNull(index);
        statement.bindNull(index + 1);
        return;
    }
    statement.bindInt64(index, destination->primaryKey);
    statement.bindText(index + 1, destination->entity->name());
}

// The side of a many-to-many pair whose name sorts first keeps the join table.
const RelationshipDescription *joinTableOwner(const RelationshipDescription *relationship)
{
    const RelationshipDescription *inverse = relationship->inverseRelationship();
    if (!inverse)
        return relationship;
    // Both sides must come to the same answer. For Book.authors and its inverse Author.books,
    // “Author.books” sorts first, so that side owns the table and names it. A relationship that is
    // its own inverse compares equal and owns its table too.
    const QString mine = relationship->entity()->name() + QLatin1Char('.') + relationship->name();
    const QString theirs = inverse->entity()->name() + QLatin1Char('.') + inverse->name();
    return mine <= theirs ? relationship : inverse;
}

// As SQLiteStore::bindAttribute binds the value the storage gives back, without making it.
void bindStoredValue(SQLiteStatement &statement, int index, const AttributeDescription *attribute,
                     const StoredValue &value)
{
    // The column must get the same form here as from bindAttribute(), because rows can be inserted
    // either way.
    switch (value.kind) {
    case StoredValue::Kind::Nil:
        statement.bindNull(index);
        return;
    case StoredValue::Kind::Integer:
    case StoredValue::Kind::Boolean:
        statement.bindInt64(index, value.integer);
        return;
    case StoredValue::Kind::Real:
        statement.bindDouble(index, value.real);
        return;
    case StoredValue::Kind::Date:
        // The storage counts a date in whole milliseconds and the column in seconds, so 1500 is
        // bound as 1.5.
        statement.bindDouble(index, double(value.integer) / 1000.0);
        return;
    case StoredValue::Kind::String:
        statement.bindText(index, value.string);
        return;
    case StoredValue::Kind::Variant:
        SQLiteStore::bindAttribute(statement, index, attribute, *value.variant);
        return;
    }
}

} // namespace

// A to-many relationship needs a join table when the other side has no to-one column to hold the
// link, that is, with no inverse or with a to-many one. In a one-to-many pair the inverse's
// columns hold the link, and destinations() reads it from there.
bool SQLiteStore::usesJoinTable(const RelationshipDescription *relationship)
{
    const RelationshipDescription *inverse = relationship->inverseRelationship();
    return relationship->isToMany() && (!inverse || inverse->isToMany());
}

// Entities below one root share its table and one sequence of primary keys, so within that table a
// key alone finds a row.
QString SQLiteStore::tableName(const EntityDescription *entity)
{
    return entity->rootEntity()->name();
}

// Gives the same name for both sides of a pair, which lets createSchema() recognise a table it has
// already added.
QString SQLiteStore::joinTableName(const RelationshipDescription *relationship)
{
    const RelationshipDescription *owner = joinTableOwner(relationship);
    return owner->entity()->name() + QLatin1Char('.') + owner->name();
}

// Of two sides that are different relationships only one answers true, so code that goes through
// all relationships can handle each join table once.
bool SQLiteStore::ownsJoinTable(const RelationshipDescription *relationship)
{
    return joinTableOwner(relationship) == relationship;
}

// The second column of a to-one link names the destination's entity, since the key alone doesn't
// tell which entity the row is of. For “shelf” it is “shelf.ent”, and the dot means that the name
// has to be quoted in SQL.
QString SQLiteStore::toOneEntityColumn(const QString &relationshipName)
{
    return relationshipName + QStringLiteral(".ent");
}

// The columns are named as the owner sees them, and the other side reads the same rows with the
// roles swapped. With Author.books as the owner, Book.authors finds its own key in “destination”.
// Callers take the remaining name for the far end.
QString SQLiteStore::joinSourceColumn(const RelationshipDescription *relationship) const
{
    return joinTableOwner(relationship) == relationship ? QStringLiteral("source") : QStringLiteral("destination");
}

// Gives a value the form its column holds, with an invalid variant standing for NULL. This switch
// and the one in bindAttribute() have to change together, or one attribute would end up in two
// forms.
QVariant SQLiteStore::sqlValue(const AttributeDescription *attribute, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (attribute->attributeType()) {
    case AttributeType::String:
        return value.toString();
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return value.toLongLong();
    case AttributeType::Boolean:
        return value.toBool() ? 1 : 0;
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
        return value.toDouble();
    case AttributeType::Date:
        return double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0;
    case AttributeType::Binary:
        return value.toByteArray();
    case AttributeType::Transformable:
        // A named transformer turns the value into data; without one it is kept as a binary property list.
        if (const auto transformer = foundation::ValueTransformer::valueTransformerForName(attribute->valueTransformerName()))
            return transformer->transformedValue(value).toByteArray();
        return foundation::PropertyListSerialization::dataWithPropertyList(value, foundation::PropertyListFormat::Binary);
    }
    return {};
}

// Goes by the attribute's type and by the storage class of this row's value, because SQLite lets a
// single row hold a class other than the declared one. A class that fits is read directly; a break
// leads to the general conversion at the end. NULL becomes an invalid variant for every type.
QVariant SQLiteStore::attributeValue(const AttributeDescription *attribute, const SQLiteStatement &statement,
                                     int column)
{
    const int storageClass = statement.columnType(column);
    if (storageClass == SQLITE_NULL)
        return {};
    // Columns hold what this store wrote; anything else (older files, hand edits) takes the general conversion.
    switch (attribute->attributeType()) {
    case AttributeType::String:
        if (storageClass == SQLITE_TEXT)
            return statement.text(column);
        break;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        if (storageClass == SQLITE_INTEGER)
            return statement.int64(column);
        break;
    case AttributeType::Boolean:
        if (storageClass == SQLITE_INTEGER)
            return statement.int64(column) != 0;
        break;
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
        if (storageClass == SQLITE_FLOAT || storageClass == SQLITE_INTEGER)
            return statement.real(column);
        break;
    case AttributeType::Date:
        // The seconds times 1000 can land just beside the whole millisecond, and cutting the
        // fraction off could then lose one, so the result is rounded. A stored 1.5 gives 1500
        // milliseconds.
        if (storageClass == SQLITE_FLOAT || storageClass == SQLITE_INTEGER)
            return QDateTime::fromMSecsSinceEpoch(std::llround(statement.real(column) * 1000.0), Qt::UTC);
        break;
    case AttributeType::Binary:
        if (storageClass == SQLITE_BLOB)
            return statement.blob(column);
        break;
    case AttributeType::Transformable: {
        // Mirrors sqlValue(). A named transformer has to be registered under the same name as when
        // the value was written, or its bytes would be read as a property list.
        const QByteArray data = statement.value(column).toByteArray();
        if (const auto transformer = foundation::ValueTransformer::valueTransformerForName(attribute->valueTransformerName()))
            return transformer->reverseTransformedValue(data);
        return foundation::PropertyListSerialization::propertyListWithData(data);
    }
    }
    // Reached when the storage class doesn't fit the type, such as text in an integer column.
    // Dates are converted apart, because the bare number has to be read as seconds.
    const QVariant value = statement.value(column);
    if (attribute->attributeType() == AttributeType::Date)
        return QDateTime::fromMSecsSinceEpoch(std::llround(value.toDouble() * 1000.0), Qt::UTC);
    return attribute->normalizedValue(value);
}

// Binds by type straight into the statement, so that strings and data need no variant in between.
// Transformable values are the exception, as their conversion lives in sqlValue().
void SQLiteStore::bindAttribute(SQLiteStatement &statement, int index, const AttributeDescription *attribute,
                                const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        statement.bindNull(index);
        return;
    }
    switch (attribute->attributeType()) {
    case AttributeType::String:
        statement.bindText(index, value.toString());
        return;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        statement.bindInt64(index, value.toLongLong());
        return;
    case AttributeType::Boolean:
        statement.bindInt64(index, value.toBool() ? 1 : 0);
        return;
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
        statement.bindDouble(index, value.toDouble());
        return;
    case AttributeType::Date:
        statement.bindDouble(index, double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0);
        return;
    case AttributeType::Binary:
        statement.bindBlob(index, value.toByteArray());
        return;
    case AttributeType::Transformable:
        statement.bindBlob(index, sqlValue(attribute, value).toByteArray());
        return;
    }
}

// The order matters: the tables must exist before the metadata is read. A read-only store creates
// nothing, so without a metadata table it fails in loadMetadata(). The steps that write look at
// readOnly alone, so a caller that sets leavesNoFiles has to set readOnly as well. A failure at
// any step drops the half-open store and returns null.
std::unique_ptr<SQLiteStore> SQLiteStore::open(const QString &path, std::shared_ptr<const ManagedObjectModel> model,
                                               Options options, foundation::Error *error)
{
    std::unique_ptr<SQLiteStore> store(new SQLiteStore);
    store->m_path = path;
    store->m_options = options;
    store->m_model = std::move(model);
    store->m_connection = SQLiteConnection::open(
        path,
        options.leavesNoFiles ? SQLiteConnection::Mode::ReadOnlyLeavingNoFiles
        : options.readOnly    ? SQLiteConnection::Mode::ReadOnly
                              : SQLiteConnection::Mode::ReadWriteCreate,
        error);
    if (!store->m_connection)
        return nullptr;
    registerPredicateSQLFunctions(store->m_connection->handle());
    if (!options.readOnly && !store->m_connection->execute(QStringLiteral("PRAGMA journal_mode = WAL"), error))
        return nullptr;
    if (!options.readOnly && !store->createSchema(error))
        return nullptr;
    if (!store->loadMetadata(error))
        return nullptr;
    return store;
}

SQLiteStore::~SQLiteStore()
{
    // Statements must be finalised before their connection closes.
    m_statements.clear();
    m_insertStatements.clear();
}

// Reads the metadata without a model and without creating any table. An empty map comes back after
// a failure and also for a store whose metadata table has no row.
QVariantMap SQLiteStore::metadataForStoreAtPath(const QString &path, foundation::Error *error, bool leavesNoFiles)
{
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = foundation::Error(foundation::CocoaErrorDomain, foundation::FileReadNoSuchFileError,
                                       {{foundation::LocalizedDescriptionKey,
                                         QStringLiteral("The file “%1” doesn’t exist.").arg(QFileInfo(path).fileName())},
                                        {foundation::FilePathErrorKey, path}});
        return {};
    }
    // Only a connection that may write removes the log and shared-memory files it opened when it closes last;
    // a read-only one would leave them behind beside a closed store.
    auto connection = SQLiteConnection::open(path,
                                             leavesNoFiles                  ? SQLiteConnection::Mode::ReadOnlyLeavingNoFiles
                                             : QFileInfo(path).isWritable() ? SQLiteConnection::Mode::ReadWrite
                                                                            : SQLiteConnection::Mode::ReadOnly,
                                             error);
    if (!connection)
        return {};
    auto statement = connection->prepare(QStringLiteral("SELECT plist FROM %1").arg(quotedIdentifier(metadataTable)), error);
    if (!statement || !statement->step())
        return {};
    return foundation::PropertyListSerialization::propertyListWithData(statement->value(0).toByteArray(), nullptr, error)
        .toMap();
}

// Empty for a read-only store whose metadata has no identifier, since loadMetadata() makes one
// only where it may write.
QString SQLiteStore::identifier() const
{
    return m_metadata.value(storeUUIDKey).toString();
}

// Gathers all the statements first and runs them in one transaction, so an error leaves the file
// as it was. Each statement says IF EXISTS or IF NOT EXISTS, which lets this run at every writable
// opening. A table that is already there stays as it stands, whatever the model now describes.
bool SQLiteStore::createSchema(foundation::Error *error)
{
    SQLiteConnection &db = *m_connection;
    if (!db.beginTransaction(error))
        return false;
    // The CHECK on id holds the metadata to a single row, which writeMetadata() replaces by
    // writing id 1 each time. The key table holds one row per root table, with the highest key
    // handed out so far.
    QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY CHECK (id = 1), plist BLOB NOT NULL)")
            .arg(quotedIdentifier(metadataTable)),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (entity TEXT PRIMARY KEY, maximum INTEGER NOT NULL)")
            .arg(quotedIdentifier(primaryKeyTable))};
    for (const EntityDescription *entity : m_model->entities()) {
        // Entities with a superentity get no table; their columns join the root's table through
        // selfAndDescendants().
        if (entity->superentity())
            continue;
        // The columns cover every entity of the tree, and a row leaves NULL in those its own
        // entity doesn't have, so property columns can't be NOT NULL. An INTEGER PRIMARY KEY is
        // SQLite's own row id, so finding a row by pk needs no further index.
        QStringList columns{QStringLiteral("pk INTEGER PRIMARY KEY"), QStringLiteral("ent TEXT NOT NULL")};
        QSet<QString> seen;
        // By index name, the columns it covers.
        QList<std::pair<QString, QStringList>> indexes;
        for (const EntityDescription *member : entity->selfAndDescendants())
            for (const PropertyDescription *property : member->properties()) {
                if (!isStored(property) || seen.contains(property->name()))
                    continue;
                // A name may come up again further down the tree, but a table can have it only
                // once. The first property met sets the column's type and index.
                seen.insert(property->name());
                if (property->isAttribute()) {
                    const auto *attribute = static_cast<const AttributeDescription *>(property);
                    columns.append(quotedIdentifier(property->name()) + QLatin1Char(' ') + sqlType(attribute));
                    if (attribute->isIndexed())
                        indexes.append({property->name(), {property->name()}});
                    continue;
                }
                const auto *relationship = static_cast<const RelationshipDescription *>(property);
                // To-many relationships get no column here; their links are in the inverse's
                // columns or in a join table.
                if (relationship->isToMany())
                    continue;
                const QString entityColumn = toOneEntityColumn(property->name());
                columns.append(quotedIdentifier(property->name()) + QStringLiteral(" INTEGER"));
                columns.append(quotedIdentifier(entityColumn) + QStringLiteral(" TEXT"));
                // A destination is found by its key and its entity: rows of two entities may share a key (one
                // store's root shelf and another's), and an index of keys alone would have every row of the one
                // read to find none of the other. Stores made before keep an index of the key alone, replaced here.
                statements.append(QStringLiteral("DROP INDEX IF EXISTS %1")
                                      .arg(quotedIdentifier(entity->name() + QLatin1Char('#') + property->name())));
                // The comma keeps this name apart from that of the older index. For the
                // relationship “shelf” of a root “Book”, “Book#shelf” is dropped and
                // “Book#shelf,shelf.ent” is created.
                indexes.append({property->name() + QLatin1Char(',') + entityColumn, {property->name(), entityColumn}});
            }
        const QString table = quotedIdentifier(entity->name());
        statements.append(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, columns.join(QStringLiteral(", "))));
        // A table that holds one entity only never selects by its kind: an index on it would be written for nothing.
        if (!entity->subentities().isEmpty())
            statements.append(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (ent)")
                                  .arg(quotedIdentifier(entity->name() + QStringLiteral("#ent")), table));
        for (const auto &[name, indexColumns] : std::as_const(indexes)) {
            QStringList quotedColumns;
            for (const QString &column : indexColumns)
                quotedColumns.append(quotedIdentifier(column));
            statements.append(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                  .arg(quotedIdentifier(entity->name() + QLatin1Char('#') + name), table,
                                       quotedColumns.join(QStringLiteral(", "))));
        }
    }
    // The two sides of a many-to-many pair lead to the same table name, so the set keeps its
    // statements from being added twice.
    QSet<QString> joinTables;
    for (const EntityDescription *entity : m_model->entities())
        for (const RelationshipDescription *relationship : entity->relationships()) {
            if (!isStored(relationship) || !usesJoinTable(relationship))
                continue;
            const QString name = joinTableName(relationship);
            if (joinTables.contains(name))
                continue;
            joinTables.insert(name);
            const QString table = quotedIdentifier(name);
            statements.append(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (source INTEGER NOT NULL, \"source.ent\" TEXT NOT "
                                             "NULL, destination INTEGER NOT NULL, \"destination.ent\" TEXT NOT NULL, "
                                             "position INTEGER NOT NULL DEFAULT 0)")
                                  .arg(table));
            statements.append(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (source)")
                                  .arg(quotedIdentifier(name + QStringLiteral("#source")), table));
            statements.append(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (destination)")
                                  .arg(quotedIdentifier(name + QStringLiteral("#destination")), table));
        }
    for (const QString &sql : statements)
        if (!db.execute(sql, error)) {
            db.rollback();
            return false;
        }
    return db.commit(error);
}

// Loads the one metadata row, if there is one. A writable store without an identifier gets a new
// one in a transaction of its own, so this must not run inside another.
bool SQLiteStore::loadMetadata(foundation::Error *error)
{
    auto statement = m_connection->prepare(QStringLiteral("SELECT plist FROM %1").arg(quotedIdentifier(metadataTable)), error);
    if (!statement)
        return false;
    if (statement->step()) {
        m_metadata = foundation::PropertyListSerialization::propertyListWithData(statement->value(0).toByteArray(), nullptr, error)
                         .toMap();
        // The parser's failure is taken from the error object, so the caller has to pass one that
        // is still null; an older error would be mistaken for a failure here.
        if (error && !error->isNull())
            return false;
    }
    if (m_metadata.value(storeUUIDKey).toString().isEmpty() && !m_options.readOnly) {
        // A new store gets its identity at once, so it stays the same across openings.
        QVariantMap metadata = m_metadata;
        metadata.insert(storeUUIDKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        // The SELECT may still stand on its row. Resetting it ends that read before the write
        // transaction starts.
        statement.reset();
        if (!beginWriting(error) || !writeMetadata(metadata, error) || !commitWriting(error)) {
            rollbackWriting();
            return false;
        }
    }
    return true;
}

// Finds or prepares the statement for exactly this text and hands it out reset and without
// bindings; the cache keeps ownership. Asking for the same text while someone still steps through
// it would take their rows away, which is why the visiting methods remove theirs first. Values
// belong in parameters, since each different text adds another entry.
SQLiteStatement *SQLiteStore::cachedStatement(const QString &sql, foundation::Error *error)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        std::shared_ptr<SQLiteStatement> statement = m_connection->prepare(sql, error);
        if (!statement)
            return nullptr;
        found = m_statements.insert(sql, std::move(statement));
    }
    (*found)->reset();
    return found->get();
}

bool SQLiteStore::beginWriting(foundation::Error *error)
{
    return m_connection->beginTransaction(error);
}

bool SQLiteStore::commitWriting(foundation::Error *error)
{
    return m_connection->commit(error);
}

void SQLiteStore::rollbackWriting()
{
    m_connection->rollback();
}

// Opens no transaction of its own, so the caller decides what the metadata is committed with. The
// copy in memory changes only once the row has been written, and an empty property list counts as
// a failure.
bool SQLiteStore::writeMetadata(const QVariantMap &metadata, foundation::Error *error)
{
    const QByteArray plist =
        foundation::PropertyListSerialization::dataWithPropertyList(metadata, foundation::PropertyListFormat::Binary, error);
    if (plist.isEmpty())
        return false;
    SQLiteStatement *statement = cachedStatement(
        QStringLiteral("INSERT OR REPLACE INTO %1 (id, plist) VALUES (1, ?)").arg(quotedIdentifier(metadataTable)), error);
    if (!statement)
        return false;
    statement->bind(1, plist);
    if (!statement->run(error))
        return false;
    m_metadata = metadata;
    return true;
}

// Reserves a run of keys and returns the first. With a stored maximum of 41 and a count of 3 it
// stores 44 and returns 42, and the caller uses 42, 43 and 44. An empty table starts at 1, and 0
// means failure. Reading and raising the maximum are two statements, so they need the caller's
// write transaction around them, or another connection could read the same maximum in between.
qint64 SQLiteStore::allocatePrimaryKeys(const EntityDescription *entity, int count, foundation::Error *error)
{
    const QString table = tableName(entity);
    SQLiteStatement *select = cachedStatement(
        QStringLiteral("SELECT maximum FROM %1 WHERE entity = ?").arg(quotedIdentifier(primaryKeyTable)), error);
    if (!select)
        return 0;
    select->bind(1, table);
    qint64 maximum = 0;
    // The stored maximum counts even when no row has that key any more, so the key of a deleted
    // row isn't handed out again.
    if (select->step())
        maximum = select->int64(0);
    else {
        // The first allocation also accounts for rows written before the key table existed.
        auto highest = m_connection->prepare(QStringLiteral("SELECT coalesce(max(pk), 0) FROM %1").arg(quotedIdentifier(table)), error);
        if (!highest || !highest->step())
            return 0;
        maximum = highest->int64(0);
    }
    // The one row has been read; the reset ends the read before the maximum is written.
    select->reset();
    SQLiteStatement *update = cachedStatement(
        QStringLiteral("INSERT OR REPLACE INTO %1 (entity, maximum) VALUES (?, ?)").arg(quotedIdentifier(primaryKeyTable)), error);
    if (!update)
        return 0;
    update->bindAll({table, maximum + count});
    if (!update->run(error))
        return 0;
    return maximum + 1;
}

// Keeps one INSERT per entity, found by the entity so that repeated inserts needn't build the text
// again. The columns are pk, ent, the stored attributes and then two for each stored to-one
// relationship. insertRowWith() binds in that order, so the two have to change together. Columns
// of other entities in the table aren't named and stay NULL.
SQLiteStatement *SQLiteStore::insertStatement(const EntityDescription *entity, foundation::Error *error)
{
    std::shared_ptr<SQLiteStatement> &statement = m_insertStatements[entity];
    if (statement)
        return statement.get();
    QStringList columns{QStringLiteral("pk"), QStringLiteral("ent")};
    for (const AttributeDescription *attribute : entity->attributes())
        if (isStored(attribute))
            columns.append(quotedIdentifier(attribute->name()));
    for (const RelationshipDescription *relationship : entity->relationships())
        if (isStored(relationship) && !relationship->isToMany()) {
            columns.append(quotedIdentifier(relationship->name()));
            columns.append(quotedIdentifier(toOneEntityColumn(relationship->name())));
        }
    QStringList placeholders;
    placeholders.fill(QStringLiteral("?"), columns.size());
    statement = m_connection->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                          .arg(quotedIdentifier(tableName(entity)), columns.join(QLatin1Char(',')),
                                               placeholders.join(QLatin1Char(','))),
                                      error);
    if (!statement) {
        // The lookup above made an empty entry, which goes so that the next call tries again. The
        // reference ends with it and must not be used after this.
        m_insertStatements.remove(entity);
        return nullptr;
    }
    return statement.get();
}

// Holds what both insertRow() overloads share; they differ only in where an attribute's value
// comes from. The callback has to bind exactly one parameter, at the index it is given. run()
// resets the statement even after a failure, so the cached INSERT is ready for the next row.
template <class BindAttribute>
bool SQLiteStore::insertRowWith(const RowReference &row, const QList<std::optional<RowReference>> &toOne,
                                const BindAttribute &bindAttribute, foundation::Error *error)
{
    SQLiteStatement *statement = insertStatement(row.entity, error);
    if (!statement)
        return false;
    // Parameters in the order of the statement's columns.
    int index = 1;
    statement->bindInt64(index++, row.primaryKey);
    statement->bindText(index++, row.entity->name());
    for (const AttributeDescription *attribute : row.entity->attributes())
        if (isStored(attribute))
            bindAttribute(*statement, index++, attribute);
    for (const RelationshipDescription *relationship : row.entity->relationships())
        if (isStored(relationship) && !relationship->isToMany()) {
            // The list is looked up by the relationship's index within the entity. If it is
            // shorter than that, value() answers an empty reference and both columns become NULL.
            bindDestination(*statement, index, toOne.value(relationship->index()));
            index += 2;
        }
    return statement->run(error);
}

bool SQLiteStore::insertRow(const RowReference &row, const RowValues &values, foundation::Error *error)
{
    // The attributes are looked up by their index in the entity, not by column position. A list
    // that is too short gives an invalid variant, which is bound as NULL.
    return insertRowWith(
        row, values.toOne,
        [&values](SQLiteStatement &statement, int index, const AttributeDescription *attribute) {
            bindAttribute(statement, index, attribute, values.attributes.value(attribute->index()));
        },
        error);
}

bool SQLiteStore::insertRow(const RowReference &row, const AttributeStorage &attributes,
                            const QList<std::optional<RowReference>> &toOne, foundation::Error *error)
{
    return insertRowWith(
        row, toOne,
        [&attributes](SQLiteStatement &statement, int index, const AttributeDescription *attribute) {
            bindStoredValue(statement, index, attribute, attributes.storedValue(attribute->index()));
        },
        error);
}

// Writes only the columns of the changed properties. The text depends on which properties changed
// and in what order, so each such list has a cached statement of its own. Transient and to-many
// properties are passed over, and if nothing is left the call succeeds without touching the
// database. An UPDATE that finds no row with the key succeeds too, since run() looks only for
// errors.
bool SQLiteStore::updateRow(const RowReference &row, const AttributeStorage &attributes,
                            const QList<std::optional<RowReference>> &toOne,
                            const QList<const PropertyDescription *> &changed, foundation::Error *error)
{
    QStringList assignments;
    // Filled in the same order as the assignments, one property for one or two placeholders, so
    // the second loop can bind by counting along.
    QList<const PropertyDescription *> written;
    for (const PropertyDescription *property : changed) {
        if (!isStored(property))
            continue;
        if (property->isAttribute()) {
            assignments.append(quotedIdentifier(property->name()) + QStringLiteral(" = ?"));
            written.append(property);
            continue;
        }
        if (static_cast<const RelationshipDescription *>(property)->isToMany())
            continue;
        assignments.append(quotedIdentifier(property->name()) + QStringLiteral(" = ?"));
        assignments.append(quotedIdentifier(toOneEntityColumn(property->name())) + QStringLiteral(" = ?"));
        written.append(property);
    }
    if (assignments.isEmpty())
        return true;
    SQLiteStatement *statement = cachedStatement(QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?")
                                                     .arg(quotedIdentifier(tableName(row.entity)), assignments.join(QLatin1Char(','))),
                                                 error);
    if (!statement)
        return false;
    int index = 1;
    for (const PropertyDescription *property : std::as_const(written)) {
        if (property->isAttribute()) {
            const auto *attribute = static_cast<const AttributeDescription *>(property);
            bindStoredValue(*statement, index++, attribute, attributes.storedValue(attribute->index()));
            continue;
        }
        const auto *relationship = static_cast<const RelationshipDescription *>(property);
        bindDestination(*statement, index, toOne.value(relationship->index()));
        index += 2;
    }
    // The index now stands just past the assignments, at the WHERE clause's parameter. After one
    // attribute and one to-one relationship, which take 1, 2 and 3, the key is parameter 4.
    statement->bindInt64(index, row.primaryKey);
    return statement->run(error);
}

// Deletes the row, then its pairs in the join tables by giving each such relationship an empty
// list. To-one columns of other rows that point at this one are not changed here. After a failure
// partway the earlier deletes stand until the caller rolls back.
bool SQLiteStore::deleteRow(const RowReference &row, foundation::Error *error)
{
    SQLiteStatement *statement =
        cachedStatement(QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(quotedIdentifier(tableName(row.entity))), error);
    if (!statement)
        return false;
    statement->bind(1, row.primaryKey);
    if (!statement->run(error))
        return false;
    for (const RelationshipDescription *relationship : row.entity->relationships())
        if (isStored(relationship) && usesJoinTable(relationship) &&
            !setJoinedDestinations(relationship, row, {}, error))
            return false;
    return true;
}

// Replaces the whole list: the source's pairs are deleted, then the new ones inserted, so an empty
// list only clears. The position is the place in the list, by which destinations() sorts. A
// destination listed twice is stored as two pairs, so callers should name each once. It needs the
// caller's transaction, or a failure partway would leave part of the new list behind.
bool SQLiteStore::setJoinedDestinations(const RelationshipDescription *relationship, const RowReference &source,
                                        const QList<RowReference> &destinations, foundation::Error *error)
{
    const QString table = quotedIdentifier(joinTableName(relationship));
    const QString sourceColumn = joinSourceColumn(relationship);
    const QString destinationColumn = sourceColumn == u"source" ? QStringLiteral("destination") : QStringLiteral("source");
    // Rows of one root table share primary keys only with themselves, so the key alone identifies the source.
    SQLiteStatement *clear = cachedStatement(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND \"%2.ent\" = ?").arg(table, sourceColumn), error);
    if (!clear)
        return false;
    clear->bindAll({source.primaryKey, source.entity->name()});
    if (!clear->run(error))
        return false;
    SQLiteStatement *insert = cachedStatement(QStringLiteral("INSERT INTO %1 (%2, \"%2.ent\", %3, \"%3.ent\", position) VALUES (?, ?, ?, ?, ?)")
                                                  .arg(table, sourceColumn, destinationColumn),
                                              error);
    if (!insert)
        return false;
    for (int position = 0; position < destinations.size(); ++position) {
        const RowReference &destination = destinations.at(position);
        insert->bindAll({source.primaryKey, source.entity->name(), destination.primaryKey, destination.entity->name(), position});
        // Each run clears the bindings, so all five values are bound afresh for every pair.
        if (!insert->run(error))
            return false;
    }
    return true;
}

// Reads one row by its key. Nothing is returned when there is no such row and also when the
// statement can't be prepared. Attributes come first in the column list and to-one pairs after
// them, and the loops below read in that order.
std::optional<RowValues> SQLiteStore::fetchRow(const RowReference &row, foundation::Error *error)
{
    QStringList columns;
    QList<const AttributeDescription *> attributes;
    QList<const RelationshipDescription *> toOnes;
    for (const AttributeDescription *attribute : row.entity->attributes())
        if (isStored(attribute)) {
            columns.append(quotedIdentifier(attribute->name()));
            attributes.append(attribute);
        }
    for (const RelationshipDescription *relationship : row.entity->relationships())
        if (isStored(relationship) && !relationship->isToMany()) {
            columns.append(quotedIdentifier(relationship->name()));
            columns.append(quotedIdentifier(toOneEntityColumn(relationship->name())));
            toOnes.append(relationship);
        }
    // An entity without stored properties still needs something to select, and step() then tells
    // whether the row exists.
    if (columns.isEmpty())
        columns.append(QStringLiteral("pk"));
    SQLiteStatement *statement = cachedStatement(
        QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?").arg(columns.join(QLatin1Char(',')), quotedIdentifier(tableName(row.entity))),
        error);
    if (!statement)
        return std::nullopt;
    statement->bind(1, row.primaryKey);
    if (!statement->step())
        return std::nullopt;
    RowValues values;
    // Both lists have a place for every attribute and relationship of the entity, since they are
    // filled by index(). Places without a column, such as transient attributes, stay empty.
    values.attributes.resize(row.entity->attributes().size());
    values.toOne.resize(row.entity->relationships().size());
    int column = 0;
    for (const AttributeDescription *attribute : attributes)
        values.attributes[attribute->index()] = attributeValue(attribute, *statement, column++);
    for (const RelationshipDescription *relationship : toOnes) {
        // Both columns are read even when the key is NULL, so that the column counter stays in
        // step. A destination whose entity the model doesn't know is left empty.
        const bool isNull = statement->columnType(column) == SQLITE_NULL;
        const qint64 key = statement->int64(column++);
        const EntityDescription *entity = m_model->entity(statement->text(column++));
        if (!isNull && entity)
            values.toOne[relationship->index()] = RowReference{key, entity};
    }
    statement->reset();
    return values;
}

// Lists what a to-many relationship points at. Join table rows come in the order of their
// position; rows found through the inverse's columns come in no set order. The relationship has to
// be to-many, because the second branch uses the inverse unchecked and only a to-many one without
// inverse is sure to take the first. Rows of entities the model doesn't know are left out, and if
// a step fails, the rows read so far are returned with the error set.
QList<RowReference> SQLiteStore::destinations(const RelationshipDescription *relationship, const RowReference &source,
                                              foundation::Error *error)
{
    QList<RowReference> result;
    SQLiteStatement *statement = nullptr;
    if (usesJoinTable(relationship)) {
        const QString sourceColumn = joinSourceColumn(relationship);
        const QString destinationColumn = sourceColumn == u"source" ? QStringLiteral("destination") : QStringLiteral("source");
        statement = cachedStatement(QStringLiteral("SELECT %1, \"%1.ent\" FROM %2 WHERE %3 = ? AND \"%3.ent\" = ? ORDER BY position")
                                        .arg(destinationColumn, quotedIdentifier(joinTableName(relationship)), sourceColumn),
                                    error);
        if (!statement)
            return result;
        statement->bindAll({source.primaryKey, source.entity->name()});
    } else {
        const RelationshipDescription *inverse = relationship->inverseRelationship();
        // This search by key and entity is the one that the two-column index from createSchema()
        // serves.
        statement = cachedStatement(QStringLiteral("SELECT pk, ent FROM %1 WHERE %2 = ? AND %3 = ?")
                                        .arg(quotedIdentifier(tableName(relationship->destinationEntity())),
                                             quotedIdentifier(inverse->name()),
                                             quotedIdentifier(toOneEntityColumn(inverse->name()))),
                                    error);
        if (!statement)
            return result;
        statement->bindAll({source.primaryKey, source.entity->name()});
    }
    while (statement->step())
        if (const EntityDescription *entity = m_model->entity(statement->text(1)))
            result.append({statement->int64(0), entity});
    if (statement->failed() && error)
        *error = m_connection->lastError();
    statement->reset();
    return result;
}

// Builds the test that picks an entity's rows out of the shared table and appends its parameters.
// An entity with two below it, subentities included, gives “t.ent IN (?,?,?)” and three names.
// Callers put this test first in the WHERE clause, so its parameters have to go before those of
// their own condition.
QString SQLiteStore::entityCondition(const EntityDescription *entity, bool includeSubentities, QVariantList &parameters) const
{
    // Every row of a root entity's table is of that entity or below it.
    if (!entity->superentity() && (includeSubentities || entity->subentities().isEmpty()))
        return QStringLiteral("1");
    const QList<const EntityDescription *> members = includeSubentities ? entity->selfAndDescendants()
                                                                        : QList<const EntityDescription *>{entity};
    QStringList placeholders;
    for (const EntityDescription *member : members) {
        placeholders.append(QStringLiteral("?"));
        parameters.append(member->name());
    }
    return QStringLiteral("t.ent IN (%1)").arg(placeholders.join(QLatin1Char(',')));
}

// Builds the SELECT for both visiting methods. On entry the parameters hold the condition's values
// alone; on return the entity names stand before them, as the placeholders do in the text. The
// table is aliased “t”, which conditions and orderings can rely on. Limit and offset are part of
// the text, so each page has a statement of its own.
QString SQLiteStore::selectRows(const EntityDescription *entity, bool includeSubentities, const QString &columns,
                               const QString &condition, const QString &orderBy, int limit, int offset,
                               QVariantList &parameters) const
{
    QVariantList allParameters;
    QString sql = QStringLiteral("SELECT %1 FROM %2 t WHERE %3")
                      .arg(columns, quotedIdentifier(tableName(entity)), entityCondition(entity, includeSubentities, allParameters));
    // The parentheses keep an OR inside the condition from reaching past the entity test.
    if (!condition.isEmpty())
        sql += QStringLiteral(" AND (%1)").arg(condition);
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    // SQLite takes an OFFSET only after a LIMIT, and a negative limit means none. A limit of 0
    // with an offset of 20 therefore becomes “LIMIT -1 OFFSET 20”.
    if (limit > 0 || offset > 0)
        sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit > 0 ? limit : -1).arg(qMax(0, offset));
    parameters = allParameters + parameters;
    return sql;
}

QList<RowReference> SQLiteStore::fetchRows(const EntityDescription *entity, bool includeSubentities, const QString &condition,
                                           const QVariantList &parameters, const QString &orderBy, int limit, int offset,
                                           foundation::Error *error)
{
    QList<RowReference> result;
    // After a failure partway the rows collected so far are still returned, so callers have to
    // look at the error.
    visitRows(entity, includeSubentities, condition, parameters, orderBy, limit, offset,
              [&result](const RowReference &row) {
                  result.append(row);
                  return true;
              },
              error);
    return result;
}

// Hands the matching rows to the visitor one at a time until it answers false or the rows end.
// Being stopped by the visitor counts as success; false means that preparing or stepping failed.
bool SQLiteStore::visitRows(const EntityDescription *entity, bool includeSubentities, const QString &condition,
                            const QVariantList &parameters, const QString &orderBy, int limit, int offset,
                            const std::function<bool(const RowReference &row)> &visit, foundation::Error *error)
{
    QVariantList allParameters = parameters;
    const QString sql = selectRows(entity, includeSubentities, QStringLiteral("t.pk, t.ent"), condition, orderBy, limit,
                                   offset, allParameters);
    // This call only makes sure that the statement is in the cache, from where it is taken just
    // below.
    if (!cachedStatement(sql, error))
        return false;
    // Out of the cache while its rows are visited, as in visitRowsWithValues.
    const std::shared_ptr<SQLiteStatement> inUse = m_statements.take(sql);
    SQLiteStatement *statement = inUse.get();
    statement->bindAll(allParameters);
    // Entity names compared as bytes: a row costs no name string.
    std::vector<std::pair<QByteArray, const EntityDescription *>> entitiesByName;
    // The list grows by one entry per entity name met, so searching it in order is quick. The name
    // is copied because the bytes from SQLite last only until the next step. A name the model
    // doesn't know is remembered as null, and its rows are passed over.
    const auto entityNamed = [&](QByteArrayView name) -> const EntityDescription * {
        for (const auto &[knownName, knownEntity] : entitiesByName)
            if (knownName == name)
                return knownEntity;
        entitiesByName.emplace_back(name.toByteArray(), m_model->entity(QString::fromUtf8(name)));
        return entitiesByName.back().second;
    };
    bool stopped = false;
    while (!stopped && statement->step())
        if (const EntityDescription *rowEntity = entityNamed(statement->textBytes(1)))
            stopped = !visit(RowReference{statement->int64(0), rowEntity});
    // Read before the reset, which sets the flag back.
    const bool failed = statement->failed();
    if (failed && error)
        *error = m_connection->lastError();
    statement->reset();
    // If the visitor ran the same query, the cache holds the statement made for it, and this one
    // takes its place.
    m_statements.insert(sql, inUse);
    return !failed;
}

QList<std::pair<RowReference, RowValues>> SQLiteStore::fetchRowsWithValues(const EntityDescription *entity,
                                                                           bool includeSubentities, const QString &condition,
                                                                           const QVariantList &parameters,
                                                                           const QString &orderBy, int limit, int offset,
                                                                           foundation::Error *error)
{
    QList<std::pair<RowReference, RowValues>> result;
    // The empty list of names asks for every stored column. The visitor moves each row's values
    // out, so the next row starts with new ones.
    visitRowsWithValues(entity, includeSubentities, {}, condition, parameters, orderBy, limit, offset,
                        [&result](const RowReference &row, RowValues &values) {
                            result.append({row, std::move(values)});
                            return true;
                        },
                        error);
    return result;
}

// Works as visitRows() does but also reads property values. With names given, only those columns
// are fetched and the other places stay empty. The values are lent for the length of the call: a
// visitor may copy them or move them out, but a reference it keeps would show the next row.
bool SQLiteStore::visitRowsWithValues(const EntityDescription *entity, bool includeSubentities,
                                      const QStringList &propertyNames, const QString &condition,
                                      const QVariantList &parameters, const QString &orderBy, int limit, int offset,
                                      const RowVisitor &visit, foundation::Error *error)
{
    // The columns of every entity below this one, so rows of any of them can be read.
    struct Column {
        // Exactly one of the two is set. An attribute takes one column of the result and a
        // relationship two, and the reading loop counts them the same way.
        const AttributeDescription *attribute = nullptr;
        const RelationshipDescription *relationship = nullptr;
    };
    QList<Column> columns;
    QStringList names{QStringLiteral("t.pk"), QStringLiteral("t.ent")};
    QSet<QString> seen;
    const QList<const EntityDescription *> members =
        includeSubentities ? entity->selfAndDescendants() : QList<const EntityDescription *>{entity};
    for (const EntityDescription *member : members)
        for (const PropertyDescription *property : member->properties()) {
            if (!isStored(property) || seen.contains(property->name()) ||
                (!propertyNames.isEmpty() && !propertyNames.contains(property->name())))
                continue;
            if (property->isAttribute()) {
                seen.insert(property->name());
                columns.append(Column{static_cast<const AttributeDescription *>(property), {}});
                names.append(QStringLiteral("t.") + quotedIdentifier(property->name()));
            } else if (!static_cast<const RelationshipDescription *>(property)->isToMany()) {
                seen.insert(property->name());
                columns.append(Column{nullptr, static_cast<const RelationshipDescription *>(property)});
                names.append(QStringLiteral("t.") + quotedIdentifier(property->name()));
                names.append(QStringLiteral("t.") + quotedIdentifier(toOneEntityColumn(property->name())));
            }
        }
    QVariantList allParameters = parameters;
    const QString sql = selectRows(entity, includeSubentities, names.join(QLatin1Char(',')), condition, orderBy, limit,
                                   offset, allParameters);
    if (!cachedStatement(sql, error))
        return false;
    // Out of the cache while its rows are visited: a visitor that reads the store again with the same query (an
    // object waking from the fetch, say) gets a statement of its own rather than resetting this one.
    const std::shared_ptr<SQLiteStatement> inUse = m_statements.take(sql);
    SQLiteStatement *statement = inUse.get();
    statement->bindAll(allParameters);
    // The entity names of the rows, compared as bytes so that a row costs no name string.
    std::vector<std::pair<QByteArray, const EntityDescription *>> entitiesByName;
    const auto entityNamed = [&](int column) -> const EntityDescription * {
        const QByteArrayView name = statement->textBytes(column);
        for (const auto &[knownName, knownEntity] : entitiesByName)
            if (knownName == name)
                return knownEntity;
        entitiesByName.emplace_back(name.toByteArray(), m_model->entity(QString::fromUtf8(name)));
        return entitiesByName.back().second;
    };
    bool stopped = false;
    // One set of values for all the rows, so a visitor that does not take them has each row's strings decoded into
    // the buffers of the row before.
    RowValues values;
    // Marks the attributes filled from the current row, so that whatever an earlier row left in
    // the others can be cleared.
    std::vector<bool> written;
    while (!stopped && statement->step()) {
        const EntityDescription *rowEntity = entityNamed(1);
        if (!rowEntity)
            continue;
        const qsizetype attributeCount = rowEntity->attributes().size();
        // The sizes differ on the first row, when the entity changes to one with another number of
        // attributes, and after a visitor has taken the list.
        if (values.attributes.size() != attributeCount)
            values.attributes.resize(attributeCount);
        values.toOne.fill(std::nullopt, rowEntity->relationships().size());
        written.assign(std::size_t(attributeCount), false);
        // data() detaches the list if a visitor kept a copy, so that copy isn't written over.
        // Strings still shared with it are noticed in readTextInPlace().
        QVariant *attributeValues = values.attributes.data();
        // Columns 0 and 1 are the row's own key and entity name.
        int index = 2;
        for (const Column &column : columns) {
            if (column.attribute) {
                // Every row carries the columns of all the entities asked for. Those of an entity
                // the row isn't of are skipped but still counted. The test comes before the place
                // is looked up, because the attribute's index means something only in its own
                // entity and those below it.
                if (rowEntity->isKindOfEntity(column.attribute->entity())) {
                    QVariant &slot = attributeValues[column.attribute->index()];
                    // Only strings try to reuse the old buffer. Where that can't be done, as for
                    // NULL, attributeValue() makes a new value.
                    if (column.attribute->attributeType() != AttributeType::String ||
                        !readTextInPlace(slot, *statement, index))
                        slot = attributeValue(column.attribute, *statement, index);
                    written[column.attribute->index()] = true;
                }
                ++index;
                continue;
            }
            // The entity name is looked up only when there is a key. The index moves past both
            // columns before the row's entity is tested, or the columns after this one would be
            // read from the wrong place.
            const bool isNull = statement->columnType(index) == SQLITE_NULL;
            const qint64 key = statement->int64(index++);
            const EntityDescription *target = isNull ? nullptr : entityNamed(index);
            ++index;
            if (!rowEntity->isKindOfEntity(column.relationship->entity()) || !target)
                continue;
            values.toOne[column.relationship->index()] = RowReference{key, target};
        }
        // Without this, an attribute that no column filled would keep the value of an earlier row.
        for (qsizetype i = 0; i < attributeCount; ++i)
            if (!written[i] && attributeValues[i].isValid())
                attributeValues[i] = QVariant();
        stopped = !visit(RowReference{statement->int64(0), rowEntity}, values);
    }
    const bool failed = statement->failed();
    if (failed && error)
        *error = m_connection->lastError();
    statement->reset();
    m_statements.insert(sql, inUse);
    return !failed;
}

// Splits the span of keys into at most the asked number of ranges, both ends included, with no gap
// or overlap. Keys 1 to 10 in three ranges give 1 to 3, 4 to 6 and 7 to 10. The span is that of
// the whole root table, whichever entity is given. Ranges are even in keys, not in rows, so
// deleted rows can leave one with fewer rows than another.
std::vector<std::pair<qint64, qint64>> SQLiteStore::primaryKeyRanges(const EntityDescription *entity, int count,
                                                                     foundation::Error *error)
{
    // Apart, each bound is one step down the table's tree; together they would be a scan of every row.
    SQLiteStatement *statement =
        cachedStatement(QStringLiteral("SELECT (SELECT min(pk) FROM %1), (SELECT max(pk) FROM %1)")
                            .arg(quotedIdentifier(tableName(entity))),
                        error);
    if (!statement)
        return {};
    std::optional<std::pair<qint64, qint64>> bounds;
    // The query gives one row even for an empty table, with NULL in it, so the value has to be
    // tested. An empty table yields no ranges.
    if (statement->step() && !statement->value(0).isNull())
        bounds.emplace(statement->int64(0), statement->int64(1));
    statement->reset();
    std::vector<std::pair<qint64, qint64>> ranges;
    if (!bounds)
        return ranges;
    const auto [lowest, highest] = *bounds;
    const qint64 keys = highest - lowest + 1;
    // More ranges than keys would leave some of them empty, and a count below 1 still gives one
    // range.
    const qint64 rangeCount = std::clamp<qint64>(count, 1, keys);
    // Each range ends one before the next one's start, worked out by the same formula, so rounding
    // can't open a gap.
    for (qint64 index = 0; index < rangeCount; ++index)
        ranges.emplace_back(lowest + keys * index / rangeCount, lowest + keys * (index + 1) / rangeCount - 1);
    return ranges;
}

// Answers the number of matching rows, or -1 on failure. With upTo set, the inner SELECT stops
// after that many rows, so the answer never goes beyond it, and 1 asks merely whether there is a
// match.
qint64 SQLiteStore::countRows(const EntityDescription *entity, bool includeSubentities, const QString &condition,
                              const QVariantList &parameters, foundation::Error *error, qint64 upTo)
{
    QVariantList allParameters;
    QString rows =
        QStringLiteral("FROM %1 t WHERE %2")
            .arg(quotedIdentifier(tableName(entity)), entityCondition(entity, includeSubentities, allParameters));
    if (!condition.isEmpty())
        rows += QStringLiteral(" AND (%1)").arg(condition);
    allParameters += parameters;
    QString sql = QStringLiteral("SELECT count(*) ") + rows;
    if (upTo > 0) {
        sql = QStringLiteral("SELECT count(*) FROM (SELECT 1 %1 LIMIT ?)").arg(rows);
        // Bound as a parameter, so one statement serves every limit. Its placeholder is the last
        // in the text, so the value goes last.
        allParameters.append(upTo);
    }
    SQLiteStatement *statement = cachedStatement(sql, error);
    if (!statement)
        return -1;
    statement->bindAll(allParameters);
    const qint64 count = statement->step() ? statement->int64(0) : -1;
    statement->reset();
    return count;
}

// Counts the matching rows among the given keys by adding up blocks of 128. 300 keys make three
// blocks; the last holds 44 and repeats the final key 84 times, which IN doesn't count again. A
// key that stands in two blocks is counted twice, so the list must not repeat keys. An empty list
// gives 0 without a query.
qint64 SQLiteStore::countRowsAmong(const EntityDescription *entity, bool includeSubentities, const QString &condition,
                                   const QVariantList &parameters, const QList<qint64> &primaryKeys,
                                   foundation::Error *error)
{
    // Keys go in blocks of one size, the last one padded by repeating a key, so one statement serves every block.
    constexpr qsizetype block = 128;
    QStringList placeholders;
    placeholders.fill(QStringLiteral("?"), block);
    const QString amongKeys = QStringLiteral("t.pk IN (%1)").arg(placeholders.join(QLatin1Char(',')));
    // The condition stands before the keys because its parameters are bound before them, and its
    // parentheses keep an OR inside it from getting round the key test.
    const QString blockCondition =
        condition.isEmpty() ? amongKeys : QStringLiteral("(%1) AND %2").arg(condition, amongKeys);
    qint64 count = 0;
    for (qsizetype start = 0; start < primaryKeys.size(); start += block) {
        QVariantList blockParameters = parameters;
        for (qsizetype index = start; index < start + block; ++index)
            blockParameters.append(primaryKeys.at(qMin(index, primaryKeys.size() - 1)));
        const qint64 rows = countRows(entity, includeSubentities, blockCondition, blockParameters, error);
        // A sum without one of its blocks would look like a valid count, so one failure fails the
        // whole.
        if (rows < 0)
            return -1;
        count += rows;
    }
    return count;
}

} // namespace coredata
