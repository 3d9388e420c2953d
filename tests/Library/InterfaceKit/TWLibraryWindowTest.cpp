/*
 * Checks when the library window lets a widget take the focus while a popover is open over it. A
 * popover field is refused while the last user event was in the window and the focus is there too;
 * it is accepted when the last event was in the popover or when the focus is already inside it.
 * Most tests build the same window and popover, bring about the last event with a simulated click,
 * place the focus with setFocus() and then call makeFirstResponder(). The scroll view insets and
 * the weak reference to the bottom bar are checked separately.
 */
#include "TWLibraryWindow.h"
#include "Popover.h"
#include "TWBaseboardView.h"
#include "TWPopoverContentView.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The library window with a search field, and a popover over it whose content holds a field of its own.
struct PopoverOverWindow {
    PopoverOverWindow()
    {
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        searchField = new QLineEdit;
        otherField = new QLineEdit;
        layout->addWidget(searchField);
        layout->addWidget(otherField);
        window.setCentralWidget(central);
        window.resize(500, 400);
        window.show();
        // Lets the window be shown and laid out before the popover is attached to searchField.
        QApplication::processEvents();

        content = new TWPopoverContentView;
        auto *contentLayout = new QVBoxLayout(content);
        popoverField = new QLineEdit;
        secondPopoverField = new QLineEdit;
        contentLayout->addWidget(popoverField);
        contentLayout->addWidget(secondPopoverField);
        content->setContainingPopover(&popover);
        // Without animation the popover is in place as soon as the events below are processed.
        popover.setAnimates(false);
        popover.setContentWidget(content);
        popover.setContentSize(QSize(200, 120));
        popover.show(QRect(0, 0, 40, 20), searchField, Qt::BottomEdge);
        QApplication::processEvents();
    }

    TWLibraryWindow window;
    // Declared after the window, so it is destroyed first, while the window and the field it is
    // attached to still exist.
    appkit::Popover popover;
    QLineEdit *searchField = nullptr;
    QLineEdit *otherField = nullptr;
    TWPopoverContentView *content = nullptr;
    QLineEdit *popoverField = nullptr;
    QLineEdit *secondPopoverField = nullptr;
};

TEST(TWLibraryWindowTest, ScrollViewInsetsAreTopThirtyEightBottomTwentyEight)
{
    // TWOffsetInsteadOfBoundsScrollViewTest expects the same four numbers and works out scroll
    // positions from 38 and 28, so a change here has to be made there too.
    const QMarginsF insets = TWLibraryWindow::windowScrollViewContentInsets();
    EXPECT_EQ(insets.top(), 38.0);
    EXPECT_EQ(insets.left(), 0.0);
    EXPECT_EQ(insets.bottom(), 28.0);
    EXPECT_EQ(insets.right(), 0.0);
}

TEST(TWLibraryWindowTest, PopoverCountsAsAWindowOfItsOwn)
{
    PopoverOverWindow setup;
    // A popover field belongs to the popover's frame, although the library window's focusWidget()
    // can report that same field, as the tests below show.
    EXPECT_EQ(TWPopoverContentView::windowOfView(setup.popoverField), setup.popover.frameWidget());
    EXPECT_EQ(TWPopoverContentView::windowOfView(setup.searchField), &setup.window);
}

TEST(TWLibraryWindowTest, PopoverControlsCannotTakeTheFocusWhileTheUserWorksInTheWindow)
{
    PopoverOverWindow setup;
    ASSERT_TRUE(setup.window.makeFirstResponder(setup.searchField));
    // The user's last event was in the window itself.
    QTest::mouseClick(setup.otherField, Qt::LeftButton);
    // The click moved the focus to otherField. Calling setFocus() moves it back without a user
    // event, so the window stays the current event window.
    setup.searchField->setFocus();
    EXPECT_EQ(TWLibraryWindow::currentEventWindow(), &setup.window);

    EXPECT_FALSE(setup.window.makeFirstResponder(setup.popoverField));
    // A refused request must also leave the focus where it was.
    EXPECT_EQ(setup.window.focusWidget(), setup.searchField);
    EXPECT_EQ(setup.window.firstResponder(), setup.searchField);
}

TEST(TWLibraryWindowTest, PopoverControlsTakeTheFocusWhileTheUserClicksInThePopover)
{
    PopoverOverWindow setup;
    setup.searchField->setFocus();
    // The click goes to the content itself and not to a field, so it makes the popover the current
    // event window without choosing popoverField.
    QTest::mouseClick(setup.content, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(TWLibraryWindow::currentEventWindow(), setup.popover.frameWidget());

    EXPECT_TRUE(setup.window.makeFirstResponder(setup.popoverField));
    EXPECT_EQ(setup.window.focusWidget(), setup.popoverField);
}

TEST(TWLibraryWindowTest, FocusMovesFreelyInsideThePopoverThatHasIt)
{
    PopoverOverWindow setup;
    QTest::mouseClick(setup.content, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(setup.window.makeFirstResponder(setup.popoverField));
    // Back to an event in the window: the focus is in the popover, so moving it within the popover is fine.
    QTest::mouseClick(setup.otherField, Qt::LeftButton);
    // Needed because the click has just taken the focus out of the popover.
    setup.popoverField->setFocus();
    EXPECT_TRUE(setup.window.makeFirstResponder(setup.secondPopoverField));
    EXPECT_EQ(setup.window.focusWidget(), setup.secondPopoverField);
}

TEST(TWLibraryWindowTest, AskingForTheCurrentFirstResponderAlwaysSucceeds)
{
    PopoverOverWindow setup;
    QTest::mouseClick(setup.content, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(setup.window.makeFirstResponder(setup.popoverField));
    QTest::mouseClick(setup.otherField, Qt::LeftButton);
    setup.popoverField->setFocus();
    // The last event was in the window, yet the request succeeds because it changes nothing.
    EXPECT_TRUE(setup.window.makeFirstResponder(setup.popoverField));
    EXPECT_EQ(setup.window.focusWidget(), setup.popoverField);
}

TEST(TWLibraryWindowTest, WindowWidgetsNoneAndNonWidgetsGoToTheFocusSystem)
{
    PopoverOverWindow setup;
    EXPECT_TRUE(setup.window.makeFirstResponder(setup.otherField));
    EXPECT_EQ(setup.window.focusWidget(), setup.otherField);
    // Passing null clears the focus, and the window itself then counts as the first responder.
    EXPECT_TRUE(setup.window.makeFirstResponder(nullptr));
    EXPECT_EQ(setup.window.firstResponder(), &setup.window);
    QObject notAView;
    // An object that is not a widget is refused, and the first responder stays as it was.
    EXPECT_FALSE(setup.window.makeFirstResponder(&notAView));
    EXPECT_EQ(setup.window.firstResponder(), &setup.window);
}

TEST(TWLibraryWindowTest, BottomBarOutletIsWeak)
{
    TWLibraryWindow window;
    auto *bar = new TWBaseboardView(&window);
    window.setBottomForeheadView(bar);
    EXPECT_EQ(window.bottomForeheadView(), bar);
    // Deleting the bar also removes it from its parent window, so it is not deleted twice, and the
    // outlet turns null instead of dangling.
    delete bar;
    EXPECT_EQ(window.bottomForeheadView(), nullptr);
}

} // namespace
