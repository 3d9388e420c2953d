/*
 * Turns dates into localised text and typed text back into dates. Formatting uses the locale's
 * medium style. Parsing tries an ISO date, then the locale's four styles from short to full, then
 * a word-by-word reading of month names, numbers and relative days; the first reader that succeeds
 * decides the day, which comes back as local midnight. The two helpers are built on first use from
 * const methods, without a lock, and kept, so the locale they were built with stays in force for
 * the object's life.
 */
#include "BKShortDateUserDefaultsDateFormatter.h"

#include "StringTable.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

#include <unicode/udat.h>

#include <array>
#include <optional>

namespace {

struct DateFormatCloser {
    void operator()(UDateFormat *format) const { udat_close(format); }
};
using DateFormatPointer = std::unique_ptr<UDateFormat, DateFormatCloser>;

// Null when ICU cannot open the style; `format` answers that with a fallback and `parse` by
// skipping the entry. The null zone id makes ICU use its default time zone.
DateFormatPointer openDateFormat(UDateFormatStyle dateStyle, const QByteArray &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    DateFormatPointer format(udat_open(UDAT_NONE, dateStyle, locale.constData(), nullptr, -1, nullptr, 0, &status));
    if (U_FAILURE(status))
        return nullptr;
    udat_setLenient(format.get(), true);
    return format;
}

QDateTime localMidnight(const QDate &date)
{
    return QDateTime(date, QTime(0, 0));
}

} // namespace

// The user's locale's date styles, as the system's own date fields use them, with lenient parsing.
struct BKShortDateUserDefaultsDateFormatter::LocaleDateFormatter {
    explicit LocaleDateFormatter(const QByteArray &locale)
    {
        // The order matters twice: `parse` tries the styles as listed, and `format` takes index 1,
        // the medium one.
        const std::array styles{UDAT_SHORT, UDAT_MEDIUM, UDAT_LONG, UDAT_FULL};
        for (std::size_t i = 0; i < styles.size(); ++i)
            parsers[i] = openDateFormat(styles[i], locale);
    }

    QString format(const QDateTime &date) const
    {
        const DateFormatPointer &medium = parsers[1];
        if (!medium)
            return QLocale().toString(date.date(), QLocale::ShortFormat);
        // A result longer than 256 units sets a failing status, so it ends in the short Qt form
        // rather than being cut off. The length is passed on explicitly, so no terminator is
        // needed.
        UChar buffer[256];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = udat_format(medium.get(), UDate(date.toMSecsSinceEpoch()), buffer,
                                           int32_t(std::size(buffer)), nullptr, &status);
        if (U_FAILURE(status))
            return QLocale().toString(date.date(), QLocale::ShortFormat);
        return QString(reinterpret_cast<const QChar *>(buffer), length);
    }

    // The first style that reads the whole text wins.
    std::optional<QDateTime> parse(const QString &text) const
    {
        for (const DateFormatPointer &parser : parsers) {
            if (!parser)
                continue;
            // Both are reset for each style: ICU starts reading at `position` and leaves it where
            // it stopped, and it does nothing when handed a failed status.
            UErrorCode status = U_ZERO_ERROR;
            int32_t position = 0;
            const UDate date = udat_parse(parser.get(), reinterpret_cast<const UChar *>(text.utf16()),
                                          int32_t(text.size()), &position, &status);
            // A style that reads just the front of the text is refused, so trailing words are not
            // silently dropped.
            if (U_SUCCESS(status) && position == text.size())
                return localMidnight(QDateTime::fromMSecsSinceEpoch(qint64(date)).date());
        }
        return std::nullopt;
    }

    std::array<DateFormatPointer, 4> parsers;
};

// Reads what people type when no style matches: a month name, a day and a year in either order ("June 11, 2024",
// "11 Jun 2024"; the year may be left out), and "today", "yesterday" and "tomorrow".
struct BKShortDateUserDefaultsDateFormatter::NaturalLanguageDateFormatter {
    NaturalLanguageDateFormatter()
    {
        const QLocale english(QLocale::English);
        const QLocale current;
        for (int month = 1; month <= 12; ++month) {
            // The current locale comes second, so its month replaces an English one of the same
            // name.
            for (const QLocale &locale : {english, current}) {
                for (const QLocale::FormatType type : {QLocale::LongFormat, QLocale::ShortFormat}) {
                    // Dots go because `parse` looks up runs of letters: "Jun." is stored as "jun".
                    const QString name = locale.monthName(month, type).toLower().remove(u'.');
                    if (!name.isEmpty())
                        monthsByName.insert(name, month);
                    const QString standalone = locale.standaloneMonthName(month, type).toLower().remove(u'.');
                    if (!standalone.isEmpty())
                        monthsByName.insert(standalone, month);
                }
            }
        }
    }

    std::optional<QDateTime> parse(const QString &text) const
    {
        const QString folded = text.trimmed().toLower();
        // Read once, so the relative days and the default year agree even when midnight passes
        // during the call.
        const QDate today = QDate::currentDate();
        if (folded == foundation::localizedString(QStringLiteral("today")).toLower())
            return localMidnight(today);
        if (folded == foundation::localizedString(QStringLiteral("yesterday")).toLower())
            return localMidnight(today.addDays(-1));
        if (folded == foundation::localizedString(QStringLiteral("tomorrow")).toLower())
            return localMidnight(today.addDays(1));

        // Punctuation and spaces fall between tokens and are ignored: "june 11, 2024" gives
        // "june", "11" and "2024".
        static const QRegularExpression token(QStringLiteral(R"(\p{L}+|\d+)"));
        int month = 0;
        int day = 0;
        int year = 0;
        for (auto matches = token.globalMatch(folded); matches.hasNext();) {
            const QString word = matches.next().captured();
            if (word.front().isLetter()) {
                // 0 stands for an unknown word, as months run from 1 to 12. An unknown word or a
                // second month rejects the whole text, so "June 11th" fails at "th".
                const int found = monthsByName.value(word, 0);
                if (found == 0 || month != 0)
                    return std::nullopt;
                month = found;
            } else if (word.size() <= 2 && day == 0) {
                // Length tells day from year: up to two digits is a day, exactly four a year,
                // whichever comes first. In "11 June 24" the 24 finds the day taken, and the text
                // is rejected.
                day = word.toInt();
            } else if (word.size() == 4 && year == 0) {
                year = word.toInt();
            } else {
                return std::nullopt;
            }
        }
        if (year == 0)
            year = today.year();
        const QDate date(year, month, day);
        // Catches a missing part as well as days the calendar lacks: "June 2024" has no day, and
        // "February 30" is not valid.
        if (month == 0 || day == 0 || !date.isValid())
            return std::nullopt;
        return localMidnight(date);
    }

    QHash<QString, int> monthsByName;
};

// Defined here because the header only declares the two helper types, and destroying a
// `std::unique_ptr` needs the complete type.
BKShortDateUserDefaultsDateFormatter::BKShortDateUserDefaultsDateFormatter() = default;
BKShortDateUserDefaultsDateFormatter::~BKShortDateUserDefaultsDateFormatter() = default;

const BKShortDateUserDefaultsDateFormatter::NaturalLanguageDateFormatter &
BKShortDateUserDefaultsDateFormatter::helper10_0DateFormatter() const
{
    if (!_helper10_0DateFormatter)
        _helper10_0DateFormatter = std::make_unique<NaturalLanguageDateFormatter>();
    return *_helper10_0DateFormatter;
}

const BKShortDateUserDefaultsDateFormatter::LocaleDateFormatter &
BKShortDateUserDefaultsDateFormatter::helper10_4DateFormatter() const
{
    // Takes Qt's default locale at the first call; a later change of it does not reach the ICU
    // formats.
    if (!_helper10_4DateFormatter)
        _helper10_4DateFormatter = std::make_unique<LocaleDateFormatter>(QLocale().name().toLatin1());
    return *_helper10_4DateFormatter;
}

QString BKShortDateUserDefaultsDateFormatter::stringForObjectValue(const QVariant &value) const
{
    // The type is checked first because `QVariant` would also convert a string to a date.
    if (value.typeId() == QMetaType::QDate && value.toDate().isValid())
        return helper10_4DateFormatter().format(localMidnight(value.toDate()));
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
        return helper10_4DateFormatter().format(value.toDateTime());
    return {};
}

bool BKShortDateUserDefaultsDateFormatter::getObjectValue(QVariant *value, const QString &string,
                                                          QString *errorDescription) const
{
    const QString text = string.trimmed();
    // Two kinds of nothing are kept apart: an empty optional means unreadable text, while an
    // invalid `QDateTime` inside it means blank text, which succeeds with a null variant.
    std::optional<QDateTime> date;
    if (text.isEmpty())
        date = QDateTime();
    // Lenient parsing would take "2024-06-11" for a day in 2179.
    else if (const QDate iso = QDate::fromString(text, Qt::ISODate); iso.isValid())
        date = localMidnight(iso);
    else if (!(date = helper10_4DateFormatter().parse(text)))
        date = helper10_0DateFormatter().parse(text);
    // On failure `value` keeps what it held. Both out pointers may be null, for a caller that just
    // checks the text.
    if (!date) {
        if (errorDescription)
            *errorDescription = foundation::localizedString(QStringLiteral("Please enter a valid date."));
        return false;
    }
    if (value)
        *value = date->isValid() ? QVariant(*date) : QVariant();
    return true;
}
