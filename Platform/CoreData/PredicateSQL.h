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

// Translates the predicates the store can answer in SQL: comparisons of attributes (also through to-one
// relationships) with constants, NULL tests, "@count" of to-many relationships, ANY over a to-many
// relationship's attributes, and AND, OR, NOT of those. String comparisons other than plain equality go
// through an SQL function that evaluates the same comparison predicate in memory, so SQL and memory agree.
// Answers nothing for a predicate it cannot translate; the caller then evaluates it in memory.
std::optional<SQLCondition> translatePredicateToSQL(const foundation::Predicate &predicate, const EntityDescription *entity);

// Registers the SQL function the translation calls on a connection.
void registerPredicateSQLFunctions(sqlite3 *db);

} // namespace coredata
