#pragma once

#include "Formatter.h"

class QDateTime;

// Shows and reads dates at the precision the user typed them with: a full date, a month and year, or a year alone.
// The precision travels in the stored date's seconds (GMT): a day is stored at 00:00:02, a month on its first day
// at 00:00:01, a year on January 1 at 00:00:00, so the model needs no field of its own. The three formatters that
// show dates are shared by every instance and rebuilt on first use after the application becomes active, which
// picks up a changed locale. Main thread only.
class TWVariablePrecisionDateFormatter : public foundation::Formatter {
public:
    enum class Precision { Day, Month, Year };

    TWVariablePrecisionDateFormatter();
    ~TWVariablePrecisionDateFormatter() override;

    // Posted by the application when it becomes active; the next use of any instance rebuilds the shared formatters.
    static const QString ApplicationDidBecomeActiveNotification;

    // Registers, once per process, what makes the next use rebuild the shared formatters. Constructing an instance
    // calls it.
    static void initialize();

    // The precision a stored date carries, read in the shared calendar in GMT.
    static Precision precisionOfDate(const QDateTime &date);

    // A string unchanged; a date by the shared formatter of its precision; a null string for anything else.
    QString stringForObjectValue(const QVariant &value) const override;
    // Reads at the finest precision that works; empty text is no date.
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const override;
    // No checking while typing.
    bool isPartialStringValid(const QString &partialString, QString *newString,
                              QString *errorDescription) const override;
};
