/*
 * Checks that a table view reports the rows its viewport shows, as a first row and a count, and
 * tells observers only when those rows differ. The fixture fixes the sizes that decide the count,
 * and the tests then scroll, resize or empty the table and compare the range, the list of indexes
 * and the number of notifications.
 */
#include "TWVisibleRowRangeTableView.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

namespace {

// 100 rows of 20 pixels in a viewport 290 pixels high: fifteen rows show at a time, scrolled by the pixel.
class TWVisibleRowRangeTableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = std::make_unique<QStandardItemModel>(100, 1);
        for (int row = 0; row < 100; ++row)
            model->setItem(row, 0, new QStandardItem(QString::number(row)));
        table = std::make_unique<TWVisibleRowRangeTableView>();
        table->setFrameShape(QFrame::NoFrame);
        table->horizontalHeader()->hide();
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // A style's minimum row height can be above 20 pixels, so the minimum is lowered before
        // the default is set.
        table->verticalHeader()->setMinimumSectionSize(1);
        table->verticalHeader()->setDefaultSectionSize(20);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->setModel(model.get());
        table->resize(200, 290);
        table->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
        // The expected counts hold only for this height, so the test stops here if the window got
        // another size.
        ASSERT_EQ(table->viewport()->height(), 290);
    }

    // Declared before the table so that it is destroyed after it: the table shows the model
    // without owning it.
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<TWVisibleRowRangeTableView> table;
};

} // namespace

TEST_F(TWVisibleRowRangeTableViewTest, ScrollingPublishesTheVisibleRows)
{
    EXPECT_EQ(table->visibleRowRange(), (TWRowRange{0, 15}));

    int rangeChanges = 0;
    int indexChanges = 0;
    auto rangeObservation = table->observe(QStringLiteral("visibleRowRange"), {},
                                           [&](const foundation::KeyValueChange &) { ++rangeChanges; });
    auto indexObservation = table->observe(QStringLiteral("visibleRowIndexes"), {},
                                           [&](const foundation::KeyValueChange &) { ++indexChanges; });

    table->verticalScrollBar()->setValue(400);
    // The first row is 400 / 20 = 20, and the last visible pixel, 689, lies in row 34, which makes
    // 15 rows.
    EXPECT_EQ(table->visibleRowRange(), (TWRowRange{20, 15}));
    EXPECT_EQ(rangeChanges, 1);
    EXPECT_EQ(indexChanges, 1);
    const QVariant range = table->valueForKey(QStringLiteral("visibleRowRange"));
    EXPECT_EQ(range.value<TWRowRange>(), (TWRowRange{20, 15}));
    QVariantList expectedIndexes;
    for (int row = 20; row <= 34; ++row)
        expectedIndexes.append(row);
    EXPECT_EQ(table->valueForKey(QStringLiteral("visibleRowIndexes")).toList(), expectedIndexes);

    // Within the same rows: nothing to tell.
    table->verticalScrollBar()->setValue(405);
    // Pixels 405 to 694 still begin in row 20 and end in row 34.
    EXPECT_EQ(table->visibleRowRange(), (TWRowRange{20, 15}));
    EXPECT_EQ(rangeChanges, 1);
    EXPECT_EQ(indexChanges, 1);

    // Partly shown rows count: 395 to 684 shows the bottom of row 19 and the top of row 34.
    table->verticalScrollBar()->setValue(395);
    EXPECT_EQ(table->visibleRowRange(), (TWRowRange{19, 16}));
    EXPECT_EQ(rangeChanges, 2);
    EXPECT_EQ(indexChanges, 2);
}

TEST_F(TWVisibleRowRangeTableViewTest, ResizingAndEmptyingChangeTheRange)
{
    table->resize(200, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(table->visibleRowRange(), (TWRowRange{0, 5}));

    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    // The furthest scroll position is 100 * 20 - 100 = 1900, so row 95 comes first and five rows
    // remain.
    EXPECT_EQ(table->visibleRowRange(), (TWRowRange{95, 5}));

    model->removeRows(0, 100);
    QCoreApplication::processEvents();
    // With no rows left the start returns to 0 too, instead of staying at 95 with a count of 0.
    EXPECT_EQ(table->visibleRowRange(), (TWRowRange{0, 0}));
    EXPECT_TRUE(table->visibleRowIndexes().isEmpty());
}
