#pragma once

#include "Predicate.h"

#include <QtCore/QVariantList>

#include <optional>

struct sqlite3;

namespace coredata {

class EntityDescription;

// A predicate as an SQL condition over an entity's table (aliased "t") with its parameters.
struct SQLCondition {
    QString sql;
    QVariantList parameters;
};

// Translates a predicate into a condition that selects exactly the rows whose objects the predicate, evaluated in
// memory, accepts: comparisons of attributes (also through to-one relationships), of to-one relationships with nil
// or saved objects and of "@count" of to-many relationships with constants; ANY and ALL over a to-many
// relationship's destinations; AND, OR, NOT. Constants of a kind the value never equals are decided here, as in
// memory; string comparisons other than plain equality go through an SQL function that evaluates the comparison
// in memory. Answers nothing for a predicate it cannot translate exactly or that SQLite would refuse as too large;
// the caller then evaluates it in memory.
std::optional<SQLCondition> translatePredicateToSQL(const foundation::Predicate &predicate,
                                                    const EntityDescription *entity);

// Registers the SQL function the translation calls on a connection.
void registerPredicateSQLFunctions(sqlite3 *db);

} // namespace coredata
