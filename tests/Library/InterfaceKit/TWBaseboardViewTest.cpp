/*
 * Checks a bar that moves its window when it is dragged, while controls placed on it keep their
 * own clicks. A fixture builds a shown window holding a parent, the bar, a label and a button, and
 * synthetic mouse events are sent straight to those widgets. The parent's property decides whether
 * a press may move the window, and double clicks that the bar leaves alone are counted there. The
 * last tests call the bar's static checks directly on loose widgets.
 */
#include "TWBaseboardView.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

namespace {

// The bar's parent, which says whether presses may move the window and records the double clicks left to it.
class BarHolder : public QWidget {
public:
    int doubleClicks = 0;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        ++doubleClicks;
        // Accepting ends the event's way up the parent chain, so it does not go on to the window.
        event->accept();
    }
};

// Owns the window by value; the other widgets end up as its descendants through parents and
// layouts, so Qt deletes them with it and the raw pointers need no cleanup.
struct BarFixture {
    explicit BarFixture(bool parentAllowsMoves)
    {
        holder = new BarHolder;
        // The bar's rule looks this property up by name, so the string has to match exactly.
        holder->setProperty("mouseDownCanMoveWindow", parentAllowsMoves);
        auto *outer = new QHBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(holder);
        bar = new TWBaseboardView(holder);
        // The holder has no layout, so the bar is sized by hand to the window's 300 by 28.
        bar->setGeometry(0, 0, 300, 28);
        auto *layout = new QHBoxLayout(bar);
        layout->setContentsMargins(4, 2, 4, 2);
        label = new QLabel(QStringLiteral("12 items"));
        button = new QPushButton(QStringLiteral("+"));
        layout->addWidget(label);
        layout->addWidget(button);
        window.setGeometry(200, 150, 300, 28);
        window.show();
        // Lets the pending show and layout events run before a test reads positions.
        QApplication::processEvents();
    }

    // A press on the widget, a drag by the offset and a release, as the pointer would send them.
    void pressDragRelease(QWidget *target, const QPoint &offset, Qt::MouseButtons heldForDrag = Qt::LeftButton)
    {
        // Starts from the middle of the widget. The global point is taken once, before the window
        // can move, so the drag and release use fixed screen positions like those of a real
        // pointer.
        const QPoint local(target->width() / 2, target->height() / 2);
        const QPoint global = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent drag(QEvent::MouseMove, local + offset, global + offset, Qt::NoButton, heldForDrag, Qt::NoModifier);
        QApplication::sendEvent(target, &drag);
        QMouseEvent release(QEvent::MouseButtonRelease, local + offset, global + offset, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    QWidget window;
    BarHolder *holder = nullptr;
    TWBaseboardView *bar = nullptr;
    QLabel *label = nullptr;
    QPushButton *button = nullptr;
};

TEST(TWBaseboardViewTest, PressOnTheBarDragsTheWindowByHand)
{
    BarFixture fixture(true);
    const QPoint origin = fixture.window.pos();
    fixture.pressDragRelease(fixture.bar, QPoint(40, -25));
    // The window must follow the pointer by the exact offset, including upwards.
    EXPECT_EQ(fixture.window.pos(), origin + QPoint(40, -25));
}

TEST(TWBaseboardViewTest, PressOnALabelDragsTheWindowToo)
{
    BarFixture fixture(true);
    const QPoint origin = fixture.window.pos();
    const QPoint local(3, 3);
    const QPoint global = fixture.label->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The label does not accept the press, so Qt passes it on to the parent, the bar.
    QApplication::sendEvent(fixture.label, &press);
    // The label leaves the press to the bar; later moves go to the bar that took it.
    QMouseEvent drag(QEvent::MouseMove, QPoint(), global + QPoint(15, 9), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // Sent to the bar by hand because sendEvent bypasses the mouse grab that would route real
    // moves there. The local position in it is left at the origin, so the expected (15, 9) comes
    // from the global positions.
    QApplication::sendEvent(fixture.bar, &drag);
    EXPECT_EQ(fixture.window.pos(), origin + QPoint(15, 9));
    // hitTest takes points in the bar's coordinates, which is also how a child's geometry is
    // expressed. A label is reported as the bar itself, a button as the button.
    EXPECT_EQ(fixture.bar->hitTest(fixture.label->geometry().center()), fixture.bar);
}

TEST(TWBaseboardViewTest, ButtonsOnTheBarKeepTheirClicks)
{
    BarFixture fixture(true);
    int clicks = 0;
    QObject::connect(fixture.button, &QPushButton::clicked, [&] { ++clicks; });
    const QPoint origin = fixture.window.pos();
    // With no offset the release lands inside the button, which is what makes it emit clicked.
    fixture.pressDragRelease(fixture.button, QPoint(0, 0));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(fixture.window.pos(), origin);
    EXPECT_EQ(fixture.bar->hitTest(fixture.button->geometry().center()), fixture.button);
    // A point left of the bar hits nothing, which is reported as null.
    EXPECT_EQ(fixture.bar->hitTest(QPoint(-5, 3)), nullptr);
}

TEST(TWBaseboardViewTest, PressDoesNothingWhereTheParentForbidsMovingTheWindow)
{
    BarFixture fixture(false);
    const QPoint origin = fixture.window.pos();
    fixture.pressDragRelease(fixture.bar, QPoint(40, 25));
    EXPECT_EQ(fixture.window.pos(), origin);
    EXPECT_EQ(fixture.holder->doubleClicks, 0);
}

TEST(TWBaseboardViewTest, DoubleClickIsLeftToTheWindow)
{
    BarFixture fixture(true);
    const QPoint origin = fixture.window.pos();
    const QPoint local(150, 10);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, local, fixture.bar->mapToGlobal(local), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    // The bar must leave the event unaccepted for it to reach the holder's counter.
    QApplication::sendEvent(fixture.bar, &doubleClick);
    EXPECT_EQ(fixture.holder->doubleClicks, 1);
    // No single press came before this move, so even with the left button held it must not drag
    // the window.
    QMouseEvent drag(QEvent::MouseMove, local + QPoint(30, 30), fixture.bar->mapToGlobal(local + QPoint(30, 30)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.bar, &drag);
    EXPECT_EQ(fixture.window.pos(), origin);
}

TEST(TWBaseboardViewTest, TransparentParentsMayMoveTheWindowOpaqueOnesMayNot)
{
    QWidget transparent;
    QWidget filled;
    filled.setAutoFillBackground(true);
    QWidget forbidden;
    forbidden.setProperty("mouseDownCanMoveWindow", false);
    // A plain widget with neither a background fill nor the property counts as transparent. The
    // next two each change one thing, showing that either a fill or a false property is enough to
    // refuse; a null widget is refused too.
    EXPECT_TRUE(TWBaseboardView::mouseDownCanMoveWindow(&transparent));
    EXPECT_FALSE(TWBaseboardView::mouseDownCanMoveWindow(&filled));
    EXPECT_FALSE(TWBaseboardView::mouseDownCanMoveWindow(&forbidden));
    EXPECT_FALSE(TWBaseboardView::mouseDownCanMoveWindow(nullptr));
    TWBaseboardView bar;
    EXPECT_TRUE(bar.acceptsFirstMouse());
}

TEST(TWBaseboardViewTest, SelectableLabelsKeepTheirPresses)
{
    QLabel plain(QStringLiteral("a"));
    QLabel selectable(QStringLiteral("b"));
    selectable.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // This label and the plain one both keep QLabel's default interaction flags, so it is the link
    // in the text that has to tell them apart.
    QLabel linked(QStringLiteral("see <a href=\"x\">this</a>"));
    QPushButton button;
    QWidget container;
    EXPECT_FALSE(TWBaseboardView::handlesMouseDown(&plain));
    EXPECT_TRUE(TWBaseboardView::handlesMouseDown(&selectable));
    EXPECT_TRUE(TWBaseboardView::handlesMouseDown(&linked));
    EXPECT_TRUE(TWBaseboardView::handlesMouseDown(&button));
    EXPECT_FALSE(TWBaseboardView::handlesMouseDown(&container));
}

} // namespace
