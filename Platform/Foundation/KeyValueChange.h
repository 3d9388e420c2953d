#pragma once

#include <QtCore/QFlags>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace foundation {

class KeyValueObject;

// What an observer asks to be told; the values are the platform's, so stored option masks keep their meaning.
enum class KeyValueObservingOption {
    New = 0x01,
    Old = 0x02,
    Initial = 0x04, // one notification at registration, with the current value when New is asked for
    Prior = 0x08,   // one more notification before each change, with the old value when Old is asked for
};
Q_DECLARE_FLAGS(KeyValueObservingOptions, KeyValueObservingOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(KeyValueObservingOptions)

enum class KeyValueChangeKind {
    Setting = 1,
    Insertion = 2,
    Removal = 3,
    Replacement = 4,
};

// One change of an observed key path as its observer sees it. For insertions, removals and replacements in an
// ordered to-many key, the indexes say where, and the old and new values are the elements at those indexes; for an
// unordered to-many key the values are the objects added or removed and there are no indexes.
struct KeyValueChange {
    KeyValueChangeKind kind = KeyValueChangeKind::Setting;
    QVariant oldValue; // only when Old was asked for
    QVariant newValue; // only when New was asked for, and never in a prior notification
    QList<qsizetype> indexes;
    bool isPrior = false;
    KeyValueObject *object = nullptr; // the observed object
    QString keyPath;
};

} // namespace foundation
