/*
 * Checks how a rule editor changes its height: adding or removing rows animates it, while loading,
 * a binding or a drop sets it at once. The tests load rows with loadThreeRows, change them, and
 * then look at heightAnimation and intrinsicHeight, counting on 25 points a row. They drive the
 * animation by setting its time, so most results do not depend on the clock. The first row is also
 * shown to survive each way of removing it.
 */
#include "TWForceAnimationAndNoDeleteLastPredicateEditor.h"

#include "PredicateEditorTestTemplates.h"

#include "KeyValueBinding.h"
#include "KeyValueObject.h"
#include "KeyValuePropertyTable.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QMimeData>
#include <QtCore/QPropertyAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using foundation::Predicate;
using Editor = TWForceAnimationAndNoDeleteLastPredicateEditor;

// A group of three rows: the group's row and two rules, 25 points each.
void loadThreeRows(Editor &editor)
{
    // The templates come first because they decide how the predicate is broken into rows.
    editor.setRowTemplates(shelfLikeRowTemplates());
    editor.setObjectValue(Predicate::predicateWithFormat(QStringLiteral("rating >= 3 AND type == \"Book\"")));
    ASSERT_EQ(editor.numberOfRows(), 3);
}

// Jumps to the end of a running animation without waiting for the event loop, and does nothing if
// there is none.
void finishAnimation(Editor &editor)
{
    if (QPropertyAnimation *animation = editor.heightAnimation())
        animation->setCurrentTime(animation->duration());
}

TEST(TWForceAnimationAndNoDeleteLastPredicateEditor, ThreeRowsOf25PointsAre75HighWithNoIntrinsicWidth)
{
    Editor editor;
    loadThreeRows(editor);
    EXPECT_EQ(editor.rowHeight(), 25);
    EXPECT_EQ(editor.intrinsicHeight(), 75);
    // A width of -1 means no preference, so a layout is free to choose it; the height is 3 × 25.
    EXPECT_EQ(editor.intrinsicContentSize(), QSize(-1, 75));
    EXPECT_EQ(editor.sizeHint(), QSize(-1, 75));
    EXPECT_FALSE(editor.heightAnimation()); // loading a value sets the height at once
}

TEST(TWForceAnimationAndNoDeleteLastPredicateEditor, HeightAnimationIsAFifthOfASecondEasingInAndOut)
{
    // The caller owns the animation it gets, hence the unique_ptr. A key without an animation of
    // its own gives null, as the last check shows.
    std::unique_ptr<QPropertyAnimation> animation(Editor::defaultAnimationForKey(QStringLiteral("intrinsicHeight")));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->propertyName(), QByteArray("intrinsicHeight"));
    EXPECT_EQ(animation->duration(), 200);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::BezierSpline);
    EXPECT_NEAR(animation->easingCurve().valueForProgress(0.5), 0.5, 1e-3);
    EXPECT_LT(animation->easingCurve().valueForProgress(0.1), 0.1); // slow start
    EXPECT_GT(animation->easingCurve().valueForProgress(0.9), 0.9); // slow end
    EXPECT_FALSE(Editor::defaultAnimationForKey(QStringLiteral("frame")));
}

TEST(TWForceAnimationAndNoDeleteLastPredicateEditor, AddingARowAnimatesEvenWhenAskedNotTo)
{
    Editor editor;
    loadThreeRows(editor);
    // The final false asks for no animation, yet one must start. Index 3 equals the number of
    // rows, so the new row goes at the end.
    editor.insertRowAtIndex(3, TWRuleEditor::SimpleRowType, 0, false);
    EXPECT_EQ(editor.numberOfRows(), 4);
    EXPECT_EQ(editor.disableAutomaticHeightCalculations(), 0u);
    QPropertyAnimation *animation = editor.heightAnimation();
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->duration(), 200);
    EXPECT_EQ(editor.intrinsicHeight(), 75); // the observed change did not jump ahead
    animation->setCurrentTime(100);
    // Half the time is half the way on this symmetric curve: 75 + 0.5 × 25 = 87.5.
    EXPECT_NEAR(editor.intrinsicHeight(), 87.5, 0.5);
    animation->setCurrentTime(200);
    EXPECT_EQ(editor.intrinsicHeight(), 100);
}

TEST(TWForceAnimationAndNoDeleteLastPredicateEditor, TheFirstRowIsNeverRemoved)
{
    Editor editor;
    loadThreeRows(editor);
    // Row 0 is left out of the request but the rest is carried out: the rating rule in row 1 goes,
    // and the type rule moves up into its place.
    editor.removeRowsAtIndexes({0, 1}, true);
    ASSERT_EQ(editor.numberOfRows(), 2);
    EXPECT_EQ(editor.rowTypeForRow(0), TWRuleEditor::CompoundRowType);
    EXPECT_EQ(editor.criteriaForRow(1).value(0).toMap().value(QStringLiteral("key")).toString(),
              QStringLiteral("type"));
    ASSERT_TRUE(editor.heightAnimation());
    finishAnimation(editor);
    EXPECT_EQ(editor.intrinsicHeight(), 50);

    editor.removeRowAtIndex(0);
    EXPECT_EQ(editor.numberOfRows(), 2);

    // Its remove button does nothing either.
    editor.resize(640, 50);
    QToolButton *remove = nullptr;
    // isVisibleTo is used because the editor itself is not shown, so isVisible would be false for
    // every button.
    for (QToolButton *button : editor.findChildren<QToolButton *>()) {
        if (button->accessibleName() == u"Remove row" && button->isVisibleTo(&editor) &&
            button->parentWidget()->geometry().top() == 0)
            remove = button;
    }
    ASSERT_TRUE(remove);
    EXPECT_FALSE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(editor.numberOfRows(), 2);
}

TEST(TWForceAnimationAndNoDeleteLastPredicateEditor, RowsMovedByADropSetTheHeightAtOnce)
{
    Editor editor;
    loadThreeRows(editor);
    editor.insertRowAtIndex(3, TWRuleEditor::SimpleRowType, 0, true);
    finishAnimation(editor);
    ASSERT_EQ(editor.intrinsicHeight(), 100);

    // Observe the height while the drop's rows come and go: it follows every change at once.
    QList<double> heights;
    // The signal comes for each step of the drop, so the list also catches heights that are gone
    // by the time the drop returns.
    QObject::connect(&editor, &TWRuleEditor::rowsChanged, &editor, [&] { heights.append(editor.intrinsicHeight()); });
    std::unique_ptr<QMimeData> data(editor.mimeDataForRow(3));
    // The drop inserts a copy at index 1 before it removes the old row, so the count goes 4, 5, 4
    // and the height 100, 125, 100.
    EXPECT_TRUE(editor.performDragOperation(data.get(), 1));
    EXPECT_FALSE(editor.acceptingDrop());
    EXPECT_FALSE(editor.heightAnimation());
    EXPECT_TRUE(heights.contains(125)); // the moved row's new place, before its old one went
    EXPECT_EQ(editor.intrinsicHeight(), 100);
    EXPECT_EQ(editor.disableAutomaticHeightCalculations(), 0u);
    EXPECT_EQ(editor.criteriaForRow(1).value(0).toMap().value(QStringLiteral("key")).toString(),
              QStringLiteral("title"));
}

// A minimal model whose rules can be bound. The setter makes its change inside changeValueForKey,
// so that observers hear of it; assigning the member directly would leave a bound editor with its
// old rows.
class Shelf : public foundation::KeyValueObject {
public:
    QVariant rules() const { return QVariant::fromValue(m_rules); }
    void setRules(const QVariant &rules)
    {
        changeValueForKey(QStringLiteral("rules"), [&] { m_rules = rules.value<foundation::PredicatePtr>(); });
    }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        // The table is static, so it is built once and the returned pointer stays valid.
        static const foundation::KeyValuePropertyTable table =
            foundation::KeyValuePropertyTable().property(QStringLiteral("rules"), &Shelf::rules, &Shelf::setRules);
        return &table;
    }

private:
    foundation::PredicatePtr m_rules;
};

TEST(TWForceAnimationAndNoDeleteLastPredicateEditor, BindingAndObservedChangesSetTheHeightAtOnce)
{
    Shelf shelf;
    // The OR makes a group row with two rules, three rows in all and 75 points.
    shelf.setRules(QVariant::fromValue(
        Predicate::predicateWithFormat(QStringLiteral("title CONTAINS[cd] \"a\" OR title CONTAINS[cd] \"b\""))));
    Editor editor;
    editor.setRowTemplates(shelfLikeRowTemplates());
    editor.bind("value", &shelf, QStringLiteral("rules"), {});
    EXPECT_EQ(editor.intrinsicHeight(), 75);
    EXPECT_FALSE(editor.heightAnimation());

    // A single comparison needs no group row, so the editor shrinks to one row of 25 points.
    shelf.setRules(QVariant::fromValue(Predicate::predicateWithFormat(QStringLiteral("title CONTAINS[cd] \"a\""))));
    EXPECT_EQ(editor.intrinsicHeight(), 25);
    EXPECT_FALSE(editor.heightAnimation());
}

TEST(TWForceAnimationAndNoDeleteLastPredicateEditor, AContainerGrowsWithTheAnimatedHeight)
{
    QWidget container;
    auto *layout = new QVBoxLayout(&container);
    layout->setContentsMargins(0, 0, 0, 0);
    // This constraint makes the container take the size hint of its layout, so its height follows
    // the editor's.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *editor = new Editor;
    layout->addWidget(editor);
    loadThreeRows(*editor);
    container.show();
    // Layout changes are carried out through posted events, so the height is polled while the
    // event loop runs.
    QTRY_COMPARE(container.height(), 75);
    editor->insertRowAtIndex(3, TWRuleEditor::SimpleRowType, 0, true);
    ASSERT_TRUE(editor->heightAnimation());
    editor->heightAnimation()->pause(); // held half-way while the layout catches up
    editor->heightAnimation()->setCurrentTime(100);
    QTRY_VERIFY(container.height() > 75 && container.height() < 100);
    finishAnimation(*editor);
    QTRY_COMPARE(container.height(), 100);
}

} // namespace
