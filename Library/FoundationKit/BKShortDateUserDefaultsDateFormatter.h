#pragma once

#include "Formatter.h"

#include <memory>

// A date field's formatter: shows a medium-length date in the user's locale and reads dates typed in any of the
// locale's date styles, as an ISO date, or as a month name, day and year ("11 June 2024", "tomorrow").
// Main thread, like every formatter.
class BKShortDateUserDefaultsDateFormatter : public foundation::Formatter {
public:
    BKShortDateUserDefaultsDateFormatter();
    ~BKShortDateUserDefaultsDateFormatter() override;

    // Null for anything but a date.
    QString stringForObjectValue(const QVariant &value) const override;
    // Blank text reads as no date; a date is local midnight of the day read.
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const override;

private:
    struct NaturalLanguageDateFormatter;
    struct LocaleDateFormatter;
    const NaturalLanguageDateFormatter &helper10_0DateFormatter() const;
    const LocaleDateFormatter &helper10_4DateFormatter() const;

    mutable std::unique_ptr<NaturalLanguageDateFormatter> _helper10_0DateFormatter;
    mutable std::unique_ptr<LocaleDateFormatter> _helper10_4DateFormatter;
};
