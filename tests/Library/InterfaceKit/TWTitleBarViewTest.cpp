/*
 * Checks that a title bar strip placed in a window takes the window's width while its own x, y and
 * height stay put, both when the window is resized and when the strip gets a new parent.
 */
#include "TWTitleBarView.h"

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

namespace {

TEST(TWTitleBarViewTest, StripSpansTheWindowWidthKeepingOriginAndHeight)
{
    QWidget window;
    window.resize(400, 300);
    auto *strip = new TWTitleBarView(&window);
    strip->setGeometry(0, 22, 120, 16);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(strip->geometry(), QRect(0, 22, 400, 16));

    window.resize(640, 280);
    QApplication::processEvents();
    EXPECT_EQ(strip->geometry(), QRect(0, 22, 640, 16));
}

TEST(TWTitleBarViewTest, StripFollowsOnlyTheWindowItIsIn)
{
    QWidget first;
    first.resize(300, 200);
    first.show();
    QWidget second;
    second.resize(500, 200);
    second.show();
    auto *strip = new TWTitleBarView;
    strip->setGeometry(0, 10, 50, 20);
    strip->setParent(&first);
    EXPECT_EQ(strip->width(), 300);

    strip->setParent(&second);
    EXPECT_EQ(strip->width(), 500);
    first.resize(350, 200);
    EXPECT_EQ(strip->width(), 500);
    second.resize(520, 200);
    EXPECT_EQ(strip->width(), 520);
    EXPECT_EQ(strip->y(), 10);
    EXPECT_EQ(strip->height(), 20);
    delete strip;
    // The strip is gone while its window lives on, so this resize must not reach the deleted strip
    // through anything the window still holds.
    second.resize(530, 200);
}

} // namespace
