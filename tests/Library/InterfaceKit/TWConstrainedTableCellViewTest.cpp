#include "TWConstrainedTableCellView.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace {

// A cell laid out as a row: icon, a stretching text field, a trailing label.
struct Cell {
    TWConstrainedTableCellView view;
    QLabel *image = new QLabel;
    QLineEdit *text = new QLineEdit;
    QLabel *trailing = new QLabel(QStringLiteral("12"));

    explicit Cell(bool withImage = true)
    {
        auto *layout = new QHBoxLayout(&view);
        layout->setContentsMargins(4, 0, 4, 0);
        image->setFixedSize(16, 16);
        layout->addWidget(image);
        layout->addWidget(text, 1);
        layout->addWidget(trailing);
        if (withImage)
            view.setImageView(image);
        view.setTextField(text);
        view.resize(200, 24);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
};

} // namespace

TEST(TWConstrainedTableCellView, RelayoutKeepsTheHorizontalFramesAndFollowsTheVerticalOnes)
{
    Cell cell;
    const QRect image = cell.image->geometry();
    const QRect text = cell.text->geometry();

    // A wider, taller row: the layout would widen the text field and move the icon down.
    cell.view.resize(320, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell.image->x(), image.x());
    EXPECT_EQ(cell.text->x(), text.x());
    EXPECT_EQ(cell.text->width(), text.width());
    EXPECT_NE(cell.image->y(), image.y()); // vertical frames follow the new layout
    EXPECT_NE(cell.text->geometry().center().y(), text.center().y());
    // The other subviews are the layout's own.
    EXPECT_GT(cell.trailing->x(), text.right());

    // A changed size hint relays the row out too.
    cell.trailing->setText(QStringLiteral("12 345 678"));
    QCoreApplication::processEvents();
    EXPECT_EQ(cell.text->x(), text.x());
    EXPECT_EQ(cell.text->width(), text.width());
}

TEST(TWConstrainedTableCellView, AMissingImageViewLeavesTheLayoutAlone)
{
    Cell cell(false);
    const int textWidth = cell.text->width();
    cell.image->setFixedSize(40, 16); // pushes the text field right
    cell.view.resize(260, 24);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell.image->width(), 40);
    EXPECT_EQ(cell.text->width(), textWidth);
}
