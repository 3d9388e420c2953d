/*
 * Tests how colours and images get names from a table that maps cells of a 16 × 16 × 20 RGB cube
 * to indices in a list of names. The first tests run on the application's own resources and check
 * plain expectations, such as red being called red. The fixture's tests install a small table of
 * their own, so that counts, order and dominant colour can be compared with exact numbers. The
 * installed table is shared by the whole recognizer, so the fixture puts the resources back after
 * each test.
 */
#include "BKImageColorRecognizer.h"
#include "TWImageHelpers.h"

#include <QtGui/QPainter>
#include <gtest/gtest.h>

namespace {

using graphics::Image;
using graphics::ImageRef;
using Results = QList<BKImageColorRecognizerNamedColorResult>;

// Cells in one level of the table. The full table has 15360 entries, which is three levels of 5120
// one after the other.
constexpr int levelSize = 16 * 16 * 20;

// Position of a cell within its level, blue running fastest: cell(15, 15, 19) = (15 × 16 + 15) ×
// 20 + 19 = 5119, the last one. Red and green must stay within 0–15 and blue within 0–19, or the
// index lands in another cell.
int cell(int red, int green, int blue)
{
    return (red * 16 + green) * 20 + blue;
}

// The recognizer reports dominant and representative colours as cell centres, not as the pixels'
// own values. White therefore comes back as (15.5 / 16, 15.5 / 16, 19.5 / 20), about (0.969,
// 0.969, 0.975).
QColor centreOfCell(int red, int green, int blue)
{
    return QColor::fromRgbF((red + 0.5f) / 16, (green + 0.5f) / 16, (blue + 0.5f) / 20);
}

ImageRef solidImage(int width, int height, QColor colour)
{
    // The format has an alpha channel, so transparent and faint colours reach the recognizer with
    // their alpha.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return Image::create(image);
}

// Keeps the order of the results, so it serves for comparing rankings as well as for failure
// messages.
QStringList namesOf(const Results &results)
{
    QStringList names;
    for (const auto &result : results)
        names.append(result.colorName());
    return names;
}

// With the application's own resources.
TEST(BKImageColorRecognizer, ResourcesNameEveryCellAtTheCommonLevel)
{
    const QStringList names = BKImageColorRecognizer::colorNames();
    ASSERT_FALSE(names.isEmpty());
    // Indices are single bytes and 255 marks a cell without a name, so at most 255 names (0–254)
    // can be told apart from it.
    EXPECT_LE(names.size(), 255);
    const QByteArray table = BKImageColorRecognizer::colorIndexDataByObscurityAndRGB();
    ASSERT_EQ(table.size(), 15360);
    // Covers the first level alone. The cast to quint8 matters: where char is signed, an unnamed
    // cell would read as −1 and pass the comparison.
    for (int index = 0; index < levelSize; ++index)
        ASSERT_LT(quint8(table.at(index)), names.size()) << "cell " << index;
    for (const char *name : {"white", "black", "gray", "red", "green", "blue", "yellow"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
}

TEST(BKImageColorRecognizer, ResourcesNameTheObviousColours)
{
    struct Case {
        QColor colour;
        const char *name;
    };
    const Case cases[] = {{Qt::white, "white"},
                          {Qt::black, "black"},
                          {QColor(128, 128, 128), "gray"},
                          {Qt::red, "red"},
                          {QColor(0, 170, 0), "green"},
                          {Qt::blue, "blue"},
                          {Qt::yellow, "yellow"},
                          {QColor(255, 140, 0), "orange"},
                          {QColor(120, 70, 30), "brown"}};
    for (const Case &test : cases) {
        // Each colour goes through both paths, the direct lookup of one colour and the counting of
        // an image's pixels, and both must agree on the name.
        const auto single = BKImageColorRecognizer::namedColorResultForColor(test.colour);
        ASSERT_TRUE(single);
        EXPECT_EQ(single->colorName(), QLatin1String(test.name));
        QColor dominant;
        const auto results =
            BKImageColorRecognizer::namedColorResultsForCGImage(solidImage(8, 8, test.colour), &dominant);
        ASSERT_TRUE(results && !results->isEmpty());
        EXPECT_EQ(results->first().colorName(), QLatin1String(test.name)) << namesOf(*results).join(u',').toStdString();
    }
    // The bounds are loose on purpose: which cell represents a name depends on the table, so a
    // reworked table may move it a little without failing here.
    const QColor red = BKImageColorRecognizer::representativeColorForName(QStringLiteral("red"));
    ASSERT_TRUE(red.isValid());
    EXPECT_GT(red.redF(), 0.6);
    EXPECT_LT(red.greenF(), 0.3);
    const QColor black = BKImageColorRecognizer::representativeColorForName(QStringLiteral("black"));
    ASSERT_TRUE(black.isValid());
    EXPECT_LT(black.valueF(), 0.2);
}

TEST(BKImageColorRecognizer, PureWhiteNamesTheWhiteCell)
{
    QColor dominant;
    const auto results = BKImageColorRecognizer::namedColorResultsForCGImage(solidImage(10, 10, Qt::white), &dominant);
    ASSERT_TRUE(results);
    EXPECT_EQ(dominant, centreOfCell(15, 15, 19));
    ASSERT_FALSE(results->isEmpty());
    EXPECT_EQ(results->first().colorName(), QStringLiteral("white"));
    // 10 × 10 opaque pixels, each with weight 1.
    EXPECT_EQ(results->first().totalCountForAllResults(), 100);
}

// With a table made for each test, so every count can be worked out by hand.
class SyntheticColorTable : public ::testing::Test {
protected:
    // A name's place in this list is the index stored in the table, so "rest" is 0 and "teal" is
    // 8.
    static inline const QStringList names{QStringLiteral("rest"),   QStringLiteral("white"), QStringLiteral("pale"),
                                          QStringLiteral("bright"), QStringLiteral("red"),   QStringLiteral("blue"),
                                          QStringLiteral("green"),  QStringLiteral("black"), QStringLiteral("teal")};

    // Starts with no cell named at any level; a test names just the cells it needs, and the others
    // add nothing to its counts.
    void SetUp() override { m_table = QByteArray(15360, char(255)); }
    void TearDown() override { BKImageColorRecognizer::resetResourcesForTesting(); }

    // Writes into the fixture's own copy, so call it before install(). A name absent from the list
    // gives index −1, which is stored as 255 and silently leaves the cell unnamed.
    void name(int level, int cellIndex, const char *colourName)
    {
        m_table[level * levelSize + cellIndex] = char(names.indexOf(QLatin1String(colourName)));
    }
    void install() { BKImageColorRecognizer::setResourcesForTesting(names, m_table); }

    QByteArray m_table;
};

TEST_F(SyntheticColorTable, WhiteCountsItsCellAndItsNeighbours)
{
    // Fills the whole first level before the exceptions below, which would be overwritten the
    // other way round.
    for (int index = 0; index < levelSize; ++index)
        name(0, index, "rest");
    name(0, cell(15, 15, 19), "white");
    name(0, cell(14, 15, 19), "pale");
    // Level 1 feeds the secondary count. With (14, 15, 19) and (15, 15, 18) unnamed there,
    // "bright" gets 100 from the white cell and 40 from one neighbour.
    name(1, cell(15, 15, 19), "bright");
    name(1, cell(15, 14, 19), "bright");
    install();

    QColor dominant;
    const auto results = BKImageColorRecognizer::namedColorResultsForCGImage(solidImage(10, 10, Qt::white), &dominant);
    ASSERT_TRUE(results);
    EXPECT_EQ(dominant, centreOfCell(15, 15, 19));
    // The white cell scores 100; each of its three neighbours (the cube ends there) 0.4 × 100.
    struct Expected {
        const char *name;
        double primary, secondary;
    };
    // Two of the neighbours are "rest" at level 0, hence 80. The list runs by descending score,
    // 140, 100, 80, 40, so a purely secondary name can come first.
    const Expected expected[] = {{"bright", 0, 140}, {"white", 100, 0}, {"rest", 80, 0}, {"pale", 40, 0}};
    ASSERT_EQ(results->size(), std::size(expected)) << namesOf(*results).join(u',').toStdString();
    for (qsizetype index = 0; index < results->size(); ++index) {
        const BKImageColorRecognizerNamedColorResult &result = results->at(index);
        EXPECT_EQ(result.colorName(), QLatin1String(expected[index].name));
        EXPECT_DOUBLE_EQ(result.primaryCount(), expected[index].primary) << expected[index].name;
        EXPECT_DOUBLE_EQ(result.secondaryCount(), expected[index].secondary) << expected[index].name;
        EXPECT_EQ(result.tertiaryCount(), 0);
        // The total stays at the 100 pixels counted; the shares given to neighbours do not raise
        // it.
        EXPECT_EQ(result.totalCountForAllResults(), 100);
    }
}

TEST_F(SyntheticColorTable, TransparentAndFaintPixelsAreNotCounted)
{
    name(0, cell(15, 0, 0), "red");
    install();

    // Set to green beforehand, to show that the call overwrites it even when no pixel counts.
    QColor dominant(Qt::green);
    const auto none =
        BKImageColorRecognizer::namedColorResultsForCGImage(solidImage(20, 20, Qt::transparent), &dominant);
    // An image with nothing to count still answers a list, an empty one; no list at all means that
    // naming was impossible.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(dominant, centreOfCell(0, 0, 0));

    // Alpha 6 is the highest value still ignored.
    EXPECT_TRUE(BKImageColorRecognizer::namedColorResultsForCGImage(solidImage(5, 5, QColor(255, 0, 0, 6)))->isEmpty());

    // Alpha 7 counts with weight 7/255, its colour taken back out of the premultiplied pixel.
    const auto faint =
        BKImageColorRecognizer::namedColorResultsForCGImage(solidImage(1, 1, QColor(255, 0, 0, 7)), &dominant);
    ASSERT_TRUE(faint && !faint->isEmpty());
    EXPECT_EQ(faint->first().colorName(), QStringLiteral("red"));
    EXPECT_DOUBLE_EQ(faint->first().totalCountForAllResults(), 7 / 255.0);
    EXPECT_DOUBLE_EQ(faint->first().primaryCount(), 7 / 255.0);
    // Left premultiplied, the red would be 7 of 255 and fall into cell 0, which has no name here.
    EXPECT_EQ(dominant, centreOfCell(15, 0, 0));
}

TEST_F(SyntheticColorTable, EdgeNamingCountsTheTopOfTheOuterStrips)
{
    name(0, cell(15, 0, 0), "red");
    name(0, cell(0, 0, 15), "blue");
    name(0, cell(0, 15, 0), "green");
    install();

    // 100 × 90: the strips are columns 0–3 and 96–99 of rows 0–29. Green lies just outside them.
    QImage image(100, 90, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 200));
    QPainter painter(&image);
    painter.fillRect(0, 0, 4, 30, Qt::red);
    painter.fillRect(96, 0, 4, 30, Qt::red);
    painter.fillRect(4, 0, 1, 30, Qt::green);
    painter.fillRect(95, 0, 1, 30, Qt::green);
    painter.fillRect(0, 30, 4, 1, Qt::green);
    painter.fillRect(96, 30, 4, 1, Qt::green);
    // Painting must be finished before the image is handed on.
    painter.end();

    QColor dominant;
    const auto edges = BKImageColorRecognizer::namedColorResultsForCGImage(Image::create(image), &dominant, true);
    ASSERT_TRUE(edges);
    // One green pixel taken in by a strip too wide or too tall would add a second name.
    ASSERT_EQ(edges->size(), 1) << namesOf(*edges).join(u',').toStdString();
    EXPECT_EQ(edges->first().colorName(), QStringLiteral("red"));
    // Two strips of 4 × 30 pixels.
    EXPECT_EQ(edges->first().totalCountForAllResults(), 240);
    EXPECT_EQ(dominant, centreOfCell(15, 0, 0));

    const auto whole = BKImageColorRecognizer::namedColorResultsForCGImage(Image::create(image), &dominant);
    ASSERT_TRUE(whole);
    // Over the whole image blue covers 8692 pixels, red 240 and green 2 × 30 + 2 × 4 = 68.
    EXPECT_EQ(namesOf(*whole), (QStringList{QStringLiteral("blue"), QStringLiteral("red"), QStringLiteral("green")}));
    EXPECT_EQ(whole->first().totalCountForAllResults(), 9000);
}

TEST_F(SyntheticColorTable, SingleColoursRoundToTheirCell)
{
    name(0, cell(8, 8, 10), "teal");
    name(0, cell(7, 7, 9), "black");
    install();
    // 0.5 × 15 = 7.5 and 0.5 × 19 = 9.5 round up; the histogram would have floored them.
    const auto half = BKImageColorRecognizer::namedColorResultForColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->colorName(), QStringLiteral("teal"));
    // No pixels are counted for a single colour, so the counts stay zero.
    EXPECT_EQ(half->primaryCount() + half->secondaryCount() + half->tertiaryCount(), 0);
    // 0.49 × 15 = 7.35 and 0.49 × 19 = 9.31 round down to cell (7, 7, 9).
    const auto lower = BKImageColorRecognizer::namedColorResultForColor(QColor::fromRgbF(0.49f, 0.49f, 0.49f));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->colorName(), QStringLiteral("black"));
    // A cell without a name answers a result whose name is nil.
    const auto unnamed = BKImageColorRecognizer::namedColorResultForColor(Qt::white);
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->colorIndex(), 255);
    EXPECT_TRUE(unnamed->colorName().isNull());
    // An invalid colour gives no result at all, unlike the unnamed cell above.
    EXPECT_FALSE(BKImageColorRecognizer::namedColorResultForColor(QColor()));
}

TEST_F(SyntheticColorTable, RepresentativeColours)
{
    // Teal: the most saturated of its cells wins.
    name(0, cell(2, 10, 10), "teal");
    name(0, cell(0, 12, 12), "teal");
    name(0, cell(6, 9, 9), "teal");
    // Black: the least saturated, then the darkest.
    name(0, cell(0, 0, 0), "black");
    name(0, cell(2, 2, 3), "black");
    name(0, cell(3, 3, 4), "black");
    install();
    // The centres have saturations of about 0.76, 0.96 and 0.32.
    EXPECT_EQ(BKImageColorRecognizer::representativeColorForName(QStringLiteral("teal")), centreOfCell(0, 12, 12));
    // Saturations 0.2, 0.107 and 0.028: the grayest wins although it is the lightest.
    EXPECT_EQ(BKImageColorRecognizer::representativeColorForName(QStringLiteral("black")), centreOfCell(3, 3, 4));
    // "red" is in the list but has no cell, "mauve" is not even in the list; both give an invalid
    // colour.
    EXPECT_FALSE(BKImageColorRecognizer::representativeColorForName(QStringLiteral("red")).isValid());
    EXPECT_FALSE(BKImageColorRecognizer::representativeColorForName(QStringLiteral("mauve")).isValid());
}

TEST_F(SyntheticColorTable, ATableOfAnyOtherLengthDisablesNaming)
{
    for (const qsizetype length : {15359, 15361, 0}) {
        // Filled with index 0, so every cell present is named "rest" and the length alone can be
        // what disables naming.
        BKImageColorRecognizer::setResourcesForTesting(names, QByteArray(length, 0));
        EXPECT_TRUE(BKImageColorRecognizer::colorIndexDataByObscurityAndRGB().isEmpty()) << length;
        QColor dominant(Qt::red);
        EXPECT_FALSE(BKImageColorRecognizer::namedColorResultsForCGImage(solidImage(4, 4, Qt::white), &dominant));
        // The dominant colour is reset on failure too, so a caller never keeps a stale one.
        EXPECT_FALSE(dominant.isValid());
        EXPECT_FALSE(BKImageColorRecognizer::namedColorResultForColor(Qt::white));
        EXPECT_FALSE(BKImageColorRecognizer::representativeColorForName(QStringLiteral("rest")).isValid());
    }
    // Without names there is nothing to name either.
    BKImageColorRecognizer::setResourcesForTesting({}, QByteArray(15360, 0));
    EXPECT_FALSE(BKImageColorRecognizer::namedColorResultsForCGImage(solidImage(4, 4, Qt::white)));
}

TEST_F(SyntheticColorTable, NamingEncodedImages)
{
    name(0, cell(15, 15, 19), "white");
    install();
    // Encoded as PNG, which is lossless, so the decoded pixels are still pure white.
    const QByteArray png = TWImageDataFromCGImage(solidImage(6, 6, Qt::white), QStringLiteral("public.png"), 1);
    QColor dominant;
    const auto results = BKImageColorRecognizer::namedColorResultsForImageData(png, &dominant);
    ASSERT_TRUE(results && !results->isEmpty());
    EXPECT_EQ(results->first().colorName(), QStringLiteral("white"));
    EXPECT_EQ(dominant, centreOfCell(15, 15, 19));
    // The dominant colour still holds white from the call before, which makes the check for an
    // invalid colour meaningful.
    EXPECT_FALSE(BKImageColorRecognizer::namedColorResultsForImageData(QByteArray("not an image"), &dominant));
    EXPECT_FALSE(dominant.isValid());
    EXPECT_FALSE(BKImageColorRecognizer::namedColorResultsForCGImage(nullptr));
}

} // namespace
