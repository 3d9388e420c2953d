/*
 * Checks a table that is meant to sit inside another scrolling view: its height is the sum of its
 * rows, it stays out of the focus order, and it leaves scrolling to the scroll area around it. The
 * tests use small item models with rows fixed at 20 points, so expected heights and positions
 * follow from the row count. Geometry is read only after the window has been exposed, because
 * layouts have not settled before that. A proxy style stands in for a desktop with overlay scroll
 * bars.
 */
#include "TWNakedTableView.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Scroll bars drawn over the content, as on desktops with overlay scroll bars.
class OverlayScrollBarStyle : public QProxyStyle {
public:
    // Fusion comes with Qt on each desktop platform, so the base metrics do not depend on the
    // native style.
    OverlayScrollBarStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // An overlap as large as the bar itself means that the viewport gives up no width to it.
        if (metric == PM_ScrollView_ScrollBarOverlap)
            return QProxyStyle::pixelMetric(PM_ScrollBarExtent, option, widget);
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Each cell's text is its row and column, such as "3.1". The model owns the items, but a view does
// not own its model, so the caller has to keep the returned pointer.
std::unique_ptr<QStandardItemModel> modelWithRows(int rows, int columns = 2)
{
    auto model = std::make_unique<QStandardItemModel>(rows, columns);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column)
            model->setItem(row, column, new QStandardItem(QStringLiteral("%1.%2").arg(row).arg(column)));
    }
    return model;
}

void useRowsOfTwentyPoints(TWNakedTableView &table)
{
    // The default minimum comes from the style and font and may be above 20, so it is lowered
    // first.
    table.verticalHeader()->setMinimumSectionSize(1);
    table.verticalHeader()->setDefaultSectionSize(20);
    // Fixed stops the user and automatic sizing from changing the rows; resizeSection() still
    // works, and the first test uses it.
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

} // namespace

TEST(TWNakedTableView, IntrinsicHeightIsTheHeightOfTheRows)
{
    TWNakedTableView table;
    useRowsOfTwentyPoints(table);
    EXPECT_FALSE(table.hasIntrinsicHeight());

    // The table has an intrinsic height only once it has been given a frame size. The height
    // passed here, 10 and later 11, has no influence on the result.
    table.setFrameSize(QSize(200, 10));
    EXPECT_TRUE(table.hasIntrinsicHeight());
    EXPECT_EQ(table.intrinsicHeight(), 0) << "no rows";

    auto model = modelWithRows(3);
    table.setModel(model.get());
    table.setFrameSize(QSize(200, 11));
    EXPECT_EQ(table.intrinsicHeight(), 60);
    EXPECT_EQ(table.sizeHint().height(), 60);
    EXPECT_LT(table.sizeHint().width(), 0) << "no width of its own";

    // From here on no frame size is set again, so the height must follow the model and the header
    // directly: 4 × 20 is 80, then 35 + 3 × 20 is 95, then 0 without rows.
    model->appendRow({new QStandardItem(QStringLiteral("3.0")), new QStandardItem(QStringLiteral("3.1"))});
    EXPECT_EQ(table.intrinsicHeight(), 80);
    table.verticalHeader()->resizeSection(0, 35);
    EXPECT_EQ(table.intrinsicHeight(), 95);
    model->removeRows(0, 4);
    EXPECT_EQ(table.intrinsicHeight(), 0);
}

TEST(TWNakedTableView, LayoutsGiveItTheHeightOfItsRows)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *table = new TWNakedTableView;
    useRowsOfTwentyPoints(*table);
    auto model = modelWithRows(4);
    table->setModel(model.get());
    layout->addWidget(table);
    // The stretch takes the spare 320 of the 400 points, so the table ends up with the height it
    // asks for.
    layout->addStretch();
    window.resize(300, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(table->height(), 80);
}

TEST(TWNakedTableView, NeverTakesTheFocus)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *table = new TWNakedTableView;
    auto model = modelWithRows(3);
    table->setModel(model.get());
    layout->addWidget(field);
    layout->addWidget(table);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // hasFocus() is true only in the active window, so the window has to be activated before the
    // field can pass the check.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    // An item view receives its mouse events on the viewport, so the click is sent there.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(field->hasFocus()) << "a click leaves the focus where it was";
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_FALSE(table->hasFocus()) << "Tab passes it by";
    EXPECT_FALSE(table->acceptsFirstResponder());
}

// The last column's cells give up 8 points when the table reaches the right edge of a scroll area whose vertical
// scroll bar is drawn over the content.
TEST(TWNakedTableView, LastColumnKeepsClearOfAnOverlayScrollBar)
{
    // Declared outside the loop because setStyle() takes no ownership: the style has to outlive
    // each scroll area that uses it.
    OverlayScrollBarStyle overlayStyle;
    // The second and third cases each switch off one of the two conditions, which shows that
    // neither is enough alone.
    const struct {
        bool overlay;
        bool reachesRightEdge;
        int narrowing;
    } cases[] = {{true, true, 8}, {false, true, 0}, {true, false, 0}};
    for (const auto &entry : cases) {
        QScrollArea area;
        area.setFrameShape(QFrame::NoFrame);
        area.setWidgetResizable(true);
        if (entry.overlay) {
            area.setStyle(&overlayStyle);
            // A style set on a widget is not passed to its children, so the scroll bar needs it as
            // well.
            area.verticalScrollBar()->setStyle(&overlayStyle);
        }
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        // A right margin of 20 keeps the table away from the edge of the scroll area.
        layout->setContentsMargins(0, 0, entry.reachesRightEdge ? 0 : 20, 0);
        auto *table = new TWNakedTableView;
        useRowsOfTwentyPoints(*table);
        // 30 rows make 600 points in an area 200 high, so a vertical scroll bar is needed.
        auto model = modelWithRows(30);
        table->setModel(model.get());
        table->horizontalHeader()->resizeSection(0, 100);
        table->horizontalHeader()->resizeSection(1, 100);
        layout->addWidget(table);
        area.setWidget(content);
        area.resize(300, 200);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

        const QRect first = table->frameOfCellAtColumn(0, 3);
        const QRect last = table->frameOfCellAtColumn(1, 3);
        // The qualified call bypasses the table's own visualRect() and gives the cell as a plain
        // QTableView places it.
        const QRect plainLast = table->QTableView::visualRect(model->index(3, 1));
        EXPECT_EQ(first, table->QTableView::visualRect(model->index(3, 0))) << entry.overlay;
        EXPECT_EQ(last.width(), plainLast.width() - entry.narrowing)
            << "overlay " << entry.overlay << ", at the edge " << entry.reachesRightEdge;
        EXPECT_EQ(last.x(), plainLast.x());
        EXPECT_EQ(table->visualRect(model->index(3, 1)), last);
    }
}

TEST(TWNakedTableView, ScrollRectToVisibleWaitsForALiveResizeToEnd)
{
    QScrollArea area;
    area.setWidgetResizable(true);
    auto *table = new TWNakedTableView;
    useRowsOfTwentyPoints(*table);
    auto model = modelWithRows(20);
    table->setModel(model.get());
    area.setWidget(table);
    area.resize(200, 100);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    ASSERT_EQ(table->height(), 400);

    // Row 15 starts at 15 × 20 = 300 and ends at 320.
    const QRect row15(0, 300, 50, 20);
    area.setProperty("inLiveResize", true);
    // During a live resize both ways of scrolling, by rectangle and by index, must leave the bar
    // at 0.
    EXPECT_FALSE(table->scrollRectToVisible(row15));
    table->scrollTo(model->index(15, 0));
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);

    area.setProperty("inLiveResize", false);
    EXPECT_TRUE(table->scrollRectToVisible(row15));
    const int scrolled = area.verticalScrollBar()->value();
    // The row is fully visible when its bottom, 320, is at or above the lower edge and its top,
    // 300, is not scrolled past. With a viewport 100 points high that allows 220 to 300.
    EXPECT_GE(scrolled, 320 - area.viewport()->height());
    EXPECT_LE(scrolled, 300);

    // Back to the top, so that the movement below can only come from scrollTo().
    area.verticalScrollBar()->setValue(0);
    table->scrollTo(model->index(15, 0));
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
}
