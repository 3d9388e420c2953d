/*
 * Checks painting helpers by reading back single pixels and gradient end points. Plus-darker
 * compositing is compared with the same formula worked in floating point over a grid of colours,
 * and then with a few values that can be checked by hand. The gradient, frame and focus ring tests
 * use small shapes whose expected coordinates follow from the rectangle alone.
 */
#include "PaintingHelpers.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using appkit::PaintingHelpers;

namespace {

QImage filled(QRgb premultiplied)
{
    // The pixel is stored as given, so callers pass channels already multiplied by alpha and no
    // larger than it.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, premultiplied);
    return image;
}

// The plus-darker result worked out in real numbers, premultiplied components from 0 to 1.
double expectedChannel(double sc, double sa, double dc, double da)
{
    // The result's alpha is the union of both alphas, and what each layer lacks to its own alpha
    // is taken off it. With both opaque, a source of 0.5 over a backdrop of 0.75 gives 1 - (0.25 +
    // 0.5) = 0.25. Two dark layers would go below zero, hence the clamp.
    const double ra = sa + da - sa * da;
    return std::max(0.0, ra - ((da - dc) + (sa - sc)));
}

} // namespace

TEST(PaintingHelpersPlusDarker, MatchesTheFormulaOverAGridOfColours)
{
    const int levels[] = {0, 40, 128, 200, 255};
    for (const int sa : levels) {
        for (const int da : levels) {
            for (const int sc : levels) {
                for (const int dc : levels) {
                    if (sc > sa || dc > da)
                        continue; // not premultiplied
                    QImage backdrop = filled(qRgba(dc, dc / 2, 0, da));
                    PaintingHelpers::compositePlusDarker(backdrop, filled(qRgba(sc, sc / 2, 0, sa)));
                    const QRgb result = backdrop.pixel(0, 0);
                    // The same union with alphas from 0 to 255: 128 over 200 gives 128 + 200 -
                    // 100.4, about 227.6.
                    const double ra = (sa + da - sa * da / 255.0) / 255.0;
                    EXPECT_NEAR(qAlpha(result), ra * 255, 1) << sa << " " << da;
                    EXPECT_NEAR(qRed(result), 255 * expectedChannel(sc / 255.0, sa / 255.0, dc / 255.0, da / 255.0),
                                1.5)
                        << "source " << sc << "/" << sa << " backdrop " << dc << "/" << da;
                }
            }
        }
    }
}

// Black at alpha a takes a off every channel of an opaque backdrop, where source-over would scale by 1 - a.
TEST(PaintingHelpersPlusDarker, BlackAtAlphaSubtractsFromOpaqueBackdrop)
{
    QImage backdrop(2, 1, QImage::Format_ARGB32_Premultiplied);
    backdrop.setPixel(0, 0, qRgb(200, 100, 30));
    backdrop.setPixel(1, 0, qRgb(60, 60, 60));
    QImage shade(2, 1, QImage::Format_ARGB32_Premultiplied);
    shade.fill(qRgba(0, 0, 0, 64));
    PaintingHelpers::compositePlusDarker(backdrop, shade);
    // 64 comes off each channel: 200 becomes 136, 100 becomes 36, and 30 stops at 0. The alpha
    // stays at 255.
    EXPECT_EQ(backdrop.pixel(0, 0), qRgb(136, 36, 0));
    EXPECT_EQ(backdrop.pixel(1, 0), qRgb(0, 0, 0));
}

TEST(PaintingHelpersPlusDarker, TransparentSourceChangesNothing)
{
    QImage backdrop(3, 3, QImage::Format_ARGB32_Premultiplied);
    backdrop.fill(qRgba(50, 40, 30, 128));
    const QImage before = backdrop;
    QImage source(3, 3, QImage::Format_ARGB32_Premultiplied);
    // With source colour and alpha both 0 the formula reduces to da - (da - dc) = dc, so even a
    // translucent backdrop must come back exactly.
    source.fill(Qt::transparent);
    PaintingHelpers::compositePlusDarker(backdrop, source);
    EXPECT_EQ(backdrop, before);
}

TEST(PaintingHelpersGradient, LaidAcrossTheRectangleAtTheAngle)
{
    const QRectF rect(10, 20, 100, 40);
    // The line runs through the centre (60, 40). As y grows downwards, 90 degrees points from top
    // to bottom, and adding 180 swaps the two ends.
    const struct {
        qreal angle;
        QPointF start;
        QPointF end;
    } cases[] = {
        {0, {10, 40}, {110, 40}},
        {90, {60, 20}, {60, 60}},
        {180, {110, 40}, {10, 40}},
        {270, {60, 60}, {60, 20}},
    };
    for (const auto &entry : cases) {
        const QLinearGradient gradient = PaintingHelpers::linearGradientInRect(rect, entry.angle, {});
        EXPECT_NEAR(gradient.start().x(), entry.start.x(), 1e-9) << entry.angle;
        EXPECT_NEAR(gradient.start().y(), entry.start.y(), 1e-9) << entry.angle;
        EXPECT_NEAR(gradient.finalStop().x(), entry.end.x(), 1e-9) << entry.angle;
        EXPECT_NEAR(gradient.finalStop().y(), entry.end.y(), 1e-9) << entry.angle;
    }
    // At 45 degrees the line reaches the corners' projections.
    const QLinearGradient diagonal = PaintingHelpers::linearGradientInRect(QRectF(0, 0, 10, 10), 45, {});
    // Half the line is (10 cos 45 + 10 sin 45) / 2, about 7.07, which from the centre (5, 5)
    // reaches exactly (0, 0) and (10, 10).
    EXPECT_NEAR(diagonal.start().x(), 0, 1e-9);
    EXPECT_NEAR(diagonal.finalStop().y(), 10, 1e-9);
}

TEST(PaintingHelpersFrameRect, OnePointAlongTheInside)
{
    QImage image(6, 5, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter has its own block so that it has finished before the pixels are read.
        QPainter painter(&image);
        PaintingHelpers::frameRect(painter, QRectF(1, 1, 4, 3), Qt::red);
    }
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            // The rectangle covers columns 1 to 4 and rows 1 to 3, so just (2, 2) and (3, 2) lie
            // within the frame and must stay transparent.
            const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 3;
            const bool border = inside && (x == 1 || x == 4 || y == 1 || y == 3);
            EXPECT_EQ(image.pixel(x, y), border ? qRgb(255, 0, 0) : qRgba(0, 0, 0, 0)) << x << "," << y;
        }
    }
}

TEST(PaintingHelpersFocusRing, ThreePointBandOutsideTheShape)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QPainterPath shape;
        // The square spans 10 to 30, so a three-point band covers 7 to 10 on the left and 30 to 33
        // at the bottom. The probes at 8 and 31 fall into it, the one at 5 does not.
        shape.addRect(10, 10, 20, 20);
        PaintingHelpers::drawFocusRing(painter, shape, Qt::blue);
    }
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0) << "inside";
    EXPECT_EQ(image.pixel(8, 20), qRgb(0, 0, 255)) << "in the band";
    EXPECT_EQ(image.pixel(20, 31), qRgb(0, 0, 255)) << "in the band";
    EXPECT_EQ(qAlpha(image.pixel(5, 20)), 0) << "beyond the band";
}
