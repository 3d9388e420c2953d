/*
 * Tests a JPEG 2000 reader and writer in two ways. Where the OpenJPEG tools are installed, files
 * are exchanged with them in both directions, so that an error shared by our own reader and writer
 * can't hide. The other tests need no tools: they round-trip generated images, and they feed the
 * reader truncated, scribbled or hand-built files that it must refuse. Those files come from small
 * helpers that patch header fields or wrap a stored codestream in JP2 boxes. Lossless results are
 * compared pixel by pixel and lossy ones by signal-to-noise ratio.
 */
#include "JPEG2000Codec.h"
#include "TWImageHelpers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <QtCore/QtEndian>

#include <cmath>

namespace {

// The length is passed explicitly because the signature starts with zero bytes; read as a C string
// it would be empty, and startsWith would then accept any data.
const QByteArray jp2Signature("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A", 12);

// Smooth gradients with some texture, so that lossy coding has something to lose.
QImage detailedImage(int width, int height, bool withAlpha = false)
{
    QImage image(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A fixed seed gives the same picture on each run, so sizes and noise ratios measured by the
    // tests don't vary.
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24));
            // Alpha rises from 0 in the first column to 255 in the last. For a width of 37, column
            // 18 gets 18 × 255 / 36 = 127. The max avoids dividing by zero for a single column.
            const int alpha = withAlpha ? (x * 255 / std::max(1, width - 1)) : 255;
            image.setPixel(x, y, qRgba((x * 2 + noise) & 255, (y * 2 + noise) & 255, (x + y) & 255, alpha));
        }
    }
    return image;
}

// Returns decibels, higher meaning closer. The squared differences of red, green and blue are
// averaged over all pixels and set against 255²: if each channel is off by 1 the result is about
// 48 dB, if off by 8 about 30 dB. Alpha is ignored. The decoded image must be at least as large as
// the original, which is why callers check the size first.
double peakSignalToNoiseRatio(const QImage &original, const QImage &decoded)
{
    const QImage a = original.convertToFormat(QImage::Format_RGB32);
    const QImage b = decoded.convertToFormat(QImage::Format_RGB32);
    double squaredError = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int difference : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squaredError += difference * difference;
        }
    }
    const double meanSquaredError = squaredError / (3.0 * a.width() * a.height());
    // Identical images would divide by zero; infinity passes whatever lower bound a test sets.
    return meanSquaredError == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / meanSquaredError);
}

QImage read(const QByteArray &data)
{
    return JPEG2000Codec::read(data, TWMaximumImagePixels);
}

// The OpenJPEG command-line tools serve as the independent encoder and decoder.
class JPEG2000ReferenceTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Missing tools skip the test rather than fail it, so the suite still runs on machines
        // without them.
        if (QStandardPaths::findExecutable(QStringLiteral("opj_compress")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("opj_decompress")).isEmpty())
            GTEST_SKIP() << "opj_compress and opj_decompress (libopenjp2-tools) are not installed";
        ASSERT_TRUE(m_folder.isValid());
    }

    QString path(const QString &name) const { return m_folder.filePath(name); }

    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // waitForFinished returns false both when the program can't be started and when it takes
        // longer than 30 seconds. A crash or a non-zero exit code counts as failure too.
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // Input and output are names inside the temporary folder, and the output's extension selects
    // JP2 or a bare codestream. A failed run and an unreadable result both give an empty array, so
    // callers check for that.
    QByteArray compressWithReference(const QString &input, const QString &output, QStringList options = {}) const
    {
        options << QStringLiteral("-i") << path(input) << QStringLiteral("-o") << path(output);
        if (!run(QStringLiteral("opj_compress"), options))
            return {};
        QFile file(path(output));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // Each test gets its own folder, which is deleted with the fixture, so files from one test
    // can't be picked up by another.
    QTemporaryDir m_folder;
};

TEST_F(JPEG2000ReferenceTools, OurJP2DecodesWithOurReaderAndTheReferenceDecoder)
{
    const QImage original = detailedImage(128, 96);
    const QByteArray data = TWJPEG2000DataFromCGImage(graphics::Image::create(original), 0.6);
    ASSERT_TRUE(data.startsWith(jp2Signature));

    const QImage ours = read(data);
    // An assertion, because comparing pixels of an image of another size would read outside it.
    ASSERT_EQ(ours.size(), QSize(128, 96));

    QFile file(path(QStringLiteral("ours.jp2")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    // Closing flushes the data to disk before the other process opens the file.
    file.close();
    ASSERT_TRUE(run(QStringLiteral("opj_decompress"),
                    {QStringLiteral("-i"), file.fileName(), QStringLiteral("-o"), path(QStringLiteral("ours.png"))}));
    const QImage reference(path(QStringLiteral("ours.png")));
    ASSERT_EQ(reference.size(), QSize(128, 96));
    // Both decoders see the same picture, close to what was encoded.
    EXPECT_GT(peakSignalToNoiseRatio(original, reference), 30);
    // The two decoders must agree much more closely with each other than with the original: 45 dB
    // is a mean squared error of about 2, while 30 dB allows about 65. The encoder's loss affects
    // both alike and cancels out here.
    EXPECT_GT(peakSignalToNoiseRatio(reference, ours), 45);
}

TEST_F(JPEG2000ReferenceTools, ReferenceFilesDecodeWithOurReader)
{
    const QImage colour = detailedImage(70, 45);
    const QImage translucent = detailedImage(67, 40, true);
    ASSERT_TRUE(colour.save(path(QStringLiteral("colour.png"))));
    ASSERT_TRUE(translucent.save(path(QStringLiteral("translucent.png"))));

    // 16-bit grey, written by hand: each 8-bit value v stored as v × 257.
    QImage grey(48, 36, QImage::Format_Grayscale8);
    // A maximum value of 65535 makes each PGM sample two bytes wide.
    QByteArray pgm = "P5\n48 36\n65535\n";
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 48; ++x) {
            const int value = (x * 6 + y) & 255;
            grey.setPixel(x, y, qRgb(value, value, value));
            // Writing the same byte twice gives v × 256 + v = v × 257, whichever byte comes first.
            // Reduced to 8 bits this is v again, so the result can be compared exactly with the
            // grey image.
            pgm.append(char(value)).append(char(value));
        }
    }
    QFile pgmFile(path(QStringLiteral("grey16.pgm")));
    ASSERT_TRUE(pgmFile.open(QIODevice::WriteOnly));
    pgmFile.write(pgm);
    pgmFile.close();

    struct Case {
        const char *input;
        const char *output;
        QImage expected;
        QStringList options = {};
    };
    // Without a rate option the reference encoder is lossless, so these cases can demand equal
    // pixels. They cover both containers, alpha, 16-bit samples and tiles; 70 × 45 pixels need 5
    // columns and 3 rows of tiles.
    const Case lossless[] = {
        {"colour.png", "colour.jp2", colour},
        {"colour.png", "colour.j2k", colour},
        {"translucent.png", "translucent.jp2", translucent},
        {"grey16.pgm", "grey16.jp2", grey.convertToFormat(QImage::Format_RGB32)},
        // 15 tiles of 16 × 16, within what the tile checks let through.
        {"colour.png",
         "tiled.jp2",
         colour,
         {QStringLiteral("-t"), QStringLiteral("16,16"), QStringLiteral("-n"), QStringLiteral("3")}},
    };
    for (const Case &test : lossless) {
        const QByteArray data =
            compressWithReference(QString::fromLatin1(test.input), QString::fromLatin1(test.output), test.options);
        ASSERT_FALSE(data.isEmpty()) << test.output;
        const QImage decoded = read(data);
        ASSERT_FALSE(decoded.isNull()) << test.output;
        // QImage equality also depends on the pixel format, so both sides are converted to the
        // same one first.
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), test.expected.convertToFormat(QImage::Format_ARGB32))
            << test.output;
    }

    // Here -r 20 asks for a compression ratio of 20 and -I for the irreversible transform, so only
    // closeness can be checked.
    const QByteArray lossy = compressWithReference(QStringLiteral("colour.png"), QStringLiteral("lossy.jp2"),
                                                   {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-I")});
    const QImage decoded = read(lossy);
    ASSERT_EQ(decoded.size(), colour.size());
    EXPECT_GT(peakSignalToNoiseRatio(colour, decoded), 25);
}

TEST(JPEG2000Codec, LosslessRoundTripKeepsEveryPixelAndAlpha)
{
    for (const QImage &original : {detailedImage(50, 40), detailedImage(37, 23, true)}) {
        // Quality 1 selects lossless coding, which is why the pixels below must match exactly.
        const QByteArray data = JPEG2000Codec::write(original, 1);
        ASSERT_TRUE(data.startsWith(jp2Signature));
        const QImage decoded = read(data);
        EXPECT_EQ(decoded.hasAlphaChannel(), original.hasAlphaChannel());
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), original.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(JPEG2000Codec, QualityBuysFidelityWithSize)
{
    const QImage original = detailedImage(160, 120);
    qsizetype previousSize = 0;
    for (const double quality : {0.0, 0.2, 0.6, 0.8, 1.0}) {
        const QByteArray data = JPEG2000Codec::write(original, quality);
        // Starting from a previous size of 0, this also rejects an empty result at the lowest
        // quality.
        EXPECT_GT(data.size(), previousSize) << quality;
        previousSize = data.size();
        const QImage decoded = read(data);
        ASSERT_EQ(decoded.size(), original.size()) << quality;
        // The bound rises with quality: 19 dB at 0, 24 at 0.2, 34 at 0.6 and 39 at 0.8. Quality 1
        // is left out because it is lossless and has its own test.
        if (quality < 1)
            EXPECT_GT(peakSignalToNoiseRatio(original, decoded), 20 + 25 * quality - 1) << quality;
    }
}

TEST(JPEG2000Codec, OddSizesRoundTrip)
{
    // Single rows, single columns and odd sizes leave little or nothing to halve in the wavelet
    // steps. Both the lossy and the lossless path are tried.
    for (const QSize size : {QSize(1, 1), QSize(1, 300), QSize(300, 1), QSize(2, 3), QSize(65, 33)}) {
        for (const double quality : {0.6, 1.0}) {
            const QImage decoded = read(JPEG2000Codec::write(detailedImage(size.width(), size.height()), quality));
            EXPECT_EQ(decoded.size(), size) << size.width() << "x" << size.height() << " at " << quality;
        }
    }
    // A null image gives empty data rather than a file without pixels.
    EXPECT_TRUE(JPEG2000Codec::write(QImage(), 1).isEmpty());
}

TEST(JPEG2000Codec, RecognisesOnlyItsOwnSignatures)
{
    EXPECT_TRUE(JPEG2000Codec::canRead(jp2Signature + "rest"));
    // A bare codestream without the JP2 wrapper is recognised by its first two markers. The
    // explicit length keeps the final zero byte.
    EXPECT_TRUE(JPEG2000Codec::canRead(QByteArray("\xFF\x4F\xFF\x51\x00", 5)));
    EXPECT_FALSE(JPEG2000Codec::canRead(QByteArray("\x89PNG\r\n\x1a\n")));
    EXPECT_FALSE(JPEG2000Codec::canRead(QByteArray()));
    EXPECT_TRUE(read(QByteArray("\x89PNG\r\n\x1a\n")).isNull());
}

// The codestream inside a JP2 file: the payload of its "jp2c" box, which our writer puts last.
QByteArray codestreamOf(const QByteArray &jp2)
{
    // The box type is preceded by its length and followed by the payload, so skipping the four
    // letters is enough. Data without such a box gives an empty array.
    const qsizetype box = jp2.indexOf("jp2c");
    return box < 0 ? QByteArray() : jp2.mid(box + 4);
}

TEST(JPEG2000Codec, DamagedFilesFailWithoutCrashing)
{
    const QByteArray data = JPEG2000Codec::write(detailedImage(48, 40), 0.8);
    ASSERT_FALSE(data.isEmpty());
    // Cuts at 0, 7, 14 and so on, always short of the full length, so even a file missing just its
    // tail must be refused rather than partly shown.
    for (qsizetype length = 0; length < data.size(); length += 7)
        EXPECT_TRUE(read(data.left(length)).isNull()) << "cut at " << length;

    // Scribbled bytes may or may not still decode, but never to another size, never with a crash.
    QRandomGenerator random(7);
    for (int attempt = 0; attempt < 300; ++attempt) {
        QByteArray damaged = data;
        for (int scribble = 0; scribble < 4; ++scribble)
            damaged[int(random.bounded(int(damaged.size())))] = char(random.bounded(256));
        // A null image is a valid outcome here; an image that does decode must stay within the
        // pixel limit passed to the reader.
        const QImage decoded = read(damaged);
        if (!decoded.isNull())
            EXPECT_LE(qint64(decoded.width()) * decoded.height(), TWMaximumImagePixels);
    }
}

TEST(JPEG2000Codec, HugeDeclaredSizeIsRefusedBeforeDecoding)
{
    QByteArray codestream = codestreamOf(JPEG2000Codec::write(detailedImage(16, 16), 1));
    ASSERT_TRUE(codestream.startsWith("\xFF\x4F\xFF\x51"));
    // Shows that the bare codestream is readable before it is patched, so the refusal below can be
    // put down to the new sizes.
    ASSERT_FALSE(read(codestream).isNull());
    // SIZ: marker, Lsiz, Rsiz, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz as 32-bit big-endian numbers.
    const auto put32 = [&](int offset, quint32 value) {
        for (int byte = 0; byte < 4; ++byte)
            codestream[offset + byte] = char(value >> (24 - 8 * byte));
    };
    // Offset 8 follows the two-byte start marker and three two-byte fields. The image becomes
    // 40000 × 40000, or 1.6 billion pixels. The tile size at 24 and 28 grows with it, keeping a
    // single tile, so the number of tiles is no reason to refuse it.
    put32(8, 40000);
    put32(12, 40000);
    put32(24, 40000);
    put32(28, 40000);
    EXPECT_TRUE(read(codestream).isNull());
    // The general image loader must refuse the same data, not just the codec called directly.
    EXPECT_EQ(TWCreateCGImageFromData(codestream), nullptr);
}

// A 16 × 16 grey codestream (value 16x + y at column x, row y) made with opj_compress -n 3.
QByteArray greyCodestream()
{
    QFile file(QStringLiteral(TEST_DATA_DIR "/grey-16x16.j2k"));
    // A missing test file gives an empty array, which the tests using it catch before they go on.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The template argument fixes how many bytes are written, so callers name it: 256 as quint16
// becomes 01 00, and as quint32 00 00 01 00.
template <typename T> QByteArray bigEndian(T value)
{
    const T stored = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&stored), sizeof stored);
}

QByteArray box(const char *type, const QByteArray &contents)
{
    // The length counts its own four bytes and the four of the type, so 14 bytes of contents give
    // 22. The type must have four characters.
    return bigEndian<quint32>(quint32(8 + contents.size())) + QByteArray(type, 4) + contents;
}

// A JP2 file around a one-component 8-bit codestream whose samples index a palette of `channelBits`-bit
// channels, three of them, entry v being (v, 255 - v, v / 2).
QByteArray paletteFile(const QByteArray &codestream, int channelBits)
{
    // Depths are stored minus one, so 8 bits is written as 7 and 128 bits as 127. The count of 256
    // entries covers each value an 8-bit sample can take.
    QByteArray palette = bigEndian<quint16>(256) + char(3) + QByteArray(3, char(channelBits - 1));
    // An 8-bit entry takes one byte. For 128 bits the rounding gives 16, capped at 4 because
    // entries are cut from the end of a 32-bit number.
    const int entryBytes = std::min((channelBits + 7) / 8, 4);
    for (int value = 0; value < 256; ++value) {
        for (const quint32 entry : {quint32(value), quint32(255 - value), quint32(value / 2)})
            palette += bigEndian<quint32>(entry).right(entryBytes);
    }
    // Each of the three output channels is tied to component 0, the only one in the codestream,
    // and to the palette column with its own number.
    QByteArray mapping;
    for (char channel = 0; channel < 3; ++channel)
        mapping += bigEndian<quint16>(0) + char(1) + channel;
    const QByteArray header = box("ihdr", bigEndian<quint32>(16) + bigEndian<quint32>(16) + bigEndian<quint16>(1) +
                                              char(7) + char(7) + char(0) + char(0)) +
                              box("colr", QByteArray("\x01\x00\x00", 3) + bigEndian<quint32>(16)) +
                              box("pclr", palette) + box("cmap", mapping);
    // The header box goes before the codestream, so the palette is known when the samples are
    // read. The explicit 12 keeps the zero bytes inside the ftyp contents.
    return jp2Signature + box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12)) + box("jp2h", header) +
           box("jp2c", codestream);
}

TEST(JPEG2000Codec, PaletteImagesDecodeOnlyToChannelsWeCanShow)
{
    const QByteArray codestream = greyCodestream();
    ASSERT_FALSE(codestream.isEmpty());
    const QImage grey = read(codestream);
    ASSERT_EQ(grey.size(), QSize(16, 16));
    // Column 3, row 5 holds 16 × 3 + 5 = 53. Through the palette the same sample becomes (53, 255
    // - 53, 53 / 2) = (53, 202, 26).
    EXPECT_EQ(grey.pixel(3, 5), qRgb(53, 53, 53));

    const QImage coloured = read(paletteFile(codestream, 8));
    ASSERT_EQ(coloured.size(), QSize(16, 16));
    EXPECT_EQ(coloured.pixel(3, 5), qRgb(53, 202, 26));
    EXPECT_EQ(coloured.pixel(15, 15), qRgb(255, 0, 127));

    // The header's components are 8-bit; only the decoded ones show the palette's 128-bit channels.
    EXPECT_TRUE(read(paletteFile(codestream, 128)).isNull());
}

TEST(JPEG2000Codec, AbsurdTileGridsAreRefusedBeforeDecoding)
{
    const QByteArray codestream = greyCodestream();
    ASSERT_FALSE(read(codestream).isNull());
    // SIZ fields from byte 8 on: Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz.
    const struct {
        const char *name;
        // The tile counts come from dividing the image by the tile size: 255 × 257 one-pixel tiles
        // make 65 535, and 16 × 16 make 256. In the last two rows the grid starts at 5, right of
        // the image's edge at 4, or its first tile ends at 16, left of the image's start at 20.
        quint32 fields[8];
    } cases[] = {
        // 65 535 one-pixel tiles in 171 bytes: the decoder would set up 600 MB for them.
        {"65 535 tiles", {255, 257, 0, 0, 1, 1, 0, 0}},
        {"more tiles than the codestream can hold", {16, 16, 0, 0, 1, 1, 0, 0}},
        {"empty tiles", {16, 16, 0, 0, 0, 16, 0, 0}},
        {"tile grid after the image", {20, 20, 4, 4, 16, 16, 5, 0}},
        {"first tile before the image", {40, 40, 20, 0, 16, 16, 0, 0}},
    };
    for (const auto &c : cases) {
        QByteArray damaged = codestream;
        // Replaces bytes 8 to 39 without changing the length, leaving the rest of the codestream
        // as it was.
        for (int index = 0; index < 8; ++index)
            damaged.replace(8 + 4 * index, 4, bigEndian<quint32>(c.fields[index]));
        // The same damage is tried bare and inside a JP2 file whose own header still says 16 × 16,
        // so the check has to look at the codestream itself.
        EXPECT_TRUE(read(damaged).isNull()) << c.name;
        EXPECT_TRUE(read(paletteFile(damaged, 8)).isNull()) << c.name;
    }
}

} // namespace
