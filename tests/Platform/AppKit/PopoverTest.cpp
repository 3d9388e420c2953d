/*
 * Exercises a popover that is shown as a child widget inside its anchor's window: where it is
 * placed, which events close it, and how its content can be resized or torn off. The fixture
 * provides an active window with a focused field and a distant button, so that clicks can be aimed
 * inside the popover, elsewhere in the window or at another window. Close reasons are read from
 * the arguments of the didClose signal, recorded by a spy that has to be set up before the close
 * it observes.
 */
#include "Popover.h"
#include "SheetPresenter.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using appkit::Popover;
using Behavior = appkit::Popover::Behavior;
using CloseReason = appkit::Popover::CloseReason;

// Lets a QVariant carry the enum, which reading it back from a spied signal needs. The macro has
// to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(appkit::Popover::CloseReason)

namespace {

// A window with a search field at the top and a button far below it, the field holding the focus.
struct PopoverFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the popover goes before the window that holds its
    // anchors. The field and the button are children of the window and are deleted with it.
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    QPushButton *button = new QPushButton(QStringLiteral("Elsewhere"), &window);
    Popover popover;
    // Has no parent until SetUp() hands it to the popover.
    QLabel *content = new QLabel(QStringLiteral("Results"));

    void SetUp() override
    {
        qRegisterMetaType<CloseReason>();
        window.resize(600, 400);
        field->setGeometry(20, 10, 300, 24);
        button->setGeometry(450, 350, 120, 30);
        popover.setContentWidget(content);
        popover.setContentSize(QSize(200, 120));
        window.show();
        window.activateWindow();
        // A widget gets the application's focus only in an active window, so the activation has to
        // be waited for before the focus is set and checked.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
    }

    void showUnderField(Behavior behavior)
    {
        popover.setBehavior(behavior);
        // The anchor rectangle is in the field's own coordinates and covers 70 percent of its
        // width: 210 of 300.
        popover.show(QRect(0, 0, field->width() * 7 / 10, field->height()), field, Qt::BottomEdge);
    }

    // Reads the reason of the latest close. The spy must not be empty, so callers assert its size
    // first.
    static CloseReason reason(const QSignalSpy &spy) { return spy.constLast().at(0).value<CloseReason>(); }
};

TEST_F(PopoverFixture, TypingStaysInTheSearchFieldWhileThePopoverShows)
{
    showUnderField(Behavior::ApplicationDefined);
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(popover.frameWidget()->parentWidget(), &window) << "an overlay inside the window, not a popup";
    // Showing the popover must not move the focus, or the keys sent to the window below would miss
    // the field.
    EXPECT_EQ(QApplication::focusWidget(), field);
    // Keys go to the window as the system delivers them; the window hands them to its focus.
    for (const char key : {'a', 'b', 'c'})
        QTest::keyClick(window.windowHandle(), key);
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_TRUE(popover.isShown());
}

TEST_F(PopoverFixture, OutsideClicksCloseByBehaviour)
{
    struct Case {
        Behavior behavior;
        bool closesOnClickInWindow;
        bool closesOnClickInOtherWindow;
    };
    const Case cases[] = {
        {Behavior::Transient, true, true},
        {Behavior::Semitransient, true, false},
        {Behavior::ApplicationDefined, false, false},
    };
    QWidget other;
    auto *otherButton = new QPushButton(QStringLiteral("Other"), &other);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    for (const Case &test : cases) {
        // The distance between the element and the array's start is the row number, which works
        // because the loop variable is a reference into the array.
        const int row = int(&test - cases);
        QSignalSpy closed(&popover, &Popover::didClose);
        showUnderField(test.behavior);
        QTest::mouseClick(content, Qt::LeftButton);
        EXPECT_TRUE(popover.isShown()) << "a click inside never closes, case " << row;

        QTest::mouseClick(otherButton, Qt::LeftButton);
        EXPECT_EQ(!popover.isShown(), test.closesOnClickInOtherWindow) << row;
        // The click on the other window has closed the transient popover, so it is shown again
        // before the click in its own window. In the other two cases it is still open here.
        showUnderField(test.behavior);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(!popover.isShown(), test.closesOnClickInWindow) << row;
        // Checked before the close() below, so that the spy holds just the closes caused by
        // clicks.
        for (const QList<QVariant> &signal : closed)
            EXPECT_EQ(signal.at(0).value<CloseReason>(), CloseReason::OutsideClick) << row;
        popover.close();
    }
}

// The usual owner of a popover shown from a button toggles it from the button's click.
TEST_F(PopoverFixture, ClickingItsButtonAgainClosesThePopover)
{
    // clicked is emitted on release, so this runs after the press has already been seen outside
    // the popover. If that press closed it, isShown() would be false here and the popover would
    // open again.
    QObject::connect(button, &QPushButton::clicked, &popover, [this] {
        if (popover.isShown())
            popover.close();
        else
            popover.show(button->rect(), button, Qt::TopEdge);
    });
    for (const Behavior behavior : {Behavior::Transient, Behavior::Semitransient}) {
        popover.setBehavior(behavior);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(popover.isShown());
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(popover.isShown()) << "the press must not close it for the click to open it again";
        // Other clicks still close it.
        QTest::mouseClick(button, Qt::LeftButton);
        // The click before this one opened the popover again through the button, so this one
        // really has something to close.
        QTest::mouseClick(field, Qt::LeftButton);
        EXPECT_FALSE(popover.isShown());
    }
}

TEST_F(PopoverFixture, AnOwnerThatRefusesKeepsATransientPopover)
{
    bool allow = false;
    // The answer is read through a reference when it is asked for, so setting allow later is
    // enough to let the popover close.
    popover.setShouldClose([&] { return allow; });
    showUnderField(Behavior::Transient);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(popover.isShown());
    // A close asked for by code goes through the owner too, not just one caused by a click.
    popover.performClose();
    EXPECT_TRUE(popover.isShown());
    allow = true;
    // Set up after the refusals, so the single signal expected below belongs to the close that was
    // granted.
    QSignalSpy closed(&popover, &Popover::didClose);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(popover.isShown());
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(reason(closed), CloseReason::OutsideClick);
}

TEST_F(PopoverFixture, TheArrowFollowsTheAnchor)
{
    showUnderField(Behavior::ApplicationDefined);
    const QPoint tip = popover.arrowTip();
    EXPECT_EQ(popover.arrowEdge(), Qt::BottomEdge);
    const QRect anchor = popover.positioningRect();
    // QRect::bottom() is the last row inside, 23 for a field 24 high, so adding 1 gives the edge
    // itself. The tip touches it at the middle of the anchor, and the frame starts at the same
    // height.
    EXPECT_EQ(tip, field->mapTo(&window, QPoint(anchor.center().x(), anchor.bottom() + 1)));
    EXPECT_EQ(popover.frameWidget()->geometry().top(), tip.y());

    popover.setPositioningRect(QRect(100, 0, field->width() * 7 / 10, field->height()));
    EXPECT_EQ(popover.arrowTip(), tip + QPoint(100, 0));
    EXPECT_EQ(popover.frameWidget()->geometry().top(), tip.y());

    // The field moving takes the popover along.
    field->move(field->pos() + QPoint(0, 50));
    // 100 across from the moved anchor rectangle, which still applies, and 50 down from the
    // field's own move.
    EXPECT_EQ(popover.arrowTip(), tip + QPoint(100, 50));
}

TEST_F(PopoverFixture, WithoutRoomOnThePreferredEdgeThePopoverTakesTheOpposite)
{
    // The button ends at 380 in a window 400 high, which leaves 20 below it for content of 120.
    // Its centre is at x = 510, so a popover 200 wide centred there would reach at least 610, past
    // the window's width of 600.
    popover.show(QRect(QPoint(0, 0), button->size()), button, Qt::BottomEdge);
    EXPECT_EQ(popover.arrowEdge(), Qt::TopEdge);
    EXPECT_EQ(popover.frameWidget()->geometry().bottom() + 1, button->geometry().top());
    EXPECT_LE(popover.frameWidget()->geometry().right(), window.width() - 1) << "slid back into the window";
}

TEST(Popover, ATallPopoverSlidesUpNoFurtherThanTheMenuBar)
{
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    auto *row = new QLabel(QStringLiteral("New Shelf"));
    window.setCentralWidget(row);
    window.resize(600, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Popover popover;
    popover.setContentWidget(new QLabel(QStringLiteral("Rules")));
    // Nearly as tall as the window of 500. The anchor's middle lies 20 above the bottom edge, so
    // half of 420 would hang about 190 below it. Sliding up has to make up for that without
    // covering the menu bar.
    popover.setContentSize(QSize(200, 420));
    // Beside a row near the bottom: centred on it, the popover would reach below the window.
    popover.show(QRect(0, row->height() - 30, 100, 20), row, Qt::RightEdge);
    const QRect frame = popover.frameWidget()->geometry();
    EXPECT_GT(frame.top(), window.menuBar()->geometry().bottom()) << "the menus stay uncovered";
    EXPECT_LE(frame.bottom(), window.height() - 1);
}

TEST_F(PopoverFixture, ASheetClosesAllButApplicationDefinedPopovers)
{
    for (const Behavior behavior : {Behavior::Transient, Behavior::Semitransient, Behavior::ApplicationDefined}) {
        QSignalSpy closed(&popover, &Popover::didClose);
        showUnderField(behavior);
        QDialog sheet;
        // Returns while the sheet is open, so the popover's state can be checked before the sheet
        // is rejected.
        appkit::SheetPresenter::beginSheet(&sheet, &window);
        const bool staysOpen = behavior == Behavior::ApplicationDefined;
        EXPECT_EQ(popover.isShown(), staysOpen);
        if (!staysOpen) {
            ASSERT_EQ(closed.size(), 1);
            EXPECT_EQ(reason(closed), CloseReason::SheetWillBegin);
        }
        // The sheet is ended before it goes out of scope, and the popover that stayed open is
        // closed too, so that the next behaviour starts afresh.
        sheet.reject();
        popover.close();
    }
}

TEST_F(PopoverFixture, ResizingAnimatesToTheNewSize)
{
    showUnderField(Behavior::ApplicationDefined);
    const QSize before = content->size();
    popover.setContentSize(QSize(260, 200));
    // The new size is reached over time, so right after the call the content still has its old
    // one.
    EXPECT_EQ(content->size(), before) << "not at once";
    EXPECT_TRUE(QTest::qWaitFor([&] { return content->size() == QSize(260, 200); }, 2000));

    popover.setAnimates(false);
    popover.setContentSize(QSize(100, 80));
    // Without animation the size is in place when the call returns, so nothing is waited for.
    EXPECT_EQ(content->size(), QSize(100, 80));
}

TEST_F(PopoverFixture, AContentWithAFixedSizeSizesThePopoverAndResizesItWhenTheSizeChanges)
{
    // Uses a popover of its own, because the fixture's has been given an explicit content size.
    // Here the size comes from the content's fixed size alone.
    Popover fixedPopover;
    fixedPopover.setAnimates(false);
    auto *editor = new QWidget;
    editor->setFixedSize(320, 240);
    fixedPopover.setContentWidget(editor);
    EXPECT_EQ(fixedPopover.contentSize(), QSize(320, 240));

    // field->geometry() is in the window's coordinates, so the window is passed as the widget the
    // rectangle belongs to.
    fixedPopover.show(field->geometry(), &window, Qt::BottomEdge);
    editor->setFixedSize(320, 140);
    // Nobody tells the popover about the new fixed size, so it is given time to notice through the
    // event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixedPopover.contentSize() == QSize(320, 140); }, 2000));
    EXPECT_EQ(editor->size(), QSize(320, 140));
}

TEST_F(PopoverFixture, DraggingTheFrameTearsTheContentOffIntoAToolWindow)
{
    popover.setDetachable(true);
    showUnderField(Behavior::Semitransient);
    QSignalSpy closed(&popover, &Popover::didClose);
    QWidget *frame = popover.frameWidget();
    // The arrow side of the frame is outside the content.
    const QPoint grip(frame->width() / 4, frame->height() - 2);
    QTest::mousePress(frame, Qt::LeftButton, {}, grip);
    QTest::mouseMove(frame, grip + QPoint(60, 40));
    // The release is sent to the frame as well, so the frame has to stay alive until then even if
    // the move has already torn off the content.
    QTest::mouseRelease(frame, Qt::LeftButton, {}, grip + QPoint(60, 40));
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(reason(closed), CloseReason::DetachToWindow);
    EXPECT_EQ(popover.contentWidget(), nullptr);
    // Finds the new window through the content, as the popover has let go of it.
    QWidget *torn = content->window();
    EXPECT_NE(torn, &window);
    EXPECT_TRUE(torn->isVisible());
    EXPECT_TRUE(torn->windowFlags().testFlag(Qt::Tool));
    // The popover no longer holds the content, so the test deletes the window around it, and the
    // label goes too.
    delete torn;
}

TEST_F(PopoverFixture, ADetachedWindowFactoryTakesTheContent)
{
    popover.setDetachable(true);
    QWidget panel;
    // The factory puts the content into its own window, applies the size and returns that window,
    // which detach() passes on to its caller. The panel is a local, so the label is destroyed with
    // it as its child.
    popover.setDetachedWindowFactory([&](QWidget *detached, const QSize &size) {
        detached->setParent(&panel);
        panel.resize(size);
        return &panel;
    });
    showUnderField(Behavior::Semitransient);
    EXPECT_EQ(popover.detach(), &panel);
    EXPECT_EQ(content->parentWidget(), &panel);
    // The size handed to the factory is the content size set in SetUp().
    EXPECT_EQ(panel.size(), QSize(200, 120));
    EXPECT_FALSE(popover.isShown());

    // Never made detachable, so detach() returns null and leaves it open.
    Popover fixed;
    fixed.setContentWidget(new QLabel);
    fixed.show(QRect(0, 0, 10, 10), field, Qt::BottomEdge);
    EXPECT_EQ(fixed.detach(), nullptr) << "not detachable";
    EXPECT_TRUE(fixed.isShown());
}

} // namespace

// A pop-up list opened by a control inside the popover is a window of its own, but choosing in it is no click
// outside: the popover stays and the choice reaches the control.
TEST_F(PopoverFixture, ChoosingInAPopUpListOfItsOwnControlKeepsATransientPopover)
{
    auto *controls = new QWidget;
    auto *popUp = new QComboBox(controls);
    popUp->addItems({QStringLiteral("Book"), QStringLiteral("Movie"), QStringLiteral("Music")});
    popUp->setGeometry(10, 10, 150, 24);
    popover.setContentWidget(controls);
    showUnderField(Behavior::Transient);
    ASSERT_TRUE(popover.isShown());
    QSignalSpy activated(popUp, &QComboBox::activated);

    // The popover is an overlay, so this is the top-level window it is shown in. The local name
    // hides the fixture's member.
    QWidget *window = popUp->window();
    // Sent to the native window rather than to the combo box, so the press takes the usual
    // delivery path on its way to the control and the popover sees it as it would a user's click.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, popUp->mapTo(window, popUp->rect().center()));
    QAbstractItemView *list = popUp->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    // A release right after the list opened belongs to the press that opened it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QRect item = list->visualRect(list->model()->index(1, 0));
    // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not to
    // the list itself. Row 1 is "Movie".
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());

    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(popUp->currentText(), u"Movie");
    // The text shows that the choice arrived, and the count that it arrived once.
    EXPECT_EQ(activated.size(), 1);
}
