/*
 * Drives a real header, in a shown table over an array controller, with hand-made mouse events and
 * checks what they do to the sort. A press is held back by the header until it is known to be a
 * click, which rewrites the sort, or a hold, drag or resize, which goes to the plain Qt header.
 * The sort lives in the controller and the header is bound to it, so tests set it on the
 * controller and read it from either side. Further tests cover the column menu, the fixed height
 * and the sliding edit button.
 */
#include "BKMultiSortTableHeaderView.h"

#include "ArrayController.h"
#include "BKMultiSortTableHeaderCell.h"
#include "Timer.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <gtest/gtest.h>

#include <memory>

namespace {

using foundation::SortDescriptor;
using SortList = QList<SortDescriptor>;

// The values serve as section numbers and must keep the order of the key paths given to the
// controller.
enum Column { Title, Creator, Year, Format };

SortDescriptor ascending(const char *key)
{
    return SortDescriptor(QString::fromLatin1(key), true);
}

SortDescriptor descending(const char *key)
{
    return SortDescriptor(QString::fromLatin1(key), false);
}

// Turns a sort into text such as "title+ year- ", so that a failed comparison prints the keys and
// directions.
std::string describe(const SortList &sort)
{
    std::string text;
    for (const SortDescriptor &descriptor : sort)
        text += descriptor.key().toStdString() + (descriptor.ascending() ? "+ " : "- ");
    return text;
}

// The title column's header in two parts: right of 60 points into the column, clicks sort by creators.
class TitleAndCreatorCell : public BKMultiSortTableHeaderCell {
public:
    using BKMultiSortTableHeaderCell::BKMultiSortTableHeaderCell;
    // The edge is in the coordinates of the frame passed in, so it moves along with the column.
    // With 100-point columns, the centre of the title column at 50 still counts as title.
    std::optional<qreal> leftEdgeOfCreatorStringWithFrame(const QRectF &frame) const override { return frame.x() + 60; }
    std::optional<SortDescriptor> creatorsSortDescriptor() const override
    {
        return ascending("creatorsCompositeStringForSorting");
    }
};

// Builds the controller, table and header afresh for each test. The four columns are 100 points
// wide and start unsorted, and the year column's prototype is descending while the others ascend.
class BKMultiSortTableHeaderViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVariantList items;
        const struct {
            const char *title;
            const char *creator;
            int year;
        } rows[] = {{"Beta", "Ada", 1999}, {"Alpha", "Cy", 2005}, {"Gamma", "Bo", 1987}};
        // The rows are in neither title nor year order, so a sort that does nothing shows. The
        // newest book is also first by title: descending years give Alpha, Beta, Gamma.
        for (const auto &row : rows) {
            items.append(QVariantMap{{QStringLiteral("title"), QString::fromLatin1(row.title)},
                                     {QStringLiteral("creator"), QString::fromLatin1(row.creator)},
                                     {QStringLiteral("year"), row.year},
                                     {QStringLiteral("format"), QStringLiteral("Paperback")}});
        }
        controller = std::make_unique<appkit::ArrayController>();
        controller->setColumnKeyPaths(
            {QStringLiteral("title"), QStringLiteral("creator"), QStringLiteral("year"), QStringLiteral("format")});
        controller->setContent(items);

        table = std::make_unique<QTableView>();
        header = new BKMultiSortTableHeaderView;
        // The table takes ownership of the header, so the fixture keeps a plain pointer that is
        // valid as long as the table lives.
        table->setHorizontalHeader(header);
        // Sections come from the model, so the widths below can be set only after this.
        table->setModel(controller.get());
        header->bindSortDescriptors(controller.get());
        header->setCell(Title, std::make_shared<TitleAndCreatorCell>(QStringLiteral("Title")));
        header->setSortDescriptorPrototype(Title, ascending("title"));
        header->setSortDescriptorPrototype(Creator, ascending("creator"));
        header->setSortDescriptorPrototype(Year, descending("year"));
        header->setSortDescriptorPrototype(Format, ascending("format"));
        for (int column = Title; column <= Format; ++column)
            header->resizeSection(column, 100);
        table->resize(500, 200);
        table->show();
        // Events and geometry need a window that is really on screen. If it does not appear, the
        // fatal failure keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    }

    void TearDown() override
    {
        // The manual clock is static and would otherwise carry over into the next test, where real
        // time is expected.
        foundation::Timer::setManualClock(false);
        // The table goes before the controller that serves as its model, and takes the header with
        // it.
        table.reset();
    }

    QPoint centreOf(int column) const
    {
        // Half of the 23-point height is 11. With the default widths, the creator column gives
        // (150, 11).
        return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 11);
    }

    void send(QEvent::Type type, const QPoint &position, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Mouse events of a scroll area arrive at its viewport, and the positions are in its
        // coordinates.
        QWidget *target = header->viewport();
        QMouseEvent event(type, position, position, target->mapToGlobal(position), button, buttons, modifiers);
        QApplication::sendEvent(target, &event);
    }
    // The pressed button is passed both as the cause of the event and as held down. A release
    // names it as the cause with nothing held, and a move has no cause but the left button held.
    void press(const QPoint &position, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, position, button, button, modifiers);
    }
    void moveTo(const QPoint &position) { send(QEvent::MouseMove, position, Qt::NoButton, Qt::LeftButton); }
    void release(const QPoint &position, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonRelease, position, button, Qt::NoButton);
    }
    void click(const QPoint &position, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Press and release follow at once at the same spot, well inside the time and distance
        // that make a click.
        press(position, modifiers);
        release(position);
    }

    QStringList arrangedTitles() const
    {
        QStringList titles;
        for (const QVariant &item : controller->arrangedObjects())
            titles.append(item.toMap().value(QStringLiteral("title")).toString());
        return titles;
    }

    // Declared before the table, so that it also outlives it when members are destroyed in reverse
    // order.
    std::unique_ptr<appkit::ArrayController> controller;
    std::unique_ptr<QTableView> table;
    BKMultiSortTableHeaderView *header = nullptr;
};

} // namespace

TEST_F(BKMultiSortTableHeaderViewTest, ClickAndAltClickRewriteTheSort)
{
    // Three keys let the cases tell apart a change to the first, to a later one and to a column
    // outside the sort. A plain click leaves a single key, whereas an Alt-click keeps the others
    // and their order.
    const SortList threeKeys = {ascending("title"), ascending("creator"), descending("year")};
    const struct {
        const char *what;
        SortList before;
        Column column;
        Qt::KeyboardModifiers modifiers;
        SortList after;
    } cases[] = {
        {"click on the main column reverses it alone", threeKeys, Title, Qt::NoModifier, {descending("title")}},
        {"click on a second key makes it the only key", threeKeys, Creator, Qt::NoModifier, {ascending("creator")}},
        {"click on the third key makes it the only key, as its prototype says",
         threeKeys,
         Year,
         Qt::NoModifier,
         {descending("year")}},
        {"click on a column not in the sort", threeKeys, Format, Qt::NoModifier, {ascending("format")}},
        {"click with no sort", {}, Year, Qt::NoModifier, {descending("year")}},
        {"Alt-click on the third key reverses it in place",
         threeKeys,
         Year,
         Qt::AltModifier,
         {ascending("title"), ascending("creator"), ascending("year")}},
        {"Alt-click on the main key reverses it in place",
         threeKeys,
         Title,
         Qt::AltModifier,
         {descending("title"), ascending("creator"), descending("year")}},
        {"Alt-click on a column not in the sort appends it",
         threeKeys,
         Format,
         Qt::AltModifier,
         {ascending("title"), ascending("creator"), descending("year"), ascending("format")}},
        {"Alt-click with no sort", {}, Creator, Qt::AltModifier, {ascending("creator")}},
    };
    for (const auto &entry : cases) {
        // Resets the sort through the controller, so that the cases do not build on each other and
        // the header has to pick up the change by its binding.
        controller->setSortDescriptors(entry.before);
        click(centreOf(entry.column), entry.modifiers);
        EXPECT_EQ(describe(header->sortDescriptors()), describe(entry.after)) << entry.what;
        // The click must have reached the controller too, not just the header's own view of the
        // sort.
        EXPECT_EQ(controller->sortDescriptors(), entry.after) << entry.what;
    }
}

TEST_F(BKMultiSortTableHeaderViewTest, ClickRearrangesTheTableContent)
{
    click(centreOf(Title));
    EXPECT_EQ(arrangedTitles(), (QStringList{"Alpha", "Beta", "Gamma"}));
    click(centreOf(Title));
    EXPECT_EQ(arrangedTitles(), (QStringList{"Gamma", "Beta", "Alpha"}));
    // The year prototype is descending: 2005, 1999, 1987 are Alpha, Beta, Gamma, the reverse of
    // the order before this click.
    click(centreOf(Year));
    EXPECT_EQ(arrangedTitles(), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(table->model()->index(0, Title).data().toString(), QStringLiteral("Alpha"));
}

TEST_F(BKMultiSortTableHeaderViewTest, ClickRightOfTheCreatorEdgeSortsByCreators)
{
    const int left = header->sectionViewportPosition(Title);
    controller->setSortDescriptors({ascending("title")});
    // 80 is past the edge at 60 and 20 is before it. The two halves act as separate columns: a
    // second click on the same half reverses its key, a click on the other half replaces it, and
    // an Alt-click appends it.
    click(QPoint(left + 80, 11));
    EXPECT_EQ(header->sortDescriptors(), (SortList{ascending("creatorsCompositeStringForSorting")}));
    click(QPoint(left + 80, 11));
    EXPECT_EQ(header->sortDescriptors(), (SortList{descending("creatorsCompositeStringForSorting")}));
    click(QPoint(left + 20, 11));
    EXPECT_EQ(header->sortDescriptors(), (SortList{ascending("title")}));
    click(QPoint(left + 80, 11), Qt::AltModifier);
    EXPECT_EQ(header->sortDescriptors(),
              (SortList{ascending("title"), ascending("creatorsCompositeStringForSorting")}));
}

// A press that neither ends nor moves far within a second belongs to the plain header: no sort.
TEST_F(BKMultiSortTableHeaderViewTest, PressHeldForMoreThanASecondIsNoClick)
{
    // Has to be on before the press, so that the one-second wait started there runs on the manual
    // clock.
    foundation::Timer::setManualClock(true);
    controller->setSortDescriptors({ascending("title")});
    // QHeaderView emits this when it handles a press itself, so the count tells whether the press
    // was passed on.
    QSignalSpy pressed(header, &QHeaderView::sectionPressed);

    press(centreOf(Creator));
    foundation::Timer::advanceManualClock(std::chrono::milliseconds(999));
    EXPECT_EQ(pressed.count(), 0);
    // 999 + 2 = 1001 milliseconds, just past the deadline.
    foundation::Timer::advanceManualClock(std::chrono::milliseconds(2));
    EXPECT_EQ(pressed.count(), 1) << "the plain header gets the press at the deadline";
    release(centreOf(Creator));
    EXPECT_EQ(header->sortDescriptors(), (SortList{ascending("title")}));
    EXPECT_FALSE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), -1) << "the plain header's own indicator is put back";

    // A release just inside the second is still a click.
    press(centreOf(Creator));
    foundation::Timer::advanceManualClock(std::chrono::milliseconds(990));
    release(centreOf(Creator));
    EXPECT_EQ(header->sortDescriptors(), (SortList{ascending("creator")}));
    // Still the one from the held press: a click is dealt with without the plain header.
    EXPECT_EQ(pressed.count(), 1);
}

TEST_F(BKMultiSortTableHeaderViewTest, SmallMovementsAreClicksLargerOnesThePlainHeaders)
{
    // The limit is 6 points on each axis taken by itself and in both directions. Hence (6, 6) is a
    // click although its diagonal is about 8.5 points long.
    const struct {
        int dx;
        int dy;
        bool click;
    } cases[] = {
        {5, 0, true}, {0, 5, true}, {6, 6, true}, {-6, 0, true}, {7, 0, false}, {-7, 0, false}, {0, 7, false},
    };
    for (const auto &entry : cases) {
        controller->setSortDescriptors({ascending("title")});
        QSignalSpy pressed(header, &QHeaderView::sectionPressed);
        const QPoint start = centreOf(Creator);
        const QPoint end = start + QPoint(entry.dx, entry.dy);
        press(start);
        // The halfway step stays inside the limit, with 7 / 2 = 3, so the decision falls on the
        // second move.
        moveTo(start + QPoint(entry.dx / 2, entry.dy / 2));
        moveTo(end);
        release(end);
        const SortList expected = entry.click ? SortList{ascending("creator")} : SortList{ascending("title")};
        EXPECT_EQ(header->sortDescriptors(), expected) << entry.dx << "," << entry.dy;
        // Beyond the limit the plain header gets the press exactly once, although several moves
        // follow it.
        EXPECT_EQ(pressed.count(), entry.click ? 0 : 1) << entry.dx << "," << entry.dy;
    }
}

TEST_F(BKMultiSortTableHeaderViewTest, DragBeyondSixPointsMovesTheColumn)
{
    header->setSectionsMovable(true);
    controller->setSortDescriptors({ascending("title")});
    QSignalSpy moved(header, &QHeaderView::sectionMoved);
    const QPoint start = centreOf(Creator);
    press(start);
    // One point over the limit hands the press to the plain header, which can then start its own
    // column drag.
    moveTo(start + QPoint(7, 0));
    // The format column is centred at 350, so 380 is past the middle of the last column and the
    // dragged one ends up at visual position 3.
    moveTo(centreOf(Format) + QPoint(30, 0));
    release(centreOf(Format) + QPoint(30, 0));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(header->visualIndex(Creator), 3);
    EXPECT_EQ(header->sortDescriptors(), (SortList{ascending("title")}));
}

TEST_F(BKMultiSortTableHeaderViewTest, PressOnAResizeHandleResizesWithoutSorting)
{
    controller->setSortDescriptors({ascending("title")});
    // The last pixel of the creator column, 199 with the default widths, where the handle resizes
    // that column and not the year column.
    const int edge = header->sectionViewportPosition(Year) - 1;
    // A move with no button held is what makes the plain header show the resize cursor, so it has
    // to come before the press.
    send(QEvent::MouseMove, QPoint(edge, 11), Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(header->cursor().shape(), Qt::SplitHCursor);
    press(QPoint(edge, 11));
    moveTo(QPoint(edge + 40, 11));
    release(QPoint(edge + 40, 11));
    EXPECT_EQ(header->sectionSize(Creator), 140);
    EXPECT_EQ(header->sortDescriptors(), (SortList{ascending("title")}));

    // A column the user may not resize takes the press as a click, cursor or not.
    header->setSectionResizeMode(Creator, QHeaderView::Fixed);
    // Asked for again because the creator column is now 140 wide, which moves its last pixel to
    // 239.
    const int fixedEdge = header->sectionViewportPosition(Year) - 1;
    send(QEvent::MouseMove, QPoint(fixedEdge, 11), Qt::NoButton, Qt::NoButton);
    click(QPoint(fixedEdge, 11));
    EXPECT_EQ(describe(header->sortDescriptors()), describe({ascending("creator")}));
}

TEST_F(BKMultiSortTableHeaderViewTest, RightClickAndControlClickPopUpTheColumnsMenu)
{
    const struct {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {{Qt::RightButton, Qt::NoModifier}, {Qt::LeftButton, Qt::ControlModifier}};
    int asked = 0;
    // The header asks for a new menu at each opening, counted here, and takes over the parentless
    // menu it gets.
    header->setPopUpMenuForConfiguringTableColumns([&asked] {
        ++asked;
        auto *menu = new QMenu;
        menu->addAction(QStringLiteral("Publisher"))->setCheckable(true);
        return menu;
    });
    for (const auto &entry : cases) {
        controller->setSortDescriptors({ascending("title")});
        press(centreOf(Creator), entry.modifiers, entry.button);
        release(centreOf(Creator), entry.button);
        // The menu has to be open without blocking, since the release above returns while it is
        // still showing.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->font().pointSizeF(), 9);
        EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("Publisher"));
        EXPECT_EQ(header->sortDescriptors(), (SortList{ascending("title")}));
        QPointer<QMenu> closed(menu);
        menu->close();
        // Deferred deletions wait for an event loop, and none runs here, so they are delivered by
        // hand. The guarded pointer turns null once the menu is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(closed.isNull()) << "the header deletes the menu once closed";
    }
    EXPECT_EQ(asked, 2);
}

TEST_F(BKMultiSortTableHeaderViewTest, TheTablesContextMenuDoesNotFollowTheColumnsMenu)
{
    // With this policy the table would emit the signal if the event travelled up from the header
    // to it, so a count of zero shows that the header keeps the event to itself.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy tableMenu(table.get(), &QWidget::customContextMenuRequested);
    const QPoint position = centreOf(Creator);
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, header->viewport()->mapToGlobal(position));
    QApplication::sendEvent(header->viewport(), &event);
    EXPECT_EQ(tableMenu.count(), 0);
}

TEST_F(BKMultiSortTableHeaderViewTest, HeaderIsTwentyThreePointsHigh)
{
    // The laid-out height and the size hint are both checked, as the table's layout relies on the
    // hint.
    EXPECT_EQ(header->height(), 23);
    EXPECT_EQ(header->sizeHint().height(), 23);
    EXPECT_TRUE(header->allowsVibrancy());
}

TEST_F(BKMultiSortTableHeaderViewTest, EditButtonSlidesInWhileThePointerIsOverTheHeader)
{
    auto *editButton = new QPushButton(QStringLiteral("Edit"), header);
    editButton->setGeometry(0, 2, 20, 19);
    auto *configureButton = new QPushButton(header);
    // The presence of this button is what stops scrolling by copying further down; the last test
    // shows the opposite case without it.
    header->setConfigureColumnsButtonThatOverlapsMe(configureButton);
    // The constant is the distance of the button's right edge from the header's right edge,
    // negative inside the header. It has to be set before awakeFromNib, which derives the hidden
    // position from it.
    header->setEditButtonRightSpaceLayoutConstraint(editButton, -4);
    EXPECT_EQ(editButton->geometry().right() + 1, header->width() - 4) << "shown where the list view placed it";

    header->awakeFromNib();
    // -4 + 20 = 16: the right edge lies 16 points outside, so the left edge of the 20-point button
    // is 4 points inside.
    EXPECT_EQ(header->editButtonRightSpaceConstant(), 16) << "hidden at once, one button width further right";
    EXPECT_EQ(editButton->x(), header->width() - 4);
    EXPECT_FALSE(header->enclosingClipViewCopiesOnScroll());

    // The event is sent directly, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), header->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(header, &enter);
    EXPECT_EQ(header->editButtonRightSpaceConstant(), 16) << "slides in, not at once";
    // The slide runs in real time, so the test waits long enough for it to finish before it checks
    // the end position.
    QTest::qWait(250);
    EXPECT_EQ(header->editButtonRightSpaceConstant(), -4);
    EXPECT_EQ(editButton->geometry().right() + 1, header->width() - 4);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(header, &leave);
    // Leaving slides the button back to the place where awakeFromNib had put it.
    QTest::qWait(250);
    EXPECT_EQ(header->editButtonRightSpaceConstant(), 16);
    EXPECT_EQ(editButton->x(), header->width() - 4);
}

TEST_F(BKMultiSortTableHeaderViewTest, WithoutTheOverlappingButtonTheHeaderScrollsByCopying)
{
    // No overlapping button has been set here, so nothing lies on top of the header that copied
    // pixels could smear.
    header->awakeFromNib();
    EXPECT_TRUE(header->enclosingClipViewCopiesOnScroll());
}
