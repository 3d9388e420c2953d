#include "TWDetailsFieldsCellFormatters.h"

#include "BKIntegerMinutesToHoursAndMinutesFormatter.h"
#include "BKShortDateUserDefaultsDateFormatter.h"
#include "StringTable.h"
#include "TWVariablePrecisionDateFormatter.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <optional>

namespace {

// Whole or decimal numbers as the locale writes them; blank text is no value.
class NumberFormatter : public foundation::Formatter {
public:
    explicit NumberFormatter(bool decimal) : m_decimal(decimal) {}

    QString stringForObjectValue(const QVariant &value) const override
    {
        if (!value.isValid() || value.isNull())
            return {};
        return m_decimal ? QLocale().toString(value.toDouble(), 'g', 12) : QLocale().toString(value.toLongLong());
    }

    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const override
    {
        const QString trimmed = string.trimmed();
        if (trimmed.isEmpty()) {
            *value = QVariant();
            return true;
        }
        bool ok = false;
        QVariant parsed =
            m_decimal ? QVariant(QLocale().toDouble(trimmed, &ok)) : QVariant(QLocale().toLongLong(trimmed, &ok));
        if (!ok && !m_decimal) {
            // "12.0" is still a whole number.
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

private:
    bool m_decimal;
};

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
            const QVariant shown = *m_lastShown;
            if (string == stringForObjectValue(shown)) {
                *value = shown;
                return true;
            }
        }
        return BKShortDateUserDefaultsDateFormatter::getObjectValue(value, string, errorDescription);
    }

private:
    mutable std::optional<QVariant> m_lastShown;
};

} // namespace

std::shared_ptr<foundation::Formatter> TWDetailsFieldsFormatterForTemplate(const QString &templateIdentifier,
                                                                           const QString &keyPath)
{
    if (templateIdentifier == u"floatCell")
        return std::make_shared<NumberFormatter>(true);
    if (templateIdentifier == u"intCell")
        return std::make_shared<NumberFormatter>(false);
    if (templateIdentifier == u"minutesCell") {
        auto minutes = std::make_shared<BKIntegerMinutesToHoursAndMinutesFormatter>();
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
    return nullptr;
}
