/*
 * Converts numbers to text and back by the default locale's rules, with one flag choosing between
 * doubles and 64-bit integers in both directions. Text that fails to parse leaves the caller's
 * value untouched.
 */
#include "TWLocaleNumberFormatter.h"

#include "StringTable.h"

#include <QtCore/QLocale>
#include <QtCore/QVariant>

QString TWLocaleNumberFormatter::stringForObjectValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    return m_decimal ? QLocale().toString(value.toDouble(), 'g', 12) : QLocale().toString(value.toLongLong());
}

bool TWLocaleNumberFormatter::getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const
{
    const QString trimmed = string.trimmed();
    if (trimmed.isEmpty()) {
        *value = QVariant();
        return true;
    }
    bool ok = false;
    QVariant parsed =
        m_decimal ? QVariant(QLocale().toDouble(trimmed, &ok)) : QVariant(QLocale().toLongLong(trimmed, &ok));
    // The integer parse refuses any fraction, so the text gets a second try as a double: 12.0
    // equals its truncation 12 and passes, 12.5 does not.
    if (!ok && !m_decimal) {
        const double number = QLocale().toDouble(trimmed, &ok);
        ok = ok && number == double(qint64(number));
        parsed = QVariant(qint64(number));
    }
    if (!ok) {
        if (errorDescription)
            *errorDescription = foundation::localizedString(QStringLiteral("Invalid number"));
        return false;
    }
    *value = parsed;
    return true;
}
