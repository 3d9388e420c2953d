/*
 * Drives a whole TWPredicateEditor: a test gives it row templates, loads a predicate through
 * objectValue or a binding, often works its controls with key events, and compares the predicate
 * that comes out. The predicates of roundTrips() are shared by most tests, some of which pick them
 * by index. Widgets are looked up by accessible name and vertical position, because the editor
 * replaces them as choices change. Each test sets the row templates before it loads a value.
 */
#include "TWPredicateEditor.h"

#include "PredicateEditorTestTemplates.h"
#include "ReferenceImage.h"
#include "TWCompletingTextField.h"

#include "KeyValueBinding.h"
#include "KeyValueObject.h"
#include "KeyValuePropertyTable.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

namespace {

using foundation::Predicate;
using foundation::PredicatePtr;

// A failed parse is recorded as a test failure but null is still returned, so a caller that
// dereferences it crashes after the message.
PredicatePtr parse(const QString &format, const QVariantList &arguments = {})
{
    const PredicatePtr predicate = Predicate::predicateWithFormat(format, arguments);
    EXPECT_TRUE(predicate) << format.toStdString();
    return predicate;
}

// The name also selects the reference image, for example TWPredicateEditor-TitleContains.png. The
// row count includes the group rows, not just the comparisons.
struct RoundTrip {
    const char *name;
    PredicatePtr predicate;
    int rows;
};

// A group adds one row to those of its members: the AND of two comparisons takes 1 + 2 = 3 rows,
// and the OR of two date ranges takes 1 + 2 * (1 + 2) = 7. Tests use the positions 0 to 3, so a
// new entry belongs at the end, and it needs a reference image as well.
QList<RoundTrip> roundTrips()
{
    return {
        {"TitleContains", parse(QStringLiteral("title CONTAINS[cd] \"dune\"")), 1},
        {"RatingAndType", parse(QStringLiteral("rating >= 3 AND type == \"Book\"")), 3},
        {"NotCreatorBeginsWith",
         parse(QStringLiteral("NOT (ANY creatorsCompositeString.componentsSeparatedByLinefeed BEGINSWITH[cd] \"Le\")")),
         2},
        {"AnyOfTwoDateRanges",
         parse(QStringLiteral("(acquiredDate >= %@ AND acquiredDate <= %@) OR "
                              "(acquiredDate >= %@ AND acquiredDate <= %@)"),
               {utcDate(2020, 1, 1), utcDate(2020, 6, 30, 23, 59, 59), utcDate(2024, 3, 1),
                utcDate(2024, 3, 31, 23, 59, 59)}),
         7},
    };
}

// Accepts null because an editor without rows has no predicate to print.
QString text(const PredicatePtr &predicate)
{
    return predicate ? predicate->predicateFormat() : QStringLiteral("(none)");
}

// Finds the index-th control of that type and name, counted from the top and only among rows that
// have one. For "rating >= 3 AND type == ..." the "Value" pop-up 0 belongs to the rating and 1 to
// the type. Two matches at the same height would have no defined order, so this suits names that
// occur once per row.
template <class Widget> Widget *control(QWidget &editor, const QString &accessibleName, int index = 0)
{
    QList<Widget *> found;
    // isVisibleTo asks whether the widget would show if the editor did, so this works although the
    // tests never call show() on the editor.
    for (Widget *widget : editor.findChildren<Widget *>()) {
        if (widget->accessibleName() == accessibleName && widget->isVisibleTo(&editor))
            found.append(widget);
    }
    // The order of findChildren need not follow the layout, and pos() is relative to each widget's
    // own parent, so heights are compared in the editor's coordinates.
    std::sort(found.begin(), found.end(), [&](QWidget *a, QWidget *b) {
        return a->mapTo(&editor, QPoint()).y() < b->mapTo(&editor, QPoint()).y();
    });
    // An index past the end gives null, which callers can assert on.
    return found.value(index);
}

// A minimal model object for the binding test. The predicate travels as a QVariant under the key
// "rules", while predicate() lets the test read the stored value without going through the
// binding.
class Shelf : public foundation::KeyValueObject {
public:
    QVariant rules() const { return QVariant::fromValue(m_rules); }
    void setRules(const QVariant &rules)
    {
        // The assignment runs inside changeValueForKey so that a bound editor learns of it. A
        // variant that holds no PredicatePtr stores null. The key has to be the same as in the
        // property table and in the bind call.
        changeValueForKey(QStringLiteral("rules"), [&] { m_rules = rules.value<PredicatePtr>(); });
    }
    PredicatePtr predicate() const { return m_rules; }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        // Built once and shared by all shelves, so the returned pointer stays valid after the
        // call.
        static const foundation::KeyValuePropertyTable table =
            foundation::KeyValuePropertyTable().property(QStringLiteral("rules"), &Shelf::rules, &Shelf::setRules);
        return &table;
    }

private:
    PredicatePtr m_rules;
};

TEST(TWPredicateEditor, APredicateLoadedIntoTheRowsReadsBackEqual)
{
    for (const RoundTrip &entry : roundTrips()) {
        ASSERT_TRUE(entry.predicate);
        // A new editor for each entry keeps rows of the previous predicate from influencing the
        // result.
        TWPredicateEditor editor;
        editor.setRowTemplates(shelfLikeRowTemplates());
        editor.setObjectValue(entry.predicate);
        EXPECT_EQ(editor.numberOfRows(), entry.rows) << entry.name;
        const PredicatePtr readBack = editor.objectValue();
        ASSERT_TRUE(readBack) << entry.name;
        // The equality covers operators and options as well as values, so a row that lost its [cd]
        // on the way would fail here.
        EXPECT_TRUE(readBack->isEqual(*entry.predicate))
            << entry.name << ": " << text(readBack).toStdString() << " vs " << text(entry.predicate).toStdString();
    }
}

TEST(TWPredicateEditor, RowsOfTheRoundTripPredicatesLookAsDrawn)
{
    // Comes before any editor is created, so that the rows are laid out and drawn with the fonts
    // of the reference images.
    testing_support::useReferenceFonts();
    for (const RoundTrip &entry : roundTrips()) {
        TWPredicateEditor editor;
        editor.setRowTemplates(shelfLikeRowTemplates());
        editor.setFormattingDictionary(shelfLikeTitles());
        editor.setObjectValue(entry.predicate);
        // Each row gets 25 units of height, so the seven-row entry is drawn at 640 by 175.
        const QImage image = testing_support::renderWidget(editor, QSize(640, entry.rows * 25));
        EXPECT_TRUE(testing_support::matchesReferenceImage(image, TEST_DATA_DIR "/TWPredicateEditor-" +
                                                                      QString::fromUtf8(entry.name) + ".png"))
            << entry.name;
    }
}

TEST(TWPredicateEditor, RowsShowTheTemplatesPhrasingAndTheGroupStructure)
{
    TWPredicateEditor editor;
    editor.setRowTemplates(shelfLikeRowTemplates());
    // Only these two key paths get titles, which leaves the creators' key path untitled for the
    // check at the end.
    editor.setFormattingDictionary({{QStringLiteral("[title]"), QStringLiteral("Title")},
                                    {QStringLiteral("[acquiredDate]"), QStringLiteral("Date Acquired")}});
    editor.setObjectValue(roundTrips().at(3).predicate);

    // Any of: two groups of all of: two date rows each.
    EXPECT_EQ(editor.rowTypeForRow(0), TWRuleEditor::CompoundRowType);
    // Rows are numbered from the top down through the nesting: 0 is the outer group, 1 and 4 are
    // the inner groups, and 2, 3, 5 and 6 are the dates. Only direct children are listed, so row 0
    // gives 1 and 4.
    EXPECT_EQ(editor.subrowIndexesForRow(0), (QList<int>{1, 4}));
    EXPECT_EQ(editor.subrowIndexesForRow(4), (QList<int>{5, 6}));
    // Display values follow the order of the row's controls. Pop-ups and labels appear as strings,
    // whereas the date editor further down arrives as a widget pointer.
    EXPECT_EQ(editor.displayValuesForRow(0).value(0).toString(), QStringLiteral("Any"));
    EXPECT_EQ(editor.displayValuesForRow(0).value(1).toString(), QStringLiteral("of the following are true"));
    EXPECT_EQ(editor.displayValuesForRow(1).value(0).toString(), QStringLiteral("All"));
    EXPECT_EQ(editor.displayValuesForRow(2).value(0).toString(), QStringLiteral("Date Acquired"));
    EXPECT_EQ(editor.displayValuesForRow(2).value(1).toString(), QStringLiteral("is on or after"));
    EXPECT_EQ(editor.displayValuesForRow(3).value(1).toString(), QStringLiteral("is on or before"));
    // The date editor shows the day in UTC.
    auto *date = qobject_cast<QDateEdit *>(editor.displayValuesForRow(3).value(2).value<QObject *>());
    ASSERT_TRUE(date);
    EXPECT_EQ(date->date(), QDate(2020, 6, 30));

    // Key paths without a title show as they are; operators fall back to the string table.
    editor.setObjectValue(roundTrips().at(2).predicate);
    EXPECT_EQ(editor.displayValuesForRow(0).value(0).toString(), QStringLiteral("None"));
    EXPECT_EQ(editor.displayValuesForRow(1).value(0).toString(),
              QStringLiteral("creatorsCompositeString.componentsSeparatedByLinefeed"));
    EXPECT_EQ(editor.displayValuesForRow(1).value(1).toString(), QStringLiteral("begins with"));
}

TEST(TWPredicateEditor, TypingAValueChangesThePredicateAtEveryKeystroke)
{
    TWPredicateEditor editor;
    editor.setRowTemplates(shelfLikeRowTemplates());
    editor.resize(640, 25);
    editor.setObjectValue(roundTrips().at(0).predicate);
    // Created after the value is loaded, so that only the edits are counted.
    QSignalSpy changes(&editor, &TWPredicateEditor::objectValueChanged);

    auto *field = control<TWCompletingTextField>(editor, QStringLiteral("Value"));
    ASSERT_TRUE(field);
    // With everything selected, the first key replaces "dune" and is a single change. The seven
    // letters of "arrakis" therefore give seven signals.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("arrakis"));
    EXPECT_EQ(changes.count(), 7);
    EXPECT_TRUE(editor.objectValue()->isEqual(*parse(QStringLiteral("title CONTAINS[cd] \"arrakis\""))))
        << text(editor.objectValue()).toStdString();
}

TEST(TWPredicateEditor, ChoosingAnotherFieldOffersItsComparisonsAndValues)
{
    TWPredicateEditor editor;
    editor.setRowTemplates(shelfLikeRowTemplates());
    editor.resize(640, 25);
    editor.setObjectValue(roundTrips().at(0).predicate);

    auto *field = control<QComboBox>(editor, QStringLiteral("Field"));
    ASSERT_TRUE(field);
    // title, creators (two templates, one entry), rating, type, acquiredDate, pageCount.
    EXPECT_EQ(field->count(), 6);
    QTest::keyClick(field, Qt::Key_Down);
    // Two steps lead from title past the creators to rating. The pop-up has to be looked up again
    // for each, since the first choice may already have replaced the widget that "field" points
    // to.
    QTest::keyClick(control<QComboBox>(editor, QStringLiteral("Field")), Qt::Key_Down);
    field = control<QComboBox>(editor, QStringLiteral("Field"));
    EXPECT_EQ(field->currentText(), QStringLiteral("rating"));

    auto *comparison = control<QComboBox>(editor, QStringLiteral("Comparison"));
    ASSERT_TRUE(comparison);
    // Collected in pop-up order, because the End key below depends on which comparison comes last.
    QStringList comparisons;
    for (int index = 0; index < comparison->count(); ++index)
        comparisons.append(comparison->itemText(index));
    EXPECT_EQ(comparisons,
              (QStringList{QStringLiteral("is"), QStringLiteral("is not"), QStringLiteral("is less than or equal to"),
                           QStringLiteral("is greater than or equal to")}));
    // The text field of the title has given way to a pop-up of constants. A freshly chosen field
    // starts with its first comparison and first value, hence "rating == 0".
    auto *ratings = control<QComboBox>(editor, QStringLiteral("Value"));
    ASSERT_TRUE(ratings);
    EXPECT_EQ(ratings->count(), 11);
    EXPECT_TRUE(editor.objectValue()->isEqual(*parse(QStringLiteral("rating == 0"))))
        << text(editor.objectValue()).toStdString();

    // Another comparison of the same kind keeps the value.
    QTest::keyClick(ratings, Qt::Key_End);
    QTest::keyClick(control<QComboBox>(editor, QStringLiteral("Comparison")), Qt::Key_End);
    // End picked 5 among the values and then the last comparison. Had the second choice reset the
    // value pop-up, this would read "rating >= 0".
    EXPECT_TRUE(editor.objectValue()->isEqual(*parse(QStringLiteral("rating >= 5"))))
        << text(editor.objectValue()).toStdString();

    // The creators' "is not" comes from the ALL template.
    QTest::keyClick(control<QComboBox>(editor, QStringLiteral("Field")), Qt::Key_Up);
    // The creators' entry merges the comparisons of two templates. Checking first that "is not" is
    // on offer separates a missing comparison from a failure to reach it.
    ASSERT_GE(control<QComboBox>(editor, QStringLiteral("Comparison"))->findText(QStringLiteral("is not")), 0);
    // The limit keeps a pop-up that does not move from looping forever; in that case the
    // comparison at the end fails.
    for (int step = 0; step < 8; ++step) {
        // Every choice remakes the row's pop-ups.
        comparison = control<QComboBox>(editor, QStringLiteral("Comparison"));
        if (comparison->currentText() == u"is not")
            break;
        QTest::keyClick(comparison, Qt::Key_Down);
    }
    // The typed text must make up the whole value, so nothing of the former rating may be left in
    // this field.
    QTest::keyClicks(control<TWCompletingTextField>(editor, QStringLiteral("Value")), QStringLiteral("Le Guin"));
    EXPECT_TRUE(editor.objectValue()->isEqual(
        *parse(QStringLiteral("ALL creatorsCompositeString.componentsSeparatedByLinefeed !=[cd] \"Le Guin\""))))
        << text(editor.objectValue()).toStdString();
}

TEST(TWPredicateEditor, ValueBindingShowsTheObjectsPredicateAndWritesEdits)
{
    // Declared before the editor and therefore destroyed after it, so the bound object outlives
    // the editor.
    Shelf shelf;
    shelf.setRules(QVariant::fromValue(roundTrips().at(1).predicate));
    TWPredicateEditor editor;
    editor.setRowTemplates(shelfLikeRowTemplates());
    editor.resize(640, 100);
    // The shelf already holds a predicate at this point, so binding alone must fill the three
    // rows.
    editor.bind("value", &shelf, QStringLiteral("rules"), {});
    ASSERT_EQ(editor.numberOfRows(), 3);

    // Index 1 skips the rating's value pop-up in the row above.
    auto *type = control<QComboBox>(editor, QStringLiteral("Value"), 1);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->currentText(), QStringLiteral("Book"));
    QTest::keyClick(type, Qt::Key_Down);
    // Reads the shelf and not the editor, which proves that the edit went through the binding.
    EXPECT_TRUE(shelf.predicate()->isEqual(*parse(QStringLiteral("rating >= 3 AND type == \"Movie\""))))
        << text(shelf.predicate()).toStdString();
    // Writing back did not rebuild the rows under the user's hands.
    EXPECT_EQ(control<QComboBox>(editor, QStringLiteral("Value"), 1), type);

    // A change made on the shelf's side does rebuild the rows, here from three to one.
    shelf.setRules(QVariant::fromValue(roundTrips().at(0).predicate));
    EXPECT_EQ(editor.numberOfRows(), 1);
    EXPECT_TRUE(editor.objectValue()->isEqual(*roundTrips().at(0).predicate));
}

TEST(TWPredicateEditor, PredicatesNoTemplateShowsAreLeftOutAndTheirNeighboursStay)
{
    TWPredicateEditor editor;
    editor.setRowTemplates(shelfLikeRowTemplates());
    // No template offers "publisher", so the rows that remain are the AND group and the title.
    editor.setObjectValue(parse(QStringLiteral("title CONTAINS[cd] \"dune\" AND publisher == \"Ace\"")));
    EXPECT_EQ(editor.numberOfRows(), 2);
    // The group stays even with one member left. The expected value is built directly because
    // parsing the single comparison would give it without the AND around it.
    EXPECT_TRUE(editor.objectValue()->isEqual(
        *Predicate::andPredicateWithSubpredicates({parse(QStringLiteral("title CONTAINS[cd] \"dune\""))})))
        << text(editor.objectValue()).toStdString();

    // A rating that is none of the offered constants.
    editor.setObjectValue(parse(QStringLiteral("rating == 7")));
    EXPECT_EQ(editor.numberOfRows(), 0);
    EXPECT_FALSE(editor.objectValue());
}

TEST(TWPredicateEditor, EveryControlATabReachesHasAnAccessibleName)
{
    TWPredicateEditor editor;
    editor.setRowTemplates(shelfLikeRowTemplates());
    // High enough for the largest entry, whose seven rows take 175 at 25 each.
    editor.resize(640, 200);
    for (const RoundTrip &entry : roundTrips()) {
        editor.setObjectValue(entry.predicate);
        // Counting keeps the test from passing when the loop finds nothing to check; the seven-row
        // entry needs at least 21 controls.
        int reachable = 0;
        for (QWidget *widget : editor.findChildren<QWidget *>()) {
            // A date editor's inner text field passes its focus to the date editor, which Tab reaches.
            if (!widget->isVisibleTo(&editor) || !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
                continue;
            ++reachable;
            EXPECT_FALSE(widget->accessibleName().isEmpty())
                << entry.name << ": " << widget->metaObject()->className();
        }
        // Each row has at least its remove, add and add-group buttons.
        EXPECT_GE(reachable, 3 * entry.rows) << entry.name;
    }
}

TEST(TWPredicateEditor, NewTemplatesKeepTheValue)
{
    TWPredicateEditor editor;
    editor.setRowTemplates(shelfLikeRowTemplates());
    editor.setObjectValue(roundTrips().at(1).predicate);
    // The second call comes while rows are on display, so the predicate has to be carried over
    // into rows made from the new list.
    editor.setRowTemplates(shelfLikeRowTemplates());
    // Stops the test when the value was lost, since the next line dereferences it.
    ASSERT_TRUE(editor.objectValue());
    EXPECT_TRUE(editor.objectValue()->isEqual(*roundTrips().at(1).predicate));
}

} // namespace
