/*
 * Encodes small solid images and takes the resulting PNG bytes apart chunk by chunk, so that
 * resolution and colour profile data are looked for in the file itself and not through a decoder
 * that may fill in defaults. The chunk walker feeds both the resolution and the profile test. The
 * others cover the null result for empty images and writing to disk, where the file must hold the
 * same bytes as the in-memory encoding.
 */
#include "BKImageExtensions.h"
#include "ImageTestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtGui/QColorSpace>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace image_test_support;

namespace {

// The chunks of a PNG file by type (the last of each), read straight from the bytes.
std::map<QByteArray, QByteArray> pngChunks(const QByteArray &png)
{
    std::map<QByteArray, QByteArray> chunks;
    // The first 8 bytes are the PNG signature. A chunk is a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, so 12 bytes surround the data and the empty IEND chunk still enters
    // the loop.
    qsizetype offset = 8;
    while (offset + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + offset);
        chunks[png.mid(offset + 4, 4)] = png.mid(offset + 8, length);
        offset += 12 + qsizetype(length);
    }
    return chunks;
}

// Dots per inch on each axis as the pHYs chunk states them in dots per metre, rounded as readers do.
QSize statedDPI(const QByteArray &physicalChunk)
{
    // 144 dots per inch comes to 5669 per metre; 5669 * 0.0254 = 143.99, which truncation would
    // turn into 143.
    const auto perInch = [](quint32 perMetre) { return int(std::lround(perMetre * 0.0254)); };
    return QSize(perInch(qFromBigEndian<quint32>(physicalChunk.constData())),
                 perInch(qFromBigEndian<quint32>(physicalChunk.constData() + 4)));
}

} // namespace

TEST(BKImageExtensions, AnEmptyImageHasNoPNG)
{
    EXPECT_TRUE(BK::pngData(QImage()).isNull());
    EXPECT_TRUE(BK::pngDataWithDPI(QImage(0, 0, QImage::Format_ARGB32), 144).isNull());
}

TEST(BKImageExtensions, ResolutionIsWrittenOnlyWhenAsked)
{
    const QImage image = solidImage(QSize(12, 7), Qt::red);
    const auto withResolution = pngChunks(BK::pngDataWithDPI(image, 144));
    ASSERT_TRUE(withResolution.count("pHYs"));
    EXPECT_EQ(statedDPI(withResolution.at("pHYs")), QSize(144, 144));
    EXPECT_EQ(withResolution.at("pHYs").at(8), 1) << "unit: metre";

    const QByteArray plain = BK::pngData(image);
    const auto withoutResolution = pngChunks(plain);
    EXPECT_FALSE(withoutResolution.count("pHYs"));
    ASSERT_TRUE(withoutResolution.count("IEND"));
    // Still a PNG that decodes to the same pixels.
    const QImage decoded = QImage::fromData(plain, "PNG");
    EXPECT_EQ(decoded.size(), QSize(12, 7));
    EXPECT_EQ(decoded.pixelColor(11, 6), QColor(Qt::red));
}

TEST(BKImageExtensions, ColourProfileIsLeftOutWhenAsked)
{
    QImage image = solidImage(QSize(4, 4), Qt::red);
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const auto kept = pngChunks(BK::pngDataWithDPI(image, 72, false));
    // The colour space can be stated as a whole profile (iCCP) or as primaries (cHRM), so either
    // will do here, while leaving it out means that both are absent.
    EXPECT_TRUE(kept.count("iCCP") || kept.count("cHRM"));
    const auto excluded = pngChunks(BK::pngDataWithDPI(image, 72, true));
    EXPECT_FALSE(excluded.count("iCCP"));
    EXPECT_FALSE(excluded.count("cHRM"));
}

TEST(BKImageExtensions, WritesThePNGToAFile)
{
    TemporaryResources folder;
    const QString path = folder.filePath("cover.png");
    const QImage image = solidImage(QSize(5, 3), Qt::blue);
    ASSERT_TRUE(BK::writePNGToFile(image, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), BK::pngData(image));
    // Failure is told by the return value, both for an image with nothing to encode and for a
    // folder that does not exist.
    EXPECT_FALSE(BK::writePNGToFile(QImage(), folder.filePath("empty.png")));
    EXPECT_FALSE(BK::writePNGToFile(image, folder.filePath("no/such/folder/cover.png")));
}
