/*
 * Exercises the media table through keys, clicks and direct calls: type-select, the details
 * command, the menu, key bindings, sort indicators and column separators. The fixture owns the
 * clock: the table reads its uptime from a field that type() advances before each key, so a pause
 * is a number and not a wait. Tests that send input first fill the table with showItems and then
 * call show(), which puts a counting responder behind the window and gives the table the focus.
 */
#include "MediaTableTestSupport.h"

#include "BKMultiSortTableHeaderCell.h"
#include "ResponderChain.h"
#include "TWTitleCreatorColumnTableHeaderCell.h"
#include "UndoManager.h"

#include <QtGui/QPainter>

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>

namespace {

// Takes the details command the way the shelf does, counting it.
class DetailsResponder : public QObject {
    Q_OBJECT
public:
    int shown = 0;
    QObject *lastSender = nullptr;
public slots:
    void showDetailsPopover(QObject *sender)
    {
        ++shown;
        lastSender = sender;
    }
};

struct TWMediaTableViewTest : MediaTableFixture {
    double uptime = 100;
    DetailsResponder responder;

    void SetUp() override
    {
        MediaTableFixture::SetUp();
        TWMediaTableView::setUptimeSourceForTesting([this] { return uptime; });
    }
    // The uptime source is set on the class, not on one table, and its closure points to this
    // fixture. It has to be removed here, or a table made later could call into a destroyed
    // object.
    void TearDown() override
    {
        TWMediaTableView::setUptimeSourceForTesting(nullptr);
        MediaTableFixture::TearDown();
    }
    // The responder is in place before the window appears. Handling the pending events at the end
    // lets showing, activation and focus take effect before a test sends its first key.
    void show()
    {
        appkit::ResponderChain::setWindowController(window.get(), &responder);
        window->show();
        QApplication::setActiveWindow(window.get());
        table->setFocus();
        QCoreApplication::processEvents();
    }
    // The clock moves before the key goes out, so secondsLater is the pause since the previous
    // key. The character sent is derived from the key, and text has no influence on it.
    void type(Qt::Key key, const QString &text, double secondsLater, Qt::KeyboardModifiers modifiers = {})
    {
        uptime += secondsLater;
        QTest::keyClick(table, key, modifiers);
        Q_UNUSED(text)
    }
    QList<int> selectedRows() const { return controller->selectionIndexes(); }
};

} // namespace

TEST_F(TWMediaTableViewTest, TypingQuicklySelectsByTheWholeStringSpaceIncluded)
{
    // All four titles begin with "The", so the first three letters cannot decide. The space leaves
    // "The Road" and "The Wind", and the W picks row 2. A space taken as the details command would
    // break the string and raise the responder's count.
    showItems({"Theory of Everything", "The Road", "The Wind", "Thermal"}, {"title"});
    show();
    type(Qt::Key_T, "t", 0);
    type(Qt::Key_H, "h", 0.2);
    type(Qt::Key_E, "e", 0.2);
    type(Qt::Key_Space, " ", 0.2);
    type(Qt::Key_W, "w", 0.2);
    EXPECT_EQ(selectedRows(), QList<int>{2});
    EXPECT_EQ(responder.shown, 0);
}

TEST_F(TWMediaTableViewTest, ASpaceAfterAPauseShowsTheDetails)
{
    showItems({"Alpha", "Beta"}, {"title"});
    show();
    type(Qt::Key_B, "b", 0);
    EXPECT_EQ(selectedRows(), QList<int>{1});
    // After 1.2 seconds the typed "b" no longer waits for more letters, so the space becomes a
    // command. Together with the 0.2 second steps of the test above, this places the limit between
    // those two values.
    type(Qt::Key_Space, " ", 1.2);
    EXPECT_EQ(responder.shown, 1);
    EXPECT_EQ(responder.lastSender, table);
    // A space as the first key shows them too.
    type(Qt::Key_Space, " ", 0.1);
    // Only 0.1 second has passed, but the key before was itself a command, so there is no typed
    // string for this space to join.
    EXPECT_EQ(responder.shown, 2);
}

TEST_F(TWMediaTableViewTest, TheSpaceBarTogglesAFocusedCheckBoxCellInsteadOfShowingDetails)
{
    showItems({"Alpha", "Beta"}, {"title", "hasExperienced"});
    show();
    // Row 1, column 1 is the check box cell. It has to be the current one, because the space acts
    // on the cell with the focus and not merely on the selected row.
    table->selectionModel()->setCurrentIndex(indexOf(1, 1), QItemSelectionModel::ClearAndSelect);
    ASSERT_FALSE(items[1]->valueForKey("hasExperienced").toBool());
    type(Qt::Key_Space, " ", 2);
    EXPECT_TRUE(items[1]->valueForKey("hasExperienced").toBool());
    EXPECT_EQ(responder.shown, 0);
    // The toggle is an edit of the item, so it must be registered with the document's undo
    // manager.
    EXPECT_TRUE(document->undoManager()->canUndo());
}

TEST_F(TWMediaTableViewTest, AControlClickShowsTheMenuWithoutSelecting)
{
    showItems({"Alpha", "Beta", "Gamma"}, {"title"});
    show();
    controller->setSelectionIndexes({0});
    // -2 is neither a row nor the usual -1 for no row, so a provider that was never asked can be
    // told from one asked about either.
    int askedRow = -2;
    table->setMenuProvider([&askedRow](const QPoint &, int row) {
        askedRow = row;
        return nullptr;
    });
    const QPoint onGamma = table->visualRect(indexOf(2)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, onGamma);
    EXPECT_EQ(askedRow, 2);
    EXPECT_EQ(selectedRows(), QList<int>{0});
    // Reset so that the next check sees the right click's own question. That click lands on row 1
    // while row 0 must stay selected.
    askedRow = -2;
    QTest::mouseClick(table->viewport(), Qt::RightButton, Qt::NoModifier, table->visualRect(indexOf(1)).center());
    EXPECT_EQ(askedRow, 1);
    EXPECT_EQ(selectedRows(), QList<int>{0});
}

TEST_F(TWMediaTableViewTest, NavigationAndEscapeGoThroughTheKeyBindings)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QByteArray command;
    };
    // The lookup works from key and modifiers, as these events carry no text. KeypadModifier
    // leaves Down as it is, Shift turns Up into the command that extends the selection, and a
    // combination without a binding gives an empty name.
    const Case cases[] = {
        {Qt::Key_Down, Qt::KeypadModifier, "moveDown:"},
        {Qt::Key_Up, Qt::ShiftModifier, "moveUpAndModifySelection:"},
        {Qt::Key_PageDown, {}, "scrollPageDown:"},
        {Qt::Key_Escape, {}, "cancel:"},
        {Qt::Key_A, Qt::ControlModifier, "selectAll:"},
        {Qt::Key_Backspace, {}, "deleteBackward:"},
        {Qt::Key_B, Qt::ControlModifier, ""},
    };
    for (const Case &c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(TWMediaTableView::commandForKeyEvent(event), c.command) << c.command.constData();
    }

    showItems({"Alpha", "Beta", "Gamma"}, {"title"});
    show();
    controller->setSelectionIndexes({0});
    // NoUpdate moves the current cell without touching the selection, so both start at row 0 and
    // Down has to bring the selection to row 1.
    table->selectionModel()->setCurrentIndex(indexOf(0), QItemSelectionModel::NoUpdate);
    type(Qt::Key_Down, {}, 0);
    EXPECT_EQ(selectedRows(), QList<int>{1});
    // Escape is performed (passed on to whoever holds the list), never taken as type-select.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QCoreApplication::sendEvent(table, &escape);
    EXPECT_FALSE(escape.isAccepted());
    EXPECT_EQ(selectedRows(), QList<int>{1});
    // A command the table does not implement goes on to type-select.
    QKeyEvent shiftG(QEvent::KeyPress, Qt::Key_G, Qt::ShiftModifier, QStringLiteral("G"));
    // Two seconds end any string still running, so the G starts a new one and finds "Gamma" by
    // itself.
    uptime += 2;
    QCoreApplication::sendEvent(table, &shiftG);
    EXPECT_EQ(selectedRows(), QList<int>{2});
}

TEST_F(TWMediaTableViewTest, TheTitleColumnHeaderShowsTheCreatorsAndTheTitlesPlacesInTheSort)
{
    showItems({"Alpha"}, {"title", "rating"});
    BKMultiSortTableHeaderView *header = table->multiSortHeaderView();
    auto titleCell = std::make_shared<TWTitleCreatorColumnTableHeaderCell>(QStringLiteral("Title"));
    titleCell->setCreatorStringValue(QStringLiteral("Author"));
    auto ratingCell = std::make_shared<BKMultiSortTableHeaderCell>(QStringLiteral("Rating"));
    header->setCell(0, titleCell);
    header->setCell(1, ratingCell);
    header->setSortDescriptorPrototype(0, foundation::SortDescriptor(QStringLiteral("titleForSorting")));
    header->setSortDescriptorPrototype(1, foundation::SortDescriptor(QStringLiteral("rating")));
    // The binding comes before any sort is set, since the end of the test relies on changes in the
    // controller reaching the header.
    table->bindSortDescriptors(controller);

    table->setSortDescriptors({foundation::SortDescriptor(QStringLiteral("creatorsCompositeStringForSorting")),
                               foundation::SortDescriptor(QStringLiteral("titleForSorting"), false)});
    // A priority is a place in the descriptor list: creators 0, title 1. The title cell shows
    // both, and it counts as the main sort column because one of its two keys comes first.
    EXPECT_EQ(titleCell->creatorSortPriority(), 0u);
    EXPECT_EQ(titleCell->sortPriority(), 1u);
    ASSERT_TRUE(titleCell->sortDescriptor());
    EXPECT_FALSE(titleCell->sortDescriptor()->ascending());
    EXPECT_TRUE(titleCell->isMainSortColumn());
    EXPECT_FALSE(ratingCell->sortDescriptor());
    EXPECT_EQ(ratingCell->sortPriority(), BKMultiSortTableHeaderCell::NotFound);
    EXPECT_EQ(titleCell->creatorString(), QStringLiteral(" and Author"));

    // The controller's sort is the table's: changing it there moves the indicators.
    controller->setSortDescriptors({foundation::SortDescriptor(QStringLiteral("rating"))});
    EXPECT_EQ(ratingCell->sortPriority(), 0u);
    EXPECT_FALSE(titleCell->creatorSortDescriptor());
    EXPECT_FALSE(titleCell->isMainSortColumn());
}

TEST_F(TWMediaTableViewTest, ColumnSeparatorsAreOneDevicePixelAtTheCellsRightEdge)
{
    showItems({"Alpha"}, {"title"});
    QImage image(QSize(40, 20), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    table->drawColumnSeparatorForCellFrame(painter, QRectF(0, 0, 30, 20), 2);
    painter.end();
    // The image starts clear, so any alpha comes from the separator. A cell 30 wide ends at pixel
    // column 29, and column 28 must stay empty. Along column 29 the line is missing at row 1,
    // present at row 16 and gone at row 17, short of the cell's bottom at 20.
    EXPECT_GT(image.pixelColor(29, 10).alpha(), 0);
    EXPECT_EQ(image.pixelColor(28, 10).alpha(), 0);
    EXPECT_EQ(image.pixelColor(29, 1).alpha(), 0);
    EXPECT_GT(image.pixelColor(29, 16).alpha(), 0);
    EXPECT_EQ(image.pixelColor(29, 17).alpha(), 0);
}

#include "TWMediaTableViewTest.moc"
