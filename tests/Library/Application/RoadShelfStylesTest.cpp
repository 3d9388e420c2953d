/*
 * Sends Ctrl+1, Ctrl+2 and Ctrl+3 to a library window and checks that the shelf's reported style
 * and the widget on its page change together. Each test adds owned items first, then presses keys
 * through the fixture and reads the shelf back. The second test goes on to the text that the
 * charts really paint.
 */
#include "LibraryWindowFixture.h"

#include "PaintedText.h"
#include "TWShelfChartsView.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QStackedWidget>

namespace {

// The styles of the shown shelf, switched by the View menu's keys.
struct RoadShelfStyles : LibraryWindow {
    TWShelfSourceViewController *shelf() const { return library()->allOwnedItemsSource(); }

    void press(Qt::Key key)
    {
        // The key goes to the focused widget, as a typed one would; the window takes it when
        // nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window(), key,
                        Qt::ControlModifier);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    // The view the shelf's page shows now.
    QWidget *shownStyleView() const
    {
        QWidget *page = shelf()->tabView()->currentWidget();
        // Only direct children count, so widgets nested inside a view are not mistaken for the
        // view itself.
        const QList<QWidget *> views = page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        return views.isEmpty() ? nullptr : views.first();
    }
};

TEST_F(RoadShelfStyles, ControlOneTwoAndThreeShowCoversListAndCharts)
{
    ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    // Every press asks for another style than the press before it, and the charts are reached both
    // from the list and from the covers.
    const struct {
        Qt::Key key;
        int style;
    } presses[] = {
        {Qt::Key_2, TWShelfSourceViewController::ListViewStyle},
        {Qt::Key_3, TWShelfSourceViewController::ChartsViewStyle},
        {Qt::Key_1, TWShelfSourceViewController::CoversViewStyle},
        {Qt::Key_3, TWShelfSourceViewController::ChartsViewStyle},
        {Qt::Key_2, TWShelfSourceViewController::ListViewStyle},
    };
    for (const auto &press : presses) {
        this->press(press.key);
        EXPECT_EQ(shelf()->shelfSourceViewStyle(), press.style) << "Ctrl+" << press.key - Qt::Key_0;
        QWidget *shown = shownStyleView();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        // For the covers only the style and the visibility are checked, not which widget it is.
        if (press.style == TWShelfSourceViewController::ChartsViewStyle)
            EXPECT_EQ(shown, shelf()->chartsWebView());
        else if (press.style == TWShelfSourceViewController::ListViewStyle)
            EXPECT_EQ(shown, static_cast<QWidget *>(shelf()->mediaTableView()));
    }
}

TEST_F(RoadShelfStyles, ChartLabelsShowTheirWholeNamesWhenThereIsRoom)
{
    ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    ownedItem(QStringLiteral("Starfall Racers"), QStringLiteral("VideoGame"));
    press(Qt::Key_3);
    TWShelfChartsView *charts = shelf()->chartsWebView();
    ASSERT_TRUE(charts->isVisible());
    const QStringList shown = testing_support::paintedStrings(charts);
    EXPECT_TRUE(shown.contains(QStringLiteral("Books"))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Video Games"))) << shown.join(u'|').toStdString();
}

} // namespace
