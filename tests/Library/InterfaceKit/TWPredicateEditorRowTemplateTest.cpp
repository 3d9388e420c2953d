/*
 * Checks single row templates with no editor around them: how strongly a template matches a
 * predicate, what its views show once a predicate is set, and which predicate those views then
 * yield. The templates mostly come from shelfLikeRowTemplates() and are picked by their position
 * in that list, so reordering it breaks the indexes used here. Expected predicates are parsed from
 * format strings and compared with isEqual. The last test builds its templates from the attributes
 * of a model instead.
 */
#include "TWPredicateEditorRowTemplate.h"

#include "PredicateEditorTestTemplates.h"

#include "ObjectModel.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

namespace {

using foundation::Predicate;
using foundation::PredicatePtr;
using Template = TWPredicateEditorRowTemplate;

// Reports nothing when parsing yields null, so a caller that dereferences the result depends on
// the format being valid.
PredicatePtr parse(const QString &format, const QVariantList &arguments = {})
{
    return Predicate::predicateWithFormat(format, arguments);
}

TEST(TWPredicateEditorRowTemplate, MatchesOnlyWhatItCanShow)
{
    // The references below, and those held in cases, point into this list, so it has to stay alive
    // until the loop is done.
    const auto templates = shelfLikeRowTemplates();
    const auto &compound = templates[0];
    const auto &title = templates[1];
    const auto &anyCreator = templates[2];
    const auto &rating = templates[4];
    const auto &date = templates[6];
    // A match of 0 means the template cannot show the predicate, 1 is a full match and 0.5 a
    // usable but weaker one. For ratings the constant itself must be on offer: 3.5 is, 3.25 is
    // not, so the latter scores 0 although key and operator fit.
    const struct {
        const std::shared_ptr<Template> &rowTemplate;
        const char *format;
        double match;
    } cases[] = {
        {title, "title CONTAINS[cd] \"dune\"", 1},
        {title, "title CONTAINS \"dune\"", 0.5},       // other options: a weaker match
        {title, "title LIKE[cd] \"dune\"", 0},         // an operator it does not offer
        {title, "subtitle CONTAINS[cd] \"dune\"", 0},  // another key
        {title, "title CONTAINS[cd] 3", 0},            // a value its text field cannot show
        {title, "ANY title CONTAINS[cd] \"dune\"", 0}, // another modifier
        {anyCreator, "ANY creatorsCompositeString.componentsSeparatedByLinefeed == \"Lem\"", 0.5},
        {rating, "rating >= 3", 1},
        {rating, "rating >= 3.5", 1},
        {rating, "rating >= 3.25", 0}, // no such constant
        {date, "acquiredDate <= CAST(0, \"NSDate\")", 1},
        {date, "acquiredDate <= \"yesterday\"", 0},
        {compound, "title == \"a\" OR title == \"b\"", 1},
        {compound, "NOT title == \"a\"", 1},
        {compound, "title == \"a\"", 0},
        {title, "title == \"a\" OR title == \"b\"", 0},
    };
    // The scores 0, 0.5 and 1 have exact binary forms, so comparing doubles with EXPECT_EQ is
    // reliable here.
    for (const auto &entry : cases) {
        const PredicatePtr predicate = parse(QString::fromUtf8(entry.format));
        ASSERT_TRUE(predicate) << entry.format;
        EXPECT_EQ(entry.rowTemplate->matchForPredicate(predicate), entry.match) << entry.format;
    }
    // A null predicate must score 0 and not be dereferenced.
    EXPECT_EQ(title->matchForPredicate(nullptr), 0);
}

TEST(TWPredicateEditorRowTemplate, NoneOfSeveralRowsIsNotOfTheirOr)
{
    // Copying the shared pointer keeps the template alive after the temporary list is gone.
    const auto compound = shelfLikeRowTemplates().first();
    const PredicatePtr a = parse(QStringLiteral("title == \"a\""));
    const PredicatePtr b = parse(QStringLiteral("title == \"b\""));
    // With two rows, NOT has to wrap an OR: if only b holds, "none of" is false, whereas NOT (a
    // AND b) would be true.
    compound->selectCompoundType(Predicate::CompoundType::Not);
    EXPECT_TRUE(compound->predicateWithSubpredicates({a, b})->isEqual(
        *parse(QStringLiteral("NOT (title == \"a\" OR title == \"b\")"))));
    // A lone row is negated directly, with no OR of one term in between.
    EXPECT_TRUE(compound->predicateWithSubpredicates({a})->isEqual(*parse(QStringLiteral("NOT title == \"a\""))));

    // Loading reverses that wrapping: the OR under the NOT is skipped, giving two rows and not one
    // nested group.
    const QList<PredicatePtr> shown =
        compound->displayableSubpredicatesOfPredicate(parse(QStringLiteral("NOT (title == \"a\" OR title == \"b\")")));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1]->isEqual(*b));
    EXPECT_EQ(compound->displayableSubpredicatesOfPredicate(parse(QStringLiteral("NOT title == \"a\""))).size(), 1);
    EXPECT_EQ(compound
                  ->displayableSubpredicatesOfPredicate(
                      parse(QStringLiteral("title == \"a\" AND title == \"b\" AND title == \"c\"")))
                  .size(),
              3);

    // The same template is switched from Not to Or, and its pop-up must follow the new type.
    compound->selectCompoundType(Predicate::CompoundType::Or);
    EXPECT_TRUE(compound->predicateWithSubpredicates({a, b})->isEqual(
        *parse(QStringLiteral("title == \"a\" OR title == \"b\""))));
    const QList<QWidget *> views = compound->templateViews();
    ASSERT_EQ(views.size(), 2);
    EXPECT_EQ(qobject_cast<QComboBox *>(views[0])->currentText(), QStringLiteral("Any"));
    EXPECT_EQ(qobject_cast<QLabel *>(views[1])->text(), QStringLiteral("of the following are true"));
}

TEST(TWPredicateEditorRowTemplate, ADateShowsItsUtcDayAndKeepsItsTime)
{
    const auto date = shelfLikeRowTemplates()[6];
    // Late in the evening in UTC is already the next day east of it: the editor must show the UTC day.
    const QDateTime endOfDay = utcDate(2024, 3, 31, 23, 59, 59);
    const PredicatePtr predicate = parse(QStringLiteral("acquiredDate <= %@"), {endOfDay});
    date->setPredicate(predicate);
    // value(2) gives null when there are fewer than three views, and the cast gives null for
    // another widget type, so the assertion below catches both.
    auto *editor = qobject_cast<QDateEdit *>(date->templateViews().value(2));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->date(), QDate(2024, 3, 31));
    EXPECT_EQ(editor->timeSpec(), Qt::UTC);
    // The editor shows only a day, yet 23:59:59 must come back. Midnight in its place would leave
    // out almost all of 31 March.
    EXPECT_TRUE(date->predicateWithSubpredicates({})->isEqual(*predicate));

    // A newly picked day takes over the time of the loaded date, so 2 April also ends at 23:59:59.
    editor->setDate(QDate(2024, 4, 2));
    EXPECT_TRUE(date->predicateWithSubpredicates({})->isEqual(
        *parse(QStringLiteral("acquiredDate <= %@"), {utcDate(2024, 4, 2, 23, 59, 59)})));
}

TEST(TWPredicateEditorRowTemplate, DefaultTemplatesFollowTheAttributesOfTheEntity)
{
    // Six key paths go in and four templates come out: the binary "cover" and the unknown
    // "missing" are skipped, while "loan.due" is resolved through the relationship to the date in
    // Loan.
    const auto model = coredata::ManagedObjectModel::modelFromJSON(R"({"entities": [
        {"name": "Medium", "attributes": [{"name": "price", "type": "double"}, {"name": "title", "type": "string"},
                                          {"name": "owned", "type": "boolean"}, {"name": "cover", "type": "binary"}],
         "relationships": [{"name": "loan", "destination": "Loan", "toMany": false}]},
        {"name": "Loan", "attributes": [{"name": "due", "type": "date"}]}]})");
    ASSERT_TRUE(model);
    const auto templates = Template::templatesWithAttributeKeyPaths(
        {QStringLiteral("price"), QStringLiteral("title"), QStringLiteral("owned"), QStringLiteral("cover"),
         QStringLiteral("loan.due"), QStringLiteral("missing")},
        model->entity(QStringLiteral("Medium")));
    ASSERT_EQ(templates.size(), 4);
    using Op = Predicate::Operator;
    EXPECT_EQ(templates[0]->rightExpressionAttributeType(), Template::AttributeType::Double);
    // Numbers get the ordering comparisons, whereas the boolean further down gets only equality
    // and inequality.
    EXPECT_EQ(templates[0]->operators(), (QList<Op>{Op::EqualTo, Op::NotEqualTo, Op::LessThan, Op::LessThanOrEqualTo,
                                                    Op::GreaterThan, Op::GreaterThanOrEqualTo}));
    EXPECT_EQ(templates[1]->rightExpressionAttributeType(), Template::AttributeType::String);
    EXPECT_TRUE(templates[1]->operators().contains(Op::Contains));
    EXPECT_EQ(templates[2]->operators(), (QList<Op>{Op::EqualTo, Op::NotEqualTo}));
    EXPECT_EQ(templates[3]->rightExpressionAttributeType(), Template::AttributeType::Date);
    EXPECT_EQ(templates[3]->leftExpressions().first()->keyPath(), QStringLiteral("loan.due"));

    // A real number typed into its field comes back as a number.
    templates[0]->setPredicate(parse(QStringLiteral("price <= 12.5")));
    EXPECT_TRUE(templates[0]->predicateWithSubpredicates({})->isEqual(*parse(QStringLiteral("price <= 12.5"))));
}

} // namespace
