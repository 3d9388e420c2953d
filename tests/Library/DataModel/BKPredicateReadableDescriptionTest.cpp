/*
 * Checks the sentences that describe a predicate to the user. Most tests parse a format string,
 * have it described against a shared document object and compare the text exactly; predicates that
 * are awkward to write as text are built directly. Numbers and dates depend on the locale, so the
 * fixture fixes it to US English for the length of a test.
 */
#include "BKPredicateReadableDescription.h"
#include "LibraryDocumentMediumKeys.h"
#include "Predicate.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <gtest/gtest.h>

namespace {

using foundation::Predicate;

// The default locale belongs to the whole process, so TearDown sets it back to the system's for
// the tests that follow.
class BKPredicateReadableDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Parses the format, with the arguments filling its %@ places, and describes the result. A
    // format that does not parse is recorded as a failure and gives a null string; ASSERT_TRUE
    // would not compile here, as it needs a function returning void.
    QString read(const QString &format, const QVariantList &arguments = {}) const
    {
        const foundation::PredicatePtr predicate = Predicate::predicateWithFormat(format, arguments);
        EXPECT_TRUE(predicate) << format.toStdString();
        return predicate ? BK::localizedSimplifiedHumanReadableDescriptionFromLibraryDocument(*predicate, document)
                         : QString();
    }

    LibraryDocumentMediumKeys document;
};

TEST_F(BKPredicateReadableDescriptionTest, ComparisonsReadAsKeyOperatorAndValue)
{
    struct Case {
        const char *format;
        QVariantList arguments;
        const char *reading;
    };
    // Strings are quoted in the reading while numbers are not. A key on the right-hand side, as in
    // the last case, is neither quoted nor capitalised.
    const QList<Case> cases = {
        {"title CONTAINS %@", {QStringLiteral("Hobbit")}, "Title has ‘Hobbit’"},
        {"title BEGINSWITH 'The'", {}, "Title begins ‘The’"},
        {"pages >= 300", {}, "Pages ≥ 300"},
        {"pages < 2.5", {}, "Pages < 2.5"},
        {"rating != 3", {}, "Rating ≠ 3"},
        {"notes LIKE 'a*'", {}, "Notes like ‘a*’"},
        {"notes MATCHES 'a.*'", {}, "Notes ≒ ‘a.*’"},
        {"genresCompositeString ENDSWITH 'fi'", {}, "Genres ends ‘fi’"},
        {"type == 'VideoGame'", {}, "Type is Video Game"},
        // Names come from the longest leading part of the key path that has one.
        {"loan.borrower.fullName == 'Ann'", {}, "Borrower is ‘Ann’"},
        {"loan.borrower.age == 3", {}, "Loan is 3"},
        // Capitalised like any name: only the first letter of each word stays upper case.
        {"noSuchKey.deeper == 'x'", {}, "Nosuchkey.deeper is ‘x’"},
        {"numberInSeries == title", {}, "Number In Series is title"},
    };
    // The readings hold curly quotes and signs such as ≥, so they must be decoded as UTF-8.
    for (const Case &c : cases)
        EXPECT_EQ(read(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.reading)) << c.format;

    // Compares just the start, leaving open how the list of bounds is written out.
    EXPECT_TRUE(read(QStringLiteral("pages BETWEEN {1, 5}")).startsWith(QStringLiteral("Pages between (")));

    // A date from another zone reads as the local day: 23:30 at UTC-12 is the next day (11:30 UTC) here.
    for (const QDateTime &date : {QDateTime(QDate(2020, 3, 4), QTime(15, 30)),
                                  QDateTime(QDate(2020, 3, 4), QTime(23, 30), Qt::OffsetFromUTC, -12 * 3600)}) {
        // The expected day is worked out in the machine's own zone, so the test holds wherever it
        // runs.
        EXPECT_EQ(read(QStringLiteral("purchaseDate < %@"), {date}),
                  QStringLiteral("Purchase Date < ") +
                      QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat))
            << date.toString(Qt::ISODate).toStdString();
    }
}

// For a boolean key, operator and value fold into one word: != NO is a double negative and reads
// "Is", and LIKE counts as equality. An ordering such as > cannot be folded, so it keeps the
// general form and shows 0 as false.
TEST_F(BKPredicateReadableDescriptionTest, BooleanKeysReadAsIsOrNot)
{
    struct Case {
        const char *format;
        const char *reading;
    };
    const QList<Case> cases = {
        {"rare == NO", "Not Rare"},
        {"rare == YES", "Is Rare"},
        {"rare != NO", "Is Rare"},
        {"isSigned != YES", "Not Signed"},
        {"used LIKE 1", "Is Used"},
        {"rare > 0", "Rare > false"},
        // Not a boolean key: the number stays a number.
        {"pages == 0", "Pages is 0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(QString::fromUtf8(c.format)), QString::fromUtf8(c.reading)) << c.format;
}

TEST_F(BKPredicateReadableDescriptionTest, CompoundsJoinTheirPartsAndBracketOnlyCompoundParts)
{
    // Without the brackets the reader could not tell which of the two joins binds first.
    EXPECT_EQ(read(QStringLiteral("title CONTAINS 'A' AND (pages > 1 OR pages < 9)")),
              QStringLiteral("Title has ‘A’ & (Pages > 1 or Pages < 9)"));
    const auto a = Predicate::predicateWithFormat(QStringLiteral("title CONTAINS 'A'"));
    const auto b = Predicate::predicateWithFormat(QStringLiteral("title CONTAINS 'B'"));
    // Built directly because this Not has two parts; the second is joined with "nor".
    const auto neither = Predicate::compoundPredicate(Predicate::CompoundType::Not, {a, b});
    EXPECT_EQ(BK::localizedSimplifiedHumanReadableDescriptionFromLibraryDocument(*neither, document),
              QStringLiteral("not Title has ‘A’ nor Title has ‘B’"));
    // A compound of one part needs no brackets.
    const auto single = Predicate::andPredicateWithSubpredicates({Predicate::orPredicateWithSubpredicates({a}), b});
    EXPECT_EQ(BK::localizedSimplifiedHumanReadableDescriptionFromLibraryDocument(*single, document),
              QStringLiteral("Title has ‘A’ & Title has ‘B’"));
    // A block is opaque code with no key, operator or value to read, so a placeholder stands for
    // it.
    const auto block = Predicate::predicateWithBlock([](const QVariant &, const QVariantMap &) { return true; });
    EXPECT_EQ(BK::localizedSimplifiedHumanReadableDescriptionFromLibraryDocument(*block, document),
              QStringLiteral("[unknown]"));
}

// isNo holds for the constant false predicate; a comparison does not count, whatever it would
// evaluate to, and a null pointer is accepted and answers false.
TEST_F(BKPredicateReadableDescriptionTest, ConstantFalseIsNo)
{
    EXPECT_TRUE(BK::isNo(Predicate::predicateWithValue(false)));
    EXPECT_FALSE(BK::isNo(Predicate::predicateWithValue(true)));
    EXPECT_FALSE(BK::isNo(Predicate::predicateWithFormat(QStringLiteral("title == 'x'"))));
    EXPECT_FALSE(BK::isNo(nullptr));
}

} // namespace
