/*
 * Checks the conversion of a picture into a normal map: first by hand on tiny images whose normals
 * can be worked out, then against a Python script on random ones. Each pixel's slope comes from
 * the grey difference to its neighbours, wrapping at the edges, and the second argument scales its
 * strength.
 */
#include "TWNormalMap.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

QImage greyImage(int width, int height, const std::function<int(int, int)> &level)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(level(x, y));
    return image;
}

// Copies row by row because QImage pads its rows to multiples of 4 bytes: a grey row 7 pixels wide
// occupies 8. The exchange with the script has no padding.
QByteArray pixelBytes(const QImage &image, int bytesPerPixel)
{
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * bytesPerPixel);
    return bytes;
}

} // namespace

TEST(TWNormalMap, FlatSurfacePointsStraightOut)
{
    // Without a difference in level the strength of 10 has nothing to enlarge. The angle is 0,
    // giving 127 × 0 + 128 = 128 for red and green and 255 × 1 for blue.
    for (const int level : {0, 128, 255}) {
        const QImage normals = TW::normalMapImageRepFromImage(greyImage(5, 3, [&](int, int) { return level; }), 10.0);
        ASSERT_EQ(normals.format(), QImage::Format_RGBA8888);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(normals.pixel(x, y), qRgba(128, 128, 255, 255));
    }
}

TEST(TWNormalMap, SlopesTiltTowardsTheLowerNeighbourAndWrapAtTheEdges)
{
    // One bright column at x = 1 in a dark 3 × 2 image.
    const QImage normals =
        TW::normalMapImageRepFromImage(greyImage(3, 2, [](int x, int) { return x == 1 ? 255 : 0; }), 1.0);
    // At x = 1 the left neighbour is lower: a = atan(-1), so x tilts negative; rows are equal, so y stays level.
    const double a = std::atan(-1.0);
    // The sine of a is about -0.707, so red is 38.2, cut to 38, and blue is 180.3, cut to 180. On
    // the other slope red becomes 217.
    EXPECT_EQ(qRed(normals.pixel(1, 0)), int(127 * std::sin(a) + 128));
    EXPECT_EQ(qGreen(normals.pixel(1, 0)), 128);
    EXPECT_EQ(qBlue(normals.pixel(1, 0)), int(255 * std::cos(a)));
    // At x = 2 the left neighbour is higher.
    EXPECT_EQ(qRed(normals.pixel(2, 1)), int(127 * std::sin(-a) + 128));
    // At x = 0 the left neighbour wraps to x = 2, which is as dark.
    EXPECT_EQ(normals.pixel(0, 0), qRgba(128, 128, 255, 255));
}

TEST(TWNormalMap, GreyLevelsOfColourImagesAreOverBlack)
{
    QImage colour(2, 1, QImage::Format_ARGB32);
    colour.setPixel(0, 0, qRgba(255, 255, 255, 255));
    // White but fully transparent, so over black it must come out as 0, not 255.
    colour.setPixel(1, 0, qRgba(255, 255, 255, 0));
    const QImage grey = TW::createGrayscaleBitmapGraphicsContextFromImage(colour);
    ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(grey.constScanLine(0)[0], 255);
    EXPECT_EQ(grey.constScanLine(0)[1], 0);
    // A null image gives a null result in both functions.
    EXPECT_TRUE(TW::createGrayscaleBitmapGraphicsContextFromImage(QImage()).isNull());
    EXPECT_TRUE(TW::normalMapImageRepFromImage(QImage(), 1.0).isNull());
}

// Random grey images compared with an independent implementation in NumPy, pixel by pixel (one step of rounding
// apart at most, as the two compute the trigonometry in different orders).
TEST(TWNormalMap, AgreesWithAnIndependentImplementation)
{
    const QString script = QStringLiteral(TEST_DATA_DIR "/normal_map_reference.py");
    QProcess probe;
    // Tries the import first, so a machine without Python or NumPy skips the test instead of
    // failing it.
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import numpy")});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "python3 with numpy is not available";

    // The fixed seed yields the same images on each run, which makes a failure repeatable.
    QRandomGenerator random(20261215);
    struct Case {
        int width, height;
        double enhancer;
    };
    // In the 1 by 1 image each neighbour wraps to the pixel itself.
    for (const Case c : {Case{1, 1, 0.5}, Case{7, 5, 0.5}, Case{64, 33, 2.0}, Case{40, 40, 10.0}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " k=" << c.enhancer);
        const QImage grey = greyImage(c.width, c.height, [&](int, int) { return int(random.bounded(256)); });
        QProcess reference;
        reference.start(QStringLiteral("/usr/bin/python3"),
                        {script, QString::number(c.width), QString::number(c.height), QString::number(c.enhancer)});
        reference.write(pixelBytes(grey, 1));
        // Marks the end of the input; a script that reads to the end would otherwise wait until
        // the timeout.
        reference.closeWriteChannel();
        ASSERT_TRUE(reference.waitForFinished(20000));
        const QByteArray expected = reference.readAllStandardOutput();
        const QByteArray actual = pixelBytes(TW::normalMapImageRepFromImage(grey, c.enhancer), 4);
        // The sizes must agree before bytes are compared by index. A script that failed shows
        // here, with its error output.
        ASSERT_EQ(expected.size(), actual.size()) << reference.readAllStandardError().toStdString();
        int differing = 0;
        for (qsizetype i = 0; i < actual.size(); ++i) {
            const int difference = std::abs(int(uchar(actual[i])) - int(uchar(expected[i])));
            EXPECT_LE(difference, 1) << "byte " << i;
            differing += difference != 0;
        }
        // At most one byte in a hundred may be off. The integer division allows 1 of 140 bytes for
        // 7 by 5 pixels and none for the single pixel.
        EXPECT_LE(differing, actual.size() / 100);
    }
}
