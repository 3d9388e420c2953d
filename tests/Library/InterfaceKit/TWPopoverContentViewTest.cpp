/*
 * Checks the content view of a popover, which can also stand in a plain window. Arrow keys go to a
 * handler if one is set, and other keys go on to the parent. A new size goes to the popover when
 * there is one, and otherwise to the surrounding window through an animation, or straight to the
 * view when it is in no window. A press in a closable window ends editing and starts dragging that
 * window. Leaving its window for none tells the view controller to invalidate itself, once.
 */
#include "TWPopoverContentView.h"
#include "Popover.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

#include <optional>

namespace {

// A parent that records the keys its children leave alone.
class KeyRecorder : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Qt offers a key event to the parent when the child ignores it, so a key listed here was
        // not consumed by the content view. Accepting it ends its way up.
        keys.append(event->key());
        event->accept();
    }
};

// The content view takes its controller as a plain QObject, so invalidate() has to be found
// through the meta-object. This needs Q_OBJECT, Q_INVOKABLE and the moc include at the end of the
// file.
class InvalidatingController : public QObject {
    Q_OBJECT
public:
    int invalidations = 0;
    Q_INVOKABLE void invalidate() { ++invalidations; }
};

// One key press and the character the handler should receive with it.
struct ArrowCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    char16_t character;
};

class TWPopoverContentViewArrowTest : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(TWPopoverContentViewArrowTest, ArrowKeysReachTheHandlerWithTheirFunctionCharacter)
{
    KeyRecorder parent;
    auto *content = new TWPopoverContentView(&parent);
    // Starts empty, so the comparison below also fails if the handler was never called.
    std::optional<char16_t> received;
    int calls = 0;
    content->setArrowKeyHandler([&](QKeyEvent *event, char16_t character) {
        ++calls;
        received = character;
        EXPECT_EQ(event->key(), GetParam().key);
    });
    // With Shift, QTest sends a press of the Shift key as well; the count of 1 shows that this
    // press does not reach the handler.
    QTest::keyClick(content, GetParam().key, GetParam().modifiers);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received, GetParam().character);
    // Modifier keys pressed on the way are not arrows and go on; the arrow itself does not.
    EXPECT_FALSE(parent.keys.contains(GetParam().key));
}

// The last case repeats Down with Shift and expects the same character, since modifiers must not
// change it.
INSTANTIATE_TEST_SUITE_P(Arrows, TWPopoverContentViewArrowTest,
                         ::testing::Values(ArrowCase{Qt::Key_Up, Qt::NoModifier, 0xF700},
                                           ArrowCase{Qt::Key_Down, Qt::NoModifier, 0xF701},
                                           ArrowCase{Qt::Key_Left, Qt::NoModifier, 0xF702},
                                           ArrowCase{Qt::Key_Right, Qt::NoModifier, 0xF703},
                                           ArrowCase{Qt::Key_Down, Qt::ShiftModifier, 0xF701}));

TEST(TWPopoverContentViewTest, OtherKeysGoOnToTheParent)
{
    KeyRecorder parent;
    auto *content = new TWPopoverContentView(&parent);
    int calls = 0;
    content->setArrowKeyHandler([&](QKeyEvent *, char16_t) { ++calls; });
    QTest::keyClick(content, Qt::Key_Return);
    QTest::keyClick(content, Qt::Key_A);
    // Page Down moves the view as arrows do, but it is not an arrow and must not reach the
    // handler.
    QTest::keyClick(content, Qt::Key_PageDown);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(parent.keys, (QList<int>{Qt::Key_Return, Qt::Key_A, Qt::Key_PageDown}));
}

TEST(TWPopoverContentViewTest, WithoutAHandlerArrowKeysGoOnToTheParent)
{
    KeyRecorder parent;
    auto *content = new TWPopoverContentView(&parent);
    QTest::keyClick(content, Qt::Key_Up);
    EXPECT_EQ(parent.keys, (QList<int>{Qt::Key_Up}));
}

TEST(TWPopoverContentViewTest, KeyWithoutCharactersGoesToTheParent)
{
    KeyRecorder parent;
    auto *content = new TWPopoverContentView(&parent);
    int calls = 0;
    content->setArrowKeyHandler([&](QKeyEvent *, char16_t) { ++calls; });
    // Built by hand without any text, so there is no character to hand over and the result is 0.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(TWPopoverContentView::charactersIgnoringModifiers(&shift), 0);
    QApplication::sendEvent(content, &shift);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(parent.keys, (QList<int>{Qt::Key_Shift}));
}

TEST(TWPopoverContentViewTest, SuppressesFocusStealing)
{
    TWPopoverContentView content;
    EXPECT_TRUE(content.suppressFirstResponderWhenPopoverShows());
}

TEST(TWPopoverContentViewTest, BecomingTheCurrentSizeDoesNothing)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new TWPopoverContentView;
    layout->addWidget(content);
    window.resize(200, 100);
    window.show();
    QApplication::processEvents();
    const QRect before = window.geometry();
    // Asking for the present size must not start an animation, not even one that would end where
    // it began.
    content->becomeSize(content->size());
    EXPECT_EQ(content->windowResizeAnimation(), nullptr);
    EXPECT_EQ(window.geometry(), before);
}

TEST(TWPopoverContentViewTest, OutsideAnyWindowItSimplyResizes)
{
    TWPopoverContentView content;
    // There is neither a popover nor a surrounding window to resize, so the new size applies at
    // once.
    content.becomeSize(QSize(123, 45));
    EXPECT_EQ(content.size(), QSize(123, 45));
}

TEST(TWPopoverContentViewTest, InAPopoverOnlyThePopoverContentSizeChanges)
{
    QWidget window;
    window.resize(600, 500);
    window.show();
    appkit::Popover popover;
    popover.setAnimates(false);
    auto *content = new TWPopoverContentView;
    content->setContainingPopover(&popover);
    popover.setContentWidget(content);
    popover.setContentSize(QSize(200, 100));
    popover.show(QRect(10, 10, 20, 20), &window, Qt::BottomEdge);
    QApplication::processEvents();
    const QRect windowBefore = window.geometry();

    content->becomeSize(QSize(260, 180));
    // The request is passed to the popover as its content size; no window animation is started and
    // the window below keeps its geometry.
    EXPECT_EQ(popover.contentSize(), QSize(260, 180));
    EXPECT_EQ(content->windowResizeAnimation(), nullptr);
    EXPECT_EQ(window.geometry(), windowBefore);
    EXPECT_EQ(content->containingPopover(), &popover);
}

TEST(TWPopoverContentViewTest, InAPlainWindowTheWindowGrowsDownwardsKeepingItsTopEdge)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Without margins the content fills the window, so both must end at the same size.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new TWPopoverContentView;
    layout->addWidget(content);
    window.setGeometry(100, 120, 240, 160);
    window.show();
    QApplication::processEvents();
    const QRect before = window.geometry();

    content->becomeSize(QSize(300, 240));
    auto *animation = qobject_cast<QAbstractAnimation *>(content->windowResizeAnimation());
    ASSERT_NE(animation, nullptr);
    QElapsedTimer timer;
    timer.start();
    // The animation pointer turns null when the animation is over. The limit of three seconds
    // keeps the test from hanging if it never does.
    while (content->windowResizeAnimation() && timer.elapsed() < 3000)
        QTest::qWait(10);
    QApplication::processEvents();

    // The window grows from 240 × 160 to 300 × 240 with its top left corner fixed, so the added 80
    // points of height appear at the bottom.
    EXPECT_EQ(window.geometry().top(), before.top());
    EXPECT_EQ(window.geometry().left(), before.left());
    EXPECT_EQ(window.geometry().size(), QSize(300, 240));
    EXPECT_EQ(content->size(), QSize(300, 240));
}

TEST(TWPopoverContentViewTest, PressInAClosableWindowEndsEditingAndDragsTheWindow)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *content = new TWPopoverContentView;
    auto *field = new QLineEdit(content);
    field->setGeometry(5, 5, 80, 20);
    layout->addWidget(content);
    window.setGeometry(100, 100, 240, 160);
    window.show();
    window.activateWindow();
    // Focus changes, and the end of editing that comes with them, depend on the window being
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_EQ(window.focusWidget(), field);
    // Typing gives the field an edit to finish when it loses the focus.
    QTest::keyClicks(field, QStringLiteral("edited"));
    int editingFinished = 0;
    // Connected after typing, so only what the press causes is counted.
    QObject::connect(field, &QLineEdit::editingFinished, [&] { ++editingFinished; });
    ASSERT_TRUE(TWPopoverContentView::isClosableWindow(&window));
    const QPoint origin = window.pos();

    // This point is outside the field, which covers 5 to 85 across and 5 to 25 down, so the press
    // is on the bare content.
    const QPoint local(150, 100);
    const QPoint global = content->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &press);
    // The press clears the focus instead of moving it to the content, and losing it makes the
    // field report its edit once.
    EXPECT_EQ(window.focusWidget(), nullptr);
    EXPECT_EQ(editingFinished, 1);

    // The pointer moves 30 right and 12 down with the button held, and the window has to follow by
    // the same amount.
    QMouseEvent drag(QEvent::MouseMove, local + QPoint(30, 12), global + QPoint(30, 12), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(content, &drag);
    EXPECT_EQ(window.pos(), origin + QPoint(30, 12));
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(30, 12), global + QPoint(30, 12), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(content, &release);
    // After the release a move without a button, though much farther away, must not move the
    // window any more.
    QMouseEvent hover(QEvent::MouseMove, local, global + QPoint(80, 80), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(content, &hover);
    EXPECT_EQ(window.pos(), origin + QPoint(30, 12));
}

TEST(TWPopoverContentViewTest, PressInAPopoverLeavesTheWindowWhereItIs)
{
    QWidget window;
    window.setGeometry(100, 100, 600, 500);
    window.show();
    appkit::Popover popover;
    popover.setAnimates(false);
    auto *content = new TWPopoverContentView;
    content->setContainingPopover(&popover);
    popover.setContentWidget(content);
    popover.setContentSize(QSize(200, 100));
    popover.show(QRect(10, 10, 20, 20), &window, Qt::BottomEdge);
    QApplication::processEvents();
    // The view's window here is the popover's frame, which is not closable, so the press below
    // must not start a drag.
    EXPECT_FALSE(TWPopoverContentView::isClosableWindow(TWPopoverContentView::windowOfView(content)));
    const QPoint origin = window.pos();
    const QPoint local(50, 50);
    const QPoint global = content->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &press);
    QMouseEvent drag(QEvent::MouseMove, local + QPoint(30, 12), global + QPoint(30, 12), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(content, &drag);
    EXPECT_EQ(window.pos(), origin);
}

TEST(TWPopoverContentViewTest, WindowsWithoutCloseButtonAreNotClosable)
{
    QWidget plain;
    // With CustomizeWindowHint a window gets only the decorations that are named. A title alone
    // therefore brings no close button, while the next window asks for one.
    QWidget customized(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QWidget withClose(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    QWidget frameless(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QWidget child(&plain);
    EXPECT_TRUE(TWPopoverContentView::isClosableWindow(&plain));
    EXPECT_FALSE(TWPopoverContentView::isClosableWindow(&customized));
    EXPECT_TRUE(TWPopoverContentView::isClosableWindow(&withClose));
    EXPECT_FALSE(TWPopoverContentView::isClosableWindow(&frameless));
    // A child widget is not a window, even though its parent is a closable one.
    EXPECT_FALSE(TWPopoverContentView::isClosableWindow(&child));
}

TEST(TWPopoverContentViewTest, LeavingItsWindowEndsTheViewController)
{
    QWidget window;
    auto *content = new TWPopoverContentView(&window);
    InvalidatingController controller;
    content->setViewController(&controller);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(controller.invalidations, 0);

    QWidget otherWindow;
    // Moving straight to another window does not count as leaving: the view still has a window.
    content->setParent(&otherWindow);
    EXPECT_EQ(controller.invalidations, 0);
    // Without a parent the view is in no window, which invalidates the controller. From here on no
    // parent will delete the view, so the test does it.
    content->setParent(nullptr);
    EXPECT_EQ(controller.invalidations, 1);
    delete content;
    // The controller was already invalidated, so destroying the view must not do it again.
    EXPECT_EQ(controller.invalidations, 1);
}

TEST(TWPopoverContentViewTest, ControllerWithoutInvalidateIsLeftAlone)
{
    QWidget window;
    auto *content = new TWPopoverContentView(&window);
    // A plain QObject has no invalidate() to call; leaving the window must cope with that and keep
    // the controller set.
    QObject controller;
    content->setViewController(&controller);
    content->setParent(nullptr);
    EXPECT_EQ(content->viewController(), &controller);
    delete content;
}

} // namespace

#include "TWPopoverContentViewTest.moc"
