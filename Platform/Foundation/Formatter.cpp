/*
 * Supplies the defaults for formatters that edit the text they show and let any partial input
 * stand.
 */
#include "Formatter.h"

namespace foundation {

Formatter::~Formatter() = default;

QString Formatter::editingStringForObjectValue(const QVariant &value) const
{
    return stringForObjectValue(value);
}

bool Formatter::isPartialStringValid(const QString &, QString *, QString *) const
{
    // Neither output string is touched, so callers must not read them after true.
    return true;
}

} // namespace foundation
