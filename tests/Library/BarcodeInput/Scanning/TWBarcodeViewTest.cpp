#include "TWBarcodeView.h"

#include <QtGui/QImage>
#include <gtest/gtest.h>

namespace {

QImage drawn(const QString &code, const QSize &size = QSize(327, 90))
{
    TWBarcodeView view;
    view.setEanString(code);
    view.resize(size);
    QImage image(size, QImage::Format_RGB32);
    view.render(&image);
    return image;
}

// The middle of each dark run along one row of pixels.
QList<int> barCentresAtRow(const QImage &image, int y)
{
    QList<int> centres;
    int runStart = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool dark = x < image.width() && qGray(image.pixel(x, y)) < 128;
        if (dark && runStart < 0)
            runStart = x;
        if (!dark && runStart >= 0) {
            centres.append((runStart + x - 1) / 2);
            runStart = -1;
        }
    }
    return centres;
}

// How far down from the top the bar through column x reaches.
int barLength(const QImage &image, int x)
{
    int y = 2;
    while (y < image.height() && qGray(image.pixel(x, y)) < 128)
        ++y;
    return y - 2;
}

bool allWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

TEST(BarcodeView, DrawsThirtyBarsWithLongerGuardsForAnEAN)
{
    const QImage image = drawn(QStringLiteral("9780306406157"));
    const QList<int> bars = barCentresAtRow(image, 10);
    ASSERT_EQ(bars.size(), 30); // 2 per guard and 2 per digit
    const int guard = barLength(image, bars[0]);
    // Guards reach lower than the digits' bars, whose ends leave room for the printed digits.
    for (const int digitBar : {bars[2], bars[13], bars[16], bars[27]})
        EXPECT_GT(guard, barLength(image, digitBar) + 2);
    EXPECT_EQ(barLength(image, bars[14]), guard) << "the centre guard";
    EXPECT_EQ(barLength(image, bars[29]), guard) << "the end guard";
}

TEST(BarcodeView, AUPCDrawsItsOuterDigitsAtGuardHeight)
{
    const QImage image = drawn(QStringLiteral("036000291452")); // a UPC-A, drawn from its EAN-13 form
    const QList<int> bars = barCentresAtRow(image, 10);
    ASSERT_EQ(bars.size(), 30);
    const int guard = barLength(image, bars[0]);
    for (const int outerDigitBar : {bars[2], bars[3], bars[26], bars[27]})
        EXPECT_EQ(barLength(image, outerDigitBar), guard);
    EXPECT_GT(guard, barLength(image, bars[4]) + 2);
}

TEST(BarcodeView, ACodeItCannotEncodeLeavesTheViewWhite)
{
    for (const char *code : {"", "hello", "12345", "9780306406158"})
        EXPECT_TRUE(allWhite(drawn(QString::fromLatin1(code)))) << code;
}

} // namespace
