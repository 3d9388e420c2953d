#include "TWSafariLookalikeBox.h"
#include "TWSafariLookalikeTextFieldCell.h"

#include "PaintingTestSupport.h"
#include "ReferenceImage.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

namespace {

QRgb pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y);
}

int grey(QRgb color)
{
    return qGray(color);
}

// Counts the paint events a widget receives.
using testing_support::PaintCounter;

void activate(QWidget &window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace

// Measured from the bottom edge, the highlight sits at (3, 38, 394, 1) and the grey line at (0, 0, 400, 1): in the
// picture, one row below the top and the bottom row.
TEST(TWSafariLookalikeBox, HairlinesOfA400By40Box)
{
    TWSafariLookalikeBox box;
    const QImage image = testing_support::renderWidget(box, QSize(400, 40)).convertToFormat(QImage::Format_RGB32);

    for (const int x : {0, 200, 399})
        EXPECT_EQ(pixel(image, x, 39), qRgb(85, 85, 85)) << "grey line, x " << x;
    // The white highlight at 45 % from x 3 to 396.
    for (const int x : {3, 200, 396})
        EXPECT_GT(grey(pixel(image, x, 1)), grey(pixel(image, x, 2)) + 40) << "highlight, x " << x;
    // (Only the top outline's round corner lightens those.)
    for (const int x : {2, 397})
        EXPECT_LT(grey(pixel(image, x, 1)), grey(pixel(image, x, 2)) + 25) << "no highlight, x " << x;
    // The white line at 17 % just above the grey one.
    EXPECT_GT(grey(pixel(image, 200, 38)), grey(pixel(image, 200, 37)) + 10);
    // Round top corners: the very corner is left black.
    EXPECT_EQ(pixel(image, 0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(pixel(image, 399, 0), qRgb(0, 0, 0));
    EXPECT_NE(pixel(image, 200, 10), qRgb(0, 0, 0));
}

TEST(TWSafariLookalikeBox, IsOpaque)
{
    TWSafariLookalikeBox box;
    EXPECT_TRUE(box.isOpaque());
    EXPECT_TRUE(box.testAttribute(Qt::WA_OpaquePaintEvent));
}

// The gradient darkens towards the bottom, more while the window is the active one; losing the active state
// redraws the box with the weaker gradient.
TEST(TWSafariLookalikeBox, StrongerGradientInTheActiveWindow)
{
    QWidget window;
    window.resize(400, 200);
    auto *box = new TWSafariLookalikeBox(&window);
    box->setGeometry(0, 0, 400, 40);
    QWidget other;
    other.resize(100, 100);
    PaintCounter counter(box);

    activate(window);
    ASSERT_TRUE(box->isActiveWindow());
    const QImage active = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    counter.count = 0;
    activate(other);
    ASSERT_FALSE(box->isActiveWindow());
    QTRY_VERIFY_WITH_TIMEOUT(counter.count > 0, 2000);
    const QImage inactive = box->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // Near the bottom the active gradient takes about 24 % off, the inactive one about 7 %.
    const int activeBottom = grey(pixel(active, 200, 36));
    const int inactiveBottom = grey(pixel(inactive, 200, 36));
    EXPECT_LT(activeBottom, inactiveBottom - 20);
    // Near the top both are close to the plain stipple.
    EXPECT_NEAR(grey(pixel(active, 200, 4)), grey(pixel(inactive, 200, 4)), 8);
    EXPECT_LT(activeBottom, grey(pixel(active, 200, 4)));
}

// The box keeps its top at the top of the window's content, whatever else places it.
TEST(TWSafariLookalikeBox, TopFollowsTheWindowsContentTop)
{
    QMainWindow window;
    auto *central = new QWidget;
    window.setCentralWidget(central);
    window.resize(400, 300);
    auto *box = new TWSafariLookalikeBox;
    box->setParent(central);
    box->setGeometry(0, 50, 400, 40);
    window.show();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(box->y(), 0);
    box->move(0, 80);
    EXPECT_EQ(box->y(), 0);

    // Moved into another window, it follows that window only.
    QWidget plain;
    plain.setContentsMargins(0, 12, 0, 0);
    plain.resize(400, 300);
    box->setParent(&plain);
    box->move(0, 70);
    box->show();
    plain.show();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(box->y(), 12);
    box->move(0, 90);
    EXPECT_EQ(box->y(), 12);
}

// A toolbar strip with an address field, as the interface shows it.
TEST(TWSafariLookalikeBox, ReferenceImageWithField)
{
    testing_support::useReferenceFonts();
    TWSafariLookalikeBox box;
    auto *field = new TWSafariLookalikeTextFieldCell(&box);
    field->setText(QStringLiteral("brambly.example/library"));
    field->setGeometry(60, 9, 280, 23);
    for (const qreal scale : {1.0, 2.0}) {
        const QImage image = testing_support::renderWidget(box, QSize(400, 40), scale);
        EXPECT_TRUE(testing_support::matchesReferenceImage(
            image, QStringLiteral(TEST_DATA_DIR "/TWSafariLookalikeBox@%1x.png").arg(int(scale))));
    }
}
