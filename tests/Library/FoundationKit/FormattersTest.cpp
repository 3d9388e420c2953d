/*
 * Checks three formatters that turn stored values into display text and typed text back into
 * values. stringForObjectValue gives the display text and a null string for values it can't
 * format, while getObjectValue writes its result through a pointer and returns whether the text
 * was accepted. Most cases sit in tables, with the input streamed into the failure message so that
 * a failing row can be found. The date tests depend on the process-wide default locale, so they
 * share a fixture that sets it before each test and puts it back afterwards.
 */
#include "BKIntegerMinutesToHoursAndMinutesFormatter.h"
#include "BKNameAndNameAndNameFormatter.h"
#include "BKShortDateUserDefaultsDateFormatter.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <gtest/gtest.h>

namespace {

TEST(BKIntegerMinutesToHoursAndMinutesFormatterTest, ShowsHoursAndMinutes)
{
    BKIntegerMinutesToHoursAndMinutesFormatter formatter;
    BKIntegerMinutesToHoursAndMinutesFormatter abbreviating;
    // Calling awakeFromNib is what puts this instance into the abbreviated style: 65 gives "1 hr 5
    // min" here and "1 hour 5 minutes" from the untouched formatter.
    abbreviating.awakeFromNib();
    BKIntegerMinutesToHoursAndMinutesFormatter always;
    always.setAlwaysShowMinutes(true);
    // Each row gives one input and the text expected in the three styles. The rows sit around the
    // edges: zero is blank unless minutes are always shown, whole hours drop the minutes part, and
    // 1 takes the singular in both units, as in 61 = 1 × 60 + 1.
    const struct {
        qint64 minutes;
        const char *plain;
        const char *abbreviated;
        const char *withMinutes;
    } cases[] = {
        {0, "", "", "0 minutes"},
        {1, "1 minute", "1 min", "1 minute"},
        {59, "59 minutes", "59 min", "59 minutes"},
        {60, "1 hour", "1 hr", "1 hour 0 minutes"},
        {61, "1 hour 1 minute", "1 hr 1 min", "1 hour 1 minute"},
        {65, "1 hour 5 minutes", "1 hr 5 min", "1 hour 5 minutes"},
        {119, "1 hour 59 minutes", "1 hr 59 min", "1 hour 59 minutes"},
        {120, "2 hours", "2 hr", "2 hours 0 minutes"},
        {121, "2 hours 1 minute", "2 hr 1 min", "2 hours 1 minute"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatter.stringForObjectValue(c.minutes), QString::fromUtf8(c.plain)) << c.minutes;
        EXPECT_EQ(abbreviating.stringForObjectValue(c.minutes), QString::fromUtf8(c.abbreviated)) << c.minutes;
        EXPECT_EQ(always.stringForObjectValue(c.minutes), QString::fromUtf8(c.withMinutes)) << c.minutes;
    }
    // A double holding a whole number is accepted like an integer, but text is not, even when it
    // spells a number.
    EXPECT_EQ(formatter.stringForObjectValue(90.0), QStringLiteral("1 hour 30 minutes"));
    EXPECT_EQ(formatter.editingStringForObjectValue(121), QStringLiteral("2 hours 1 minute"));
    EXPECT_TRUE(formatter.stringForObjectValue(QStringLiteral("90")).isNull());
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant()).isNull());
}

TEST(BKIntegerMinutesToHoursAndMinutesFormatterTest, ReadsTypedDurations)
{
    BKIntegerMinutesToHoursAndMinutesFormatter formatter;
    // The unit decides how a lone number is read: "45" and "2h" count as minutes, while "2hr" and
    // "2 hours" are multiplied by 60. A second number makes the first one hours, so "2h 30" is 2 ×
    // 60 + 30 = 150. Letter case, outer spaces and leading words make no difference.
    const struct {
        const char *text;
        qint64 minutes;
    } cases[] = {
        {"1:30", 90},   {"2 hours", 120}, {"2 Hours", 120},         {"2hr", 120}, {"45", 45},         {"2h", 2},
        {"2h 30", 150}, {" 90 ", 90},     {"1 hour 5 minutes", 65}, {"abc 7", 7}, {"1 hr 1 min", 61},
    };
    for (const auto &c : cases) {
        QVariant value;
        QString error;
        ASSERT_TRUE(formatter.getObjectValue(&value, QString::fromUtf8(c.text), &error)) << c.text;
        EXPECT_EQ(value, QVariant(c.minutes)) << c.text;
    }
    for (const char *blank : {"", "   "}) {
        // Starting from 5 shows that blank input clears the old value and still counts as success;
        // a null error pointer must be accepted too.
        QVariant value = 5;
        EXPECT_TRUE(formatter.getObjectValue(&value, QString::fromUtf8(blank), nullptr));
        EXPECT_FALSE(value.isValid());
    }
    // The 20-digit number doesn't fit in a qint64. The 18-digit one does, but 60 times it would
    // not, and it must be refused as well.
    for (const char *invalid : {"x", "hours", "99999999999999999999", "999999999999999999"}) {
        QVariant value;
        QString error;
        EXPECT_FALSE(formatter.getObjectValue(&value, QString::fromUtf8(invalid), &error)) << invalid;
        EXPECT_EQ(error, QStringLiteral("Please enter a valid duration.")) << invalid;
    }
}

TEST(BKNameAndNameAndNameFormatterTest, JoinsTheNamesOfACompositeString)
{
    BKNameAndNameAndNameFormatter formatter;
    // Empty lines between names are dropped, so they leave no doubled separator; the next case
    // shows that names are trimmed as well.
    EXPECT_EQ(formatter.stringForObjectValue(QStringLiteral("A\n\nB")), QStringLiteral("A & B"));
    EXPECT_EQ(formatter.stringForObjectValue(QStringLiteral(" Anna \nBen\nCleo\n")),
              QStringLiteral("Anna & Ben & Cleo"));
    EXPECT_EQ(formatter.stringForObjectValue(QStringLiteral("Anna")), QStringLiteral("Anna"));
    // A null QString also equals an empty one, so this check accepts either for a value that isn't
    // text.
    EXPECT_EQ(formatter.stringForObjectValue(42), QStringLiteral(""));
    // Editing works on the raw composite string, blank line included, so opening and leaving a
    // field doesn't alter the stored names.
    EXPECT_EQ(formatter.editingStringForObjectValue(QStringLiteral("A\n\nB")), QStringLiteral("A\n\nB"));
    QVariant value;
    EXPECT_TRUE(formatter.getObjectValue(&value, QStringLiteral("Anna\nBen"), nullptr));
    EXPECT_EQ(value, QVariant(QStringLiteral("Anna\nBen")));
}

class BKShortDateUserDefaultsDateFormatterTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void TearDown() override { QLocale::setDefault(previousLocale); }

    // Parses text that must be accepted. A failure is recorded without ending the test, and the
    // value is returned as it stands, which may be invalid, as it is for empty text.
    QVariant read(BKShortDateUserDefaultsDateFormatter &formatter, const QString &text)
    {
        QVariant value;
        QString error;
        EXPECT_TRUE(formatter.getObjectValue(&value, text, &error)) << text.toStdString();
        return value;
    }
    static QVariant midnight(int year, int month, int day) { return QDateTime(QDate(year, month, day), QTime(0, 0)); }

    // Initialised when the fixture is constructed, before SetUp runs, so it holds the default
    // locale from before the test changed it.
    const QLocale previousLocale;
};

TEST_F(BKShortDateUserDefaultsDateFormatterTest, ShowsAMediumDate)
{
    BKShortDateUserDefaultsDateFormatter formatter;
    EXPECT_EQ(formatter.stringForObjectValue(QDateTime(QDate(2024, 6, 11), QTime(15, 45))),
              QStringLiteral("Jun 11, 2024"));
    EXPECT_EQ(formatter.stringForObjectValue(QDate(2024, 6, 11)), QStringLiteral("Jun 11, 2024"));
    EXPECT_TRUE(formatter.stringForObjectValue(QStringLiteral("Jun 11, 2024")).isNull());
    EXPECT_TRUE(formatter.stringForObjectValue(QDateTime()).isNull());
}

TEST_F(BKShortDateUserDefaultsDateFormatterTest, ReadsTheLocaleStylesThenNaturalForms)
{
    BKShortDateUserDefaultsDateFormatter formatter;
    // All the spellings below must give midnight at the start of the day, since the comparison
    // includes the time.
    const QVariant june11 = midnight(2024, 6, 11);
    for (const char *text : {"6/11/24", "Jun 11, 2024", "June 11, 2024", "Tuesday, June 11, 2024", "june 11 2024",
                             "11 June 2024", "11 jun. 2024", "2024-06-11", " June 11, 2024 "})
        EXPECT_EQ(read(formatter, QString::fromUtf8(text)), june11) << text;
    EXPECT_EQ(read(formatter, QStringLiteral("today")), QVariant(QDateTime(QDate::currentDate(), QTime(0, 0))));
    EXPECT_EQ(read(formatter, QStringLiteral("Tomorrow")),
              QVariant(QDateTime(QDate::currentDate().addDays(1), QTime(0, 0))));
    EXPECT_FALSE(read(formatter, QStringLiteral("")).isValid());

    // These fail for different reasons: no date at all, a day the month doesn't have, a month
    // without a day, and too many numbers.
    for (const char *invalid : {"x", "31 February 2024", "June", "11 12 13 14"}) {
        QVariant value;
        QString error;
        EXPECT_FALSE(formatter.getObjectValue(&value, QString::fromUtf8(invalid), &error)) << invalid;
        EXPECT_EQ(error, QStringLiteral("Please enter a valid date.")) << invalid;
    }
    QString corrected;
    EXPECT_TRUE(formatter.isPartialStringValid(QStringLiteral("Jun 1"), &corrected, nullptr));
}

TEST_F(BKShortDateUserDefaultsDateFormatterTest, FollowsTheLocaleItWasFirstUsedIn)
{
    // The default locale has to change before the formatter is created and used; TearDown undoes
    // this as well.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    BKShortDateUserDefaultsDateFormatter formatter;
    EXPECT_EQ(formatter.stringForObjectValue(QDate(2024, 6, 11)), QStringLiteral("11.06.2024"));
    EXPECT_EQ(read(formatter, QStringLiteral("11. Juni 2024")), midnight(2024, 6, 11));
    EXPECT_EQ(read(formatter, QStringLiteral("11.06.24")), midnight(2024, 6, 11));
    // English month names are still understood under a German locale.
    EXPECT_EQ(read(formatter, QStringLiteral("June 11, 2024")), midnight(2024, 6, 11));
}

} // namespace
