#pragma once

#include <QtCore/QVariant>

#include "Predicate.h"

namespace foundation {

// Writes predicates as trees of property-list values and reads them back. Archives travel in friends' files, so
// reading checks every node and refuses whatever the predicate model does not have. Any thread.
//
//     {"version": 1, "predicate": node}
//     predicate node:  {"type": "constant", "value": bool}
//                      {"type": "comparison", "operator": "==", "modifier": "direct" | "any" | "all",
//                       "options": "" | "c" | "d" | "cd", "left": expression, "right": expression}
//                      {"type": "and" | "or" | "not", "subpredicates": [predicate node, ...]}
//     expression node: {"type": "constantValue", "value": property-list value (absent for nil)}
//                      {"type": "evaluatedObject"}
//                      {"type": "variable", "variable": name}
//                      {"type": "keyPath", "keyPath": "a.b"}
//                      {"type": "aggregate", "collection": [expression node, ...]}
class PredicateArchiver {
public:
    // Invalid with an error for a block predicate or a constant that is no property-list value (an object).
    static QVariant archive(const Predicate &predicate, Error *error);
    static PredicatePtr unarchive(const QVariant &archive, Error *error);
};

} // namespace foundation
