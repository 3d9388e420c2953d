#pragma once

#include "Error.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace coredata {

class AttributeDescription;
class AttributeStorage;
class EntityDescription;
class ManagedObjectModel;
class PropertyDescription;
class RelationshipDescription;
class SQLiteConnection;
class SQLiteStatement;

// A row of the store: its primary key (unique within its root entity's table) and its entity.
struct RowReference {
    qint64 primaryKey = 0;
    const EntityDescription *entity = nullptr;
    bool operator==(const RowReference &other) const = default;
};

// The stored values of one object, by the index of each attribute and relationship in its entity (a missing or
// empty slot is nil; to-many slots stay empty).
struct RowValues {
    QList<QVariant> attributes;
    QList<std::optional<RowReference>> toOne;
};

// The rows of one SQLite store file laid out for a model: one table per root entity holding every entity
// below it, a column per attribute and per to-one relationship, join tables for to-many relationships
// without a to-one inverse, and the store's metadata as a binary property list. Used by one context's
// thread only; each context opens its own.
class SQLiteStore {
public:
    struct Options {
        bool readOnly = false;
        // Read-only without creating the log or shared-memory files (see SQLiteConnection).
        bool leavesNoFiles = false;
    };

    // Opens (creating when allowed) the store file and its tables; null with `error` set on failure.
    static std::unique_ptr<SQLiteStore> open(const QString &path, std::shared_ptr<const ManagedObjectModel> model,
                                             Options options, foundation::Error *error);
    ~SQLiteStore();

    // The metadata dictionary of a store file, read without a model; empty with `error` set on failure.
    static QVariantMap metadataForStoreAtPath(const QString &path, foundation::Error *error,
                                              bool leavesNoFiles = false);

    const QString &path() const { return m_path; }
    bool isReadOnly() const { return m_options.readOnly; }
    const ManagedObjectModel &model() const { return *m_model; }
    SQLiteConnection &connection() { return *m_connection; }

    QVariantMap metadata() const { return m_metadata; }
    QString identifier() const;

    // Writing happens between begin and commit; a failure rolls everything back.
    bool beginWriting(foundation::Error *error);
    bool commitWriting(foundation::Error *error);
    void rollbackWriting();

    bool writeMetadata(const QVariantMap &metadata, foundation::Error *error);
    // Reserves `count` new primary keys of the entity's table; answers the first.
    qint64 allocatePrimaryKeys(const EntityDescription *entity, int count, foundation::Error *error);
    bool insertRow(const RowReference &row, const RowValues &values, foundation::Error *error);
    // The same with the attribute values bound straight from an object's storage; `toOne` as in RowValues.
    bool insertRow(const RowReference &row, const AttributeStorage &attributes,
                   const QList<std::optional<RowReference>> &toOne, foundation::Error *error);
    // Writes the named properties' values only.
    bool updateRow(const RowReference &row, const AttributeStorage &attributes,
                   const QList<std::optional<RowReference>> &toOne, const QList<const PropertyDescription *> &changed,
                   foundation::Error *error);
    bool deleteRow(const RowReference &row, foundation::Error *error);
    // Replaces the destinations of a to-many relationship kept in a join table.
    bool setJoinedDestinations(const RelationshipDescription *relationship, const RowReference &source,
                               const QList<RowReference> &destinations, foundation::Error *error);

    std::optional<RowValues> fetchRow(const RowReference &row, foundation::Error *error);
    // Destinations of a to-many relationship (through the inverse column or the join table).
    QList<RowReference> destinations(const RelationshipDescription *relationship, const RowReference &source,
                                     foundation::Error *error);

    // Rows of the given entities (all in one table) matching an SQL condition over the table aliased "t".
    QList<RowReference> fetchRows(const EntityDescription *entity, bool includeSubentities, const QString &condition,
                                  const QVariantList &parameters, const QString &orderBy, int limit, int offset,
                                  foundation::Error *error);
    // The same rows handed one at a time to `visit`, which answers false to stop early. False with `error` set when
    // the rows could not be read.
    bool visitRows(const EntityDescription *entity, bool includeSubentities, const QString &condition,
                   const QVariantList &parameters, const QString &orderBy, int limit, int offset,
                   const std::function<bool(const RowReference &row)> &visit, foundation::Error *error);
    // The same rows with their stored values, in one query.
    QList<std::pair<RowReference, RowValues>> fetchRowsWithValues(const EntityDescription *entity,
                                                                  bool includeSubentities, const QString &condition,
                                                                  const QVariantList &parameters,
                                                                  const QString &orderBy, int limit, int offset,
                                                                  foundation::Error *error);
    // The same, handed one at a time to `visit` (which may take the values) and not kept, reading only the named
    // properties' columns (every stored one when `propertyNames` is empty); `visit` answers false to stop. False
    // with `error` set when the rows could not be read.
    using RowVisitor = std::function<bool(const RowReference &row, RowValues &values)>;
    bool visitRowsWithValues(const EntityDescription *entity, bool includeSubentities, const QStringList &propertyNames,
                             const QString &condition, const QVariantList &parameters, const QString &orderBy,
                             int limit, int offset, const RowVisitor &visit, foundation::Error *error);
    // The primary keys of the entity's table (of every entity kept there) from the lowest to the highest, cut into up
    // to `count` ranges of as many keys each (first and last key, in key order), so that its rows can be read in parts;
    // none when the table is empty or could not be read (then with `error` set).
    std::vector<std::pair<qint64, qint64>> primaryKeyRanges(const EntityDescription *entity, int count,
                                                            foundation::Error *error);
    // How many rows match, counting no further than `upTo` when it is above 0 (SQLite stops reading there).
    qint64 countRows(const EntityDescription *entity, bool includeSubentities, const QString &condition,
                     const QVariantList &parameters, foundation::Error *error, qint64 upTo = 0);
    // How many of the rows with these primary keys match, counted as countRows does.
    qint64 countRowsAmong(const EntityDescription *entity, bool includeSubentities, const QString &condition,
                          const QVariantList &parameters, const QList<qint64> &primaryKeys, foundation::Error *error);

    // Where a relationship is kept.
    static bool usesJoinTable(const RelationshipDescription *relationship);
    static QString tableName(const EntityDescription *entity);
    static QString joinTableName(const RelationshipDescription *relationship);
    // Whether this side of a relationship kept in a join table writes it (the other side mirrors it).
    static bool ownsJoinTable(const RelationshipDescription *relationship);
    // The column that holds the destination's kind of a to-one relationship.
    static QString toOneEntityColumn(const QString &relationshipName);

    // Conversions between attribute values and what SQLite stores; reading and binding go straight between a
    // column and the attribute's type.
    static QVariant sqlValue(const AttributeDescription *attribute, const QVariant &value);
    static QVariant attributeValue(const AttributeDescription *attribute, const SQLiteStatement &statement, int column);
    static void bindAttribute(SQLiteStatement &statement, int index, const AttributeDescription *attribute,
                              const QVariant &value);

private:
    SQLiteStore() = default;
    bool createSchema(foundation::Error *error);
    bool loadMetadata(foundation::Error *error);
    SQLiteStatement *cachedStatement(const QString &sql, foundation::Error *error);
    SQLiteStatement *insertStatement(const EntityDescription *entity, foundation::Error *error);
    // Binds a row's values to the entity's insert statement and runs it; `bindAttribute` binds one attribute.
    template <class BindAttribute>
    bool insertRowWith(const RowReference &row, const QList<std::optional<RowReference>> &toOne,
                       const BindAttribute &bindAttribute, foundation::Error *error);
    QString selectRows(const EntityDescription *entity, bool includeSubentities, const QString &columns,
                       const QString &condition, const QString &orderBy, int limit, int offset,
                       QVariantList &parameters) const;
    QString entityCondition(const EntityDescription *entity, bool includeSubentities, QVariantList &parameters) const;
    // The join table of a relationship seen from `relationship`'s side: the table and which column is the source.
    QString joinSourceColumn(const RelationshipDescription *relationship) const;

    QString m_path;
    Options m_options;
    std::shared_ptr<const ManagedObjectModel> m_model;
    std::unique_ptr<SQLiteConnection> m_connection;
    QVariantMap m_metadata;
    QHash<QString, std::shared_ptr<SQLiteStatement>> m_statements;
    // Every row an entity inserts goes through one statement, found without hashing its text.
    QHash<const EntityDescription *, std::shared_ptr<SQLiteStatement>> m_insertStatements;
};

} // namespace coredata
