/*
 * Checks an overlay that fades in over a window, vanishes at once when hidden, and passes a click
 * on to its document as a request to end editing. ShieldFixture builds a shown window with the
 * shield still hidden, so each test starts from alpha 0 and shows the shield itself.
 */
#include "TWEditShieldView.h"
#include "FakeLibraryWindowDocument.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

namespace {

struct ShieldFixture {
    ShieldFixture()
    {
        window.resize(300, 200);
        shield = new TWEditShieldView(&window);
        shield->setGeometry(window.rect());
        shield->setLibraryDocument(&document);
        window.show();
        QApplication::processEvents();
    }

    // The document is declared before the window so that it is destroyed after it, and so outlives
    // the shield that the window owns.
    FakeLibraryWindowDocument document;
    QWidget window;
    TWEditShieldView *shield = nullptr;
};

TEST(TWEditShieldViewTest, StartsHiddenAndTransparent)
{
    ShieldFixture fixture;
    EXPECT_TRUE(fixture.shield->isHidden());
    EXPECT_EQ(fixture.shield->alphaValue(), 0.0);
}

TEST(TWEditShieldViewTest, ShowingFadesInToOneThird)
{
    ShieldFixture fixture;
    fixture.shield->setHidden(false);
    EXPECT_FALSE(fixture.shield->isHidden());
    QVariantAnimation *animation = fixture.shield->showAnimation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->startValue().toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(animation->endValue().toDouble(), 0.33);
    QElapsedTimer timer;
    timer.start();
    // qWait runs the event loop that drives the fade. The limit of three seconds keeps a fade that
    // does not end from hanging the test.
    while (fixture.shield->showAnimation() && timer.elapsed() < 3000)
        QTest::qWait(10);
    EXPECT_DOUBLE_EQ(fixture.shield->alphaValue(), 0.33);

    // Showing a shown shield starts nothing.
    fixture.shield->setHidden(false);
    EXPECT_EQ(fixture.shield->showAnimation(), nullptr);
}

TEST(TWEditShieldViewTest, HidingIsImmediate)
{
    ShieldFixture fixture;
    fixture.shield->show();
    // The event loop has not run since show, so hiding has to cut short a fade that has barely
    // begun.
    fixture.shield->setHidden(true);
    EXPECT_TRUE(fixture.shield->isHidden());
    EXPECT_EQ(fixture.shield->alphaValue(), 0.0);
    EXPECT_EQ(fixture.shield->showAnimation(), nullptr);
    fixture.shield->setHidden(true);
    EXPECT_TRUE(fixture.shield->isHidden());
}

TEST(TWEditShieldViewTest, ClickForcesTheEndOfEditing)
{
    ShieldFixture fixture;
    fixture.shield->show();
    QTest::mouseClick(fixture.shield, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(fixture.document.forceEndEditingCount, 1);
}

TEST(TWEditShieldViewTest, ClickWithoutADocumentDoesNothing)
{
    ShieldFixture fixture;
    // The document still exists and keeps counting, so a count of 0 shows that the shield let go
    // of it.
    fixture.shield->setLibraryDocument(nullptr);
    fixture.shield->show();
    QTest::mouseClick(fixture.shield, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(fixture.document.forceEndEditingCount, 0);
}

} // namespace
