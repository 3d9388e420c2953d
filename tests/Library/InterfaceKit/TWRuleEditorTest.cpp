/*
 * Drives TWRuleEditor the way a program and a user would, with delegates that supply the criteria
 * and widgets of its rows. A delegate is asked for the children of a criterion, starting from an
 * invalid one, and the chain of answers becomes the criteria of a row. The tests then change rows
 * by calls, key presses, clicks, a binding or a drop, and compare the flat row indexes, parents
 * and widget pointers that result. The delegates count change reports, which tells user actions
 * from calls that set up rows. Controls are found by accessible name and by position, so rows must
 * be laid out before a lookup.
 */
#include "TWRuleEditor.h"
#include "TWRuleEditorDelegate.h"

#include "KeyValueBinding.h"
#include "KeyValueObject.h"
#include "KeyValuePropertyTable.h"
#include "LogCapture.h"

#include <QtCore/QMimeData>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <gtest/gtest.h>

namespace {

// Sort keys, one per row: a pop-up of fields under headings, then a direction button made for each row.
class SortKeysDelegate : public TWRuleEditorDelegate {
public:
    // The separator and heading are ordinary children here and take up indexes, so Creators is
    // item 3 of the pop-up although it is the second real choice.
    const QStringList fields{QStringLiteral("title"), QStringLiteral("-"), QStringLiteral("People"),
                             QStringLiteral("creators"), QStringLiteral("rating")};
    // Tests compare this with the number of user actions; rows added by addRow or setRows are
    // expected to leave it alone.
    int changes = 0;

    int numberOfChildrenForCriterion(TWRuleEditor *, const QVariant &criterion, TWRuleEditor::RowType) override
    {
        // An invalid criterion asks for the top-level choices. A field then has one child, its
        // direction, and a direction is not in fields, so it gives 0 and ends the row: title,
        // ascending, stop.
        if (!criterion.isValid())
            return int(fields.size());
        return fields.contains(criterion.toString()) ? 1 : 0;
    }
    QVariant child(TWRuleEditor *, int index, const QVariant &criterion, TWRuleEditor::RowType) override
    {
        if (!criterion.isValid())
            return fields.value(index);
        // Title and creators share a direction while rating differs. Switching between the first
        // two can therefore keep the button, and switching to rating cannot.
        return criterion.toString() == u"rating" ? QStringLiteral("descending") : QStringLiteral("ascending");
    }
    QVariant displayValueForCriterion(TWRuleEditor *, const QVariant &criterion, int) override
    {
        const QString name = criterion.toString();
        if (name == u"-")
            return TWRuleEditor::separatorItem();
        if (name == u"People")
            return TWRuleEditor::headingItem(name);
        // A new button is made at each call, so rows never share one. A caller that asks again
        // gets a different pointer, which is how the tests notice a needless rebuild.
        if (name == u"ascending" || name == u"descending") {
            auto *button = new QPushButton(name);
            button->setAccessibleName(QStringLiteral("Direction"));
            return QVariant::fromValue(button);
        }
        // Needs a name that is not empty, since at(0) has no character to return otherwise.
        // "title" becomes "Title".
        return name.at(0).toUpper() + name.mid(1);
    }
    void ruleEditorRowsDidChange(TWRuleEditor *) override { ++changes; }
};

// Hand-picked items: one compound row holding rows of an image and a combo box.
class ItemsDelegate : public TWRuleEditorDelegate {
public:
    int changes = 0;

    int numberOfChildrenForCriterion(TWRuleEditor *, const QVariant &criterion, TWRuleEditor::RowType type) override
    {
        // Both row types have a single root. Below it only the image of a simple row has a child,
        // so a compound row holds one criterion and a simple row two.
        if (!criterion.isValid())
            return 1;
        return type == TWRuleEditor::SimpleRowType && criterion.toString() == u"image" ? 1 : 0;
    }
    QVariant child(TWRuleEditor *, int, const QVariant &criterion, TWRuleEditor::RowType type) override
    {
        // The row type decides first: a compound row gets the group whatever the criterion. A
        // simple row goes from no criterion to image, and from image to combo.
        if (type == TWRuleEditor::CompoundRowType)
            return QStringLiteral("group");
        return criterion.isValid() ? QStringLiteral("combo") : QStringLiteral("image");
    }
    QVariant displayValueForCriterion(TWRuleEditor *, const QVariant &criterion, int) override
    {
        if (criterion.toString() == u"group")
            return QStringLiteral("Plus Added Items");
        if (criterion.toString() == u"image") {
            auto *image = new QLabel;
            image->setFixedSize(18, 18);
            return QVariant::fromValue(image);
        }
        // Whatever is neither group nor image ends up here, which for these children means the
        // combo criterion.
        auto *combo = new QComboBox;
        combo->setEditable(true);
        combo->setAccessibleName(QStringLiteral("Item"));
        return QVariant::fromValue(combo);
    }
    void ruleEditorRowsDidChange(TWRuleEditor *) override { ++changes; }
};

// A minimal observable model for the binding test, with the editor's rows held as a plain list
// under the key "rules".
class Rules : public foundation::KeyValueObject {
public:
    QVariantList rules() const { return m_rules; }
    void setRules(const QVariantList &rules)
    {
        // The assignment runs inside changeValueForKey so that a binding on the key hears of it.
        // Assigning m_rules directly would leave a bound editor showing the old rows.
        changeValueForKey(QStringLiteral("rules"), [&] { m_rules = rules; });
    }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        // Built at the first call and shared by all instances; being static, it stays valid after
        // the function returns its address.
        static const foundation::KeyValuePropertyTable table =
            foundation::KeyValuePropertyTable().property(QStringLiteral("rules"), &Rules::rules, &Rules::setRules);
        return &table;
    }

private:
    QVariantList m_rules;
};

// Finds the editor's own controls in a row by accessible name. The result is empty when nothing
// matches, so callers take value(0), which is then null, and check it.
template <class Widget> QList<Widget *> controlsOfRow(TWRuleEditor &editor, int row, const QString &name)
{
    QList<Widget *> found;
    for (Widget *widget : editor.findChildren<Widget *>()) {
        // isVisibleTo also works while the editor itself has not been shown. Widgets supplied by
        // the delegate are display values and are left out. The row is told by the top of the
        // parent widget: with rows 25 high, row 2 starts at 50.
        if (widget->isVisibleTo(&editor) && widget->accessibleName() == name &&
            editor.rowForDisplayValue(static_cast<QWidget *>(widget)) < 0 &&
            widget->parentWidget()->geometry().top() == int(row * editor.rowHeight()))
            found.append(widget);
    }
    return found;
}

// Gives a button only when exactly one matches; none or several both give null, so an ambiguous
// lookup cannot click the wrong one.
QToolButton *buttonOfRow(TWRuleEditor &editor, int row, const char *name)
{
    const auto buttons = controlsOfRow<QToolButton>(editor, row, QString::fromUtf8(name));
    return buttons.size() == 1 ? buttons.first() : nullptr;
}

TEST(TWRuleEditor, NewRowsTakeTheFirstCriteriaAndShowSiblingsInAPopUp)
{
    // Declared ahead of the editor so that it is destroyed after it; the editor is handed a bare
    // pointer.
    SortKeysDelegate delegate;
    TWRuleEditor editor;
    // In list mode addRow makes simple rows at the top level. With the default mode, used by the
    // tests with ItemsDelegate, the first row added is a compound one.
    editor.setNestingMode(TWRuleEditor::ListNestingMode);
    editor.setDelegate(&delegate);
    editor.resize(400, 100);
    editor.addRow();
    editor.addRow();

    ASSERT_EQ(editor.numberOfRows(), 2);
    EXPECT_EQ(editor.criteriaForRow(1), (QVariantList{QStringLiteral("title"), QStringLiteral("ascending")}));
    const QVariantList values = editor.displayValuesForRow(1);
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].toString(), QStringLiteral("Title"));
    // The direction is shown by a widget, so its display value holds an object pointer, where the
    // field's value holds text.
    auto *button = qobject_cast<QPushButton *>(values[1].value<QObject *>());
    ASSERT_TRUE(button);
    // Both rows show the same direction, yet the button must lead back to row 1, which proves that
    // each row got its own.
    EXPECT_EQ(editor.rowForDisplayValue(button), 1);
    EXPECT_EQ(editor.rowTypeForRow(1), TWRuleEditor::SimpleRowType);
    EXPECT_EQ(editor.parentRowForRow(1), -1);
    // Parent -1 stands for the top level, both as an answer and as an argument.
    EXPECT_EQ(editor.subrowIndexesForRow(-1), (QList<int>{0, 1}));

    const auto popUps = controlsOfRow<QComboBox>(editor, 1, QStringLiteral("Criterion 1"));
    ASSERT_EQ(popUps.size(), 1);
    QComboBox *popUp = popUps.first();
    EXPECT_EQ(popUp->currentText(), QStringLiteral("Title"));
    // Title, a separator line, the heading, Creators, Rating.
    ASSERT_EQ(popUp->count(), 5);
    EXPECT_EQ(popUp->itemText(2), QStringLiteral("People"));
    // The heading must not be selectable, while the field right after it must be.
    EXPECT_FALSE(popUp->model()->flags(popUp->model()->index(2, 0)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(popUp->model()->flags(popUp->model()->index(3, 0)) & Qt::ItemIsEnabled);
}

TEST(TWRuleEditor, ChoosingInAPopUpRebuildsTheRestOfTheRowKeepingWhatStaysTheSame)
{
    SortKeysDelegate delegate;
    TWRuleEditor editor;
    editor.setNestingMode(TWRuleEditor::ListNestingMode);
    editor.setDelegate(&delegate);
    editor.resize(400, 100);
    editor.addRow();
    // Kept to compare identity later: equal text would not show whether the button survived.
    QObject *ascending = editor.displayValuesForRow(0).value(1).value<QObject *>();

    QComboBox *popUp = controlsOfRow<QComboBox>(editor, 0, QStringLiteral("Criterion 1")).value(0);
    ASSERT_TRUE(popUp);
    // Down skips the separator line and the heading.
    QTest::keyClick(popUp, Qt::Key_Down);
    EXPECT_EQ(editor.criteriaForRow(0), (QVariantList{QStringLiteral("creators"), QStringLiteral("ascending")}));
    EXPECT_EQ(editor.displayValuesForRow(0).value(1).value<QObject *>(), ascending);
    // One report for the key press and none for the addRow before it.
    EXPECT_EQ(delegate.changes, 1);

    // Looked up again, because changing the criteria may have replaced the pop-up.
    popUp = controlsOfRow<QComboBox>(editor, 0, QStringLiteral("Criterion 1")).value(0);
    ASSERT_TRUE(popUp);
    QTest::keyClick(popUp, Qt::Key_Down);
    EXPECT_EQ(editor.criteriaForRow(0), (QVariantList{QStringLiteral("rating"), QStringLiteral("descending")}));
    auto *descending = qobject_cast<QPushButton *>(editor.displayValuesForRow(0).value(1).value<QObject *>());
    ASSERT_TRUE(descending);
    // The criterion itself changed from ascending to descending, so the old button cannot be
    // reused.
    EXPECT_NE(descending, ascending);
    EXPECT_EQ(descending->text(), QStringLiteral("descending"));
    EXPECT_EQ(delegate.changes, 2);
}

TEST(TWRuleEditor, RemovingARowTakesItsSubrowsOrMovesThemUp)
{
    ItemsDelegate delegate;
    TWRuleEditor editor;
    editor.setDelegate(&delegate);
    // Builds a tree by flat index, type and parent index: group 0 holds 1, 2 and 5, and group 2
    // holds 3 and 4. Parents have to exist before their subrows refer to them.
    editor.insertRowAtIndex(0, TWRuleEditor::CompoundRowType, -1, false);
    editor.insertRowAtIndex(1, TWRuleEditor::SimpleRowType, 0, false);
    editor.insertRowAtIndex(2, TWRuleEditor::CompoundRowType, 0, false);
    editor.insertRowAtIndex(3, TWRuleEditor::SimpleRowType, 2, false);
    editor.insertRowAtIndex(4, TWRuleEditor::SimpleRowType, 2, false);
    editor.insertRowAtIndex(5, TWRuleEditor::SimpleRowType, 0, false);
    ASSERT_EQ(editor.numberOfRows(), 6);
    EXPECT_EQ(editor.subrowIndexesForRow(0), (QList<int>{1, 2, 5}));
    EXPECT_EQ(editor.subrowIndexesForRow(2), (QList<int>{3, 4}));
    EXPECT_EQ(editor.criteriaForRow(3), (QVariantList{QStringLiteral("image"), QStringLiteral("combo")}));
    EXPECT_EQ(editor.criteriaForRow(2), (QVariantList{QStringLiteral("group")}));

    // Without its subrows, only group 2 goes. Rows 3 and 4 move up to group 0 and become 2 and 3,
    // and the former row 5 becomes 4.
    editor.removeRowsAtIndexes({2}, false);
    ASSERT_EQ(editor.numberOfRows(), 5);
    EXPECT_EQ(editor.subrowIndexesForRow(0), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(editor.parentRowForRow(3), 0);

    // With the flag set the whole subtree goes, and here that is every remaining row.
    editor.removeRowsAtIndexes({0}, true);
    EXPECT_EQ(editor.numberOfRows(), 0);
}

TEST(TWRuleEditor, ButtonsAddRowsGroupsAndRemoveRowsAndTellTheDelegate)
{
    ItemsDelegate delegate;
    TWRuleEditor editor;
    editor.setDelegate(&delegate);
    editor.resize(500, 200);
    editor.addRow(); // the group
    ASSERT_EQ(editor.rowTypeForRow(0), TWRuleEditor::CompoundRowType);

    // Pressed on a group, the button adds inside that group, so both new rows get row 0 as their
    // parent.
    QTest::mouseClick(buttonOfRow(editor, 0, "Add row"), Qt::LeftButton);
    QTest::mouseClick(buttonOfRow(editor, 0, "Add row"), Qt::LeftButton);
    EXPECT_EQ(editor.subrowIndexesForRow(0), (QList<int>{1, 2}));
    EXPECT_EQ(delegate.changes, 2);

    // A new group comes with one row in it, after the row whose button was pressed.
    QTest::mouseClick(buttonOfRow(editor, 1, "Add nested rows"), Qt::LeftButton);
    // Three rows plus the new group and its first row. The group takes index 2, its row 3, and the
    // former row 2 moves to 4.
    ASSERT_EQ(editor.numberOfRows(), 5);
    EXPECT_EQ(editor.rowTypeForRow(2), TWRuleEditor::CompoundRowType);
    EXPECT_EQ(editor.parentRowForRow(2), 0);
    EXPECT_EQ(editor.subrowIndexesForRow(2), (QList<int>{3}));

    // Removing a group by its button takes the nested row along, from five rows to three.
    QTest::mouseClick(buttonOfRow(editor, 2, "Remove row"), Qt::LeftButton);
    EXPECT_EQ(editor.numberOfRows(), 3);
    // Two added rows, one nested group and one removal. The group added two rows but is reported
    // once.
    EXPECT_EQ(delegate.changes, 4);
}

TEST(TWRuleEditor, RowsBindingShowsTheObjectsRowsAndWritesTheUsersChanges)
{
    SortKeysDelegate delegate;
    Rules object;
    // Set before binding, so the two rows seen afterwards must have come from the object's current
    // value.
    object.setRules({
        QVariantMap{{QStringLiteral("criteria"), QVariantList{QStringLiteral("rating"), QStringLiteral("descending")}}},
        QVariantMap{{QStringLiteral("criteria"), QVariantList{QStringLiteral("title"), QStringLiteral("ascending")}}},
    });
    TWRuleEditor editor;
    editor.setNestingMode(TWRuleEditor::ListNestingMode);
    editor.setDelegate(&delegate);
    editor.resize(400, 100);
    editor.bind("rows", &object, QStringLiteral("rules"), {});
    ASSERT_TRUE(editor.bindingNamed("rows"));

    ASSERT_EQ(editor.numberOfRows(), 2);
    EXPECT_EQ(editor.displayValuesForRow(0).value(0).toString(), QStringLiteral("Rating"));
    EXPECT_TRUE(qobject_cast<QPushButton *>(editor.displayValuesForRow(1).value(1).value<QObject *>()));

    // Writes back to the object: the new row follows row 1 and starts with the first field, title.
    QTest::mouseClick(buttonOfRow(editor, 1, "Add row"), Qt::LeftButton);
    ASSERT_EQ(object.rules().size(), 3);
    EXPECT_EQ(object.rules().at(2).toMap().value(QStringLiteral("criteria")).toList().value(0),
              QVariant(QStringLiteral("title")));

    // The other direction: a change made on the object replaces the rows shown.
    object.setRules({object.rules().at(0)});
    EXPECT_EQ(editor.numberOfRows(), 1);

    editor.unbind("rows");
    // After unbinding, emptying the object must leave the editor's last row in place.
    object.setRules({});
    EXPECT_EQ(editor.numberOfRows(), 1);
}

TEST(TWRuleEditor, EveryControlHasANameAndTabVisitsThemRowByRow)
{
    SortKeysDelegate delegate;
    TWRuleEditor editor;
    editor.setNestingMode(TWRuleEditor::ListNestingMode);
    editor.setDelegate(&delegate);
    editor.resize(400, 100);
    editor.addRow();
    editor.addRow();
    // The second row is made first in the focus chain's order of creation, then moved; Tab must still follow
    // the rows as shown.
    editor.insertRowAtIndex(0, TWRuleEditor::SimpleRowType, -1, false);
    editor.show();
    editor.activateWindow();
    // Keyboard focus is only given in an active window, so focusWidget would be null without this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));

    QComboBox *first = controlsOfRow<QComboBox>(editor, 0, QStringLiteral("Criterion 1")).value(0);
    ASSERT_TRUE(first);
    first->setFocus();
    QStringList visited;
    QList<int> rowsVisited;
    // Three rows of four stops each make 12 steps; the stop is recorded before Tab moves on.
    for (int step = 0; step < 12; ++step) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        ASSERT_FALSE(focused->accessibleName().isEmpty()) << focused->metaObject()->className();
        visited.append(focused->accessibleName());
        QWidget *rowView = focused->parentWidget();
        // 25 is the default row height, so a top of 50 gives row 2. Changing that default means
        // changing this divisor.
        rowsVisited.append(rowView->geometry().top() / 25);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    const QStringList oneRow{QStringLiteral("Criterion 1"), QStringLiteral("Direction"), QStringLiteral("Remove row"),
                             QStringLiteral("Add row")};
    EXPECT_EQ(visited, oneRow + oneRow + oneRow);
    EXPECT_EQ(rowsVisited, (QList<int>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
}

// A pop-up that has been opened keeps its list in a window of its own; laying the rows out again must not try to
// put that list in the Tab order of the editor's window.
TEST(TWRuleEditor, OpenedPopUpsStayOutOfTheTabOrder)
{
    SortKeysDelegate delegate;
    TWRuleEditor editor;
    editor.setNestingMode(TWRuleEditor::ListNestingMode);
    editor.setDelegate(&delegate);
    editor.resize(400, 100);
    editor.addRow();
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QComboBox *popUp = controlsOfRow<QComboBox>(editor, 0, QStringLiteral("Criterion 1")).value(0);
    ASSERT_TRUE(popUp);
    // Opening and closing the list once is what creates its separate window; a pop-up never opened
    // would not exercise the case.
    popUp->showPopup();
    ASSERT_TRUE(popUp->view()->isVisible());
    popUp->hidePopup();

    // Starts after the pop-up was used, so it holds only what the resize and the added row log. Qt
    // warns with "setTabOrder" in the text when two widgets are in different windows.
    LogCapture log;
    editor.resize(420, 100);
    editor.addRow();
    EXPECT_FALSE(log.contains(QStringLiteral("setTabOrder"))) << log.lines().join(u'\n').toStdString();
}

TEST(TWRuleEditor, DraggingARowMovesItWithItsWidgets)
{
    SortKeysDelegate delegate;
    TWRuleEditor editor;
    editor.setNestingMode(TWRuleEditor::ListNestingMode);
    editor.setDelegate(&delegate);
    editor.resize(400, 100);
    editor.setRows({
        QVariantMap{{QStringLiteral("criteria"), QVariantList{QStringLiteral("title"), QStringLiteral("ascending")}}},
        QVariantMap{
            {QStringLiteral("criteria"), QVariantList{QStringLiteral("creators"), QStringLiteral("ascending")}}},
        QVariantMap{{QStringLiteral("criteria"), QVariantList{QStringLiteral("rating"), QStringLiteral("descending")}}},
    });
    // Taken before the move; the same pointer must turn up in row 0 afterwards, showing that the
    // widget travelled and was not rebuilt.
    QObject *ratingButton = editor.displayValuesForRow(2).value(1).value<QObject *>();

    // The caller owns the data returned, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(editor.mimeDataForRow(2));
    // Dropping row 2 at index 0 turns title, creators, rating into rating, title, creators.
    EXPECT_TRUE(editor.performDragOperation(data.get(), 0));
    ASSERT_EQ(editor.numberOfRows(), 3);
    EXPECT_EQ(editor.criteriaForRow(0).value(0).toString(), QStringLiteral("rating"));
    EXPECT_EQ(editor.criteriaForRow(1).value(0).toString(), QStringLiteral("title"));
    EXPECT_EQ(editor.criteriaForRow(2).value(0).toString(), QStringLiteral("creators"));
    EXPECT_EQ(editor.displayValuesForRow(0).value(1).value<QObject *>(), ratingButton);
    // The move counts as one change, not as a removal and an insertion.
    EXPECT_EQ(delegate.changes, 1);

    // Rows of another editor, and data that names no row, are refused.
    TWRuleEditor other;
    other.setNestingMode(TWRuleEditor::ListNestingMode);
    other.setDelegate(&delegate);
    other.addRow();
    // Its row index would be valid in the first editor too, so only the origin of the data can
    // cause the refusal.
    std::unique_ptr<QMimeData> foreign(other.mimeDataForRow(0));
    EXPECT_FALSE(editor.performDragOperation(foreign.get(), 0));
    QMimeData garbage;
    // The right type with an unreadable payload, so checking the format alone is not enough.
    garbage.setData(TWRuleEditor::rowDragType(), "nonsense");
    EXPECT_FALSE(editor.performDragOperation(&garbage, 0));
    // Refused drops must leave order and count untouched.
    EXPECT_EQ(editor.criteriaForRow(0).value(0).toString(), QStringLiteral("rating"));
    EXPECT_EQ(editor.numberOfRows(), 3);
}

TEST(TWRuleEditor, HeightIsTheRowsHeight)
{
    SortKeysDelegate delegate;
    TWRuleEditor editor;
    editor.setNestingMode(TWRuleEditor::ListNestingMode);
    editor.setDelegate(&delegate);
    for (int row = 0; row < 3; ++row)
        editor.addRow();
    // Three rows of 25 make 75, and of 30 make 90; the hint must follow a new row height without a
    // layout in between.
    EXPECT_EQ(editor.sizeHint().height(), 75);
    editor.setRowHeight(30);
    EXPECT_EQ(editor.sizeHint().height(), 90);
}

} // namespace
