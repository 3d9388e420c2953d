/*
 * Checks the iCalendar text helpers: escaping of text values, caret quoting of parameter values,
 * folding of long lines and parsing of content lines into names, parameters, values and dates. The
 * tests share no state. Escaped and folded output is also fed back through the matching reader, so
 * a change to one side alone breaks a round trip.
 */
#include "ICalendarText.h"

#include <QtCore/QTimeZone>
#include <gtest/gtest.h>

using namespace calendarstore;

namespace {

struct TextCase {
    const char *plain;
    const char *escaped;
};

TEST(ICalendarTextTest, EscapesTextValuesAndReadsThemBack)
{
    // The double quote passes through unescaped, unlike comma, semicolon, backslash and line
    // break. The empty string has to stay empty both ways.
    const TextCase cases[] = {
        {"A, B; \"C\"", "A\\, B\\; \"C\""}, {"x\ny", "x\\ny"}, {"back\\slash", "back\\\\slash"}, {"", ""},
        {"plain ÆØÅ", "plain ÆØÅ"},
    };
    for (const TextCase &each : cases) {
        const QString plain = QString::fromUtf8(each.plain);
        EXPECT_EQ(ical::escapeText(plain), QString::fromUtf8(each.escaped)) << each.plain;
        EXPECT_EQ(ical::unescapeText(ical::escapeText(plain)), plain) << each.plain;
    }
    // CR LF is one line break, not two.
    EXPECT_EQ(ical::escapeText(QStringLiteral("a\r\nb")), QStringLiteral("a\\nb"));
}

TEST(ICalendarTextTest, QuotesParameterValuesWithCarets)
{
    EXPECT_EQ(ical::quotedParameterValue(QStringLiteral("Ann \"Annie\" Lee")), QStringLiteral("\"Ann ^'Annie^' Lee\""));
    EXPECT_EQ(ical::quotedParameterValue(QStringLiteral("a^b\nc")), QStringLiteral("\"a^^b^nc\""));
    // A doubled caret decodes to a single one, and the surrounding quotes are dropped.
    EXPECT_EQ(ical::unquotedParameterValue(QStringLiteral("\"Ann ^'Annie^' ^^ ^nLee\"")),
              QStringLiteral("Ann \"Annie\" ^ \nLee"));
}

TEST(ICalendarTextTest, FoldsAtSeventyFiveOctetsWithoutSplittingCharacters)
{
    // The prefix takes 8 octets, which leaves 67 on the first line. That fits 33 two-octet
    // characters with one octet over, or 16 four-octet ones with three over, so a cut at exactly
    // 75 would split a character in both cases.
    const QString lines[] = {
        QStringLiteral("SUMMARY:") + QString(200, u'a'),
        QStringLiteral("SUMMARY:") + QString(100, QChar(0x00e6)),         // two octets each
        QStringLiteral("SUMMARY:") + QString::fromUtf8("😀").repeated(60), // four octets each
        QStringLiteral("SUMMARY:short"),
    };
    for (const QString &line : lines) {
        const QByteArray folded = ical::foldedLine(line);
        ASSERT_TRUE(folded.endsWith("\r\n"));
        // Without dropping the final CR LF first, the split would yield an empty last piece that
        // fails the leading-space check.
        const QList<QByteArray> physical = folded.chopped(2).split('\n');
        for (qsizetype i = 0; i < physical.size(); ++i) {
            QByteArray each = physical.at(i);
            if (each.endsWith('\r'))
                each.chop(1);
            // The limit counts the leading space of a continuation line but not its line break.
            EXPECT_LE(each.size(), 75) << line.toStdString();
            if (i > 0)
                EXPECT_TRUE(each.startsWith(' '));
            // Every physical line is whole UTF-8 on its own.
            EXPECT_EQ(QString::fromUtf8(each).toUtf8(), each);
            EXPECT_FALSE(QString::fromUtf8(each).contains(QChar::ReplacementCharacter));
        }
        const QList<ContentLine> read = ical::contentLines(folded);
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(QStringLiteral("SUMMARY:") + read.first().value, line);
    }
}

TEST(ICalendarTextTest, ParsesParametersAndDates)
{
    const QByteArray text = "BEGIN:VEVENT\r\n"
                            "ATTENDEE;CN=\"Lee: ^'Ann^'\";ROLE=REQ-PARTICIPANT:mailto:ann@example.org\r\n"
                            "DTSTART;VALUE=DATE:20240317\r\n"
                            "DTEND:20240318T120000Z\r\n"
                            "not a property\r\n";
    const QList<ContentLine> lines = ical::contentLines(text);
    // Five lines go in and four come out, as the one without a colon is dropped. The colon inside
    // the quoted CN must not end the parameters.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(1).name, QStringLiteral("ATTENDEE"));
    EXPECT_EQ(lines.at(1).parameters.value(QStringLiteral("CN")), QStringLiteral("Lee: \"Ann\""));
    EXPECT_EQ(lines.at(1).value, QStringLiteral("mailto:ann@example.org"));
    // A date without a time is read as the start of that day in local time.
    EXPECT_EQ(ical::dateTimeFromLine(lines.at(2)), QDate(2024, 3, 17).startOfDay());
    EXPECT_EQ(ical::dateTimeFromLine(lines.at(3)).toUTC(),
              QDateTime(QDate(2024, 3, 18), QTime(12, 0), QTimeZone::utc()));
}

} // namespace
