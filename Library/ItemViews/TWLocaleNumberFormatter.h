#pragma once

#include "Formatter.h"

// Whole or decimal numbers as the locale writes them; blank text is no value, and a whole number may be typed with
// a zero fraction ("12.0"). Shared by the list's cells and the details fields.
class TWLocaleNumberFormatter : public foundation::Formatter {
public:
    explicit TWLocaleNumberFormatter(bool decimal) : m_decimal(decimal) {}

    QString stringForObjectValue(const QVariant &value) const override;
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const override;

private:
    bool m_decimal;
};
