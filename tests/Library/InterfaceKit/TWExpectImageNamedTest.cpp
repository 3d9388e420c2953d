#include "TWExpectImageNamed.h"
#include "ImageTestSupport.h"
#include "TWImageTemplateFlag.h"

#include <gtest/gtest.h>

using namespace image_test_support;

namespace {

QString missingMessage(const QString &name)
{
    return QStringLiteral("Unable to find image named '%1' expected in bundle; break on "
                          "+[NSImage imageNamed:logIfNotFound:] to debug.")
        .arg(name);
}

} // namespace

TEST(TWExpectImageNamed, MissingNameIsLoggedOnceAndOnlyWhenAsked)
{
    TemporaryResources resources;
    LogRecorder log;
    EXPECT_TRUE(TWExpectImageNamed::imageNamed("NoSuchPicture-quiet", false).isNull());
    EXPECT_TRUE(log.takeLines().isEmpty());

    EXPECT_TRUE(TWExpectImageNamed::imageNamed("NoSuchPicture-loud", true).isNull());
    EXPECT_EQ(log.takeLines(), QStringList{missingMessage("NoSuchPicture-loud")});
    EXPECT_TRUE(TWExpectImageNamed::imageNamed("NoSuchPicture-loud", true).isNull());
    EXPECT_TRUE(log.takeLines().isEmpty());

    // A name first missed silently is still reported the first time logging is asked for.
    EXPECT_TRUE(TWExpectImageNamed::imageNamed("NoSuchPicture-quiet", true).isNull());
    EXPECT_EQ(log.takeLines(), QStringList{missingMessage("NoSuchPicture-quiet")});
}

TEST(TWExpectImageNamed, NoNameGivesNothingAndLogsNothing)
{
    LogRecorder log;
    EXPECT_TRUE(TWExpectImageNamed::imageNamed(QString(), true).isNull());
    EXPECT_TRUE(TWExpectImageNamed::imageNamed(QStringLiteral(""), true).isNull());
    EXPECT_TRUE(log.takeLines().isEmpty());
}

TEST(TWExpectImageNamed, FindsImagesAtTheirDensityAndCachesThem)
{
    TemporaryResources resources;
    resources.addImage("Both", solidImage(QSize(10, 6), Qt::red));
    resources.addImage("Both@2x", solidImage(QSize(20, 12), Qt::blue));
    resources.addImage("DoubleOnly@2x", solidImage(QSize(20, 12), Qt::green));

    // Offscreen drawing is at one pixel per point, so the standard image is taken where there is one.
    const QImage both = TWExpectImageNamed::imageNamed("Both", true);
    EXPECT_EQ(both.size(), QSize(10, 6));
    EXPECT_EQ(both.devicePixelRatio(), 1.0);
    const QImage doubleOnly = TWExpectImageNamed::imageNamed("DoubleOnly", true);
    EXPECT_EQ(doubleOnly.size(), QSize(20, 12));
    EXPECT_EQ(doubleOnly.deviceIndependentSize(), QSizeF(10, 6));

    // Found images stay: removing the file does not lose them, and the same data comes back.
    QFile::remove(resources.filePath("Both.png"));
    EXPECT_EQ(TWExpectImageNamed::imageNamed("Both", true).cacheKey(), both.cacheKey());
}

TEST(TWExpectImageNamed, NamesNeverLeaveTheResourcesFolder)
{
    TemporaryResources resources;
    resources.addImage("inside/Picture", solidImage(QSize(4, 4), Qt::red));
    resources.addImage("Escapee", solidImage(QSize(4, 4), Qt::red));
    const QString absolute = resources.filePath("Escapee");
    // A folder of the resources is fine; ".." and absolute names are refused even when the file exists.
    EXPECT_FALSE(TWExpectImageNamed::imageNamed("inside/Picture", false).isNull());
    for (const QString &name :
         {QStringLiteral("inside/../Escapee"),
          QStringLiteral("../") + QFileInfo(resources.path()).fileName() + QStringLiteral("/Escapee"), absolute,
          QStringLiteral("inside//Picture")})
        EXPECT_TRUE(TWExpectImageNamed::imageNamed(name, false).isNull()) << qPrintable(name);
}

TEST(TWExpectImageNamed, TemplateNamesGiveTemplateImages)
{
    // The application's own resources.
    const QImage usb = TWExpectImageNamed::imageNamed("USB Template", true);
    ASSERT_FALSE(usb.isNull());
    EXPECT_TRUE(TW::isTemplateImage(usb));
    EXPECT_EQ(usb.deviceIndependentSize(), QSizeF(32, 32));
    TemporaryResources resources;
    resources.addImage("Plain", solidImage(QSize(4, 4), Qt::red));
    EXPECT_FALSE(TW::isTemplateImage(TWExpectImageNamed::imageNamed("Plain", true)));
}
