#pragma once

#include "Error.h"

#include <functional>
#include <memory>

namespace coredata {

class ManagedObjectModel;

inline constexpr int PersistentStoreIncompatibleVersionHashError = 134100;
inline constexpr int MigrationError = 134110;
inline constexpr int MigrationMissingSourceModelError = 134130;
inline constexpr int MigrationMissingMappingModelError = 134140;
inline const QString RenamingIdentifierKey = QStringLiteral("renamingIdentifier");

// Lightweight migration of an SQLite store from one model version to the next: entities and attributes added
// or removed, entities and properties renamed through a "renamingIdentifier" user-info entry naming the old
// name, defaults for new required attributes. The store is rebuilt into a new file next to it, which then
// replaces the original in one rename, so a failure or a kill at any point leaves the original as it was.
// Functions only; the store must not be open anywhere while it migrates.
class StoreMigration {
public:
    // Called after each migrated row with the rows done and the total; answering false abandons the migration.
    using Progress = std::function<bool(qint64 migrated, qint64 total)>;

    // Whether the difference between the models is within lightweight migration; MigrationMissingMappingModelError
    // naming the first obstacle otherwise.
    static bool canMigrate(const ManagedObjectModel &source, const ManagedObjectModel &destination,
                           foundation::Error *error);

    static bool migrateStore(const QString &path, const ManagedObjectModel &source,
                             const std::shared_ptr<const ManagedObjectModel> &destination, const Progress &progress,
                             foundation::Error *error);
};

} // namespace coredata
