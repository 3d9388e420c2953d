/*
 * Checks how a cover image is turned into a scaled cover and a dictionary of derived attributes:
 * sizes, a tiny JPEG 2000 image, an area of interest, colours and corner radii. Most tests draw a
 * synthetic cover with known geometry, pass it to processPlainCoverImage() and compare the
 * attributes with values worked out from the drawing. The rest call the helpers that pack colours,
 * write and read rectangles, and estimate a radius from alpha values.
 */
#include "TWCoverImageAttributeDictionary.h"

#include "JPEG2000Codec.h"
#include "TWImageHelpers.h"

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace Keys = TWCoverImageAttributes;
using graphics::Image;
using graphics::ImageRef;

// A cover: a dark blue card with a red stripe, on a white page with a margin.
ImageRef coverImage(int width, int height, int margin = 0, double cornerRadius = 0)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(margin, margin, width - 2 * margin, height - 2 * margin), cornerRadius, cornerRadius);
    painter.fillPath(card, QColor(20, 30, 140));
    // The stripe takes the middle 40% of the card's width and 20% of the height. Without a margin
    // that is 8% of the cover, so blue stays dominant and no edge is touched; on a 300 by 450
    // cover it spans x 90 to 210 and y 180 to 270.
    painter.fillRect(
        QRectF(margin + (width - 2 * margin) * 0.3, height * 0.4, (width - 2 * margin) * 0.4, height * 0.2),
        QColor(220, 20, 20));
    // Painting has to end here, since the painter is still in scope when the image is handed on
    // and its destructor would run too late.
    painter.end();
    return Image::create(image);
}

// Decodes the data, so the size compared is that of the encoded picture and not a number stored
// beside it.
QSize sizeOfJPEG2000(const QVariant &data)
{
    const QByteArray bytes = data.toByteArray();
    EXPECT_TRUE(JPEG2000Codec::canRead(bytes));
    return JPEG2000Codec::read(bytes, 1 << 24).size();
}

TEST(TWCoverImageAttributes, CoversAreScaledToTheFullLimitAndTinyCoversToTheirs)
{
    // The longer side is limited to 800 for the stored cover and brought to 128 for the tiny one.
    // 1600 by 1200 is halved to 800 by 600, and its tiny height is 1200 * 128 / 1600 = 96. 500 by
    // 700 fits and is kept, with a tiny width of 500 * 128 / 700 = 91.4, stored as 91. A side of
    // exactly 800 still fits.
    struct Case {
        QSize original;
        QSize stored;
        QSize tiny;
        bool keepsOriginal;
    };
    // Small covers are enlarged for the tiny cover; only covers that fit are kept as they are.
    const Case cases[] = {
        {{1600, 1200}, {800, 600}, {128, 96}, false}, {{500, 700}, {500, 700}, {91, 128}, true},
        {{60, 90}, {60, 90}, {85, 128}, true},        {{800, 100}, {800, 100}, {128, 16}, true},
        {{1000, 2000}, {400, 800}, {64, 128}, false},
    };
    for (const Case &c : cases) {
        const ImageRef original = coverImage(c.original.width(), c.original.height());
        TWCoverImageAttributeDictionary attributes;
        const ImageRef stored = Keys::processPlainCoverImage(original, true, &attributes);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), c.stored) << c.original.width();
        EXPECT_EQ(stored == original, c.keepsOriginal) << c.original.width();
        EXPECT_EQ(attributes.value(Keys::largestWidthInPixelsKey).toInt(), c.stored.width());
        EXPECT_EQ(attributes.value(Keys::largestHeightInPixelsKey).toInt(), c.stored.height());
        EXPECT_EQ(sizeOfJPEG2000(attributes.value(Keys::tinyImageDataKey)), c.tiny) << c.original.width();
        // Compared as sets, because the dictionary's order does not matter: every declared key
        // must be filled in, and no other key may appear.
        EXPECT_EQ(QSet<QString>(Keys::keys().begin(), Keys::keys().end()),
                  QSet<QString>(attributes.keyBegin(), attributes.keyEnd()));
    }
}

TEST(TWCoverImageAttributes, AreaOfInterestLeavesOutTheLightPage)
{
    TWCoverImageAttributeDictionary attributes;
    // The area is given in fractions of the cover. A margin of 40 on 400 by 600 puts the card at
    // 40 / 400 = 0.1 across and 40 / 600 down, with a width of 320 / 400 = 0.8 and a height of 520
    // / 600.
    Keys::processPlainCoverImage(coverImage(400, 600, 40), false, &attributes);
    const QRectF area = Keys::rectFromData(attributes.value(Keys::normalizedAreaOfInterestDataKey).toByteArray());
    EXPECT_NEAR(area.x(), 0.1, 0.01);
    EXPECT_NEAR(area.y(), 40.0 / 600, 0.01);
    EXPECT_NEAR(area.width(), 0.8, 0.02);
    EXPECT_NEAR(area.height(), 520.0 / 600, 0.02);

    // A page without content gives the whole cover.
    QImage blank(300, 200, QImage::Format_ARGB32);
    // The page is slightly off white, so light pixels must count as page even when they are not
    // pure white. The dictionary of the first cover is used again, which shows that its old area
    // is replaced.
    blank.fill(QColor(250, 250, 250));
    Keys::processPlainCoverImage(Image::create(blank), true, &attributes);
    EXPECT_EQ(attributes.value(Keys::normalizedAreaOfInterestDataKey).toByteArray(), "{{0, 0}, {1, 1}}");
    EXPECT_EQ(Keys::rectFromData(attributes.value(Keys::normalizedAreaOfInterestDataKey).toByteArray()),
              QRectF(0, 0, 1, 1));
    EXPECT_EQ(attributes.value(Keys::cornerRadiusLowerLeftKey).toDouble(), 0.0);
}

TEST(TWCoverImageAttributes, ColoursRadiiAndNamesOnlyWhenAskedFor)
{
    const ImageRef cover = coverImage(300, 450, 0, 30);
    TWCoverImageAttributeDictionary withColours;
    Keys::processPlainCoverImage(cover, true, &withColours);
    // The stored value goes back to an unsigned integer before it is read as a colour. Only the
    // order of the channels is checked, since the exact dominant shade depends on how the colours
    // are gathered.
    const QColor dominant =
        Keys::colorFromRGBAInteger(Keys::rgbaIntegerFromStoredValue(withColours.value(Keys::dominantColorRGBAKey)));
    ASSERT_TRUE(dominant.isValid());
    EXPECT_GT(dominant.blue(), dominant.red());
    EXPECT_GT(dominant.blue(), dominant.green());
    EXPECT_TRUE(
        Keys::colorFromRGBAInteger(Keys::rgbaIntegerFromStoredValue(withColours.value(Keys::edgeDominantColorRGBAKey)))
            .isValid());
    // The names are kept in one string, one per line, and the card's blue has to come before the
    // stripe's colour.
    const QStringList names = withColours.value(Keys::colorsCompositeStringKey).toString().split(u'\n');
    ASSERT_GE(names.size(), 2) << names.join(u',').toStdString();
    EXPECT_TRUE(names.first().contains(QStringLiteral("blue"))) << names.join(u',').toStdString();

    TWCoverImageAttributeDictionary withoutColours;
    // The same cover without the colour step: colours and radii stay at 0 although the corners are
    // rounded by 30 pixels, while the tiny image is still made.
    Keys::processPlainCoverImage(cover, false, &withoutColours);
    for (const QString &key : {Keys::dominantColorRGBAKey, Keys::edgeDominantColorRGBAKey})
        EXPECT_EQ(withoutColours.value(key).toLongLong(), 0) << key.toStdString();
    for (const QString &key : {Keys::cornerRadiusLowerLeftKey, Keys::cornerRadiusLowerRightKey,
                               Keys::cornerRadiusUpperLeftKey, Keys::cornerRadiusUpperRightKey})
        EXPECT_EQ(withoutColours.value(key).toDouble(), 0.0) << key.toStdString();
    EXPECT_EQ(withoutColours.value(Keys::colorsCompositeStringKey).toString(), QString());
    EXPECT_FALSE(withoutColours.value(Keys::tinyImageDataKey).toByteArray().isEmpty());
}

TEST(TWCoverImageAttributes, CornerRadiiFollowTheRoundedCorners)
{
    struct Case {
        int margin;
        double radius;
    };
    // Radii are stored as a fraction of 600, the cover's height and longer side, so 12 pixels are
    // stored as about 0.02 and 36 as about 0.06. Multiplying by 600 brings them back to pixels,
    // with one pixel of tolerance.
    for (const Case c : {Case{0, 12.0}, Case{0, 24.0}, Case{0, 36.0}}) {
        TWCoverImageAttributeDictionary attributes;
        Keys::processPlainCoverImage(coverImage(400, 600, c.margin, c.radius), true, &attributes);
        for (const QString &key : {Keys::cornerRadiusLowerLeftKey, Keys::cornerRadiusLowerRightKey,
                                   Keys::cornerRadiusUpperLeftKey, Keys::cornerRadiusUpperRightKey})
            EXPECT_NEAR(attributes.value(key).toDouble() * 600, c.radius, 1.0) << key.toStdString() << c.radius;
    }
}

TEST(TWCoverImageAttributes, CornerRadiusOfASampleIsThatOfTheTouchingCircle)
{
    // The lower-left corner of a card rounded with radius 8, drawn with coverage as alpha (as antialiasing does).
    const int n = 12;
    const double r = 8;
    QByteArray alpha(n * n, '\0');
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            int covered = 0;
            // Each pixel is tested at the centres of a 16 by 16 grid. Rows run from the top while
            // y is measured from the bottom, which puts the rounded corner at the lower left. A
            // point is covered when it lies beyond the corner square or within r of the centre (r,
            // r).
            for (int sy = 0; sy < 16; ++sy) {
                for (int sx = 0; sx < 16; ++sx) {
                    const double x = j + (sx + 0.5) / 16;
                    const double y = n - i - 1 + (sy + 0.5) / 16;
                    covered += (x >= r || y >= r || std::hypot(x - r, y - r) <= r) ? 1 : 0;
                }
            }
            // Scales the 256 sample points to a byte: all covered gives 255, and half, 128 points,
            // gives 127.5, rounded to 128. The outermost corner pixel has no point within 8 of (8,
            // 8), so it gets 0.
            alpha[i * n + j] = char(std::lround(covered * 255.0 / 256));
        }
    }
    EXPECT_NEAR(TWCoverImageAttributes::cornerRadiusFromAlphaSample(alpha, n), r, 1.0);

    // Square corners are as tight as half a pixel; nothing opaque gives the row estimate of a full row.
    EXPECT_DOUBLE_EQ(TWCoverImageAttributes::cornerRadiusFromAlphaSample(QByteArray(n * n, char(255)), n), 0.5);
    EXPECT_DOUBLE_EQ(TWCoverImageAttributes::cornerRadiusFromAlphaSample({}, 0), 0.0);
}

TEST(TWCoverImageAttributes, NothingToProcessGivesTheEmptyAttributes)
{
    // The stray entry shows that the dictionary is replaced as a whole, not merged into: without
    // an image it must end up equal to the empty attributes.
    TWCoverImageAttributeDictionary attributes = {{QStringLiteral("junk"), 1}};
    EXPECT_EQ(Keys::processPlainCoverImage(nullptr, true, &attributes), nullptr);
    EXPECT_EQ(attributes, Keys::emptyCoverImageAttributes());
    EXPECT_EQ(Keys::emptyCoverImageAttributes().size(), 11);
    EXPECT_EQ(Keys::emptyCoverImageAttributes().value(Keys::tinyImageDataKey).toByteArray(), QByteArray());

    // Without a dictionary only the scaled cover is made.
    const ImageRef large = coverImage(1000, 1000);
    const ImageRef scaled = Keys::processPlainCoverImage(large, true, nullptr);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), QSize(800, 800));
}

TEST(TWCoverImageAttributes, ColoursPackIntoSignedAttributesAndReadBack)
{
    // Alpha sits in the highest byte, then blue, green and red in the lowest, so opaque red is
    // 0xFF0000FF. Any opaque colour has the top bit set and is negative as a signed 32-bit number:
    // 4278190335 - 4294967296 = -16776961.
    const quint32 red = Keys::rgbaIntegerFromColor(QColor(255, 0, 0));
    EXPECT_EQ(red, 0xFF0000FFu);
    EXPECT_EQ(qint32(red), -16776961);
    // The model hands back the signed value; read as unsigned it is red again.
    const QColor back = Keys::colorFromRGBAInteger(Keys::rgbaIntegerFromStoredValue(QVariant(qint32(red))));
    EXPECT_EQ(back, QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_EQ(Keys::rgbaIntegerFromColor(QColor::fromRgbF(0, 0, 1)), 0xFFFF0000u);
    EXPECT_EQ(Keys::rgbaIntegerFromColor(QColor::fromRgbF(0, 1, 0)), 0xFF00FF00u);
    // 0 stands for no colour in both directions. Reading goes by the alpha byte, so 0x00FFFFFF
    // gives no valid colour either, although its other bytes are full.
    EXPECT_EQ(Keys::rgbaIntegerFromColor(QColor()), 0u);
    EXPECT_FALSE(Keys::colorFromRGBAInteger(0).isValid());
    EXPECT_FALSE(Keys::colorFromRGBAInteger(0x00FFFFFF).isValid());
    EXPECT_EQ(Keys::rgbaIntegerFromStoredValue(QVariant()), 0u);
    const QColor grey = Keys::colorFromRGBAInteger(0xFF808080u);
    EXPECT_EQ(grey.red(), 128);
    EXPECT_EQ(grey.alpha(), 255);
}

TEST(TWCoverImageAttributes, RectanglesTravelAsThePlatformText)
{
    EXPECT_EQ(Keys::dataFromRect(QRectF(0.25, 0, 0.5, 1)), "{{0.25, 0}, {0.5, 1}}");
    // A rectangle without width is written as null data, not as text with a zero in it.
    EXPECT_TRUE(Keys::dataFromRect(QRectF(0.2, 0.2, 0, 1)).isNull());
    struct Case {
        const char *text;
        QRectF rect;
    };
    // Reading is lenient: spaces are optional, numbers that are absent count as 0, and text
    // without numbers gives an empty rectangle. The long first number is the double 0.1 written
    // with 17 digits.
    const Case cases[] = {
        {"{{0.10000000000000001, 0.2}, {0.5, 0.75}}", QRectF(0.1, 0.2, 0.5, 0.75)},
        {"{{0,0},{1,1}}", QRectF(0, 0, 1, 1)},
        {"{{1, 2}}", QRectF(1, 2, 0, 0)},
        {"", QRectF()},
        {"junk", QRectF()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Keys::rectFromData(QByteArray(c.text)), c.rect) << c.text;
}

} // namespace
