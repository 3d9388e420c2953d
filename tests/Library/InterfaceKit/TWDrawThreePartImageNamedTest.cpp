/*
 * Draws three-piece bars into small transparent canvases and checks both what is logged and which
 * pixels are painted. One test leaves the images out, so that the log shows which names are looked
 * up and in what order. The other adds solid-coloured pieces, so that the colour of a single pixel
 * tells which piece covers it. TemporaryResources is created before the drawing, since the names
 * are resolved while drawing.
 */
#include "TWDrawThreePartImageNamed.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

using namespace image_test_support;

// The pieces are asked for, and reported missing, in drawing order.
TEST(TWDrawThreePartImageNamed, LoadsTheCapsOfItsDirection)
{
    const struct {
        bool vertical;
        QStringList suffixes;
    } cases[] = {
        {false, {" L", " M", " R"}},
        {true, {" T", " M", " B"}},
    };
    TemporaryResources resources;
    for (const auto &entry : cases) {
        // The base names differ because a missing name is logged just the first time: with one
        // shared base, the second direction would not report its " M" again.
        const QString base = entry.vertical ? QStringLiteral("Missing Upright") : QStringLiteral("Missing Across");
        LogRecorder log;
        QImage canvas = solidImage(QSize(20, 20), Qt::transparent);
        QPainter painter(&canvas);
        TWDrawThreePartImageNamed(painter, base, entry.vertical, QPainter::CompositionMode_SourceOver, true, 1.0,
                                  QRectF(0, 0, 20, 20));
        QStringList expected;
        for (const QString &suffix : entry.suffixes)
            expected.append(QStringLiteral("Unable to find image named '%1' expected in bundle; break on "
                                           "+[NSImage imageNamed:logIfNotFound:] to debug.")
                                .arg(base + suffix));
        EXPECT_EQ(log.takeLines(), expected);
    }
}

TEST(TWDrawThreePartImageNamed, CapsKeepTheirLengthAndTheMiddleFillsTheRest)
{
    TemporaryResources resources;
    resources.addImage("Bar L", solidImage(QSize(4, 6), Qt::red));
    // Both directions share this piece. Across, it has 30 - 4 - 3 = 23 pixels to fill, from x = 4
    // to x = 26.
    resources.addImage("Bar M", solidImage(QSize(1, 6), Qt::green));
    resources.addImage("Bar R", solidImage(QSize(3, 6), Qt::blue));
    resources.addImage("Bar T", solidImage(QSize(6, 4), Qt::red));
    resources.addImage("Bar B", solidImage(QSize(6, 3), Qt::blue));

    QImage across = solidImage(QSize(30, 10), Qt::transparent);
    {
        QPainter painter(&across);
        TWDrawThreePartImageNamed(painter, "Bar", false, QPainter::CompositionMode_SourceOver, true, 1.0,
                                  QRectF(0, 0, 30, 10));
    }
    EXPECT_EQ(across.pixelColor(1, 5), QColor(Qt::red));
    // The pieces are 6 high, so red at y = 9 shows that they are made to cover the full height of
    // 10.
    EXPECT_EQ(across.pixelColor(3, 9), QColor(Qt::red));
    EXPECT_EQ(across.pixelColor(15, 5), QColor(Qt::green));
    EXPECT_EQ(across.pixelColor(26, 5), QColor(Qt::green));
    EXPECT_EQ(across.pixelColor(28, 0), QColor(Qt::blue));

    QImage upright = solidImage(QSize(10, 30), Qt::transparent);
    {
        QPainter painter(&upright);
        TWDrawThreePartImageNamed(painter, "Bar", true, QPainter::CompositionMode_SourceOver, true, 0.5,
                                  QRectF(0, 0, 10, 30));
    }
    // Half the opacity asked for: premultiplied colours at half alpha.
    EXPECT_NEAR(upright.pixelColor(5, 2).alpha(), 128, 1);
    // pixelColor undoes the premultiplication, so the channel reads 255 and not 128.
    EXPECT_EQ(upright.pixelColor(5, 2).red(), 255);
    EXPECT_NEAR(upright.pixelColor(5, 15).alpha(), 128, 1);
    EXPECT_EQ(upright.pixelColor(5, 15).green(), 255);
    EXPECT_EQ(upright.pixelColor(5, 28).blue(), 255);
}
