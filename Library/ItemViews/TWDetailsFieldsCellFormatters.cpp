/*
 * Chooses the formatter for a details field from its cell template, and for dates also from the
 * key path. Two date fields get a formatter that shows the time as well and remembers the value it
 * last showed, so that committing unedited text does not lose the stored time. That memory belongs
 * to the formatter object, and so the factory makes a new one on each call.
 */
#include "TWDetailsFieldsCellFormatters.h"

#include "BKIntegerMinutesToHoursAndMinutesFormatter.h"
#include "BKShortDateUserDefaultsDateFormatter.h"
#include "StringTable.h"
#include "TWLocaleNumberFormatter.h"
#include "TWVariablePrecisionDateFormatter.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <optional>

namespace {

// The locale's short date followed by its short time; the text as shown reads back as the date shown, other typed
// text as a date alone.
class DateAndShortTimeFormatter : public BKShortDateUserDefaultsDateFormatter {
public:
    QString stringForObjectValue(const QVariant &value) const override
    {
        if (value.typeId() != QMetaType::QDateTime)
            return BKShortDateUserDefaultsDateFormatter::stringForObjectValue(value);
        m_lastShown = value;
        const QDateTime local = value.toDateTime().toLocalTime();
        return BKShortDateUserDefaultsDateFormatter::stringForObjectValue(value) + QLatin1Char(' ') +
               QLocale().toString(local.time(), QLocale::ShortFormat);
    }
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const override
    {
        // Unchanged text keeps the stored time.
        if (m_lastShown) {
            // Copied out first because stringForObjectValue writes m_lastShown. A stored 14:32:45
            // may show only as 14:32, yet the unchanged text gives back the full value, seconds
            // included.
            const QVariant shown = *m_lastShown;
            if (string == stringForObjectValue(shown)) {
                *value = shown;
                return true;
            }
        }
        // Edited text is read by the base class.
        return BKShortDateUserDefaultsDateFormatter::getObjectValue(value, string, errorDescription);
    }

private:
    // Mutable because showing a value is a const call; it holds one value only, so a formatter
    // shared by several fields would compare with the wrong one.
    mutable std::optional<QVariant> m_lastShown;
};

} // namespace

std::shared_ptr<foundation::Formatter> TWDetailsFieldsFormatterForTemplate(const QString &templateIdentifier,
                                                                           const QString &keyPath)
{
    if (templateIdentifier == u"floatCell")
        return std::make_shared<TWLocaleNumberFormatter>(true);
    if (templateIdentifier == u"intCell")
        return std::make_shared<TWLocaleNumberFormatter>(false);
    if (templateIdentifier == u"minutesCell") {
        auto minutes = std::make_shared<BKIntegerMinutesToHoursAndMinutesFormatter>();
        // Called by hand because the formatter is made in code, with no nib loading to call it.
        minutes->awakeFromNib();
        return minutes;
    }
    if (templateIdentifier == u"dateFormatterCell") {
        if (keyPath == u"creationDate" || keyPath == u"purchaseDate")
            return std::make_shared<DateAndShortTimeFormatter>();
        return std::make_shared<BKShortDateUserDefaultsDateFormatter>();
    }
    if (templateIdentifier == u"variablePrecisionDateFormatterCell")
        return std::make_shared<TWVariablePrecisionDateFormatter>();
    // An unknown template has no formatter, so callers must expect null.
    return nullptr;
}
