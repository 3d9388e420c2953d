/*
 * Checks editing in a shelf's list with real key events, and the images made for dragged rows. The
 * fixture shows four items in a window, since keyboard focus decides which field a key reaches.
 * Tests open an editor with startEditing, send keys to the widget with focus, process events, and
 * compare the edited cell by means of expectAt; what a commit or cancel leaves behind is read from
 * the items and the undo manager. Cells are addressed by visual column and translated to logical
 * ones, so they read as the user sees them.
 */
#include "ShelfListTestSupport.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "UndoManager.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

using Shelf = TWShelfSourceViewController;

// Four items sorted by title in a shown window, with the columns title, subtitle and notes.
struct ListEditing : ShelfListFixture {
    Shelf *shelf = nullptr;
    TWMediaTableView *table = nullptr;
    std::unique_ptr<ShelfWindow> window;
    QList<std::shared_ptr<TWManagedPhysicalMedium>> items;

    // Sorting by title makes row numbers match the order of items, so items.at(0) is Anathem in
    // row 0 and Dune is in row 3. The columns are set after the shelf is displayed and sit at
    // visual places 0, 1 and 2.
    void SetUp() override
    {
        ShelfListFixture::SetUp();
        for (const char *title : {"Anathem", "Beloved", "Cosmos", "Dune"})
            items.append(ownedItem(QString::fromLatin1(title)));
        shelf = libraryShelf();
        display(shelf);
        shelf->setMediaSortDescriptorsWithoutDefaultSortDescriptors(
            {foundation::SortDescriptor(QStringLiteral("title"))});
        shelf->setMediaTableColumns({QVariantMap{{"key", "title"}, {"width", 240.0}},
                                     QVariantMap{{"key", "subtitle"}, {"width", 120.0}},
                                     QVariantMap{{"key", "notes"}, {"width", 160.0}}});
        table = tableOf(shelf);
        ASSERT_EQ(shelf->mediaTableColumnIdentifiers(), (QStringList{"title", "subtitle", "notes"}));
        window = std::make_unique<ShelfWindow>(shelf->view(), QSize(640, 420));
        ASSERT_TRUE(window->showAndActivate());
    }

    void TearDown() override
    {
        // The window shows the shelf's view, so it goes before the base TearDown runs.
        window.reset();
        ShelfListFixture::TearDown();
    }

    int logical(int visualColumn) const { return table->horizontalHeader()->logicalIndex(visualColumn); }
    void startEditing(int visualColumn, int row)
    {
        ASSERT_TRUE(table->editColumn(logical(visualColumn), row, true));
        QApplication::processEvents();
    }
    QWidget *focus() const { return QApplication::focusWidget(); }
    int editingVisualColumn() const
    {
        return table->editingIndex().isValid() ? table->horizontalHeader()->visualIndex(table->editingIndex().column())
                                               : -1;
    }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : table->selectionModel()->selectedRows())
            rows.append(index.row());
        return rows;
    }
    foundation::UndoManager &undo() const { return *document->undoManager(); }
};

struct Step {
    // The key is sent first; the other members say where the edit has to be after it.
    Qt::Key key;
    int row;
    int visualColumn;
    const char *field; // the title cell's field with the keyboard; empty for other columns
};

void expectAt(ListEditing &test, const Step &step, int index)
{
    EXPECT_EQ(test.table->editingIndex().row(), step.row) << "step " << index;
    EXPECT_EQ(test.editingVisualColumn(), step.visualColumn) << "step " << index;
    QWidget *focus = test.focus();
    ASSERT_TRUE(focus) << "step " << index;
    if (*step.field)
        EXPECT_EQ(focus->objectName(), QString::fromLatin1(step.field)) << "step " << index;
    // Focus may be on the editor itself or on a child, because the title cell's editor holds two
    // fields.
    EXPECT_TRUE(test.table->editingEditor() &&
                (focus == test.table->editingEditor() || test.table->editingEditor()->isAncestorOf(focus)))
        << "step " << index;
}

TEST_F(ListEditing, TabAndBacktabWalkTheCellsAndTheTitleCellsTwoFields)
{
    // The title cell is two stops. Forward from row 0 the way is title, creators, subtitle, notes
    // and then the title of row 1; backward it is the same in reverse, and from the very first
    // field Backtab stays put.
    const Step steps[] = {
        {Qt::Key_Tab, 0, 0, "creatorsCompositeStringTextField"},
        {Qt::Key_Tab, 0, 1, ""},
        {Qt::Key_Tab, 0, 2, ""},
        {Qt::Key_Tab, 1, 0, "titleField"},
        {Qt::Key_Backtab, 0, 2, ""},
        {Qt::Key_Backtab, 0, 1, ""},
        {Qt::Key_Backtab, 0, 0, "creatorsCompositeStringTextField"},
        {Qt::Key_Backtab, 0, 0, "titleField"},
        {Qt::Key_Backtab, 0, 0, "titleField"}, // nothing before the first row's title
    };
    startEditing(0, 0);
    expectAt(*this, {Qt::Key_unknown, 0, 0, "titleField"}, -1);
    int index = 0;
    for (const Step &step : steps) {
        QTest::keyClick(focus(), step.key);
        QApplication::processEvents();
        expectAt(*this, step, index++);
    }
}

TEST_F(ListEditing, TheArrowsMoveBetweenRowsOnlyFromTheEdgesOfTheText)
{
    startEditing(0, 3);
    // With the text selected the arrows stay in the field.
    QTest::keyClick(focus(), Qt::Key_Up);
    expectAt(*this, {Qt::Key_Up, 3, 0, "titleField"}, 0);

    // Within a title cell the title comes before the creators. So Up from the title of row 3 lands
    // in the creators of row 2, another Up reaches that row's title, and Down goes back to its
    // creators.
    const Step steps[] = {
        {Qt::Key_Up, 2, 0, "creatorsCompositeStringTextField"},
        {Qt::Key_Up, 2, 0, "titleField"},
        {Qt::Key_Down, 2, 0, "creatorsCompositeStringTextField"},
    };
    int index = 1;
    for (const Step &step : steps) {
        // Up leaves from the start of the text, Down from its end.
        QTest::keyClick(focus(), step.key == Qt::Key_Up ? Qt::Key_Home : Qt::Key_End);
        QTest::keyClick(focus(), step.key);
        QApplication::processEvents();
        expectAt(*this, step, index++);
    }
    EXPECT_EQ(selectedRows(), QList<int>{2}) << "the row moved to is selected alone";

    startEditing(1, 1);
    QTest::keyClick(focus(), Qt::Key_Down);
    QApplication::processEvents();
    expectAt(*this, {Qt::Key_Down, 2, 1, ""}, index++);
    QTest::keyClick(focus(), Qt::Key_Up);
    QApplication::processEvents();
    expectAt(*this, {Qt::Key_Up, 1, 1, ""}, index++);
}

// These are the two ends of the walk, the first field of row 0 and the last cell of row 3; the
// edit must stay open there instead of ending or wrapping round.
TEST_F(ListEditing, UpInTheFirstRowsTitleAndTabInTheLastCellStayWhereTheyAre)
{
    startEditing(0, 0);
    QTest::keyClick(focus(), Qt::Key_Home);
    QTest::keyClick(focus(), Qt::Key_Up);
    QApplication::processEvents();
    expectAt(*this, {Qt::Key_Up, 0, 0, "titleField"}, 0);

    startEditing(2, 3);
    QTest::keyClick(focus(), Qt::Key_Tab);
    QApplication::processEvents();
    expectAt(*this, {Qt::Key_Tab, 3, 2, ""}, 1);
}

TEST_F(ListEditing, ReturnInANotesCellStartsALineAndTheRowGrowsWhileEditedOnly)
{
    const int styleHeight = table->rowHeight(0);
    ASSERT_EQ(styleHeight, 42);
    startEditing(2, 0);
    auto *notes = qobject_cast<QPlainTextEdit *>(focus());
    ASSERT_TRUE(notes);
    EXPECT_EQ(shelf->editingRow(), 0);
    QTest::keyClicks(notes, QStringLiteral("signed"));
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, QStringLiteral("first edition"));
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, QStringLiteral("foxed"));
    QApplication::processEvents();
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("signed\nfirst edition\nfoxed"));
    EXPECT_EQ(table->editingIndex().row(), 0) << "Return did not end the edit";
    EXPECT_GT(table->rowHeight(0), styleHeight);
    EXPECT_EQ(table->rowHeight(1), styleHeight) << "only the edited row grows";
    EXPECT_EQ(shelf->tableViewHeightOfRow(0), table->rowHeight(0));

    // The undo history is emptied before the edit is committed, so what canUndo reports at the end
    // comes from that commit and not from the setup.
    undo().removeAllActions();
    QTest::keyClick(notes, Qt::Key_Tab);
    // Tab commits the text, but the editor may go away later, so the test waits for editingRow to
    // return to -1 before it measures the row.
    ASSERT_TRUE(processEventsUntil([&] { return shelf->editingRow() == -1; }));
    EXPECT_EQ(table->rowHeight(0), styleHeight) << "back to the style's height once the editor has gone";
    EXPECT_EQ(items.at(0)->valueForKey(QStringLiteral("notes")).toString(),
              QStringLiteral("signed\nfirst edition\nfoxed"));
    EXPECT_TRUE(undo().canUndo()) << "the edit is one undoable change";
}

struct EscapeCase {
    int visualColumn;
    const char *key;
};

struct ListEditingEscape : ListEditing, ::testing::WithParamInterface<EscapeCase> {};

TEST_P(ListEditingEscape, RestoresTheItemsValueEndsEditingAndRegistersNoUndo)
{
    const QString key = QString::fromLatin1(GetParam().key);
    // The starting value is set as a change of its own and let through before the undo history is
    // emptied, so that it does not count as undoable later.
    items.at(0)->setValueForKey(QStringLiteral("Original"), key);
    QApplication::processEvents();
    undo().removeAllActions();
    startEditing(GetParam().visualColumn, 0);
    QWidget *field = focus();
    ASSERT_TRUE(qobject_cast<QLineEdit *>(field) || qobject_cast<QPlainTextEdit *>(field));
    // End drops the selection, so the typed words are added to Original and do not replace it.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral(" and changed"));
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return !table->editingIndex().isValid(); }));
    EXPECT_EQ(focus(), table) << "the list has the keyboard again";
    EXPECT_EQ(items.at(0)->valueForKey(key).toString(), QStringLiteral("Original"));
    // An undo action registered late might show up only after more events, so these run before the
    // check.
    QApplication::processEvents();
    EXPECT_FALSE(undo().canUndo());
}

INSTANTIATE_TEST_SUITE_P(LineAndWrappingFields, ListEditingEscape,
                         ::testing::Values(EscapeCase{1, "subtitle"}, EscapeCase{2, "notes"}));

TEST_F(ListEditing, TheRatingControlMovesOnWithTabLikeATextField)
{
    // Rating stands between title and subtitle, so Tab from it must reach place 2 and two Backtabs
    // must pass back through it to the title cell's second field.
    shelf->setMediaTableColumns(
        {QVariantMap{{"key", "title"}}, QVariantMap{{"key", "rating"}}, QVariantMap{{"key", "subtitle"}}});
    startEditing(1, 0);
    QWidget *rating = focus();
    ASSERT_TRUE(rating);
    QTest::keyClick(rating, Qt::Key_Tab);
    QApplication::processEvents();
    expectAt(*this, {Qt::Key_Tab, 0, 2, ""}, 0);
    QTest::keyClick(focus(), Qt::Key_Backtab);
    QApplication::processEvents();
    QTest::keyClick(focus(), Qt::Key_Backtab);
    QApplication::processEvents();
    expectAt(*this, {Qt::Key_Backtab, 0, 0, "creatorsCompositeStringTextField"}, 1);
}

TEST_F(ListEditing, CompletionIsOfferedWhileTypingForwardAndNotWhileDeleting)
{
    // The candidates come from the same column of other items. Fo fits both values, while Foun,
    // typed later, fits only Foundation.
    items.at(1)->setValueForKey(QStringLiteral("Foundation"), QStringLiteral("subtitle"));
    items.at(2)->setValueForKey(QStringLiteral("Fortune"), QStringLiteral("subtitle"));
    QApplication::processEvents();
    startEditing(1, 0);
    auto *field = qobject_cast<QLineEdit *>(focus());
    ASSERT_TRUE(field);
    QCompleter *completer = field->findChild<QCompleter *>();
    ASSERT_TRUE(completer);

    QTest::keyClicks(field, QStringLiteral("Fo"));
    ASSERT_TRUE(processEventsUntil([&] { return completer->popup()->isVisible(); }));
    EXPECT_EQ(completer->completionCount(), 2);
    completer->popup()->hide();

    // This leaves F, which still fits both values, so the popup stays away because of the deletion
    // and not for want of matches.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::qWait(50);
    EXPECT_FALSE(completer->popup()->isVisible()) << "deleting is not typing forward";

    QTest::keyClicks(field, QStringLiteral("oun"));
    ASSERT_TRUE(processEventsUntil([&] { return completer->popup()->isVisible(); }));
    EXPECT_EQ(completer->completionCount(), 1);
    EXPECT_EQ(completer->currentCompletion(), QStringLiteral("Foundation"));
}

// --- Drag images ---

TEST_F(ListEditing, DraggedRowsGetOneImageEachInRowOrderPlacedFromTheTitleCellWhereverTheDragStarted)
{
    // Starts a drag from row 0 in the given column, with the rows passed out of order as 3, 0, 1
    // so that the result can be checked for sorting.
    const auto draggingItems = [&](int visualColumn) {
        const QRect cell = table->visualRect(table->model()->index(0, logical(visualColumn)));
        return Shelf::mediaLikeTableView(table, table->viewport()->mapToGlobal(cell.center()), {3, 0, 1});
    };
    const QList<Shelf::DraggingItem> fromTitle = draggingItems(0);
    ASSERT_EQ(fromTitle.size(), 3);
    EXPECT_EQ(selectedRows().size(), 3);
    for (int row : {0, 1, 3})
        EXPECT_TRUE(table->selectionModel()->isRowSelected(row, {})) << row;

    const QList<int> rows{0, 1, 3};
    for (qsizetype at = 0; at < 3; ++at)
        EXPECT_EQ(fromTitle.at(at).draggingFrame.top(), table->rowViewportPosition(rows.at(at))) << "ascending rows";

    const QList<Shelf::DraggingItem> fromNotes = draggingItems(2);
    ASSERT_EQ(fromNotes.size(), 3);
    // The horizontal place of a frame depends on the column where the drag began. The shift is the
    // title cell's position minus the notes cell's, about -360 when the two columns before notes
    // are 240 and 120 wide.
    const double shift = table->columnViewportPosition(logical(0)) - table->columnViewportPosition(logical(2));
    for (qsizetype at = 0; at < 3; ++at) {
        EXPECT_DOUBLE_EQ(fromNotes.at(at).draggingFrame.left(), fromTitle.at(at).draggingFrame.left() + shift);
        const QList<TWDraggingImageComponent> title = fromTitle.at(at).imageComponentsProvider();
        const QList<TWDraggingImageComponent> notes = fromNotes.at(at).imageComponentsProvider();
        ASSERT_EQ(title.size(), 2) << "the cover and the labels";
        ASSERT_EQ(notes.size(), 2);
        EXPECT_EQ(title.at(0).key, TWDraggingImageComponent::iconKey);
        EXPECT_EQ(title.at(1).key, QStringLiteral("label"));
        for (int part = 0; part < 2; ++part) {
            EXPECT_EQ(title.at(part).frame, notes.at(part).frame) << "relative to the title cell either way";
            EXPECT_FALSE(title.at(part).contents.isNull());
            EXPECT_GE(title.at(part).frame.left(), 0);
        }
        EXPECT_LT(title.at(0).frame.right(), title.at(1).frame.left() + 1) << "the cover left of the labels";
    }

    // The drag's pixmap asks each item for its images once.
    int calls = 0;
    QList<Shelf::DraggingItem> counted = fromNotes;
    for (Shelf::DraggingItem &item : counted) {
        // The capture copies the original provider before the member is overwritten, so the
        // wrapper calls the original and not itself.
        item.imageComponentsProvider = [provider = item.imageComponentsProvider, &calls] {
            ++calls;
            return provider();
        };
    }
    QPointF origin;
    const QPixmap pixmap = Shelf::composeDraggingImage(counted, &origin);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(pixmap.isNull());
    // Row 2 is not dragged but its gap stays in the picture: from row 0 to row 3 are three rows of
    // 42, so the pixmap is at least 126 high.
    EXPECT_GE(pixmap.deviceIndependentSize().height(), table->rowViewportPosition(3) - table->rowViewportPosition(0));
}

TEST_F(ListEditing, ARowGoneSinceTheDragStartedIsDraggedWithoutAnImage)
{
    const QRect cell = table->visualRect(table->model()->index(3, logical(0)));
    const QList<Shelf::DraggingItem> dragged =
        Shelf::mediaLikeTableView(table, table->viewport()->mapToGlobal(cell.center()), {3});
    ASSERT_EQ(dragged.size(), 1);
    // The filter leaves only Anathem, so row 3 no longer exists when the image provider runs. The
    // provider is called late and has to cope by returning no components.
    shelf->shelfMediaArrayController()->setFilterPredicate(
        foundation::Predicate::predicateWithFormat("title == 'Anathem'"));
    EXPECT_TRUE(dragged.constFirst().imageComponentsProvider().isEmpty());
}

} // namespace
