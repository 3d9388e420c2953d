#pragma once

#include <QtCore/QVariant>

#include <optional>

namespace foundation {

// Value equality as predicates, sort descriptors and undo see it: numbers by value (booleans count as numbers),
// strings exactly, dates by instant, data by bytes, objects by identity, lists and dictionaries element by element,
// predicates by structure; nil equals nil only.
bool valuesAreEqual(const QVariant &a, const QVariant &b);

// Consistent with valuesAreEqual.
size_t hashOfValue(const QVariant &value, size_t seed = 0);

// The order of two values of one comparable kind: numbers, strings (by UTF-16 code units), dates, data.
// Nothing for nil and for values of different kinds.
std::optional<int> compareValues(const QVariant &a, const QVariant &b);

bool isNumberValue(const QVariant &value);
bool isStringValue(const QVariant &value);
bool isDateValue(const QVariant &value);

} // namespace foundation
