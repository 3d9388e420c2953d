/*
 * Checks that a rule editor's height follows its rows, at 25 points a row, when they are inserted,
 * removed, dropped or changed through a binding. The delegate supplies one group with one kind of
 * item beneath it, and a shared helper builds the group row and two item rows without animation.
 * Unanimated changes must show in the height when the call returns, while animated ones keep the
 * old height until the test moves the animation to its end at 200 ms. Each test declares the
 * delegate before the editor, so the editor is destroyed first and does not outlive the object it
 * points to.
 */
#include "TWForceAnimationAndNoDeleteLastRuleEditor.h"
#include "TWRuleEditorDelegate.h"

#include "KeyValueBinding.h"
#include "KeyValueObject.h"
#include "KeyValuePropertyTable.h"

#include <QtCore/QMimeData>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QComboBox>
#include <gtest/gtest.h>

namespace {

using Editor = TWForceAnimationAndNoDeleteLastRuleEditor;

// Added items: a group row titled like the shelf's list, holding one combo box per item.
class AddedItemsDelegate : public TWRuleEditorDelegate {
public:
    int numberOfChildrenForCriterion(TWRuleEditor *, const QVariant &criterion, TWRuleEditor::RowType) override
    {
        // An invalid criterion stands for the top level, which has one child; a valid one has
        // none, so the tree ends after one step.
        return criterion.isValid() ? 0 : 1;
    }
    QVariant child(TWRuleEditor *, int, const QVariant &, TWRuleEditor::RowType type) override
    {
        // The row type alone picks the criterion, and displayValueForCriterion tells the two
        // strings apart to choose between a title and a widget.
        return type == TWRuleEditor::CompoundRowType ? QStringLiteral("group") : QStringLiteral("item");
    }
    QVariant displayValueForCriterion(TWRuleEditor *, const QVariant &criterion, int) override
    {
        if (criterion.toString() == u"group")
            return QStringLiteral("Plus Added Items");
        // Every call makes a new combo box, so two item rows with the same criterion can still be
        // told apart by their widgets.
        auto *combo = new QComboBox;
        combo->setAccessibleName(QStringLiteral("Item"));
        return QVariant::fromValue(combo);
    }
};

void makeThreeRows(Editor &editor, AddedItemsDelegate &delegate)
{
    editor.setDelegate(&delegate);
    // The group goes in first because both items name row 0 as their parent. The final false turns
    // animation off, so the height is settled before a test reads it.
    editor.insertRowAtIndex(0, TWRuleEditor::CompoundRowType, -1, false);
    editor.insertRowAtIndex(1, TWRuleEditor::SimpleRowType, 0, false);
    editor.insertRowAtIndex(2, TWRuleEditor::SimpleRowType, 0, false);
}

TEST(TWForceAnimationAndNoDeleteLastRuleEditor, ThreeRowsOf25PointsAre75HighWithNoIntrinsicWidth)
{
    AddedItemsDelegate delegate;
    Editor editor;
    makeThreeRows(editor, delegate);
    EXPECT_EQ(editor.intrinsicHeight(), 75);
    EXPECT_EQ(editor.intrinsicContentSize(), QSize(-1, 75));
    EXPECT_FALSE(editor.heightAnimation());
}

TEST(TWForceAnimationAndNoDeleteLastRuleEditor, InsertingWithoutAnimationSetsTheHeightAtOnce)
{
    AddedItemsDelegate delegate;
    Editor editor;
    makeThreeRows(editor, delegate);
    editor.insertRowAtIndex(3, TWRuleEditor::SimpleRowType, 0, false);
    EXPECT_EQ(editor.intrinsicHeight(), 100);
    EXPECT_FALSE(editor.heightAnimation());

    // An animated insertion makes five rows, yet the height still reads 100 until the animation
    // has run.
    editor.insertRowAtIndex(4, TWRuleEditor::SimpleRowType, 0, true);
    QPropertyAnimation *animation = editor.heightAnimation();
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->duration(), 200);
    EXPECT_EQ(editor.intrinsicHeight(), 100);
    EXPECT_EQ(editor.disableAutomaticHeightCalculations(), 0u);
    // Setting the time by hand ends the animation without waiting for an event loop: 200 is its
    // whole duration, and 5 rows of 25 points give 125.
    animation->setCurrentTime(200);
    EXPECT_EQ(editor.intrinsicHeight(), 125);

    // Setting the height at once ends an animation under way.
    editor.insertRowAtIndex(5, TWRuleEditor::SimpleRowType, 0, true);
    ASSERT_TRUE(editor.heightAnimation());
    // The height must land on the value for all six rows, 6 x 25 = 150, not on wherever the
    // animation had got to.
    editor.fixIntrinsicHeight();
    EXPECT_FALSE(editor.heightAnimation());
    EXPECT_EQ(editor.intrinsicHeight(), 150);
}

TEST(TWForceAnimationAndNoDeleteLastRuleEditor, RemovingOnlyRowZeroRemovesNothing)
{
    AddedItemsDelegate delegate;
    Editor editor;
    makeThreeRows(editor, delegate);
    editor.removeRowsAtIndexes({0}, true, false);
    EXPECT_EQ(editor.numberOfRows(), 3);
    EXPECT_EQ(editor.intrinsicHeight(), 75);
    // Leaving out the third argument allows animation, so if there is one it is run to its end
    // before the height is compared.
    editor.removeRowsAtIndexes({0}, true);
    EXPECT_EQ(editor.numberOfRows(), 3);
    if (editor.heightAnimation())
        editor.heightAnimation()->setCurrentTime(200);
    EXPECT_EQ(editor.intrinsicHeight(), 75);
}

TEST(TWForceAnimationAndNoDeleteLastRuleEditor, ReloadingRemovesAllRowsButTheFirstWithoutAnimation)
{
    AddedItemsDelegate delegate;
    Editor editor;
    makeThreeRows(editor, delegate);
    QList<int> allButTheFirst;
    // The row numbers, here 1 and 2, are collected before the removal, which changes numberOfRows.
    for (int row = 1; row < editor.numberOfRows(); ++row)
        allButTheFirst.append(row);
    editor.removeRowsAtIndexes(allButTheFirst, true, false);
    EXPECT_EQ(editor.numberOfRows(), 1);
    EXPECT_EQ(editor.intrinsicHeight(), 25);
    EXPECT_FALSE(editor.heightAnimation());

    // The plain removal animates.
    editor.insertRowAtIndex(1, TWRuleEditor::SimpleRowType, 0, false);
    // Row 0 is on the list too but has to stay, so only row 1 goes and the height ends at 25
    // instead of 0.
    editor.removeRowsAtIndexes({0, 1}, true);
    EXPECT_EQ(editor.numberOfRows(), 1);
    ASSERT_TRUE(editor.heightAnimation());
    editor.heightAnimation()->setCurrentTime(200);
    EXPECT_EQ(editor.intrinsicHeight(), 25);
}

TEST(TWForceAnimationAndNoDeleteLastRuleEditor, RowsMovedByADropFixTheHeightWithoutAnimation)
{
    AddedItemsDelegate delegate;
    Editor editor;
    makeThreeRows(editor, delegate);
    // Both item rows have the same criterion, so the combo box pointer is what shows which of them
    // moved.
    QObject *secondItem = editor.displayValuesForRow(2).value(0).value<QObject *>();
    std::unique_ptr<QMimeData> data(editor.mimeDataForRow(2));
    // Dropping row 2 at index 1 swaps the two items. The count stays at three, so the height stays
    // at 75.
    EXPECT_TRUE(editor.performDragOperation(data.get(), 1));
    EXPECT_EQ(editor.displayValuesForRow(1).value(0).value<QObject *>(), secondItem);
    EXPECT_FALSE(editor.heightAnimation());
    EXPECT_FALSE(editor.acceptingDrop());
    EXPECT_EQ(editor.intrinsicHeight(), 75);

    // The group's row stays where it is.
    std::unique_ptr<QMimeData> group(editor.mimeDataForRow(0));
    EXPECT_FALSE(editor.performDragOperation(group.get(), 3));
    EXPECT_EQ(editor.rowTypeForRow(0), TWRuleEditor::CompoundRowType);
}

class Sorts : public foundation::KeyValueObject {
public:
    QVariantList rows() const { return m_rows; }
    void setRows(const QVariantList &rows)
    {
        // The assignment runs inside changeValueForKey so that observers of the key hear of it.
        // Setting m_rows directly would leave a bound editor with its old rows.
        changeValueForKey(QStringLiteral("rows"), [&] { m_rows = rows; });
    }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        // Being static, the table is built on the first call and outlives it, so the returned
        // pointer stays valid.
        static const foundation::KeyValuePropertyTable table =
            foundation::KeyValuePropertyTable().property(QStringLiteral("rows"), &Sorts::rows, &Sorts::setRows);
        return &table;
    }

private:
    QVariantList m_rows;
};

TEST(TWForceAnimationAndNoDeleteLastRuleEditor, BindingAndObservedRowsSetTheHeightAtOnce)
{
    AddedItemsDelegate delegate;
    Sorts sorts;
    const QVariantMap item{{QStringLiteral("rowType"), 0},
                           {QStringLiteral("criteria"), QVariantList{QStringLiteral("item")}}};
    sorts.setRows({item, item});
    Editor editor;
    editor.setNestingMode(TWRuleEditor::ListNestingMode);
    editor.setDelegate(&delegate);
    // Binding alone must load the two rows already in the model, giving 50. The later setRows
    // reaches the editor only through this binding and gives 4 x 25 = 100.
    editor.bind("rows", &sorts, QStringLiteral("rows"), {});
    EXPECT_EQ(editor.intrinsicHeight(), 50);
    sorts.setRows({item, item, item, item});
    EXPECT_EQ(editor.intrinsicHeight(), 100);
    EXPECT_FALSE(editor.heightAnimation());
}

} // namespace
