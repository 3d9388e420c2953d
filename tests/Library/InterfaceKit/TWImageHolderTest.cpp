/*
 * Checks that looking up an image by name gives a shared holder that knows its pixel size,
 * resolution and size in inches, and that the outcome of a lookup, hit or miss, is kept per name.
 * Except for the threading test, the tests write files into the fixture's temporary resources and
 * then ask for them by name; the threading test puts a counting provider in place of the files.
 * Lookups are remembered beyond a single call, and no name is used by two tests here, so a new
 * test needs names of its own.
 */
#include "TWImageHolder.h"
#include "BKImageExtensions.h"
#include "ImageTestSupport.h"

#include <QtGui/QBrush>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace image_test_support;

namespace {

class TWImageHolderTest : public ::testing::Test {
protected:
    // An empty function takes the place of any provider a test installed. The one in
    // EachNameIsDecodedOnceAcrossThreads refers to a local counter, so it must not stay installed
    // once that test is over.
    void TearDown() override { TWImageHolder::setImageProviderForTesting({}); }

    // Writes a PNG whose file states the resolution (or none for 0).
    void addPNG(const QString &name, const QSize &pixels, double dotsPerInch)
    {
        QFile file(resources.filePath(name + QStringLiteral(".png")));
        // The name may hold a folder, as in "Frames/importing-1", and opening a file for writing
        // does not create missing folders.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // A failed ASSERT leaves only this helper; the calling test still runs on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(BK::pngDataWithDPI(solidImage(pixels, Qt::darkCyan), dotsPerInch));
    }

    TemporaryResources resources;
};

} // namespace

TEST_F(TWImageHolderTest, SizeInInchesFollowsTheStatedResolution)
{
    addPNG("Stated", QSize(600, 300), 300);
    addPNG("Unstated", QSize(600, 300), 0);

    const auto stated = TWImageHolder::imageHolderForImageName("Stated");
    ASSERT_TRUE(stated);
    EXPECT_EQ(stated->imageName(), "Stated");
    EXPECT_EQ(stated->imageSize(), QSizeF(600, 300));
    // PNG stores its density in whole pixels per metre, so 300 dpi is written as 11811 and reads
    // back as about 299.9994. That is why these checks allow a tolerance.
    EXPECT_NEAR(stated->imageDPI().width(), 300, 0.01);
    EXPECT_NEAR(stated->imageDPI().height(), 300, 0.01);
    EXPECT_NEAR(stated->imageSizeInInches().width(), 2, 0.001);
    EXPECT_NEAR(stated->imageSizeInInches().height(), 1, 0.001);
    EXPECT_EQ(stated->imageProperties().value(TWImageHolder::PixelWidthKey).toInt(), 600);
    ASSERT_TRUE(stated->CGImage());
    EXPECT_EQ(stated->CGImage()->size(), QSize(600, 300));

    const auto unstated = TWImageHolder::imageHolderForImageName("Unstated");
    ASSERT_TRUE(unstated);
    EXPECT_EQ(unstated->imageDPI(), QSizeF(72, 72));
    // The 72 is a fallback that shows only in imageDPI(); the missing key tells such an image
    // apart from one whose file states its resolution.
    EXPECT_FALSE(unstated->imageProperties().contains(TWImageHolder::DPIWidthKey));
    EXPECT_EQ(unstated->imageSizeInInches(), QSizeF(600.0 / 72, 300.0 / 72));
}

TEST_F(TWImageHolderTest, FolderNamesLookInsideTheResourcesOnly)
{
    addPNG("Frames/importing-1", QSize(4, 4), 0);
    addPNG("Outside", QSize(4, 4), 0);
    const auto inFolder = TWImageHolder::imageHolderForImageName("Frames/importing-1");
    ASSERT_TRUE(inFolder);
    EXPECT_EQ(inFolder->imageName(), "Frames/importing-1");
    // Both images exist, so it is the form of the name that is refused: a step up with "..", an
    // absolute path, a leading slash and a folder without a file name.
    for (const QString &name : {QStringLiteral("Frames/../Outside"), resources.filePath("Outside"),
                                QStringLiteral("/Frames/importing-1"), QStringLiteral("Frames/")})
        EXPECT_FALSE(TWImageHolder::imageHolderForImageName(name)) << qPrintable(name);
}

TEST_F(TWImageHolderTest, MissesAreRememberedAndNoNameGivesNothing)
{
    EXPECT_FALSE(TWImageHolder::imageHolderForImageName(QString()));
    EXPECT_FALSE(TWImageHolder::imageHolderForImageName("Late"));
    // A resource that appears later is not seen: the miss stands for the life of the process.
    addPNG("Late", QSize(4, 4), 0);
    EXPECT_FALSE(TWImageHolder::imageHolderForImageName("Late"));

    // An undecodable file is a miss too.
    QFile broken(resources.filePath("Broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The bytes begin with the PNG signature but no valid chunk follows, so decoding fails
    // although the name and the first bytes look right.
    broken.write("\x89PNG\r\n\x1a\nnot really");
    broken.close();
    EXPECT_FALSE(TWImageHolder::imageHolderForImageName("Broken"));
}

TEST_F(TWImageHolderTest, EachNameIsDecodedOnceAcrossThreads)
{
    int decoded = 0;
    TWImageHolder::setImageProviderForTesting([&](const QString &name) -> graphics::ImageRef {
        ++decoded; // under the cache's lock
        return name == "Shared" ? graphics::Image::create(solidImage(QSize(3, 3), Qt::red)) : nullptr;
    });
    // Sized before the threads start, so each thread writes to an element of its own and the
    // references stay valid.
    std::vector<std::shared_ptr<TWImageHolder>> holders(8);
    std::vector<std::thread> threads;
    for (auto &holder : holders)
        threads.emplace_back([&holder] { holder = TWImageHolder::imageHolderForImageName("Shared"); });
    for (auto &thread : threads)
        thread.join();
    // The holders and the plain int counter are read only after every thread has been joined.
    ASSERT_TRUE(holders.front());
    // Compares pointers: all threads must get the same holder, not equal copies.
    for (const auto &holder : holders)
        EXPECT_EQ(holder, holders.front());
    EXPECT_EQ(decoded, 1);

    EXPECT_FALSE(TWImageHolder::imageHolderForImageName("Absent"));
    EXPECT_FALSE(TWImageHolder::imageHolderForImageName("Absent"));
    // Two lookups of "Absent" raise the count by one, from 1 to 2, so a miss from the provider is
    // remembered as well.
    EXPECT_EQ(decoded, 2);
}

TEST_F(TWImageHolderTest, PatternTilesAtItsScaleAndIsRemadeOnlyWhenTheScaleChanges)
{
    addPNG("Tile", QSize(101, 40), 0);
    const auto holder = TWImageHolder::imageHolderForImageName("Tile");
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->patternedImageScale(), 1.0);
    EXPECT_EQ(holder->CGColorFromPatternedImage().textureImage().size(), QSize(101, 40));

    // 50.5 rounds to the even 50.
    holder->setPatternedImageScale(0.5);
    const QBrush half = holder->CGColorFromPatternedImage();
    EXPECT_EQ(half.style(), Qt::TexturePattern);
    EXPECT_EQ(half.textureImage().size(), QSize(50, 20));
    holder->setPatternedImageScale(0.5);
    // An equal cache key means the very same texture, so setting the scale it already has did not
    // draw a new one.
    EXPECT_EQ(holder->CGColorFromPatternedImage().textureImage().cacheKey(), half.textureImage().cacheKey());
    holder->setPatternedImageScale(1.5);
    // 101 × 1.5 is 151.5, which goes up to the even 152, where 50.5 went down to 50.
    EXPECT_EQ(holder->CGColorFromPatternedImage().textureImage().size(), QSize(152, 60));
}
