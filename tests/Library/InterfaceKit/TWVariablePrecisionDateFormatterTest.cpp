/*
 * Checks a date formatter that turns typed text into a UTC date and back, with the precision of
 * the text kept in the seconds: 0 for a year, 1 for a month, 2 for a day. Tables of locale, text
 * and date drive the reading and showing tests, and the last test puts the formatter behind a
 * bound text field. The formats follow the default locale only after a notification, so the
 * fixture posts it with its locale changes and restores the saved locale at the end.
 */
#include "TWVariablePrecisionDateFormatter.h"

#include "Error.h"
#include "KeyValueBinding.h"
#include "KeyValueObject.h"
#include "KeyValuePropertyTable.h"
#include "NotificationCenter.h"
#include "StringWithFormat.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Precision = TWVariablePrecisionDateFormatter::Precision;

// Fixed to UTC because QDateTime compares instants: a local time with the same digits would be
// unequal wherever the machine's zone is not UTC.
QDateTime gmt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// Each test runs in a locale of its choosing; the shared formatters are rebuilt as after an activation.
class TWVariablePrecisionDateFormatterTest : public ::testing::Test {
protected:
    void SetUp() override { useLocale(QStringLiteral("en_GB")); }
    void TearDown() override { useLocale(m_savedLocale.name()); }

    // The locale has to be set before the notification goes out, since the formats are rebuilt
    // from whatever default is then in force; the reverse order would leave them one locale
    // behind.
    static void useLocale(const QString &name)
    {
        QLocale::setDefault(QLocale(name));
        foundation::NotificationCenter::defaultCenter().postNotification(
            TWVariablePrecisionDateFormatter::ApplicationDidBecomeActiveNotification);
    }

    QVariant parsed(const QString &text, bool *ok = nullptr, QString *error = nullptr) const
    {
        // Starts as a marker, so a reading that leaves the output alone can be told from one that
        // clears it: the checks for an invalid value fail if the marker survives.
        QVariant value = QStringLiteral("untouched");
        const bool result = formatter.getObjectValue(&value, text, error);
        if (ok)
            *ok = result;
        return value;
    }

    TWVariablePrecisionDateFormatter formatter;

private:
    // Copies the default locale when the fixture is constructed, which comes before SetUp replaces
    // it; TearDown depends on that order.
    QLocale m_savedLocale;
};

// A month is stored on its first day and a year on 1 January, so "Mar 2010" becomes 2010-03-01
// 00:00:01 and "2010" becomes 2010-01-01 00:00:00. The order of numbers follows the locale:
// 12/03/2010 in en_GB and 3/12/2010 in en_US are the same day.
TEST_F(TWVariablePrecisionDateFormatterTest, ReadsAtTheFinestPrecisionThatWorks)
{
    const struct {
        const char *locale;
        const char *text;
        QDateTime stored;
    } cases[] = {
        {"en_GB", "12 Mar 2010", gmt(2010, 3, 12, 0, 0, 2)},
        {"en_GB", "12 March 2010", gmt(2010, 3, 12, 0, 0, 2)},
        {"en_GB", "12/03/2010", gmt(2010, 3, 12, 0, 0, 2)},
        {"en_GB", "March 2010", gmt(2010, 3, 1, 0, 0, 1)},
        {"en_GB", "Mar 2010", gmt(2010, 3, 1, 0, 0, 1)},
        {"en_GB", "2010", gmt(2010, 1, 1)},
        {"en_GB", "  2010 ", gmt(2010, 1, 1)},
        // Two digits are a year of this era, not year 10.
        {"en_GB", "10", gmt(2010, 1, 1)},
        {"en_US", "Mar 12, 2010", gmt(2010, 3, 12, 0, 0, 2)},
        {"en_US", "3/12/2010", gmt(2010, 3, 12, 0, 0, 2)},
        {"en_US", "March 2010", gmt(2010, 3, 1, 0, 0, 1)},
        {"en_US", "1987", gmt(1987, 1, 1)},
        {"de_DE", "12.03.2010", gmt(2010, 3, 12, 0, 0, 2)},
        {"de_DE", "März 2010", gmt(2010, 3, 1, 0, 0, 1)},
    };
    for (const auto &entry : cases) {
        useLocale(QString::fromLatin1(entry.locale));
        bool ok = false;
        // Decoded as UTF-8 because of the umlaut in the German month name.
        const QVariant value = parsed(QString::fromUtf8(entry.text), &ok);
        EXPECT_TRUE(ok) << entry.locale << " " << entry.text;
        EXPECT_EQ(value.toDateTime(), entry.stored)
            << entry.locale << " " << entry.text << " -> " << value.toDateTime().toString(Qt::ISODate).toStdString();
    }
}

// ISO dates read the same everywhere; a lenient reading counts only when it takes the whole text and names a day the
// calendar has. Everything else is refused with the field's error instead of becoming some other date.
TEST_F(TWVariablePrecisionDateFormatterTest, ReadsISODatesEverywhereAndRefusesDatesTheCalendarDoesNotHave)
{
    const QDateTime refused;
    // Rows with the invalid date expect a refusal. A day past the end of its month must not roll
    // over: 31/02/2010 is refused and does not become 3 March. 29 February passes for the leap
    // year 2012 and fails for 2011.
    const struct {
        const char *locale;
        const char *text;
        QDateTime stored;
    } cases[] = {
        {"en_US", "2010-03-12", gmt(2010, 3, 12, 0, 0, 2)},
        {"en_GB", "2010-03-12", gmt(2010, 3, 12, 0, 0, 2)},
        {"de_DE", "2010-03-12", gmt(2010, 3, 12, 0, 0, 2)},
        {"en_US", "2010-03", gmt(2010, 3, 1, 0, 0, 1)},
        {"en_GB", "2010-03", gmt(2010, 3, 1, 0, 0, 1)},
        {"de_DE", "2010-03", gmt(2010, 3, 1, 0, 0, 1)},
        {"en_GB", "2012-02-29", gmt(2012, 2, 29, 0, 0, 2)},
        // Lenient readings of real days.
        {"en_US", "mar 12 2010", gmt(2010, 3, 12, 0, 0, 2)},
        {"en_US", "12/31/2010", gmt(2010, 12, 31, 0, 0, 2)},
        {"en_GB", "12 march 2010", gmt(2010, 3, 12, 0, 0, 2)},
        {"en_GB", "29/02/2012", gmt(2012, 2, 29, 0, 0, 2)},
        {"en_GB", "3/12/2010", gmt(2010, 12, 3, 0, 0, 2)},
        {"de_DE", "12.3.2010", gmt(2010, 3, 12, 0, 0, 2)},
        {"de_DE", "31.12.2010", gmt(2010, 12, 31, 0, 0, 2)},
        // Days, months and years that do not exist.
        {"en_US", "13/13/2010", refused},
        {"en_GB", "13/13/2010", refused},
        {"de_DE", "13.13.2010", refused},
        {"en_US", "2/30/2010", refused},
        {"en_GB", "31/02/2010", refused},
        {"en_GB", "29/02/2011", refused},
        {"de_DE", "32.01.2010", refused},
        {"en_US", "Feb 30, 2010", refused},
        {"en_US", "2010-02-30", refused},
        {"en_GB", "2010-13-01", refused},
        {"de_DE", "2011-02-29", refused},
        {"en_US", "0", refused},
        {"en_GB", "0", refused},
        {"de_DE", "0", refused},
        {"en_US", "-5", refused},
        // Text a reading leaves over.
        {"en_US", "2010-03-12T10:00", refused},
        {"de_DE", "12.03.2010 abends", refused},
    };
    for (const auto &entry : cases) {
        useLocale(QString::fromLatin1(entry.locale));
        bool ok = false;
        QString error;
        const QVariant value = parsed(QString::fromLatin1(entry.text), &ok, &error);
        const std::string label = std::string(entry.locale) + " " + entry.text + " -> " +
                                  value.toDateTime().toString(Qt::ISODate).toStdString();
        if (entry.stored.isValid()) {
            EXPECT_TRUE(ok) << label;
            EXPECT_EQ(value.toDateTime(), entry.stored) << label;
        } else {
            EXPECT_FALSE(ok) << label;
            EXPECT_FALSE(value.isValid()) << label;
            // A refusal shows in three ways: the result is false, the output is cleared and a
            // message is set. Only the start of the message is compared, because the example dates
            // that follow it change with the current day.
            EXPECT_TRUE(error.startsWith(u"Dates can be of the form “")) << label;
        }
    }
}

// The seconds alone do not decide. Midnight is a year only on 1 January; on 1 February it is a
// month and on 2 January a day, as a coarser form would lose part of the date. An hour or minute
// other than zero gives a day, even on 1 January.
TEST_F(TWVariablePrecisionDateFormatterTest, ShowsEachStoredDateAtThePrecisionItsSecondsCarry)
{
    const struct {
        QDateTime stored;
        Precision precision;
        const char *shown;
    } cases[] = {
        {gmt(2010, 3, 12, 0, 0, 2), Precision::Day, "12 Mar 2010"},
        {gmt(2010, 3, 1, 0, 0, 1), Precision::Month, "Mar 2010"},
        {gmt(2010, 1, 1), Precision::Year, "2010"},
        {gmt(2010, 1, 1, 0, 0, 1), Precision::Month, "Jan 2010"},
        {gmt(2010, 2, 1), Precision::Month, "Feb 2010"},
        {gmt(2010, 1, 1, 0, 0, 2), Precision::Day, "1 Jan 2010"},
        {gmt(2010, 1, 1, 12, 0, 0), Precision::Day, "1 Jan 2010"},
        {gmt(2010, 1, 1, 0, 1, 0), Precision::Day, "1 Jan 2010"},
        {gmt(2010, 1, 2), Precision::Day, "2 Jan 2010"},
    };
    for (const auto &entry : cases) {
        const QString label = entry.stored.toString(Qt::ISODate);
        EXPECT_EQ(TWVariablePrecisionDateFormatter::precisionOfDate(entry.stored), entry.precision)
            << label.toStdString();
        EXPECT_EQ(formatter.stringForObjectValue(entry.stored), QString::fromLatin1(entry.shown))
            << label.toStdString();
    }
}

// The texts are already in the form en_GB shows. "March 2010" could not stand here, as it is read
// correctly but comes back as "Mar 2010".
TEST_F(TWVariablePrecisionDateFormatterTest, TypedTextComesBackAtTheSamePrecision)
{
    for (const char *text : {"12 Mar 2010", "Mar 2010", "2010"}) {
        const QVariant value = parsed(QString::fromLatin1(text));
        EXPECT_EQ(formatter.stringForObjectValue(value), QString::fromLatin1(text)) << text;
    }
}

// The month format takes the day format's month and year tokens in the day format's order.
TEST_F(TWVariablePrecisionDateFormatterTest, MonthFormatFollowsTheOrderOfTheLocalesMediumStyle)
{
    // For de_DE the tokens MM and y are taken out of the day format and joined by a space instead
    // of its dots, so March 2010 shows as "03 2010".
    const struct {
        const char *locale;
        const char *month;
        const char *year;
    } cases[] = {
        {"en_US", "Mar 2010", "2010"},
        {"en_GB", "Mar 2010", "2010"},
        {"de_DE", "03 2010", "2010"}, // "dd.MM.y"
        {"ja_JP", "2010 03", "2010"}, // "y/MM/dd": the year comes first
    };
    for (const auto &entry : cases) {
        useLocale(QString::fromLatin1(entry.locale));
        EXPECT_EQ(formatter.stringForObjectValue(gmt(2010, 3, 1, 0, 0, 1)), QString::fromLatin1(entry.month))
            << entry.locale;
        EXPECT_EQ(formatter.stringForObjectValue(gmt(2010, 1, 1)), QString::fromLatin1(entry.year)) << entry.locale;
    }
}

// Blank text counts as a successful reading with no date, so clearing a field is no error, whereas
// unreadable text returns false.
TEST_F(TWVariablePrecisionDateFormatterTest, EmptyTextIsNoDateAndOtherObjectsAreNotShown)
{
    bool ok = false;
    EXPECT_FALSE(parsed(QString(), &ok).isValid());
    EXPECT_TRUE(ok);
    EXPECT_FALSE(parsed(QStringLiteral("   "), &ok).isValid());
    EXPECT_TRUE(ok);

    // A string is shown as it is. A number, an empty variant and an invalid date give a null
    // string, which isNull tells apart from an empty one.
    EXPECT_EQ(formatter.stringForObjectValue(QStringLiteral("sometime in spring")), u"sometime in spring");
    EXPECT_TRUE(formatter.stringForObjectValue(42).isNull());
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant()).isNull());
    EXPECT_TRUE(formatter.stringForObjectValue(QDateTime()).isNull());

    QString corrected;
    QString error;
    EXPECT_TRUE(formatter.isPartialStringValid(QStringLiteral("12 M"), &corrected, &error));
    EXPECT_TRUE(formatter.isPartialStringValid(QStringLiteral("%%"), &corrected, &error));
}

TEST_F(TWVariablePrecisionDateFormatterTest, UnreadableTextFailsWithThreeExamplesOfToday)
{
    // Built with Qt's own locale data, independent of the formatter's.
    const QLocale british(QStringLiteral("en_GB"));
    // Taken in UTC like the stored dates; the local day would differ from it for some hours in
    // other time zones.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const QString expected = foundation::stringWithFormat(
        QStringLiteral("Dates can be of the form “%@” or “%@” or “%@” depending on your desired amount of precision."),
        british.toString(today, QStringLiteral("dd MMM yyyy")), british.toString(today, QStringLiteral("MMM yyyy")),
        british.toString(today, QStringLiteral("yyyy")));
    // The texts hold nothing readable, a good date with words after it, an unknown month before a
    // good year, and too many numbers. A match on just part of the text must not count.
    for (const char *text : {"garbage", "12 Mar 2010 or so", "Marchember 2010", "31/31/31/31"}) {
        bool ok = true;
        QString error;
        const QVariant value = parsed(QString::fromLatin1(text), &ok, &error);
        EXPECT_FALSE(ok) << text;
        EXPECT_FALSE(value.isValid()) << text;
        EXPECT_EQ(error, expected) << text;
    }
    bool ok = true;
    // Value and error may both be null, and the result still tells whether the text could be read.
    EXPECT_FALSE(formatter.getObjectValue(nullptr, QStringLiteral("garbage"), nullptr));
    parsed(QStringLiteral("garbage"), &ok, nullptr);
    EXPECT_FALSE(ok);
}

// An activation is when a changed locale is taken up; until then the formatters stay as they were built.
TEST_F(TWVariablePrecisionDateFormatterTest, SharedFormattersAreRebuiltWhenTheApplicationBecomesActive)
{
    const QDateTime day = gmt(2010, 3, 12, 0, 0, 2);
    ASSERT_EQ(formatter.stringForObjectValue(day), u"12 Mar 2010");
    // Set directly, as useLocale would post the notification too and hide the state in between.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(formatter.stringForObjectValue(day), u"12 Mar 2010");
    // A formatter created after the change still shows the old form, which proves that the formats
    // are shared and not built for each instance.
    EXPECT_EQ(TWVariablePrecisionDateFormatter().stringForObjectValue(day), u"12 Mar 2010");
    foundation::NotificationCenter::defaultCenter().postNotification(
        TWVariablePrecisionDateFormatter::ApplicationDidBecomeActiveNotification);
    EXPECT_EQ(formatter.stringForObjectValue(day), u"12.03.2010");
}

// A record with a date, as a medium's release date.
class DatedRecord : public foundation::KeyValueObject {
public:
    QVariant date() const { return m_date; }
    void setDate(const QVariant &date)
    {
        changeValueForKey(QStringLiteral("date"), [&] { m_date = date; });
    }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        // One table serves all records, since it is built from member function pointers and not
        // from a particular object. Being static, it stays valid after the return of its address.
        static const foundation::KeyValuePropertyTable table = foundation::KeyValuePropertyTable().property(
            QStringLiteral("date"), &DatedRecord::date, &DatedRecord::setDate);
        return &table;
    }

private:
    QVariant m_date = gmt(2001, 5, 1, 0, 0, 1);
};

// A refused edit changes neither side: the text stays in the field and the record keeps May 2001.
// An accepted one goes to the record, and the field is then rewritten in the shown form, so "March
// 2010" turns into "Mar 2010".
TEST_F(TWVariablePrecisionDateFormatterTest, FieldKeepsTheUsersTextWhenItCannotBeRead)
{
    DatedRecord record;
    QLineEdit field;
    appkit::KeyValueBinding::Options options;
    options.formatter = std::make_shared<TWVariablePrecisionDateFormatter>();
    appkit::KeyValueBinding *binding =
        appkit::KeyValueBinding::bind(&field, "text", &record, QStringLiteral("date"), options);
    QStringList presented;
    // The list is captured by reference and must therefore outlive any commit that can still fail.
    binding->setErrorPresenter([&presented](const foundation::Error &error) {
        presented << error.localizedDescription();
        return false;
    });
    ASSERT_EQ(field.text(), u"May 2001");

    // With everything selected, the typed keys replace the old text instead of adding to it.
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("the spring of 2010"));
    EXPECT_FALSE(binding->commitEditing());
    EXPECT_EQ(field.text(), u"the spring of 2010");
    EXPECT_EQ(record.date().toDateTime(), gmt(2001, 5, 1, 0, 0, 1));
    ASSERT_EQ(presented.size(), 1);
    EXPECT_TRUE(presented.first().startsWith(u"Dates can be of the form “")) << presented.first().toStdString();

    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("March 2010"));
    EXPECT_TRUE(binding->commitEditing());
    EXPECT_EQ(record.date().toDateTime(), gmt(2010, 3, 1, 0, 0, 1));
    EXPECT_EQ(field.text(), u"Mar 2010");
}

} // namespace
