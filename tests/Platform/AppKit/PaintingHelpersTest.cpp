/*
 * Checks colour blending, template tinting, shadows and alignment to device pixels on tiny images.
 * Blending is tested against a table of worked results and then, over random colours, against the
 * rule that a pixel's luminosity survives. The shadow is judged by its properties, namely total
 * coverage, falloff and symmetry, so that the test does not depend on the exact blur kernel.
 */
#include "PaintingHelpers.h"

#include <gtest/gtest.h>

#include <random>

using appkit::PaintingHelpers;

namespace {

// The format is not premultiplied, so a translucent colour reads back with the channels it was
// given.
QImage filled(QColor color, QSize size = QSize(1, 1))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

double luminosity(QColor color)
{
    // The weights add up to 1, so a grey has its own level as luminosity.
    return 0.3 * color.redF() + 0.59 * color.greenF() + 0.11 * color.blueF();
}

// Expected values worked by hand from the W3C separable-blend compositing formulas:
// colour(backdrop, source) = SetLum(source, Lum(backdrop)).
TEST(PaintingHelpersTest, ColorBlendTakesHueAndSaturationFromTheColourAndLightnessFromThePixel)
{
    struct Case {
        QColor backdrop;
        QColor source;
        QColor expected;
    };
    // First row: red has luminosity 76.5 and the backdrop 128, so 51.5 is added to each channel,
    // giving (306.5, 51.5, 51.5). Red is now too large, so the distances from 128 shrink by 127 /
    // 178.5, which yields (255, 74, 74). White and black leave no room for colour and stay as they
    // are. In the last row the half-transparent source goes halfway from 128 to that first result:
    // (192, 101, 101).
    const Case cases[] = {
        {QColor(128, 128, 128), QColor(255, 0, 0), QColor(255, 74, 74)},
        {QColor(128, 128, 128), QColor(0, 0, 255), QColor(112, 112, 255)},
        {QColor(255, 255, 255), QColor(0, 128, 0), QColor(255, 255, 255)},
        {QColor(0, 0, 0), QColor(0, 128, 0), QColor(0, 0, 0)},
        {QColor(200, 40, 40, 128), QColor(0, 0, 255), QColor(67, 67, 255, 128)},
        {QColor(128, 128, 128), QColor(255, 0, 0, 128), QColor(192, 101, 101)},
    };
    for (const Case &test : cases) {
        QImage image = filled(test.backdrop);
        PaintingHelpers::blendColor(image, test.source);
        const QColor result = image.pixelColor(0, 0);
        EXPECT_NEAR(result.red(), test.expected.red(), 1) << test.backdrop.name().toStdString();
        EXPECT_NEAR(result.green(), test.expected.green(), 1) << test.backdrop.name().toStdString();
        EXPECT_NEAR(result.blue(), test.expected.blue(), 1) << test.backdrop.name().toStdString();
        EXPECT_EQ(result.alpha(), test.expected.alpha());
    }
}

TEST(PaintingHelpersTest, ColorBlendKeepsEveryPixelsLuminosity)
{
    // A fixed seed repeats the same colours from run to run, so a failure can be reproduced.
    std::mt19937 random(23);
    std::uniform_int_distribution<int> channel(0, 255);
    for (int round = 0; round < 500; ++round) {
        const QColor backdrop(channel(random), channel(random), channel(random));
        const QColor source(channel(random), channel(random), channel(random));
        QImage image = filled(backdrop);
        PaintingHelpers::blendColor(image, source);
        // Two levels of tolerance leave room for rounding the three channels to whole numbers.
        EXPECT_NEAR(luminosity(image.pixelColor(0, 0)), luminosity(backdrop), 2.0 / 255)
            << backdrop.name().toStdString() << " " << source.name().toStdString();
    }
}

TEST(PaintingHelpersTest, TintingKeepsTheTemplatesCoverageOnly)
{
    QImage templateImage(2, 1, QImage::Format_ARGB32);
    templateImage.setPixelColor(0, 0, QColor(0, 0, 0, 255));
    // A coloured, translucent pixel: its green must vanish while its alpha of 64 survives.
    templateImage.setPixelColor(1, 0, QColor(30, 200, 60, 64));
    const QImage tinted =
        PaintingHelpers::tintedTemplateImage(templateImage, QColor(200, 0, 0)).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(200, 0, 0, 255));
    EXPECT_EQ(tinted.pixelColor(1, 0).alpha(), 64);
    // A channel stored premultiplied at alpha 64 moves in steps of 255 / 64, about 4 levels, which
    // the tolerance absorbs.
    EXPECT_NEAR(tinted.pixelColor(1, 0).red(), 200, 4);
    EXPECT_EQ(tinted.pixelColor(1, 0).green(), 0);
}

TEST(PaintingHelpersTest, AShadowSpreadsTheShapesCoverageEvenlyWithoutLosingIt)
{
    QImage square(9, 9, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    for (int y = 2; y < 7; ++y)
        for (int x = 2; x < 7; ++x)
            square.setPixelColor(x, y, Qt::black);
    const int radius = 6;
    const QImage shadow = PaintingHelpers::shadow(square, radius, QColor(0, 0, 0, 255));
    // The image grows by the radius on each side, 9 + 12 = 21, to give the blur room.
    ASSERT_EQ(shadow.size(), QSize(9 + 2 * radius, 9 + 2 * radius));
    int total = 0;
    for (int y = 0; y < shadow.height(); ++y)
        for (int x = 0; x < shadow.width(); ++x)
            total += shadow.pixelColor(x, y).alpha();
    // The square has 25 opaque pixels, so the alphas must add up to 6375, give or take 5 percent.
    EXPECT_NEAR(total, 25 * 255, 25 * 255 * 0.05) << "the blur moves coverage, it does not make or lose it";
    // The square's middle pixel (4, 4), moved by the margin to (10, 10).
    const QPoint centre(4 + radius, 4 + radius);
    const auto alphaAt = [&](QPoint offset) { return shadow.pixelColor(centre + offset).alpha(); };
    EXPECT_LT(alphaAt({0, 0}), 255) << "blurred";
    EXPECT_GT(alphaAt({0, 0}), alphaAt({3, 0}));
    EXPECT_GT(alphaAt({3, 0}), alphaAt({6, 0}));
    for (const QPoint offset : {QPoint(3, 0), QPoint(0, 5), QPoint(2, 4)}) {
        // Compares opposite points and points mirrored on the diagonal, such as (2, 4) with (4,
        // 2); a blur that treats rows and columns differently would fail.
        EXPECT_EQ(alphaAt(offset), alphaAt(-offset));
        EXPECT_EQ(alphaAt(offset), alphaAt(QPoint(offset.y(), offset.x())));
    }
    // The square starts at (8, 8) here, so the corner is further away than the radius of 6.
    EXPECT_EQ(shadow.pixelColor(0, 0).alpha(), 0);
}

TEST(PaintingHelpersTest, PositionsAlignToTheDevicePixelGrid)
{
    struct Case {
        qreal value;
        qreal ratio;
        qreal aligned;
    };
    // The value is rounded in device pixels and scaled back: 10.3 at ratio 2 is 20.6, rounds to 21
    // and gives 10.5. Likewise -0.3 becomes -0.6, then -1, then -0.5.
    const Case cases[] = {{10.3, 1, 10}, {10.3, 2, 10.5}, {10.2, 2, 10}, {0.4, 1.5, 2.0 / 3}, {-0.3, 2, -0.5}};
    for (const Case &test : cases)
        EXPECT_DOUBLE_EQ(PaintingHelpers::alignToDevicePixel(test.value, test.ratio), test.aligned)
            << test.value << " at " << test.ratio;
    EXPECT_EQ(PaintingHelpers::alignToDevicePixels(QRectF(0.3, 0.8, 10.1, 5.1), 2), QRectF(0.5, 1, 10, 5));

    const QImage layer = PaintingHelpers::transparencyLayer(QSize(10, 4), 2);
    // The size is given in points, and the image holds points times ratio pixels.
    EXPECT_EQ(layer.size(), QSize(20, 8));
    EXPECT_EQ(layer.devicePixelRatio(), 2);
    EXPECT_EQ(layer.pixelColor(3, 3).alpha(), 0);
}

} // namespace
