/*
 * Tests turning an item into a photograph: camera distance and crop are plain calculations checked
 * by number, the rest renders through OpenGL. A photographer is made for one framebuffer size and
 * can then take several items in turn; each photograph is cut to the item's front. Covers are
 * drawn in the fixture, so colours can be sampled at known places or the whole picture compared
 * with a stored reference. Only the tests using the fixture need an X display; the two geometry
 * tests run without one.
 */
#include "TWSceneKitMediumPhotographer.h"
#include "../DataModel/DataModelTestSupport.h"
#include "ReferenceImage.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "VirtualDisplay.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <gtest/gtest.h>

namespace {

// Items photographed as the document's cache photographs them, with covers drawn here.
class TWSceneKitMediumPhotographerTest : public ::testing::Test {
protected:
    // Runs before each test of this fixture and skips it on any platform plugin other than xcb.
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No X display (Xvfb missing): OpenGL rendering is not tested");
    }

    // A fatal assertion cannot be used in a function that returns a value, so failure is only
    // recorded here. Callers must still check the pointer before using it.
    std::unique_ptr<TWSceneKitMediumPhotographer> photographer(int side)
    {
        auto made = TWSceneKitMediumPhotographer::initWithFramebufferSize(QSizeF(side, side));
        if (!made)
            ADD_FAILURE() << "No photographer (is Mesa's software renderer installed?)";
        return made;
    }

    // Leaving the cover out gives a bare item, as opposed to one with an empty image set as its
    // cover.
    std::shared_ptr<TWManagedAbstractMedium> item(const QVariantMap &values, const QImage &cover = QImage())
    {
        auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(
            library.insert(TWManagedPhysicalMedium::classObject().entityName(), values));
        if (!cover.isNull())
            medium->setPlainCoverCGImage(graphics::Image::create(cover));
        return medium;
    }

    // A cover with shapes that show its orientation and placement: a band across the top, a disc lower left and
    // a bar down the right edge, on `ground`.
    static QImage drawnCover(const QSize &size, const QColor &ground, const QColor &accent)
    {
        QImage cover(size, QImage::Format_RGB32);
        cover.fill(ground);
        QPainter painter(&cover);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = size.width();
        const double h = size.height();
        // The band runs from 8 to 24 percent of the height. The front-on test samples at 17
        // percent, close to its middle, so moving the band means moving that sample.
        painter.fillRect(QRectF(0, 0.08 * h, w, 0.16 * h), accent);
        painter.setBrush(accent.lighter(150));
        painter.setPen(Qt::NoPen);
        // Width and height both derive from the cover's width, so the disc stays round whatever
        // the proportions: 240 px across on a 600 x 900 cover.
        painter.drawEllipse(QRectF(0.1 * w, 0.55 * h, 0.4 * w, 0.4 * w));
        painter.fillRect(QRectF(0.85 * w, 0.3 * h, 0.1 * w, 0.6 * h), Qt::white);
        return cover;
    }

    static QString referencePath(const QString &name)
    {
        return QStringLiteral(TEST_DATA_DIR "/photographs/%1.png").arg(name);
    }

    TemporaryLibrary library;
};

} // namespace

TEST(TWSceneKitMediumPhotographerGeometry, TheCameraFramesTheItemsCentrePlaneAtFortyFiveDegrees)
{
    // The camera needs the larger of the distances that fit the height and the width. At 512 x 256
    // a 6 x 9 book needs 10.86 for its height but only 3.62 for its width; at 256 x 512 the width
    // needs 14.49 and wins. Depth does not enter, since the centre plane is framed.
    const struct {
        QVector3D d;
        QSizeF framebuffer;
        double distance;
    } cases[] = {
        // In a square both fields of view are 45°: max(d.x, d.y) / (2 tan 22.5°).
        {{6, 9, 1}, {256, 256}, 10.8640},
        {{12, 4, 2}, {128, 128}, 14.4853},
        {{9, 9, 0.5}, {1024, 1024}, 10.8640},
        // Twice as wide as high: the height rules a book.
        {{6, 9, 1}, {512, 256}, 10.8640},
        // Twice as high as wide: the width rules, with tan(xFov / 2) half of tan 22.5°.
        {{6, 9, 1}, {256, 512}, 3.0 / 0.20710678},
    };
    for (const auto &testCase : cases)
        EXPECT_NEAR(TWSceneKitMediumPhotographer::cameraDistanceForDisplayDimensions(testCase.d, testCase.framebuffer),
                    testCase.distance, 0.001)
            << testCase.d.x() << " x " << testCase.d.y() << " in " << testCase.framebuffer.width() << " x "
            << testCase.framebuffer.height();
}

TEST(TWSceneKitMediumPhotographerGeometry, TheCropIsTheItemsFrontFittedAndRoundedOutwards)
{
    using P = TWSceneKitMediumPhotographer;
    // 6 : 9 in 256 px spans 42.67 ... 213.33.
    EXPECT_EQ(P::cropRectForDisplayDimensions({6, 9, 1}, {256, 256}), QRect(42, 0, 172, 256));
    EXPECT_EQ(P::cropRectForDisplayDimensions({10.5, 10.5, 2.75}, {128, 128}), QRect(0, 0, 128, 128));
    // 5 / 12 of 128 is 53.33 px, centred from 37.33 to 90.67. Rounding outwards gives 37 to 91, a
    // height of 54, so no part of the front is cut off.
    EXPECT_EQ(P::cropRectForDisplayDimensions({12, 5, 1}, {128, 128}), QRect(0, 37, 128, 54));
    // An item without dimensions has no proportions to fit, so the whole framebuffer is kept.
    EXPECT_EQ(P::cropRectForDisplayDimensions({0, 0, 0}, {64, 64}), QRect(0, 0, 64, 64));
}

TEST_F(TWSceneKitMediumPhotographerTest, FramebuffersAreTheSizeRoundedAndMustNotBeEmpty)
{
    // 0.4 is positive but rounds to 0, so emptiness is judged after rounding.
    for (const QSizeF size : {QSizeF(0, 128), QSizeF(128, -4), QSizeF(0.4, 0.4)})
        EXPECT_FALSE(TWSceneKitMediumPhotographer::initWithFramebufferSize(size)) << size.width();
    const auto made = TWSceneKitMediumPhotographer::initWithFramebufferSize(QSizeF(127.6, 64.2));
    ASSERT_TRUE(made);
    // Each side is rounded to the nearest whole pixel: 127.6 goes up to 128 and 64.2 down to 64.
    EXPECT_EQ(made->framebufferSize(), QSizeF(128, 64));
}

TEST_F(TWSceneKitMediumPhotographerTest, ABookIsPhotographedFrontOnWithItsCoverOnTransparentGround)
{
    const auto camera = photographer(256);
    ASSERT_TRUE(camera);
    const auto book = item({{"type", "Book"}, {"explicitPhysicalFormat", "softcover book"}},
                           drawnCover({600, 900}, QColor(30, 110, 60), QColor(230, 200, 40)));
    const graphics::ImageRef photograph = camera->CGImageForMedium(book, false);
    ASSERT_TRUE(photograph);
    // A 6 x 9 in book: the crop keeps its proportions.
    EXPECT_EQ(photograph->size(), QSize(172, 256));
    const QImage image = photograph->qImage();
    // Upright: the cover's band near the top, its green ground in the middle.
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    // The ground has 110 green against 30 red. Asking for a lead of only 30 leaves room for the
    // scene's lighting.
    EXPECT_GT(middle.green(), middle.red() + 30) << middle.name().toStdString();
    // Were the photograph upside down, this point would show the green ground, whose red of 30
    // fails the check for more than 150.
    const QColor band = image.pixelColor(image.width() / 2, int(image.height() * 0.17));
    EXPECT_GT(band.red(), 150) << band.name().toStdString();
    EXPECT_GT(band.green(), 130) << band.name().toStdString();
}

TEST_F(TWSceneKitMediumPhotographerTest, TheTinyCoverIsForcedOnlyWhenAFullCoverWasAvoidedAndNeeded)
{
    const auto covered = item({{"type", "Book"}, {"explicitPhysicalFormat", "softcover book"}},
                              drawnCover({600, 900}, Qt::darkBlue, Qt::red));
    const auto bare = item({{"type", "Book"}, {"explicitPhysicalFormat", "softcover book"}});
    // The covered cases depend on the item really having cover data, so this is made certain
    // before the loop.
    ASSERT_TRUE(covered->coverImageDataHolder());
    const struct {
        int side;
        bool avoid;
        bool coveredForced;
    } cases[] = {
        // At 64 px the 128 px tiny cover is sharp enough.
        {64, true, false},
        {512, true, true},
        {512, false, false},
    };
    for (const auto &testCase : cases) {
        const auto camera = photographer(testCase.side);
        ASSERT_TRUE(camera);
        // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
        // fails.
        bool forced = !testCase.coveredForced;
        EXPECT_TRUE(camera->CGImageForMedium(covered, testCase.avoid, &forced));
        EXPECT_EQ(forced, testCase.coveredForced) << testCase.side << (testCase.avoid ? " avoiding" : "");
        // Without a cover there is nothing to avoid.
        forced = true;
        // The flag was set to true beforehand, so the call has to clear it actively for an item
        // without a cover.
        EXPECT_TRUE(camera->CGImageForMedium(bare, testCase.avoid, &forced));
        EXPECT_FALSE(forced) << testCase.side;
    }
}

TEST_F(TWSceneKitMediumPhotographerTest, CasesMatchTheirReferencePhotographs)
{
    // One photographer takes all five items in turn, so anything left over from the previous item
    // would show as a difference from the reference.
    const auto camera = photographer(256);
    ASSERT_TRUE(camera);
    // Only type and format are given, no box sizes, so the dimensions have to follow from the
    // format. Each name is also the file name of its reference picture.
    const struct {
        const char *name;
        QVariantMap values;
        QSize coverSize;
        QColor ground;
        QColor accent;
    } cases[] = {
        {"softcover-book",
         {{"type", "Book"}, {"explicitPhysicalFormat", "softcover book"}},
         {600, 900},
         QColor(30, 110, 60),
         QColor(230, 200, 40)},
        {"hardcover-book",
         {{"type", "Book"}, {"explicitPhysicalFormat", "hardcover book"}},
         {625, 950},
         QColor(120, 30, 40),
         QColor(240, 230, 210)},
        {"game-box",
         {{"type", "VideoGame"}, {"explicitPhysicalFormat", "game box"}},
         {700, 700},
         QColor(20, 60, 150),
         QColor(250, 140, 20)},
        {"cd-jewel-case",
         {{"type", "Music"}, {"explicitPhysicalFormat", "CD jewel case"}},
         {600, 600},
         QColor(60, 20, 90),
         QColor(90, 220, 220)},
        {"dvd-keep-case",
         {{"type", "Movie"}, {"explicitPhysicalFormat", "DVD case"}},
         {540, 760},
         QColor(15, 15, 20),
         QColor(220, 40, 40)},
    };
    for (const auto &testCase : cases) {
        const auto medium = item(testCase.values, drawnCover(testCase.coverSize, testCase.ground, testCase.accent));
        const graphics::ImageRef photograph = camera->CGImageForMedium(medium, false);
        // A missing photograph ends the test, because the next step reads its pixels. A mere
        // mismatch is recorded and the remaining cases still run.
        ASSERT_TRUE(photograph) << testCase.name;
        EXPECT_TRUE(
            testing_support::matchesReferenceImage(photograph->qImage(), referencePath(testCase.name), 16, 0.01))
            << testCase.name;
    }
}
