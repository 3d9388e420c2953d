/*
 * Converts a store from one object model to another by building a new file beside the old one and
 * renaming it into place. Mapping pairs old and new entities by name or renaming identifier and
 * rejects changes that can't be inferred. Migrator turns that mapping into copy jobs, each a
 * select on the old store, an insert on the new one and a function that converts a row between
 * them. copyRows runs the jobs inside one write transaction, and copyPrimaryKeys carries over the
 * key counters. Until the final rename, the old database file stays at its path with its rows
 * unchanged.
 */
#include "StoreMigration.h"

#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SQLiteConnection.h"
#include "SQLiteStore.h"
#include "StoreFiles.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>

#include <cerrno>
#include <cstdio>

namespace coredata {

namespace {

// The renaming identifier in the property's user info names it in the old model; without one, the
// name is taken as unchanged. A property "title" with the identifier "name" is looked up as
// "name".
QString formerName(const PropertyDescription *property)
{
    return property->userInfo().value(RenamingIdentifierKey, property->name()).toString();
}

// Null means there is no stored value to copy: the entity is new, the attribute is new, or the old
// one was transient and so never written to the store.
const AttributeDescription *sourceAttribute(const EntityDescription *source, const AttributeDescription *attribute)
{
    const AttributeDescription *found = source ? source->attribute(formerName(attribute)) : nullptr;
    return found && !found->isTransient() ? found : nullptr;
}

const RelationshipDescription *sourceRelationship(const EntityDescription *source,
                                                  const RelationshipDescription *relationship)
{
    const RelationshipDescription *found = source ? source->relationship(formerName(relationship)) : nullptr;
    return found && !found->isTransient() ? found : nullptr;
}

foundation::Error migrationError(int code, const QString &reason, const QString &path = {})
{
    QVariantMap userInfo{
        {foundation::LocalizedDescriptionKey,
         code == MigrationMissingMappingModelError
             ? QStringLiteral("The library can’t be converted to this version of the application.")
             : QStringLiteral("The library couldn’t be converted to this version of the application.")},
        {foundation::LocalizedFailureReasonErrorKey, reason}};
    if (!path.isEmpty())
        userInfo.insert(foundation::FilePathErrorKey, path);
    return foundation::Error(foundation::CocoaErrorDomain, code, userInfo);
}

// Which destination entity each source entity's rows become.
class Mapping {
public:
    // Fills both lookups, then checks each paired entity. On false, `problem` holds the first
    // conflict met, and the mapping must not be used for copying.
    bool infer(const ManagedObjectModel &source, const ManagedObjectModel &destination, QString *problem);

    const EntityDescription *destinationOf(const QString &sourceEntityName) const
    {
        return m_destinations.value(sourceEntityName);
    }
    const EntityDescription *sourceOf(const EntityDescription *destination) const
    {
        return m_sources.value(destination);
    }

private:
    // Keyed by the old entity's name, because that is what the entity columns in the old store
    // hold.
    QHash<QString, const EntityDescription *> m_destinations;
    QHash<const EntityDescription *, const EntityDescription *> m_sources;
};

bool Mapping::infer(const ManagedObjectModel &source, const ManagedObjectModel &destination, QString *problem)
{
    // A destination entity without a former one is left out of both tables: it starts with no
    // rows, so none of the checks below apply to it.
    for (const EntityDescription *entity : destination.entities())
        if (const EntityDescription *former =
                source.entity(entity->userInfo().value(RenamingIdentifierKey, entity->name()).toString())) {
            m_destinations.insert(former->name(), entity);
            m_sources.insert(entity, former);
        }
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        const EntityDescription *entity = it.key();
        const EntityDescription *former = it.value();
        // Primary keys are unique only within one root entity's table, so rows that changed trees
        // could collide with keys already used there. The check also fails when the old root has
        // no counterpart in the new model.
        if (destinationOf(former->rootEntity()->name()) != entity->rootEntity()) {
            *problem = QStringLiteral("The entity “%1” moved to another entity tree.").arg(entity->name());
            return false;
        }
        for (const AttributeDescription *attribute : entity->attributes()) {
            if (attribute->isTransient())
                continue;
            const AttributeDescription *old = sourceAttribute(former, attribute);
            // Stored values are copied as they are, without conversion, so the type has to stay
            // the same.
            if (old && old->attributeType() != attribute->attributeType()) {
                *problem =
                    QStringLiteral("The attribute “%1.%2” changed its type.").arg(entity->name(), attribute->name());
                return false;
            }
            // Existing rows need some value for a new attribute: its default, or nil when it is
            // optional. Having neither ends the inference.
            if (!old && !attribute->isOptional() && attribute->defaultValue().isNull()) {
                *problem = QStringLiteral("The new attribute “%1.%2” is required but has no default.")
                               .arg(entity->name(), attribute->name());
                return false;
            }
        }
        for (const RelationshipDescription *relationship : entity->relationships()) {
            if (relationship->isTransient())
                continue;
            const RelationshipDescription *old = sourceRelationship(former, relationship);
            if (!old) {
                // A new to-many can start out empty, but a required to-one would have no
                // destination to give to the existing rows.
                if (!relationship->isOptional() && !relationship->isToMany()) {
                    *problem = QStringLiteral("The new relationship “%1.%2” is required.")
                                   .arg(entity->name(), relationship->name());
                    return false;
                }
                continue;
            }
            // To-one columns and join tables are copied like for like, so the relationship must
            // keep its cardinality, its kind of storage and its matching destination entity.
            // Renaming the destination entity is fine, since the old name is mapped first.
            if (old->isToMany() != relationship->isToMany() ||
                SQLiteStore::usesJoinTable(old) != SQLiteStore::usesJoinTable(relationship) ||
                destinationOf(old->destinationEntity()->name()) != relationship->destinationEntity()) {
                *problem = QStringLiteral("The relationship “%1.%2” changed its destination or kind.")
                               .arg(entity->name(), relationship->name());
                return false;
            }
        }
    }
    return true;
}

// One table's rows read from the old store and written to the new one.
struct CopyJob {
    QString select;
    QString insert;
    // Appends one value per placeholder of `insert`, in the same order; false drops the row.
    std::function<bool(const SQLiteStatement &row, QVariantList *values)> transform;
};

// Where a column of a destination table takes its value from, for rows of one entity.
struct ColumnSource {
    // Index into the old table's columns; below 0 the constant is written instead, and a constant
    // left unset writes NULL.
    int sourceColumn = -1;
    QVariant constant;
    // The entity column of a to-one relationship: its value names a source entity.
    bool mapsEntityName = false;
    // For that entity column, the pk column it belongs with; for a pk column, its entity column.
    int partnerColumn = -1;
};

// The jobs capture this object and look entity names up through it while they run, so it has to
// outlive the copying and stay at the same address. The mapping and both connections are held by
// reference only.
class Migrator {
public:
    Migrator(const Mapping &mapping, SQLiteConnection &from, SQLiteConnection &to)
        : m_mapping(mapping), m_from(from), m_to(to)
    {}
    void plan(const ManagedObjectModel &destination);
    const std::vector<CopyJob> &jobs() const { return m_jobs; }

private:
    void planEntityTable(const EntityDescription *root, const EntityDescription *sourceRoot);
    void planJoinTable(const RelationshipDescription *relationship, const RelationshipDescription *old);
    QString mappedEntityName(const QVariant &sourceName) const
    {
        const EntityDescription *entity = m_mapping.destinationOf(sourceName.toString());
        return entity ? entity->name() : QString();
    }

    const Mapping &m_mapping;
    SQLiteConnection &m_from;
    SQLiteConnection &m_to;
    std::vector<CopyJob> m_jobs;
};

void Migrator::plan(const ManagedObjectModel &destination)
{
    for (const EntityDescription *entity : destination.entities()) {
        const EntityDescription *former = m_mapping.sourceOf(entity);
        // Only root entities have a table, and planEntityTable covers the entities below each
        // root.
        if (!entity->superentity() && former && m_from.tableExists(SQLiteStore::tableName(former)))
            planEntityTable(entity, former);
        for (const RelationshipDescription *relationship : entity->relationships()) {
            // An inherited relationship is planned at the entity that declares it, and only from
            // the side that owns the join table; otherwise the same rows would be copied more than
            // once.
            if (relationship->entity() != entity || relationship->isTransient() ||
                !SQLiteStore::usesJoinTable(relationship) || !SQLiteStore::ownsJoinTable(relationship))
                continue;
            const RelationshipDescription *old = former ? sourceRelationship(former, relationship) : nullptr;
            if (old && m_from.tableExists(SQLiteStore::joinTableName(old)))
                planJoinTable(relationship, old);
        }
    }
}

void Migrator::planEntityTable(const EntityDescription *root, const EntityDescription *sourceRoot)
{
    const QStringList columns = m_to.columnsOfTable(SQLiteStore::tableName(root));
    const QStringList sourceColumns = m_from.columnsOfTable(SQLiteStore::tableName(sourceRoot));
    // Found by name because the old table's column order may differ from the new one's.
    const int sourceEntityColumn = int(sourceColumns.indexOf(QStringLiteral("ent")));
    // Per destination entity, where each column comes from.
    QHash<QString, std::vector<ColumnSource>> plans;
    for (const EntityDescription *entity : root->selfAndDescendants()) {
        const EntityDescription *former = m_mapping.sourceOf(entity);
        if (!former)
            continue;
        std::vector<ColumnSource> plan(size_t(columns.size()));
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QString &column = columns[i];
            ColumnSource &sourceOfColumn = plan[size_t(i)];
            if (column == QLatin1String("pk")) {
                // Keys are kept unchanged, so to-one columns and join rows can be copied without
                // renumbering.
                sourceOfColumn.sourceColumn = int(sourceColumns.indexOf(column));
            } else if (column == QLatin1String("ent")) {
                // Written from the new model rather than copied, so rows of a renamed entity get
                // the new name.
                sourceOfColumn.constant = entity->name();
            } else if (const AttributeDescription *attribute = entity->attribute(column);
                       attribute && !attribute->isTransient()) {
                const AttributeDescription *old = sourceAttribute(former, attribute);
                sourceOfColumn.sourceColumn = old ? int(sourceColumns.indexOf(old->name())) : -1;
                // For a new attribute, or an old one without a column in the table, each row gets
                // the default value in its stored form.
                if (sourceOfColumn.sourceColumn < 0)
                    sourceOfColumn.constant = SQLiteStore::sqlValue(attribute, attribute->defaultValue());
            } else {
                // A to-one takes two columns, such as "album" for the key and "album.ent" for the
                // destination's entity; chopping the 4 characters of ".ent" gives the
                // relationship's name.
                const bool isEntityColumn = column.endsWith(QLatin1String(".ent"));
                const QString name = isEntityColumn ? column.chopped(4) : column;
                const RelationshipDescription *relationship = entity->relationship(name);
                const RelationshipDescription *old =
                    relationship && !relationship->isToMany() ? sourceRelationship(former, relationship) : nullptr;
                // The column belongs to a new relationship or to another entity sharing this
                // table, so it keeps the empty source and is written as NULL.
                if (!old)
                    continue;
                const int pkColumn = int(sourceColumns.indexOf(old->name()));
                const int entColumn = int(sourceColumns.indexOf(SQLiteStore::toOneEntityColumn(old->name())));
                // Each of the two columns remembers the other. With the old key in column 4 and
                // its entity in column 5, "album" reads 4 with partner 5, and "album.ent" reads 5
                // with partner 4.
                sourceOfColumn.sourceColumn = isEntityColumn ? entColumn : pkColumn;
                sourceOfColumn.partnerColumn = isEntityColumn ? pkColumn : entColumn;
                sourceOfColumn.mapsEntityName = isEntityColumn;
            }
        }
        // Keyed by the former name, since the transform looks a plan up by the text in the old
        // row's entity column.
        plans.insert(former->name(), std::move(plan));
    }
    QStringList quoted;
    for (const QString &column : columns)
        quoted.append(quotedIdentifier(column));
    CopyJob job;
    // The planned indexes are positions in sourceColumns, so they rely on SELECT * returning the
    // columns in that same order.
    job.select =
        QStringLiteral("SELECT * FROM %1 ORDER BY pk").arg(quotedIdentifier(SQLiteStore::tableName(sourceRoot)));
    job.insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                     .arg(quotedIdentifier(SQLiteStore::tableName(root)), quoted.join(QStringLiteral(", ")),
                          QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    // The plans are captured by value because the job runs after this function has returned.
    job.transform = [this, plans, sourceEntityColumn](const SQLiteStatement &row, QVariantList *values) {
        const auto plan = plans.constFind(row.text(sourceEntityColumn));
        // Rows of removed entities go with them.
        if (plan == plans.cend())
            return false;
        for (const ColumnSource &column : *plan) {
            if (column.sourceColumn < 0) {
                values->append(column.constant);
                continue;
            }
            // A to-one whose destination's entity is gone points nowhere.
            const int entityColumn = column.mapsEntityName ? column.sourceColumn : column.partnerColumn;
            const QString destinationEntity = entityColumn >= 0 ? mappedEntityName(row.value(entityColumn)) : QString();
            if (column.mapsEntityName)
                values->append(destinationEntity.isEmpty() ? QVariant() : QVariant(destinationEntity));
            else if (entityColumn >= 0 && destinationEntity.isEmpty())
                values->append(QVariant());
            else
                values->append(row.value(column.sourceColumn));
        }
        return true;
    };
    m_jobs.push_back(std::move(job));
}

void Migrator::planJoinTable(const RelationshipDescription *relationship, const RelationshipDescription *old)
{
    // The old table may be kept from the other side.
    const bool oldOwns = SQLiteStore::ownsJoinTable(old);
    // The new table is written from the side of `relationship`, so its rows must come out as
    // source first. When the old table was kept by the inverse, its two ends are swapped here,
    // which lets the transform use fixed positions: 0 and 1 for the source, 2 and 3 for the
    // destination.
    const QString from = oldOwns ? QStringLiteral("source") : QStringLiteral("destination");
    const QString to = oldOwns ? QStringLiteral("destination") : QStringLiteral("source");
    CopyJob job;
    job.select =
        QStringLiteral("SELECT %1, %2, %3, %4, position FROM %5 ORDER BY rowid")
            .arg(quotedIdentifier(from), quotedIdentifier(from + QStringLiteral(".ent")), quotedIdentifier(to),
                 quotedIdentifier(to + QStringLiteral(".ent")), quotedIdentifier(SQLiteStore::joinTableName(old)));
    job.insert =
        QStringLiteral("INSERT INTO %1 (source, \"source.ent\", destination, \"destination.ent\", position) VALUES "
                       "(?, ?, ?, ?, ?)")
            .arg(quotedIdentifier(SQLiteStore::joinTableName(relationship)));
    job.transform = [this](const SQLiteStatement &row, QVariantList *values) {
        const QString sourceEntity = mappedEntityName(row.value(1));
        const QString destinationEntity = mappedEntityName(row.value(3));
        // A link is dropped when the entity at either end no longer exists in the new model.
        if (sourceEntity.isEmpty() || destinationEntity.isEmpty())
            return false;
        *values = {row.value(0), sourceEntity, row.value(2), destinationEntity, row.value(4)};
        return true;
    };
    m_jobs.push_back(std::move(job));
}

bool copyRows(SQLiteConnection &from, SQLiteConnection &to, const std::vector<CopyJob> &jobs,
              const StoreMigration::Progress &progress, foundation::Error *error)
{
    // Counted over every job up front so that progress has a fixed total: 300 entity rows and 50
    // join rows give 350.
    qint64 total = 0;
    for (const CopyJob &job : jobs) {
        auto count = from.prepare(QStringLiteral("SELECT count(*) FROM (%1)").arg(job.select), error);
        if (!count || !count->step())
            return false;
        total += count->int64(0);
    }
    qint64 migrated = 0;
    for (const CopyJob &job : jobs) {
        auto select = from.prepare(job.select, error);
        auto insert = select ? to.prepare(job.insert, error) : nullptr;
        if (!insert)
            return false;
        while (select->step()) {
            QVariantList values;
            if (job.transform(*select, &values)) {
                // SQLite refuses new bindings on a statement that has run and not been reset.
                insert->reset();
                insert->bindAll(values);
                if (!insert->run(error))
                    return false;
            }
            // Dropped rows count as well, so that progress still reaches the total.
            ++migrated;
            // Called after each row; answering false cancels, and the caller then discards the new
            // file. An empty function means no reporting.
            if (progress && !progress(migrated, total)) {
                if (error)
                    *error = foundation::Error(foundation::CocoaErrorDomain, foundation::UserCancelledError);
                return false;
            }
        }
        // step() answers false both at the end of the rows and on an error, so without this check
        // a read that broke off would pass as a complete copy.
        if (select->failed()) {
            if (error)
                *error = from.lastError(job.select.left(80));
            return false;
        }
    }
    return true;
}

// Carries each recorded maximum over under the new table's name, skipping entities without a
// counterpart. An old store without the counter table is no failure.
bool copyPrimaryKeys(SQLiteConnection &from, SQLiteConnection &to, const Mapping &mapping, foundation::Error *error)
{
    if (!from.tableExists(QStringLiteral("_primarykeys")))
        return true;
    auto select = from.prepare(QStringLiteral("SELECT entity, maximum FROM _primarykeys"), error);
    auto insert =
        select
            ? to.prepare(QStringLiteral("INSERT OR REPLACE INTO _primarykeys (entity, maximum) VALUES (?, ?)"), error)
            : nullptr;
    if (!insert)
        return false;
    while (select->step()) {
        const EntityDescription *entity = mapping.destinationOf(select->text(0));
        if (!entity)
            continue;
        insert->reset();
        insert->bindAll({SQLiteStore::tableName(entity), select->value(1)});
        if (!insert->run(error))
            return false;
    }
    return true;
}

} // namespace

// Runs the same inference as migrateStore on the two models alone, without touching a store file,
// and hands the conflict back as the failure reason.
bool StoreMigration::canMigrate(const ManagedObjectModel &source, const ManagedObjectModel &destination,
                                foundation::Error *error)
{
    Mapping mapping;
    QString problem;
    if (mapping.infer(source, destination, &problem))
        return true;
    if (error)
        *error = migrationError(MigrationMissingMappingModelError, problem);
    return false;
}

bool StoreMigration::migrateStore(const QString &path, const ManagedObjectModel &source,
                                  const std::shared_ptr<const ManagedObjectModel> &destination,
                                  const Progress &progress, foundation::Error *error)
{
    // Inferred before any file is touched, so an impossible migration leaves the store as it was.
    Mapping mapping;
    QString problem;
    if (!mapping.infer(source, *destination, &problem)) {
        if (error)
            *error = migrationError(MigrationMissingMappingModelError, problem, path);
        return false;
    }
    // Wraps the cause in a general migration error, taking its failure reason or, if that is
    // empty, its description as the reason. The cause is attached whole, so a cancelled migration
    // is a MigrationError with the cancellation as its underlying error.
    const auto fail = [&](const foundation::Error &underlying) {
        if (error) {
            *error = migrationError(MigrationError,
                                    underlying.localizedFailureReason().isEmpty() ? underlying.localizedDescription()
                                                                                  : underlying.localizedFailureReason(),
                                    path);
            error->setUserInfoValue(foundation::UnderlyingErrorKey, QVariant::fromValue(underlying));
        }
        return false;
    };
    // In the same folder as the store, because the rename at the end can only replace a file
    // within one file system.
    const QString newPath = path + QStringLiteral(".migrating");
    foundation::Error underlying;
    // What a killed attempt left behind is of no use.
    if (!StoreFiles::removeStore(newPath, &underlying))
        return fail(underlying);
    // The log must be empty before the swap, or it would be replayed onto the new file.
    if (!StoreFiles::checkpoint(path, &underlying))
        return fail(underlying);
    const QVariantMap metadata = SQLiteStore::metadataForStoreAtPath(path, &underlying);
    if (!underlying.isNull())
        return fail(underlying);
    {
        // Only read, but a connection that may write tidies the log files away when it closes.
        auto from = SQLiteConnection::open(path, SQLiteConnection::Mode::ReadWrite, &underlying);
        auto to = from ? SQLiteStore::open(newPath, destination, {}, &underlying) : nullptr;
        if (!to)
            return fail(underlying);
        Migrator migrator(mapping, *from, to->connection());
        QVariantMap newMetadata = metadata;
        // The old metadata is kept apart from the model's hashes and version identifier, which now
        // describe the destination model.
        newMetadata.insert(StoreModelVersionHashesKey, destination->entityVersionHashesByName());
        newMetadata.insert(StoreModelVersionIdentifiersKey, QVariantList{destination->versionIdentifier()});
        migrator.plan(*destination);
        // The chain stops at the first failure, whose error stays in `underlying`. Rows, keys and
        // metadata are committed together. The journal mode is changed after the commit, as SQLite
        // can't leave write-ahead logging inside a transaction.
        const bool copied = to->beginWriting(&underlying) &&
                            copyRows(*from, to->connection(), migrator.jobs(), progress, &underlying) &&
                            copyPrimaryKeys(*from, to->connection(), mapping, &underlying) &&
                            to->writeMetadata(newMetadata, &underlying) && to->commitWriting(&underlying) &&
                            // A single file to swap in: the log goes into the database.
                            to->connection().execute(QStringLiteral("PRAGMA journal_mode = DELETE"), &underlying);
        if (!copied) {
            to->rollbackWriting();
            // Closes the new store before its files are removed.
            to.reset();
            StoreFiles::removeStore(newPath, nullptr);
            return fail(underlying);
        }
    }
    // Both connections were closed at the end of the block above. The rename replaces the old
    // database in one step, so the path holds either the old file or the complete new one.
    if (std::rename(QFile::encodeName(newPath).constData(), QFile::encodeName(path).constData()) != 0) {
        underlying = foundation::Error::posixError(errno, path);
        StoreFiles::removeStore(newPath, nullptr);
        return fail(underlying);
    }
    // The old log and shared memory were emptied by the checkpoint and belong to the replaced file.
    const QStringList constituents = StoreFiles::constituentPaths(path);
    // Index 1 is the log and 2 the shared memory, in the order constituentPaths gives. A file that
    // is already gone is ignored.
    QFile::remove(constituents.at(1));
    QFile::remove(constituents.at(2));
    return true;
}

} // namespace coredata
