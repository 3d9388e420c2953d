/*
 * Checks resizing of images by a size in points: a size that is not positive gives a null image,
 * the image's own size gives the same image back, and another size gives a copy that keeps the
 * pixel density and the template flag.
 */
#include "TWImageWithSize.h"
#include "ImageTestSupport.h"
#include "TWImageTemplateFlag.h"

#include <gtest/gtest.h>

using namespace image_test_support;

TEST(TWImageWithSize, SizesNotAboveZeroGiveNothing)
{
    const QImage image = solidImage(QSize(8, 8), Qt::red);
    for (const QSizeF &size : {QSizeF(0, 5), QSizeF(5, -1), QSizeF(-2, -2), QSizeF(0, 0)})
        EXPECT_TRUE(TW::imageWithSize(image, size).isNull()) << size.width() << "x" << size.height();
}

TEST(TWImageWithSize, TheImagesOwnSizeGivesTheImageItself)
{
    // 16 × 8 pixels at a density of 2 are 8 × 4 points, the size asked for below.
    const QImage image = solidImage(QSize(16, 8), Qt::red, 2.0);
    EXPECT_EQ(TW::imageWithSize(image, QSizeF(8, 4)).cacheKey(), image.cacheKey());
}

TEST(TWImageWithSize, ResizedCopiesKeepDensityAndTemplateFlag)
{
    QImage image = solidImage(QSize(64, 32), Qt::black, 2.0);
    TW::setTemplateImage(image, true);
    const QImage resized = TW::imageWithSize(image, QSizeF(18, 9));
    EXPECT_NE(resized.cacheKey(), image.cacheKey());
    EXPECT_EQ(resized.deviceIndependentSize(), QSizeF(18, 9));
    // 18 × 9 points at the kept density of 2.
    EXPECT_EQ(resized.size(), QSize(36, 18));
    EXPECT_TRUE(TW::isTemplateImage(resized));
    EXPECT_EQ(resized.pixelColor(17, 9), QColor(Qt::black));

    // The flag is carried over, not added: an unmarked image stays unmarked.
    EXPECT_FALSE(TW::isTemplateImage(TW::imageWithSize(solidImage(QSize(4, 4), Qt::red), QSizeF(2, 2))));
}
