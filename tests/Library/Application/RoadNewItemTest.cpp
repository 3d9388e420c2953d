#include "LibraryWindowFixture.h"

#include "TWApplicationMain.h"
#include "TWPopoverContentView.h"

namespace {

// The window of a first start: nothing saved, the Library shows its welcome, and shelves show their covers as the
// program starts them.
struct RoadNewItem : LibraryWindow {
    void SetUp() override
    {
        foundation::UserDefaults::standard().setObjectForKey(2, TWShelfSourceViewStyle);
        savedWindowState().clear();
        OpenLibraryDocumentFixture::SetUp();
        if (HasFatalFailure())
            return;
        document->makeWindowControllers();
        window()->resize(1200, 700);
        window()->show();
        nativeWindow = window()->winId();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }

    void TearDown() override
    {
        LibraryWindow::TearDown();
        foundation::UserDefaults::standard().removeObjectForKey(TWShelfSourceViewStyle);
    }

    WId nativeWindow = 0;

    // The item's details shown over the window, ready for typing.
    QWidget *shownDetails() const
    {
        for (auto *content : window()->findChildren<TWPopoverContentView *>())
            if (content->isVisible() && content->accessibleName() == QStringLiteral("Details"))
                return content;
        return nullptr;
    }
};

TEST_F(RoadNewItem, EveryNewItemOpensItsDetailsAtOnceTheFirstOnTheWelcomeScreenToo)
{
    auto *shelf = library()->allOwnedItemsSource();
    ASSERT_TRUE(shelf->whyNoMediaView() && shelf->whyNoMediaView()->isVisible()) << "a first start shows the welcome";
    for (int count = 1; count <= 2; ++count) {
        QTest::keyClick(window(), Qt::Key_N, Qt::ControlModifier);
        // What the key's own handling and the pass of the event loop after it show: nothing later.
        QCoreApplication::processEvents();
        EXPECT_EQ(document->mediaOnVisibleSource().size(), count);
        ASSERT_EQ(document->selectedMedia().size(), 1) << "item " << count;
        QWidget *details = shownDetails();
        ASSERT_TRUE(details) << "item " << count << " shows no details";
        EXPECT_TRUE(details->isAncestorOf(QApplication::focusWidget())) << "the details take the typing";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(shownDetails()) << "Escape closes them";
    }
    // The window the user saw first is the one the details came up in: showing the 3-D shelf never replaced it.
    EXPECT_EQ(window()->winId(), nativeWindow);
}

} // namespace
