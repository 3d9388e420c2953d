/*
 * Builds text from a format string and a list of variants. stringWithFormat scans the format once
 * from left to right, copies plain runs, gathers each conversion into a Conversion and passes it
 * with its argument to formatOne. Numbers then go through snprintf, while the other kinds are
 * turned into text and padded here. For %@ the text comes from descriptionOfValue, which reaches
 * itself again through collectionElementDescription for nested lists and maps.
 */
#include "StringWithFormat.h"

#include "Error.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <cstdio>

namespace foundation {

namespace {

// Widths and precisions above this are taken as this. No text we show is wider, and a format from outside could
// otherwise ask for 2^31 columns (overflowing the length arithmetic) or gigabytes of padding.
constexpr qint64 MaximumWidth = 10000;

// Only the upper bound is applied, so the caller must remove a negative sign first.
int cappedWidth(qint64 width)
{
    return int(std::min(width, MaximumWidth));
}

// Digits are read only as far as the cap, so that no run of them can overflow.
int cappedWidth(QStringView digits)
{
    // "123456" runs through 1, 12, 123 and 1234, reaches the cap at 12345 and stays at 10000. An
    // empty run gives 0.
    qint64 width = 0;
    for (const QChar digit : digits)
        width = std::min(width * 10 + digit.digitValue(), MaximumWidth);
    return int(width);
}

// A width or precision of -1 means that none was given, which is not the same as 0: "%.0f" rounds
// to a whole number, "%f" shows six decimals.
struct Conversion {
    QByteArray flags;
    int width = -1;
    int precision = -1;
    QByteArray length;
    char specifier = 0;
};

// The first line is left alone because the caller places it, after its own indent or after "key =
// ". Each level of nesting adds four more spaces to the lines inside it.
QString indentLines(const QString &text)
{
    QString indented = text;
    indented.replace(QLatin1Char('\n'), QStringLiteral("\n    "));
    return indented;
}

// Strings that are not plain words are quoted inside collections, as the platform does.
QString collectionElementDescription(const QVariant &value)
{
    const QString description = descriptionOfValue(value);
    if (value.typeId() != QMetaType::QString)
        return description;
    static const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.$");
    const bool needsQuotes = description.isEmpty() || std::any_of(description.begin(), description.end(),
                                                                  [](QChar c) { return !plain.contains(c); });
    if (!needsQuotes)
        return description;
    QString escaped = description;
    // Backslashes must be doubled before the quotes are escaped; the other way round, the
    // backslashes added for the quotes would be doubled too.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Puts a C format together again: flag "0", width 8, length "ll" and specifier 'x' give "%08llx".
// The length comes from the caller, not from conversion.length, because it has to match the C++
// type that printfValue hands to snprintf.
QByteArray printfSpec(const Conversion &conversion, const QByteArray &length, char specifier)
{
    QByteArray cFormat("%");
    cFormat += conversion.flags;
    if (conversion.width >= 0)
        cFormat += QByteArray::number(conversion.width);
    if (conversion.precision >= 0)
        cFormat += '.' + QByteArray::number(conversion.precision);
    cFormat += length;
    cFormat += specifier;
    return cFormat;
}

template <typename Value> QString printfValue(const QByteArray &cFormat, Value value)
{
    char buffer[512];
    const int written = std::snprintf(buffer, sizeof buffer, cFormat.constData(), value);
    if (written < 0)
        return {};
    // snprintf returns the full length without the terminating zero, so 511 bytes still fit the
    // buffer and 512 need the second pass, with one byte more for the zero.
    if (written < int(sizeof buffer))
        return QString::fromUtf8(buffer, written);
    QByteArray large(written + 1, Qt::Uninitialized);
    std::snprintf(large.data(), large.size(), cFormat.constData(), value);
    return QString::fromUtf8(large.constData(), written);
}

// The width is a minimum: longer text comes back whole, as does any text when the width is -1.
// "ab" at width 4 gets two spaces in front, or behind it with the '-' flag.
QString padded(const QString &text, const Conversion &conversion)
{
    if (conversion.width <= text.size())
        return text;
    return conversion.flags.contains('-') ? text.leftJustified(conversion.width)
                                          : text.rightJustified(conversion.width);
}

// An invalid argument, which is also what stands in for one missing from the list, shows as
// "(null)" for %@ and %s and counts as 0 for the numeric conversions.
QString formatOne(const Conversion &conversion, const QVariant &argument)
{
    switch (conversion.specifier) {
    case '@':
        return padded(descriptionOfValue(argument), conversion);
    case 'd':
    case 'i':
        // The value is a long long by now, so "ll" takes the place of the length written in the
        // format.
        return printfValue(printfSpec(conversion, "ll", conversion.specifier), argument.toLongLong());
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
        // An int of -1 widens to 64 set bits here; %x then shows ffffffff, and %lx all sixteen
        // digits.
        qulonglong value = argument.toULongLong();
        // An int-sized conversion shows a negative value in 32 bits, as a C caller would see it.
        if (conversion.length.isEmpty() || conversion.length == "h" || conversion.length == "hh")
            value &= 0xffffffffULL;
        return printfValue(printfSpec(conversion, "ll", conversion.specifier), value);
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return printfValue(printfSpec(conversion, "", conversion.specifier), argument.toDouble());
    case 'c':
    case 'C': {
        const QString text = argument.typeId() == QMetaType::QString ? argument.toString() : QString();
        // A string gives its first UTF-16 unit; another value is read as the number of one, so 65
        // shows as "A".
        const uint code = text.isEmpty() ? argument.toUInt() : text.at(0).unicode();
        return padded(QString(QChar(char16_t(code))), conversion);
    }
    case 's':
    case 'S': {
        QString text = argument.typeId() == QMetaType::QByteArray ? QString::fromUtf8(argument.toByteArray())
                       : argument.isValid()                       ? argument.toString()
                                                                  : QStringLiteral("(null)");
        // Precision cuts before the width pads: "%5.2s" with "abc" gives "ab" after three spaces.
        if (conversion.precision >= 0)
            text.truncate(conversion.precision);
        return padded(text, conversion);
    }
    case 'p': {
        const auto address = argument.typeId() == QMetaType::VoidStar
                                 ? reinterpret_cast<quintptr>(argument.value<void *>())
                                 : quintptr(argument.toULongLong());
        return padded(QStringLiteral("0x") + QString::number(address, 16), conversion);
    }
    default:
        return {};
    }
}

} // namespace

QString descriptionOfValue(const QVariant &value)
{
    // Null values show as "(null)" except strings, which keep their text even if it is empty.
    if (!value.isValid() || (value.isNull() && value.typeId() != QMetaType::QString))
        return QStringLiteral("(null)");
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that read back as the same double, so 0.1 shows as 0.1 and not with
        // a tail of rounding digits.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        // The length is that of all the data, but at most the first 24 bytes are shown, as 48 hex
        // digits.
        return QLatin1Char('{') + QStringLiteral("length = %1, bytes = 0x").arg(value.toByteArray().size()) +
               QString::fromLatin1(value.toByteArray().left(24).toHex()) + QLatin1Char('}');
    case QMetaType::QDateTime:
        // The offset is fixed text in the pattern, so the time has to be converted to UTC first.
        return value.toDateTime().toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        // Joining no lines would leave a blank line between the parentheses.
        if (list.isEmpty())
            return QStringLiteral("(\n)");
        QStringList lines;
        for (const QVariant &element : list)
            lines.append(QStringLiteral("    ") + indentLines(collectionElementDescription(element)));
        return QStringLiteral("(\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QString text = QStringLiteral("{\n");
        // QVariantMap iterates in key order, so equal maps give equal text.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            text += QStringLiteral("    ") + collectionElementDescription(it.key()) + QStringLiteral(" = ") +
                    indentLines(collectionElementDescription(it.value())) + QStringLiteral(";\n");
        return text + QLatin1Char('}');
    }
    default:
        break;
    }
    // Comparing the exact type keeps out values that could merely be converted to an Error.
    if (value.canConvert<Error>() && value.metaType() == QMetaType::fromType<Error>())
        return value.value<Error>().debugDescription();
    if (value.canConvert<QString>())
        return value.toString();
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

QString stringWithFormat(const QString &format, const QVariantList &arguments)
{
    QString result;
    result.reserve(format.size() + 16 * arguments.size());
    // Counts the arguments taken in order. A '*' takes one before the value it belongs to, so
    // "%*d" reads the width first; a positional value leaves the count as it is.
    int nextArgument = 0;
    const auto argumentAt = [&](int index) {
        return index >= 0 && index < arguments.size() ? arguments.at(index) : QVariant();
    };
    const qsizetype end = format.size();
    qsizetype i = 0;
    while (i < end) {
        const QChar c = format.at(i);
        if (c != u'%') {
            const qsizetype next = format.indexOf(u'%', i);
            const qsizetype stop = next < 0 ? end : next;
            result += QStringView(format).mid(i, stop - i);
            i = stop;
            continue;
        }
        // Remembers where the '%' stands, so that text which turns out not to be a conversion can
        // be copied back.
        const qsizetype start = i++;
        if (i < end && format.at(i) == u'%') {
            result += u'%';
            ++i;
            continue;
        }
        Conversion conversion;
        int position = -1;
        // A positional argument is digits followed by '$'.
        qsizetype look = i;
        // Looks ahead without moving i, because the digits may be a width instead: "%2$d" selects
        // the second argument, while "%12d" leaves its digits for the width step.
        while (look < end && format.at(look).isDigit())
            ++look;
        if (look > i && look < end && format.at(look) == u'$') {
            // Position 0, or a number too large for an int (read as 0), ends up as -1, and the
            // conversion takes the next argument in order.
            position = format.mid(i, look - i).toInt() - 1;
            i = look + 1;
        }
        while (i < end && QByteArrayView("-+ #0'").contains(char(format.at(i).unicode()))) {
            if (format.at(i) != u'\'')
                conversion.flags += char(format.at(i).unicode());
            ++i;
        }
        if (i < end && format.at(i) == u'*') {
            // A negative width pads on the right; its size is capped before the sign goes, so INT_MIN is safe too.
            const qint64 width = argumentAt(nextArgument++).toLongLong();
            if (width < 0)
                conversion.flags += '-';
            conversion.width = cappedWidth(width < 0 ? -std::max(width, -MaximumWidth) : width);
            ++i;
        } else {
            qsizetype digits = i;
            while (digits < end && format.at(digits).isDigit())
                ++digits;
            if (digits > i)
                conversion.width = cappedWidth(QStringView(format).mid(i, digits - i));
            i = digits;
        }
        if (i < end && format.at(i) == u'.') {
            ++i;
            if (i < end && format.at(i) == u'*') {
                // A negative precision counts as none, as in C.
                const qint64 precision = argumentAt(nextArgument++).toLongLong();
                conversion.precision = precision < 0 ? -1 : cappedWidth(precision);
                ++i;
            } else {
                qsizetype digits = i;
                while (digits < end && format.at(digits).isDigit())
                    ++digits;
                // A point without digits means precision 0, as in C.
                conversion.precision = cappedWidth(QStringView(format).mid(i, digits - i));
                i = digits;
            }
        }
        // formatOne looks at the length only for unsigned conversions, to choose between 32 and 64
        // bits.
        while (i < end && QByteArrayView("hlqLzjt").contains(char(format.at(i).unicode())))
            conversion.length += char(format.at(i++).unicode());
        if (i >= end || !QByteArrayView("@diuoxXfFeEgGaAcCsSp").contains(char(format.at(i).unicode()))) {
            // Not a conversion: keep the text as written.
            result += QStringView(format).mid(start, i - start);
            // The character that stopped the scan is not consumed; the next round copies it or
            // starts a new conversion with it. "%y" therefore comes out unchanged, and no argument
            // is used for its value.
            continue;
        }
        conversion.specifier = char(format.at(i++).unicode());
        const int index = position >= 0 ? position : nextArgument++;
        result += formatOne(conversion, argumentAt(index));
    }
    return result;
}

} // namespace foundation
