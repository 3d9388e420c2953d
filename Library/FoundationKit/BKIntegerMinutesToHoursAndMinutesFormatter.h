#pragma once

#include "Formatter.h"

// Shows a number of minutes as hours and minutes ("2 hours 1 minute", abbreviated "2 hr 1 min") and reads typed
// durations back ("1:30", "2 hours", "45"). Main thread, like every formatter.
class BKIntegerMinutesToHoursAndMinutesFormatter : public foundation::Formatter {
public:
    // Null for anything but a number; "" for 0 minutes unless alwaysShowMinutes.
    QString stringForObjectValue(const QVariant &value) const override;
    // Blank text reads as no value; text without a number fails with "Please enter a valid duration.".
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const override;

    bool useAbbreviations() const { return _useAbbreviations; }
    void setUseAbbreviations(bool useAbbreviations) { _useAbbreviations = useAbbreviations; }
    bool alwaysShowMinutes() const { return _alwaysShowMinutes; }
    void setAlwaysShowMinutes(bool alwaysShowMinutes) { _alwaysShowMinutes = alwaysShowMinutes; }

    // Formatters placed in a window's layout abbreviate; the code that builds the window calls this.
    void awakeFromNib() { _useAbbreviations = true; }

private:
    bool _useAbbreviations = false;
    bool _alwaysShowMinutes = false;
};
