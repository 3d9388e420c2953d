#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>

#include "Predicate.h"

namespace foundation {

// Reads the format-string language of Predicate::predicateWithFormat. Input may come from files, so nesting is
// bounded and every failure is a message, never a crash. Any thread.
class PredicateParser {
public:
    // Null with `problem` set (what and where) when the text does not parse.
    static PredicatePtr parse(const QString &format, const QVariantList &arguments, QString *problem);

    // Words of the language, in any case; as keys of a path they need a leading "#".
    static bool isReservedWord(const QString &word);
    // The one rule for $variable names, in the text and in stored archives alike: a well-formed key (ASCII letters,
    // digits, "_" and "-") other than an operator.
    static bool isWellFormedVariableName(const QString &name);
};

} // namespace foundation
