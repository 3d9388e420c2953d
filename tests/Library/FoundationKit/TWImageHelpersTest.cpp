/*
 * Paints small images in memory, runs the scaling, cropping, isolating and encoding helpers on
 * them, and compares sizes, pixels and object identity. Images travel as shared pointers, so
 * EXPECT_EQ on two of them asks whether they are the same object, not whether they look alike.
 * Several cases rely on this to show that a call with nothing to change hands back its argument.
 * Refused input is answered with a null image, an empty rectangle or empty bytes, depending on
 * what the helper returns. The oversized PNG is the one input read from disk.
 */
#include "TWImageHelpers.h"

#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using graphics::Image;
using graphics::ImageRef;

ImageRef solidImage(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return Image::create(image);
}

// Each pixel tells where it came from: red is its column, green its row.
ImageRef coordinateImage(int width, int height)
{
    // Red and green are one byte each, so a coordinate is recoverable only up to 255; larger
    // images would repeat colours.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x, y, 77));
    return Image::create(image);
}

// A dark cover of `cover` (in pixels) on a page of `page` colour.
ImageRef coverOnPage(QSize canvas, QRect cover, QColor coverColour, QColor page = Qt::white)
{
    QImage image(canvas, QImage::Format_RGB32);
    image.fill(page);
    // The painter is a temporary that dies at the end of this statement, so painting has finished
    // before the image is wrapped.
    QPainter(&image).fillRect(cover, coverColour);
    return Image::create(image);
}

TEST(TWImageHelpers, ScalingByFactor)
{
    const ImageRef image = solidImage(200, 100, Qt::red);
    EXPECT_EQ(TWCreateCGImageScaledByFactor(image, 1), image);
    // 0.001 would leave 0.2 × 0.1 pixels, which round to nothing, and 1e6 would ask for 200
    // million × 100 million.
    for (double refused : {0.0, -1.0, std::nan(""), 0.001, 1e6})
        EXPECT_EQ(TWCreateCGImageScaledByFactor(image, refused), nullptr) << refused;
    EXPECT_EQ(TWCreateCGImageScaledByFactor(nullptr, 2), nullptr);

    const ImageRef larger = TWCreateCGImageScaledByFactor(image, 1.5);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger->size(), QSize(300, 150));
    EXPECT_EQ(larger->qImage().format(), QImage::Format_ARGB32_Premultiplied);
    // The middle of the 300 × 150 result, far from any edge blending. qRgb sets alpha to 255, so
    // this also shows that the pixel stayed opaque.
    EXPECT_EQ(larger->qImage().pixel(150, 75), qRgb(255, 0, 0));
    // Sizes round to the nearest pixel.
    EXPECT_EQ(TWCreateCGImageScaledByFactor(image, 0.333)->size(), QSize(67, 33));
}

// The smaller of the two ratios sets the scale. For 100 × 300 in a 100 × 100 box they are 1 and
// 1/3, giving 33.3 × 100, rounded to 33 × 100. Smaller images are enlarged as well: 50 × 25
// doubles to 100 × 50.
TEST(TWImageHelpers, ScalingToFitPixelSize)
{
    struct Case {
        QSize image;
        unsigned width, height;
        QSize expected;
    };
    const Case cases[] = {
        {{200, 100}, 100, 100, {100, 50}},
        {{50, 25}, 100, 100, {100, 50}},
        {{100, 300}, 100, 100, {33, 100}},
        {{1600, 1200}, 800, 800, {800, 600}},
    };
    for (const Case &test : cases) {
        const ImageRef scaled = TWCreateCGImageScaledToFitPixelSize(
            solidImage(test.image.width(), test.image.height(), Qt::blue), test.width, test.height);
        ASSERT_NE(scaled, nullptr);
        EXPECT_EQ(scaled->size(), test.expected) << test.image.width() << "x" << test.image.height();
    }
    const ImageRef image = solidImage(100, 100, Qt::blue);
    // The scale comes out as 1, so the same object is expected back rather than a copy.
    EXPECT_EQ(TWCreateCGImageScaledToFitPixelSize(image, 100, 100), image);
    EXPECT_EQ(TWCreateCGImageScaledToFitPixelSize(image, 0, 100), nullptr);
    EXPECT_EQ(TWCreateCGImageScaledToFitPixelSize(image, 100, 0), nullptr);
    EXPECT_EQ(TWCreateCGImageScaledToFitPixelSize(nullptr, 100, 100), nullptr);
    // A sliver whose short side would round to nothing.
    EXPECT_EQ(TWCreateCGImageScaledToFitPixelSize(solidImage(4000, 1, Qt::blue), 100, 100), nullptr);
}

TEST(TWImageHelpers, CroppingAnswersNothingTheImageOrItsPixels)
{
    const ImageRef image = coordinateImage(40, 30);
    // On a 40 × 30 image the columns end at 39, so the first rectangle starts just past the edge;
    // the second ends exactly at the origin. Touching is not overlapping, and a zero width or a
    // NaN leaves nothing to cut either.
    for (const QRectF &outside :
         {QRectF(40, 0, 10, 10), QRectF(-20, -20, 20, 20), QRectF(5, 5, 0, 10), QRectF(std::nan(""), 0, 5, 5)})
        EXPECT_EQ(TWCreateCGImageCroppedToRect(image, outside), nullptr) << outside.x() << "," << outside.y();
    // The last one spans 0.5 to 39.5 and 0.2 to 29.7. Moving its edges outward gives 0 to 40 and 0
    // to 30, which is the whole image.
    for (const QRectF &whole : {QRectF(0, 0, 40, 30), QRectF(-5, -5, 100, 100), QRectF(0.5, 0.2, 39, 29.5)})
        EXPECT_EQ(TWCreateCGImageCroppedToRect(image, whole), image);
    EXPECT_EQ(TWCreateCGImageCroppedToRect(nullptr, QRectF(0, 0, 1, 1)), nullptr);

    // Edges move outward to whole pixels; a rectangle given backwards is the same rectangle.
    for (const QRectF &rect : {QRectF(10.5, 5.2, 4.9, 3), QRectF(15.4, 8.2, -5, -3)}) {
        // Both rectangles span 10.5 to 15.4 across and 5.2 to 8.2 down. Outward that is 10 to 16
        // and 5 to 9, hence 6 × 4 pixels starting at column 10, row 5.
        const ImageRef crop = TWCreateCGImageCroppedToRect(image, rect);
        ASSERT_NE(crop, nullptr);
        EXPECT_EQ(crop->size(), QSize(6, 4));
        EXPECT_EQ(crop->qImage().pixel(0, 0), qRgb(10, 5, 77));
        EXPECT_EQ(crop->qImage().pixel(5, 3), qRgb(15, 8, 77));
    }
    // Clipped to the image.
    const ImageRef corner = TWCreateCGImageCroppedToRect(image, QRectF(35, 25, 100, 100));
    ASSERT_NE(corner, nullptr);
    // From 35 to 40 and from 25 to 30: what remains of the requested 100 × 100.
    EXPECT_EQ(corner->size(), QSize(5, 5));
    EXPECT_EQ(corner->qImage().pixel(0, 0), qRgb(35, 25, 77));
}

// A crop is shared by source image and whole-pixel rectangle for as long as somebody holds it. The
// checks go through a hit, a different rectangle, a different source and finally a released crop.
TEST(TWImageHelpers, CropsAreSharedWhileHeld)
{
    const ImageRef image = coordinateImage(40, 30);
    const QRectF rect(1, 2, 10, 10);
    ImageRef first = TWCreateCGImageCroppedToRect(image, rect);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TWCreateCGImageCroppedToRect(image, rect), first);
    // 1.5 to 11 grows outward to 1 to 11, the same pixels as `rect`. The lookup therefore has to
    // use the rounded rectangle, not the one passed in.
    EXPECT_EQ(TWCreateCGImageCroppedToRect(image, QRectF(1.5, 2, 9.5, 10)), first);
    EXPECT_NE(TWCreateCGImageCroppedToRect(image, QRectF(1, 2, 10, 11)), first);
    // The same rectangle of an equal but different image is another crop.
    EXPECT_NE(TWCreateCGImageCroppedToRect(coordinateImage(40, 30), rect), first);

    // Held weakly: once nobody holds the crop it is gone.
    const std::weak_ptr<const Image> released = first;
    // `first` is the last owner here, since the temporaries in the checks above are already gone.
    // A strong reference kept by the helper would leave `released` unexpired.
    first.reset();
    EXPECT_TRUE(released.expired());
    const ImageRef again = TWCreateCGImageCroppedToRect(image, rect);
    ASSERT_NE(again, nullptr);
    // A leftover entry for the dead crop must not get in the way of a new one. The pixel is
    // checked rather than the address, because a new object may reuse the old one's memory.
    EXPECT_EQ(again->qImage().pixel(0, 0), qRgb(1, 2, 77));
}

TEST(TWImageHelpers, ConcurrentCropsOfOneRectangleGiveOneImage)
{
    const ImageRef image = coordinateImage(200, 200);
    constexpr int threadCount = 8;
    // Sized before the threads start, so the vector never reallocates and each thread writes only
    // to its own element; no lock is needed.
    std::vector<ImageRef> crops(threadCount);
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        // `index` is captured by value because the loop variable changes while the threads run.
        threads.emplace_back([&, index] {
            // The new crop is obtained before the assignment lets go of the old one. From its
            // first result on, a thread thus keeps the crop alive, and all threads must end up
            // with the same object.
            for (int repeat = 0; repeat < 200; ++repeat)
                crops[index] = TWCreateCGImageCroppedToRect(image, QRectF(10, 20, 30, 40));
        });
    }
    // The crops may be read only after every thread has been joined.
    for (std::thread &thread : threads)
        thread.join();
    for (const ImageRef &crop : crops)
        EXPECT_EQ(crop, crops.front());
}

TEST(TWImageHelpers, UnitAndPixelRectangles)
{
    const ImageRef image = solidImage(200, 100, Qt::green);
    struct Case {
        QRectF unit;
        QRectF pixel;
    };
    // Edges are rounded, not sizes. In the last case the right edge decides the width, 61 − 20 =
    // 41, and the bottom edge is 0.504 × 100 = 50.4 → 50, giving a height of 50.
    const Case cases[] = {
        {{0, 0, 1, 1}, {0, 0, 200, 100}},
        {{0.25, 0.5, 0.5, 0.25}, {50, 50, 100, 25}},
        // Every edge on its own nearest pixel: 0.1 × 200 = 20, 0.3025 × 200 = 60.5 → 61.
        {{0.1, 0.004, 0.2025, 0.5}, {20, 0, 41, 50}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(TWPixelRectFromUnitRect(image, test.unit), test.pixel) << test.unit.x();
    // The way back divides by the image size: 50 / 200, 50 / 100, 100 / 200 and 25 / 100.
    EXPECT_EQ(TWUnitRectFromPixelRect(image, QRectF(50, 50, 100, 25)), QRectF(0.25, 0.5, 0.5, 0.25));
    EXPECT_EQ(TWPixelRectFromUnitRect(nullptr, QRectF(0, 0, 1, 1)), QRectF());
    EXPECT_EQ(TWUnitRectFromPixelRect(nullptr, QRectF(0, 0, 1, 1)), QRectF());

    const ImageRef coordinates = coordinateImage(100, 50);
    // Half of 100 × 50 from the middle on is the pixel rectangle (50, 25, 50, 25).
    const ImageRef crop = TWCreateCGImageCroppedToUnitRect(coordinates, QRectF(0.5, 0.5, 0.5, 0.5));
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(crop->size(), QSize(50, 25));
    EXPECT_EQ(crop->qImage().pixel(0, 0), qRgb(50, 25, 77));
    // The full unit rectangle ends in the same shortcut as a whole-image pixel crop.
    EXPECT_EQ(TWCreateCGImageCroppedToUnitRect(coordinates, QRectF(0, 0, 1, 1)), coordinates);
}

// Width and height count only as a ratio. The fitted rectangle touches the limiting pair of sides
// and is centred between the others: 2:1 in 100 × 100 becomes 100 × 50 with (100 − 50) / 2 = 25
// above it.
TEST(TWImageHelpers, AspectFitRect)
{
    struct Case {
        double width, height;
        QRectF rect, expected;
    };
    const Case cases[] = {
        {2, 1, {0, 0, 100, 100}, {0, 25, 100, 50}},
        {1, 2, {0, 0, 100, 100}, {25, 0, 50, 100}},
        {3, 2, {10, 20, 30, 20}, {10, 20, 30, 20}},
        {4, 3, {10, 10, 100, 50}, {10 + (100 - 50 * 4.0 / 3) / 2, 10, 50 * 4.0 / 3, 50}},
        // No width: a line down the middle. No size at all: the rectangle itself.
        {0, 5, {0, 0, 100, 100}, {50, 0, 0, 100}},
        {0, 0, {0, 0, 100, 100}, {0, 0, 100, 100}},
    };
    for (const Case &test : cases) {
        const QRectF fitted = TWAspectFitRect(test.width, test.height, test.rect);
        // 50 × 4 / 3 has no exact double, so each part is compared with a tolerance of a few units
        // in the last place.
        EXPECT_DOUBLE_EQ(fitted.x(), test.expected.x()) << test.width << ":" << test.height;
        EXPECT_DOUBLE_EQ(fitted.y(), test.expected.y()) << test.width << ":" << test.height;
        EXPECT_DOUBLE_EQ(fitted.width(), test.expected.width()) << test.width << ":" << test.height;
        EXPECT_DOUBLE_EQ(fitted.height(), test.expected.height()) << test.width << ":" << test.height;
    }
}

// Isolation makes the page transparent and reports the bounds of what is left. The result keeps
// the page's size, so `box` and the pixel positions below are in page coordinates.
TEST(TWImageHelpers, IsolationCutsTheCoverFromAWhitePage)
{
    const ImageRef page = coverOnPage({200, 250}, {50, 50, 100, 150}, Qt::black);
    QRectF box;
    const ImageRef isolated = TWCreateCGImageIsolatingAreaOfInterest(page, &box);
    ASSERT_NE(isolated, nullptr);
    EXPECT_NE(isolated, page);
    EXPECT_EQ(isolated->size(), page->size());
    // The page came in as RGB32, which has no alpha; the result needs a format that does.
    EXPECT_EQ(isolated->qImage().format(), QImage::Format_ARGB32);
    // QRectF::right() is left plus width, so a cover 100 wide starting at 50 ends at 150. One
    // pixel of slack is allowed on each side.
    EXPECT_NEAR(box.left(), 50, 1);
    EXPECT_NEAR(box.top(), 50, 1);
    EXPECT_NEAR(box.right(), 150, 1);
    EXPECT_NEAR(box.bottom(), 200, 1);
    const QImage &result = isolated->qImage();
    for (const QPoint corner : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 249), QPoint(199, 249)})
        EXPECT_EQ(qAlpha(result.pixel(corner)), 0);
    EXPECT_EQ(result.pixel(100, 125), qRgba(0, 0, 0, 255));
    // The page right beside the cover is transparent too; the cover's own edge stays opaque.
    EXPECT_EQ(qAlpha(result.pixel(48, 125)), 0);
    // 50 is the first column of the cover. Column 49 is left unchecked, between the transparent 48
    // and this one.
    EXPECT_EQ(qAlpha(result.pixel(50, 125)), 255);
    // The image handed in is untouched.
    EXPECT_EQ(page->qImage().pixel(0, 0), qRgb(255, 255, 255));
}

TEST(TWImageHelpers, IsolationReadsTheChannelsTheyAre)
{
    // A saturated cover: swapped channels would turn it into another colour or into page.
    const ImageRef page = coverOnPage({60, 60}, {10, 10, 40, 40}, QColor(20, 40, 250));
    QRectF box;
    const ImageRef isolated = TWCreateCGImageIsolatingAreaOfInterest(page, &box);
    ASSERT_NE(isolated, nullptr);
    // The three channels all differ, so exchanging red and blue would give (250, 40, 20) and fail
    // here.
    EXPECT_EQ(isolated->qImage().pixel(30, 30), qRgba(20, 40, 250, 255));
    EXPECT_NEAR(box.width(), 40, 2);
}

// The page is cleared by a fill that starts at the corners. The dark ring, 20 pixels wide on each
// side, keeps it away from the white square inside, which must stay opaque although it is as light
// as the page.
TEST(TWImageHelpers, IsolationKeepsLightAreasInsideTheCover)
{
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(20, 20, 60, 60, Qt::black);
    painter.fillRect(40, 40, 20, 20, Qt::white);
    // This painter has a name and would otherwise stay active on the image until the end of the
    // test.
    painter.end();
    QRectF box;
    const ImageRef isolated = TWCreateCGImageIsolatingAreaOfInterest(Image::create(image), &box);
    ASSERT_NE(isolated, nullptr);
    EXPECT_EQ(isolated->qImage().pixel(50, 50), qRgba(255, 255, 255, 255));
}

TEST(TWImageHelpers, IsolationLightnessThreshold)
{
    // Red + green + blue of 724 is not yet light; 725 is.
    struct Case {
        QColor colour;
        bool isolated;
    };
    const Case cases[] = {{QColor(241, 241, 242), true}, {QColor(242, 241, 242), false}, {Qt::white, false}};
    for (const Case &test : cases) {
        // Starts with a rectangle that is no valid answer, so the check below shows that the box
        // is also reset when nothing is isolated.
        QRectF box(1, 2, 3, 4);
        const ImageRef image = solidImage(30, 20, test.colour);
        const ImageRef isolated = TWCreateCGImageIsolatingAreaOfInterest(image, &box);
        // An image that is light all over has no content left, and the answer is null.
        EXPECT_EQ(isolated != nullptr, test.isolated) << test.colour.name().toStdString();
        // Nothing light touches the corners: the whole image is the content.
        EXPECT_EQ(box, test.isolated ? QRectF(0, 0, 30, 20) : QRectF()) << test.colour.name().toStdString();
    }
    EXPECT_EQ(TWCreateCGImageIsolatingAreaOfInterest(nullptr, nullptr), nullptr);
}

// Qt::darkGray is 128 in each channel, a sum of 384 and well below the 725 that counts as light.
TEST(TWImageHelpers, IsolationOfDarkCornersCoversTheWholeImage)
{
    // Light in the middle, dark corners: no fill starts, everything is content.
    const ImageRef image = coverOnPage({50, 40}, {10, 10, 30, 20}, Qt::white, Qt::darkGray);
    QRectF box;
    ASSERT_NE(TWCreateCGImageIsolatingAreaOfInterest(image, &box), nullptr);
    EXPECT_EQ(box, QRectF(0, 0, 50, 40));
}

TEST(TWImageHelpers, EncodingAndDecodingRoundTrip)
{
    const ImageRef image = coordinateImage(64, 48);
    const QByteArray png = TWImageDataFromCGImage(image, QStringLiteral("public.png"), 1);
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    const ImageRef decoded = TWCreateCGImageFromData(png);
    ASSERT_NE(decoded, nullptr);
    // A decoder may pick another pixel format, and QImage comparison takes the format into
    // account; converting leaves only the pixels to differ. PNG is lossless, so they must match
    // exactly.
    EXPECT_EQ(decoded->qImage().convertToFormat(QImage::Format_RGB32), image->qImage());

    const QByteArray rough = TWImageDataFromCGImage(image, QStringLiteral("public.jpeg"), 0.1);
    const QByteArray fine = TWImageDataFromCGImage(image, QStringLiteral("public.jpeg"), 0.95);
    ASSERT_TRUE(rough.startsWith("\xFF\xD8"));
    // The same pixels at quality 0.1 and 0.95: the size shows that the quality argument reaches
    // the encoder.
    EXPECT_LT(rough.size(), fine.size());
    ASSERT_NE(TWCreateCGImageFromData(fine), nullptr);
    // JPEG changes pixel values, so only the size can be compared.
    EXPECT_EQ(TWCreateCGImageFromData(fine)->size(), QSize(64, 48));

    const QByteArray jp2 = TWJPEG2000DataFromCGImage(image, 1);
    const ImageRef fromJP2 = TWCreateCGImageFromData(jp2);
    ASSERT_NE(fromJP2, nullptr);
    // Exact equality holds the encoder to lossless output at quality 1.
    EXPECT_EQ(fromJP2->qImage().convertToFormat(QImage::Format_RGB32), image->qImage());

    EXPECT_TRUE(TWImageDataFromCGImage(image, QStringLiteral("public.plain-text"), 1).isEmpty());
    EXPECT_TRUE(TWImageDataFromCGImage(nullptr, QStringLiteral("public.png"), 1).isEmpty());
}

TEST(TWImageHelpers, DecodingRefusesBadAndHugeData)
{
    // The signatures are passed with explicit lengths. Without one, QByteArray stops at the first
    // zero byte, and the last entry would turn into empty data.
    for (const QByteArray &bad : {QByteArray(), QByteArray("not an image"), QByteArray("\x89PNG\r\n\x1a\n", 8),
                                  QByteArray("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A garbage", 20)})
        EXPECT_EQ(TWCreateCGImageFromData(bad), nullptr);

    // A PNG whose header claims 40000 × 40000 pixels (1.6 GB of grey, 6.4 GB as 32-bit pixels) in a few hundred
    // bytes: refused, never allocated.
    QFile file(QStringLiteral(TEST_DATA_DIR "/huge-40000x40000.png"));
    // Must be fatal: an unopened file would read as empty data, which is refused too, and the test
    // would pass without having seen the header.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(TWCreateCGImageFromData(file.readAll()), nullptr);
}

} // namespace
