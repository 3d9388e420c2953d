/*
 * Checks how the rules of a smart shelf travel from the editor to storage and on to evaluation.
 * Converting the editor's predicate drops rows that cannot be evaluated and turns dates into whole
 * UTC days, and a null result means that no rules are left. A stored rule passes through one more
 * step before it is evaluated, which leaves the stored predicate itself as it was. The remaining
 * tests cover the editor's side: the row templates for a value type, the constant lists behind
 * them, and when and how typed text is completed. Small helpers build predicates from format
 * strings and read values back out.
 */
#include "TWSmartShelfRulePredicates.h"
#include "Error.h"
#include "Predicate.h"
#include "TWPredicateEditorRowTemplate.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

using foundation::Expression;
using foundation::Predicate;
using foundation::PredicatePtr;
using Operator = Predicate::Operator;
using Modifier = Predicate::Modifier;

namespace {

// The arguments fill the placeholders in the format, %K for a key path and %@ for a value. A
// format that does not parse is reported here but still returns null, so the test goes on with a
// null predicate.
PredicatePtr parse(const QString &format, const QVariantList &arguments = {})
{
    foundation::Error error;
    PredicatePtr predicate = Predicate::predicateWithFormat(format, arguments, &error);
    EXPECT_TRUE(predicate) << format.toStdString();
    return predicate;
}

// Accepts null because it is used in failure messages, where a missing predicate is often the very
// thing being reported.
QString formatOf(const PredicatePtr &predicate)
{
    return predicate ? predicate->predicateFormat() : QStringLiteral("<none>");
}

// Puts the key path on the left and the date on the right, which is the side storedDate reads.
PredicatePtr dateRule(Operator op, const QDateTime &date)
{
    return Predicate::comparisonPredicate(Expression::expressionForKeyPath(QStringLiteral("purchaseDate")),
                                          Expression::expressionForConstantValue(date), op);
}

// Converted to UTC so that the checks compare UTC days. A null predicate gives an invalid date, so
// the comparison fails instead of the test crashing.
QDateTime storedDate(const PredicatePtr &predicate)
{
    return predicate ? predicate->rightExpression()->constantValue().toDateTime().toUTC() : QDateTime();
}

// The bare name of a custom field, as it stands in the set of existing fields. Rules refer to it
// with ".componentsSeparatedByLinefeed" appended, so the conversion has to recognise the field
// inside the longer key path.
const QString customField = QStringLiteral("__user__0A1B2C3D-0000-4000-8000-000000000001");

} // namespace

TEST(TWSmartShelfRulePredicates, UntouchedStarterRulesStoreNoRules)
{
    const PredicatePtr starter = TWSmartShelfRulePredicates::starterRules();
    ASSERT_EQ(starter->kind(), Predicate::Kind::Compound);
    ASSERT_EQ(starter->compoundPredicateType(), Predicate::CompoundType::And);
    // Asserted, not just expected, because the loop below reads three rows by index.
    ASSERT_EQ(starter->subpredicates().size(), 3);
    const QStringList keyPaths{QStringLiteral("title"),
                               QStringLiteral("creatorsCompositeString.componentsSeparatedByLinefeed"),
                               QStringLiteral("genresCompositeString.componentsSeparatedByLinefeed")};
    for (int i = 0; i < 3; ++i) {
        const PredicatePtr &row = starter->subpredicates().at(i);
        EXPECT_EQ(row->leftExpression()->keyPath(), keyPaths.at(i));
        EXPECT_EQ(row->predicateOperatorType(), Operator::Contains);
        // The title is a single text and is compared directly. Creators and genres are split into
        // lists, so a row matches if any one entry contains the text.
        EXPECT_EQ(row->comparisonPredicateModifier(), i == 0 ? Modifier::Direct : Modifier::Any);
        EXPECT_EQ(row->options(),
                  Predicate::Options(Predicate::Option::CaseInsensitive) | Predicate::Option::DiacriticInsensitive);
        EXPECT_EQ(row->rightExpression()->constantValue().toString(), QString());
    }
    // All three rows have no text yet and are dropped. The emptied AND group goes with them, so
    // the result is null and not a group without rows.
    EXPECT_EQ(TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(starter, QSet<QString>()), nullptr);
}

TEST(TWSmartShelfRulePredicates, EditingToEvaluationDropsRowsThatCannotBeEvaluated)
{
    const QSet<QString> fields{customField};
    struct Case {
        const char *editing;
        // A prefix "AND:" or "OR:" stands for a group holding the one row that follows, which a
        // plain format string would parse as a bare comparison.
        const char *stored; // nullptr: no rules
    };
    // A CONTAINS row without text is dropped, and a NOT or a nested group left with nothing goes
    // too, so the second case keeps an OR of one row and the fourth keeps nothing. Rows that only
    // look empty stay: a rating of 0 is a value, equality with an empty title is a real question,
    // and a comparison of two key paths has no constant to be missing.
    const QList<Case> cases{
        // A group keeps its type with the rows that are left.
        {"title CONTAINS[cd] '' AND genresCompositeString.componentsSeparatedByLinefeed CONTAINS[cd] 'fantasy'",
         "AND:genresCompositeString.componentsSeparatedByLinefeed CONTAINS[cd] \"fantasy\""},
        {"title CONTAINS[cd] 'dune' OR NOT (title CONTAINS[cd] '')", "OR:title CONTAINS[cd] \"dune\""},
        {"NOT (title CONTAINS[cd] '')", nullptr},
        {"title CONTAINS[cd] '' AND (creatorsCompositeString CONTAINS[cd] '' OR title CONTAINS[cd] '')", nullptr},
        {"rating == 0", "rating == 0"},
        {"title == ''", "title == \"\""},
        {"title CONTAINS title", "title CONTAINS title"},
        {"TRUEPREDICATE", "TRUEPREDICATE"},
    };
    for (const Case &test : cases) {
        const PredicatePtr converted = TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(
            parse(QString::fromUtf8(test.editing)), fields);
        if (!test.stored) {
            EXPECT_EQ(converted, nullptr) << test.editing << " gave " << formatOf(converted).toStdString();
            continue;
        }
        // Stops the test here, since the comparison at the end of the loop calls through this
        // pointer.
        ASSERT_TRUE(converted) << test.editing;
        QString stored = QString::fromUtf8(test.stored);
        PredicatePtr expected;
        // Cuts off the four characters of "AND:" or the three of "OR:" and wraps the rest in a
        // group of that type. isEqual then checks the group's type as well as its row.
        if (stored.startsWith(u"AND:"))
            expected = Predicate::andPredicateWithSubpredicates({parse(stored.mid(4))});
        else if (stored.startsWith(u"OR:"))
            expected = Predicate::orPredicateWithSubpredicates({parse(stored.mid(3))});
        else
            expected = parse(stored);
        EXPECT_TRUE(converted->isEqual(*expected)) << test.editing << " gave " << formatOf(converted).toStdString();
    }
}

TEST(TWSmartShelfRulePredicates, RowsOnDeletedCustomFieldsAreDropped)
{
    const PredicatePtr editing = parse(QStringLiteral("ANY %K CONTAINS[cd] 'signed' AND title CONTAINS[cd] 'dune'"),
                                       {customField + QStringLiteral(".componentsSeparatedByLinefeed")});
    // The field is in the set of existing fields, so both rows survive.
    const PredicatePtr kept =
        TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(editing, {customField});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->subpredicates().size(), 2);

    // The same rule with the field gone from the set. Only the title row is left, and it is still
    // wrapped in its AND group.
    const PredicatePtr afterDeletion =
        TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(editing, QSet<QString>());
    ASSERT_TRUE(afterDeletion);
    EXPECT_TRUE(afterDeletion->isEqual(
        *Predicate::andPredicateWithSubpredicates({parse(QStringLiteral("title CONTAINS[cd] 'dune'"))})))
        << formatOf(afterDeletion).toStdString();

    // A rule made only of rows on the deleted field leaves no rules.
    const PredicatePtr onlyField =
        parse(QStringLiteral("ANY %K == 'x'"), {customField + QStringLiteral(".componentsSeparatedByLinefeed")});
    // This rule is a lone equality comparison, not a group and not a CONTAINS row, so it shows
    // that the field check applies whatever the operator.
    EXPECT_EQ(TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(onlyField, QSet<QString>()), nullptr);
}

TEST(TWSmartShelfRulePredicates, DatesBecomeWholeUTCDays)
{
    // 15:00 on 10 March 2024 in zones where that moment is still 10 March in UTC.
    for (int offsetHours : {-8, -5, 0, 1, 5, 10}) {
        // QTimeZone takes its offset in seconds, hence the factor. At -8 hours 15:00 is 23:00 UTC
        // and at +10 it is 05:00 UTC, both still on 10 March.
        const QDateTime local(QDate(2024, 3, 10), QTime(15, 0), QTimeZone(offsetHours * 3600));
        SCOPED_TRACE(offsetHours);
        const PredicatePtr onOrBefore = TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(
            dateRule(Operator::LessThanOrEqualTo, local), QSet<QString>());
        // "On or before" has to take in the whole day, so the time of day is replaced by the day's
        // last second; the operator stays as it was.
        EXPECT_EQ(storedDate(onOrBefore), QDateTime(QDate(2024, 3, 10), QTime(23, 59, 59), QTimeZone::utc()));
        EXPECT_EQ(onOrBefore->predicateOperatorType(), Operator::LessThanOrEqualTo);

        const PredicatePtr onOrAfter = TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(
            dateRule(Operator::GreaterThanOrEqualTo, local), QSet<QString>());
        // "On or after" starts with the first moment of the day, whatever the hour the editor
        // supplied.
        EXPECT_EQ(storedDate(onOrAfter), QDateTime(QDate(2024, 3, 10), QTime(0, 0, 0), QTimeZone::utc()));

        const PredicatePtr before = TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(
            dateRule(Operator::LessThan, local), QSet<QString>());
        EXPECT_EQ(storedDate(before), QDateTime(QDate(2024, 3, 10), QTime(23, 59, 59), QTimeZone::utc()));
    }
    // The day is the UTC day: 23:30 at UTC-2 is already the next day.
    const QDateTime lateEvening(QDate(2024, 3, 10), QTime(23, 30), QTimeZone(-2 * 3600));
    // 23:30 at two hours behind UTC is 01:30 UTC on 11 March, so the rule starts at midnight of
    // the 11th and not of the 10th.
    EXPECT_EQ(storedDate(TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(
                  dateRule(Operator::GreaterThanOrEqualTo, lateEvening), QSet<QString>())),
              QDateTime(QDate(2024, 3, 11), QTime(0, 0), QTimeZone::utc()));
}

// The stored limit is 23:59:59, which by itself would miss an item dated 23:59:59.500. The
// evaluation step closes that gap up to, but not including, the next midnight.
TEST(TWSmartShelfRulePredicates, StoredOnOrBeforeRuleMatchesTheWholeLastSecond)
{
    const PredicatePtr stored = TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(
        dateRule(Operator::LessThanOrEqualTo, QDateTime(QDate(2024, 3, 10), QTime(15, 0), QTimeZone::utc())),
        QSet<QString>());
    const PredicatePtr evaluated = TWSmartShelfRulePredicates::predicateForEvaluatingStoredRule(stored);
    // What is stored stays as stored.
    EXPECT_EQ(storedDate(stored), QDateTime(QDate(2024, 3, 10), QTime(23, 59, 59), QTimeZone::utc()));

    struct Case {
        QTime time;
        int dayOffset;
        bool matches;
    };
    // The first four times lie on the limit's own day, the later ones within its last second. The
    // last two belong to the following day and mark the other side of the boundary.
    for (const Case &test :
         {Case{QTime(0, 0), 0, true}, Case{QTime(23, 59, 59), 0, true}, Case{QTime(23, 59, 59, 500), 0, true},
          Case{QTime(23, 59, 59, 999), 0, true}, Case{QTime(0, 0), 1, false}, Case{QTime(0, 0, 0, 1), 1, false}}) {
        // The predicate looks up its key path in the map, so a map with the one key is all the
        // item it needs.
        const QVariantMap item{{QStringLiteral("purchaseDate"),
                                QDateTime(QDate(2024, 3, 10).addDays(test.dayOffset), test.time, QTimeZone::utc())}};
        EXPECT_EQ(evaluated->evaluateWithObject(item), test.matches)
            << test.time.toString(Qt::ISODateWithMs).toStdString() << " +" << test.dayOffset;
    }
    // Other rules are evaluated as stored.
    const PredicatePtr plain = parse(QStringLiteral("title CONTAINS[cd] 'dune'"));
    // Compares the pointers: a rule without such a date limit is handed back as it is, not as an
    // equal copy.
    EXPECT_EQ(TWSmartShelfRulePredicates::predicateForEvaluatingStoredRule(plain), plain);
}

TEST(TWSmartShelfRulePredicates, MatchesRulesCoverTheWholeTitleAndStaySafe)
{
    struct Case {
        const char *pattern;
        const char *title;
        bool matches;
    };
    // The pattern has to cover the title from start to end, so "Dun" fails on "Dune" while "Dun.*"
    // passes. The [cd] options let "dune" match in spite of the capital. "[" is not a valid
    // pattern and gives no match rather than an error.
    for (const Case &test : {Case{"Dun", "Dune", false}, Case{"Dun.*", "Dune", true}, Case{"une", "Dune", false},
                             Case{".*une", "Dune", true}, Case{"dune", "Dune", true}, Case{"[", "Dune", false}}) {
        const PredicatePtr rule = parse(QStringLiteral("title MATCHES[cd] %@"), {QString::fromUtf8(test.pattern)});
        EXPECT_EQ(rule->evaluateWithObject(QVariantMap{{QStringLiteral("title"), QString::fromUtf8(test.title)}}),
                  test.matches)
            << test.pattern;
    }
    // A pattern with catastrophic backtracking gives up instead of hanging the shelf.
    const PredicatePtr hostile = parse(QStringLiteral("title MATCHES %@"), {QStringLiteral("(a+)+$")});
    // The nested repetition can divide forty letters into groups in 2 to the power of 39 ways, and
    // the "!" makes each of them fail. The result must be a plain "no match".
    const QString title = QString(40, u'a') + QStringLiteral("!");
    EXPECT_FALSE(hostile->evaluateWithObject(QVariantMap{{QStringLiteral("title"), title}}));
}

TEST(TWSmartShelfRulePredicates, TemplatesByValueType)
{
    using AttributeType = TWPredicateEditorRowTemplate::AttributeType;
    const auto caseAndDiacritic =
        Predicate::Options(Predicate::Option::CaseInsensitive) | Predicate::Option::DiacriticInsensitive;
    // What one row template must look like. For constants, -1 means that the user types the value,
    // zero or more is the exact length of the list to choose from, and -2 asks only that the list
    // is not empty.
    struct Expected {
        QString leftKeyPath;
        Modifier modifier;
        QList<Operator> operators;
        Predicate::Options options;
        int constants; // -1: typed value
        AttributeType type;
    };
    struct Case {
        QString keyPath;
        int valueType;
        QList<Expected> templates;
    };
    // The operators for a single text value. A list of texts gets the same set except for "not
    // equal", which needs a template of its own.
    const QList<Operator> text{Operator::Contains,   Operator::EqualTo,  Operator::NotEqualTo,
                               Operator::BeginsWith, Operator::EndsWith, Operator::Matches};
    const QList<Operator> ordered{Operator::EqualTo, Operator::NotEqualTo, Operator::LessThanOrEqualTo,
                                  Operator::GreaterThanOrEqualTo};
    // A list-valued text yields two templates because "is not" must hold for all entries: with
    // ANY, an item with genres A and B would satisfy "is not A" through B. The rating offers 11
    // constants, from 0 to 5 in halves, and a yes/no value offers 2. The last two cases get no
    // template: value type 2 under a key path other than "type", and a value type that is not
    // known.
    const QList<Case> cases{
        {"subtitle", 0, {{"subtitle", Modifier::Direct, text, caseAndDiacritic, -1, AttributeType::String}}},
        {"countryCode",
         0,
         {{"countryCode",
           Modifier::Direct,
           {Operator::EqualTo, Operator::NotEqualTo},
           Predicate::Options(Predicate::Option::CaseInsensitive),
           int(TWSmartShelfRulePredicates::lowercaseISOCountryCodes().size()),
           AttributeType::Undefined}}},
        {"genresCompositeString",
         1,
         {{"genresCompositeString.componentsSeparatedByLinefeed",
           Modifier::Any,
           {Operator::Contains, Operator::EqualTo, Operator::BeginsWith, Operator::EndsWith, Operator::Matches},
           caseAndDiacritic,
           -1,
           AttributeType::String},
          {"genresCompositeString.componentsSeparatedByLinefeed",
           Modifier::All,
           {Operator::NotEqualTo},
           caseAndDiacritic,
           -1,
           AttributeType::String}}},
        {"purchasePrice",
         3,
         {{"purchasePrice.valueInLocalCurrency", Modifier::Direct, ordered, {}, -1, AttributeType::Integer32}}},
        {"numberOfPages", 5, {{"numberOfPages", Modifier::Direct, ordered, {}, -1, AttributeType::Integer32}}},
        {"hasExperienced",
         6,
         {{"hasExperienced", Modifier::Direct, {Operator::EqualTo}, {}, 2, AttributeType::Undefined}}},
        {"rating", 7, {{"rating", Modifier::Direct, ordered, {}, 11, AttributeType::Undefined}}},
        {"purchaseDate",
         8,
         {{"purchaseDate",
           Modifier::Direct,
           {Operator::LessThanOrEqualTo, Operator::GreaterThanOrEqualTo},
           {},
           -1,
           AttributeType::Date}}},
        {"type",
         2,
         {{"type", Modifier::Direct, {Operator::EqualTo, Operator::NotEqualTo}, {}, -2, AttributeType::Undefined}}},
        {"mediaTypeElsewhere", 2, {}},
        {"mystery", 42, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.keyPath.toStdString());
        const auto templates = TWSmartShelfRulePredicates::templatesForKeyPath(test.keyPath, test.valueType, nullptr);
        // Asserted because the loop indexes the expected list with the same counter.
        ASSERT_EQ(templates.size(), test.templates.size());
        for (int i = 0; i < templates.size(); ++i) {
            const auto &made = templates.at(i);
            const Expected &expected = test.templates.at(i);
            EXPECT_EQ(made->leftExpressions().constFirst()->keyPath(), expected.leftKeyPath);
            EXPECT_EQ(made->modifier(), expected.modifier);
            EXPECT_EQ(made->operators(), expected.operators);
            EXPECT_EQ(made->options(), expected.options);
            // The attribute type is compared only for typed values. For rows with a list of
            // constants the Undefined in the table is just a filler and is not checked.
            if (expected.constants == -1) {
                EXPECT_TRUE(made->rightExpressions().isEmpty());
                EXPECT_EQ(made->rightExpressionAttributeType(), expected.type);
            } else if (expected.constants >= 0) {
                EXPECT_EQ(made->rightExpressions().size(), expected.constants);
            } else {
                EXPECT_FALSE(made->rightExpressions().isEmpty());
            }
        }
    }
}

TEST(TWSmartShelfRulePredicates, ConstantListsAreMadeOnceWithTheirValues)
{
    const QStringList &codes = TWSmartShelfRulePredicates::lowercaseISOCountryCodes();
    // A lower bound instead of an exact count, so the test does not depend on the precise set of
    // countries.
    EXPECT_GT(codes.size(), 200);
    for (const QString &code :
         {QStringLiteral("us"), QStringLiteral("de"), QStringLiteral("jp"), QStringLiteral("gb"), QStringLiteral("br")})
        EXPECT_TRUE(codes.contains(code)) << code.toStdString();
    for (const QString &code : codes)
        EXPECT_TRUE(code.size() == 2 && code == code.toLower()) << code.toStdString();
    // Compares addresses: a second call must return the same list, not build another one.
    EXPECT_EQ(&codes, &TWSmartShelfRulePredicates::lowercaseISOCountryCodes());

    // Eleven values, the same number that the rating template above must offer.
    EXPECT_EQ(TWSmartShelfRulePredicates::ratingValues(), (QList<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5}));

    // Country rows compare ignoring case: a stored upper-case code still matches.
    const auto country = TWSmartShelfRulePredicates::templatesForKeyPath(QStringLiteral("countryCode"), 0, nullptr);
    ASSERT_EQ(country.size(), 1);
    // Takes its options from the template itself, so the check fails if the template stops
    // ignoring case: "de" has to match the stored "DE".
    const PredicatePtr rule =
        Predicate::comparisonPredicate(Expression::expressionForKeyPath(QStringLiteral("countryCode")),
                                       Expression::expressionForConstantValue(QStringLiteral("de")), Operator::EqualTo,
                                       Modifier::Direct, country.first()->options());
    EXPECT_TRUE(rule->evaluateWithObject(QVariantMap{{QStringLiteral("countryCode"), QStringLiteral("DE")}}));
}

TEST(TWSmartShelfRulePredicates, CompletionOnlyWhileTypingForward)
{
    struct Case {
        const char *typed;
        const char *before;
        bool completes;
    };
    // Completion needs text that starts with what was there before and is longer. "Du" after "D"
    // qualifies; "Dune" after "Dune" is no longer than before, and "Xa" after "Du" does not start
    // with it. Empty text does not complete, whatever preceded it.
    for (const Case &test : {Case{"D", "", true}, Case{"Du", "D", true}, Case{"Dun", "Du", true},
                             Case{"Du", "Dun", false},    // a character deleted
                             Case{"Dune", "Dune", false}, // nothing typed
                             Case{"Xa", "Du", false},     // replaced, not extended
                             Case{"", "", false}, Case{"", "D", false}}) {
        EXPECT_EQ(TWSmartShelfRulePredicates::shouldCompleteTypedText(QString::fromUtf8(test.typed),
                                                                      QString::fromUtf8(test.before)),
                  test.completes)
            << test.typed << " after " << test.before;
    }
    const QStringList candidates{QStringLiteral("Frank Herbert"), QStringLiteral("Fr"),
                                 QStringLiteral("Frances Hardinge")};
    // A word that starts at 0 is the whole text, so the candidates come back unchanged and in
    // order.
    EXPECT_EQ(TWSmartShelfRulePredicates::completionsForPartialWordStart(candidates, 0), candidates);
    // Each candidate loses its first six characters, since only the text from the partial word
    // onwards is being completed: "Frank Herbert" leaves "Herbert" and "Frances Hardinge" leaves
    // "s Hardinge". "Fr" has only two characters and drops out instead of leaving an empty entry.
    EXPECT_EQ(TWSmartShelfRulePredicates::completionsForPartialWordStart(candidates, 6),
              (QStringList{QStringLiteral("Herbert"), QStringLiteral("s Hardinge")}));
}
