/*
 * Turns a count of minutes into text such as "2 hours 5 minutes" and reads such text back. Both
 * directions use the same localized unit words, so the parser knows the hour words the formatter
 * writes. Parsing takes a first number, looks for an hour word right after it, then takes a second
 * number if there is one; whether these two were found decides how the first one counts.
 */
#include "BKIntegerMinutesToHoursAndMinutesFormatter.h"

#include "KeyValueComparison.h"
#include "StringTable.h"
#include "StringWithFormat.h"

#include <QtCore/QStringList>

#include <limits>
#include <optional>

namespace {

struct UnitWords {
    QString hour, hourAbbreviated, hours, hoursAbbreviated;
    QString minute, minuteAbbreviated, minutes, minutesAbbreviated;
};

const UnitWords &unitWords()
{
    // Looked up at first use and kept from then on. The values are matched to the fields by
    // position, so a change in the order of UnitWords has to be made here too.
    static const UnitWords words{
        foundation::localizedString(QStringLiteral("hour")),    foundation::localizedString(QStringLiteral("hr")),
        foundation::localizedString(QStringLiteral("hours")),   foundation::localizedString(QStringLiteral("hr")),
        foundation::localizedString(QStringLiteral("minute")),  foundation::localizedString(QStringLiteral("min")),
        foundation::localizedString(QStringLiteral("minutes")), foundation::localizedString(QStringLiteral("min")),
    };
    return words;
}


// Reads the digits at `position` as a count, moving past them; none when there are none or they overflow.
std::optional<qint64> scanInteger(const QString &text, qsizetype &position)
{
    qint64 result = 0;
    const qsizetype start = position;
    for (; position < text.size() && text.at(position).isDigit(); ++position) {
        const int digit = text.at(position).digitValue();
        // Tests for overflow before multiplying: after 922337203685477580 a digit 7 just reaches
        // the qint64 maximum and is accepted, while an 8 is refused.
        if (result > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        result = result * 10 + digit;
    }
    return position > start ? std::optional<qint64>(result) : std::nullopt;
}

void skipToDigit(const QString &text, qsizetype &position)
{
    while (position < text.size() && !text.at(position).isDigit())
        ++position;
}

} // namespace

QString BKIntegerMinutesToHoursAndMinutesFormatter::stringForObjectValue(const QVariant &value) const
{
    if (!foundation::isNumberValue(value))
        return {};
    const qint64 totalMinutes = value.toLongLong();
    const UnitWords &words = unitWords();
    const QString format = foundation::localizedString(QStringLiteral("%ld %@"));
    QStringList parts;
    const qint64 hours = totalMinutes / 60;
    const qint64 minutes = totalMinutes % 60;
    // 125 gives 2 hours and 5 minutes; 45 has no hour part at all.
    if (totalMinutes >= 60) {
        const QString &word = hours == 1 ? (_useAbbreviations ? words.hourAbbreviated : words.hour)
                                         : (_useAbbreviations ? words.hoursAbbreviated : words.hours);
        parts.append(foundation::stringWithFormat(format, hours, word));
    }
    // 120 gives "2 hours", or "2 hours 0 minutes" with _alwaysShowMinutes. Without that flag 0
    // gives an empty string.
    if (minutes > 0 || _alwaysShowMinutes) {
        const QString &word = minutes == 1 ? (_useAbbreviations ? words.minuteAbbreviated : words.minute)
                                           : (_useAbbreviations ? words.minutesAbbreviated : words.minutes);
        parts.append(foundation::stringWithFormat(format, minutes, word));
    }
    return parts.join(u' ');
}

bool BKIntegerMinutesToHoursAndMinutesFormatter::getObjectValue(QVariant *value, const QString &string,
                                                                QString *errorDescription) const
{
    // Blank text is valid input meaning no value, so it answers true with an invalid QVariant.
    if (string.trimmed().isEmpty()) {
        if (value)
            *value = QVariant();
        return true;
    }
    const auto fail = [&] {
        if (errorDescription)
            *errorDescription = foundation::localizedString(QStringLiteral("Please enter a valid duration."));
        return false;
    };
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    qsizetype position = 0;
    skipToDigit(string, position);
    const std::optional<qint64> first = scanInteger(string, position);
    // Counts whose minutes do not fit are no duration either.
    if (!first || *first > largest / 60)
        return fail();
    while (position < string.size() && string.at(position).isSpace())
        ++position;
    const UnitWords &words = unitWords();
    bool hourWordFollows = false;
    for (const QString *word : {&words.hour, &words.hourAbbreviated, &words.hours, &words.hoursAbbreviated}) {
        // Every text starts with an empty string, so an empty translation has to be passed over or
        // it would count as an hour word.
        if (!word->isEmpty() && QStringView(string).mid(position).startsWith(*word, Qt::CaseInsensitive)) {
            hourWordFollows = true;
            // "hour" also matches the start of "hours"; the "s" left over is passed by skipToDigit
            // below.
            position += word->size();
            break;
        }
    }
    skipToDigit(string, position);
    const std::optional<qint64> second = scanInteger(string, position);
    qint64 minutes = *first;
    // A second number makes the first one hours, with or without an hour word: "2 hours 5 minutes"
    // and "2:05" both give 125. Alone, "2 hr" gives 120 and "90" stays 90 minutes.
    if (second) {
        // Subtracting keeps the test itself from overflowing; the product fits because `first` was
        // limited to largest / 60 above.
        if (*second > largest - *first * 60)
            return fail();
        minutes = *first * 60 + *second;
    } else if (hourWordFollows) {
        minutes = *first * 60;
    }
    // With a null `value` the call only checks the text.
    if (value)
        *value = minutes;
    return true;
}
