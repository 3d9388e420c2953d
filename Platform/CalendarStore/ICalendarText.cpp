/*
 * Converts between plain strings or dates and the lines of iCalendar text. When writing, a value
 * is escaped or quoted first and the whole line then goes through foldedLine, which adds the line
 * ending. When reading, contentLines undoes the folds and splits off name and parameters, but
 * leaves the value raw: text still needs unescapeText and dates need dateTimeFromLine. The
 * functions share no state.
 */
#include "ICalendarText.h"

#include <QtCore/QTimeZone>

namespace calendarstore::ical {

namespace {

constexpr qsizetype maximumLineOctets = 75;

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7f;
}

bool isUtf8Continuation(char c)
{
    // UTF-8 bytes after a character's first have the form 10xxxxxx.
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

} // namespace

QString escapeText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u';':
            escaped += QStringLiteral("\\;");
            break;
        case u',':
            escaped += QStringLiteral("\\,");
            break;
        case u'\r':
            // CR LF is one line break.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            escaped += QStringLiteral("\\n");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        default:
            // Tab is the one control character kept; the others are dropped, so no stray control
            // reaches the file.
            if (!isControl(c.unicode()) || c == u'\t')
                escaped += c;
        }
    }
    return escaped;
}

QString unescapeText(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == text.size()) {
            plain += c;
            continue;
        }
        const QChar next = text.at(++i);
        // Besides n and N, an escaped character stands for itself, so "\;" gives ";" and an
        // unknown "\x" gives "x".
        plain += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
    }
    return plain;
}

QString quotedParameterValue(const QString &value)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'^':
            quoted += QStringLiteral("^^");
            break;
        case u'"':
            quoted += QStringLiteral("^'");
            break;
        // A carriage return falls to the default case and is dropped, so CR LF gives a single
        // "^n".
        case u'\n':
            quoted += QStringLiteral("^n");
            break;
        default:
            if (!isControl(c.unicode()) || c == u'\t')
                quoted += c;
        }
    }
    quoted += u'"';
    return quoted;
}

QString unquotedParameterValue(const QString &value)
{
    QString text = value;
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'^' && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            // A caret before another character is no escape: "^x" stays "^x".
            if (next == u'^' || next == u'\'' || next == u'n') {
                plain += next == u'^' ? QChar(u'^') : next == u'\'' ? QChar(u'"') : QChar(u'\n');
                ++i;
                continue;
            }
        }
        plain += c;
    }
    return plain;
}

QString uriValue(const QString &uri)
{
    QString clean;
    for (const QChar c : uri)
        if (!isControl(c.unicode()))
            clean += c;
    return clean;
}

QByteArray foldedLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    QByteArray folded;
    // A fold adds three octets for about 74 of text; dividing by 64 leaves some slack, and 2 is
    // for the final CR LF.
    folded.reserve(utf8.size() + utf8.size() / 64 * 3 + 2);
    qsizetype start = 0;
    qsizetype room = maximumLineOctets;
    // 200 ASCII octets, for example, give pieces of 75, 74 and 51.
    while (utf8.size() - start > room) {
        qsizetype end = start + room;
        // Steps back to the first byte of the character the cut would split. With a two-byte
        // character at offsets 74 and 75, end goes from 75 to 74 and the line holds 74 octets.
        while (end > start && isUtf8Continuation(utf8.at(end)))
            --end;
        folded += utf8.mid(start, end - start);
        folded += "\r\n ";
        start = end;
        room = maximumLineOctets - 1; // the leading space counts
    }
    folded += utf8.mid(start);
    folded += "\r\n";
    return folded;
}

QList<ContentLine> contentLines(const QByteArray &text)
{
    // Unfold first: a line break followed by a space or tab continues the line.
    QList<QByteArray> logical;
    for (QByteArray physical : text.split('\n')) {
        if (physical.endsWith('\r'))
            physical.chop(1);
        // Just one space or tab belongs to the fold; further ones are part of the text.
        if ((physical.startsWith(' ') || physical.startsWith('\t')) && !logical.isEmpty())
            logical.last() += physical.mid(1);
        else
            logical.append(physical);
    }
    QList<ContentLine> lines;
    for (const QByteArray &raw : std::as_const(logical)) {
        // Decoded after unfolding, so that a character whose bytes another program split across a
        // fold is whole again.
        const QString lineText = QString::fromUtf8(raw);
        ContentLine line;
        bool inQuotes = false;
        qsizetype colon = -1;
        QStringList segments{QString()};
        for (qsizetype i = 0; i < lineText.size(); ++i) {
            const QChar c = lineText.at(i);
            // Colons and semicolons within quotes do not separate: X;P="a;b":v gives name X,
            // parameter P and value v. The quotes stay in the segment for unquotedParameterValue
            // to remove.
            if (c == u'"')
                inQuotes = !inQuotes;
            if (!inQuotes && c == u':') {
                colon = i;
                break;
            }
            if (!inQuotes && c == u';')
                segments.append(QString());
            else
                segments.last() += c;
        }
        // Also drops empty lines, such as the one split() yields after the last line break.
        if (colon < 0 || segments.first().trimmed().isEmpty())
            continue;
        line.name = segments.takeFirst().trimmed().toUpper();
        for (const QString &segment : std::as_const(segments)) {
            const qsizetype equals = segment.indexOf(u'=');
            // Segments without a name before "=" are skipped; a repeated parameter keeps its last
            // value.
            if (equals > 0)
                line.parameters.insert(segment.left(equals).trimmed().toUpper(),
                                       unquotedParameterValue(segment.mid(equals + 1)));
        }
        // Later colons belong to the value, as in "mailto:".
        line.value = lineText.mid(colon + 1);
        lines.append(line);
    }
    return lines;
}

QString dateValue(const QDate &date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
}

QString utcDateTimeValue(const QDateTime &dateTime)
{
    // The Z is literal text in the format, so the conversion to UTC has to come first.
    return dateTime.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QDateTime dateTimeFromLine(const ContentLine &line)
{
    const QString value = line.value.trimmed();
    // Eight characters are taken as a date even without VALUE=DATE.
    if (line.parameters.value(QStringLiteral("VALUE")).compare(QLatin1String("DATE"), Qt::CaseInsensitive) == 0 ||
        value.size() == 8) {
        const QDate date = QDate::fromString(value.left(8), QStringLiteral("yyyyMMdd"));
        return date.isValid() ? date.startOfDay() : QDateTime();
    }
    const bool utc = value.endsWith(u'Z') || value.endsWith(u'z');
    // 15 characters are the date and time without a trailing Z.
    QDateTime dateTime = QDateTime::fromString(value.left(15), QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (!dateTime.isValid())
        return {};
    // setTimeZone keeps the clock reading and changes what it refers to: 093000Z becomes 09:30
    // UTC, then 10:30 local time at UTC+1. A Z wins over TZID, and an unknown zone leaves the time
    // local.
    if (utc) {
        dateTime.setTimeZone(QTimeZone::utc());
    } else if (const QString zone = line.parameters.value(QStringLiteral("TZID")); !zone.isEmpty()) {
        const QTimeZone timeZone(zone.toUtf8());
        if (timeZone.isValid())
            dateTime.setTimeZone(timeZone);
    }
    return dateTime.toLocalTime();
}

} // namespace calendarstore::ical
