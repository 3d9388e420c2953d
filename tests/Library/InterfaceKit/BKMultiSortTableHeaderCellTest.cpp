/*
 * Draws header cells into transparent images and reads the alpha of chosen pixels, which shows
 * where the cell painted and how strongly. Positions are worked out in points and turned into
 * device pixels by the helpers, so the same checks hold at several pixel ratios. Other tests ask
 * the cell for its font, size and indicator rectangle without drawing. The last one puts three
 * configured cells into a real header view and compares the whole picture with a stored image,
 * which covers how the parts look together.
 */
#include "BKMultiSortTableHeaderCell.h"
#include "BKMultiSortTableHeaderView.h"

#include "ReferenceImage.h"

#include <QtGui/QFontInfo>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using foundation::SortDescriptor;

// Four device pixels per point put the quarter and half point positions used below on whole
// pixels.
constexpr qreal scale = 4;

QImage transparentImage(const QSize &points, qreal devicePixelRatio)
{
    // The size is given in points and multiplied up here. Setting the ratio lets a painter on the
    // image keep working in points, and the fill is needed because a new QImage holds
    // uninitialised pixels.
    QImage image(points * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    return image;
}

// Takes points and rounds down to the device pixel that contains them: at ratio 4, x = 15.25 reads
// column 61.
int alphaAt(const QImage &image, qreal x, qreal y)
{
    return qAlpha(
        image.pixel(int(std::floor(x * image.devicePixelRatio())), int(std::floor(y * image.devicePixelRatio()))));
}

} // namespace

// Each chevron is sampled at its apex, where the stroke covers the whole device pixel, so the pixel's alpha is the
// chevron's own.
TEST(BKMultiSortTableHeaderCell, ChevronCountAndAlphasFollowThePriority)
{
    // The number of chevrons is the priority plus one, up to seven, so priorities 6 and 9 look the
    // same. The last chevron has alpha 0.8 and each one before it 0.15 less, stopping at 0: the
    // seventh from the end would be at -0.1.
    const struct {
        quint64 priority;
        bool ascending;
        std::vector<double> alphas; // from the first chevron (nearest the bottom) to the last
    } cases[] = {
        {0, true, {0.8}},
        {2, true, {0.5, 0.65, 0.8}},
        {2, false, {0.5, 0.65, 0.8}},
        {6, true, {0.0, 0.05, 0.2, 0.35, 0.5, 0.65, 0.8}},
        {9, false, {0.0, 0.05, 0.2, 0.35, 0.5, 0.65, 0.8}},
    };
    const QRectF bounds(10, 20, 9, 9);
    for (const auto &entry : cases) {
        BKMultiSortTableHeaderCell cell(QStringLiteral("Title"));
        QImage image = transparentImage(QSize(30, 50), scale);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            cell.drawSortIndicatorInBounds(&painter, bounds, nullptr, entry.ascending, entry.priority);
        }
        // The number of 3-point steps in the stack. The stack is centred around its resting place,
        // so its first chevron sits 1.5 * n below that place and its last 1.5 * n above.
        const qreal n = qreal(entry.alphas.size() - 1);
        const qreal apexX = bounds.x() + 2 + 3; // centred: round-half-even((9 - 6) / 2) = 2
        for (size_t k = 0; k < entry.alphas.size(); ++k) {
            // Ascending chevrons point up with the apex on top; descending ones point down.
            const qreal apexY = entry.ascending ? bounds.bottom() - 6 + 1.5 * n - 3 * qreal(k)
                                                : bounds.bottom() - 3 + 1.5 * n - 3 * qreal(k) - 1 / scale;
            EXPECT_NEAR(alphaAt(image, apexX, apexY), entry.alphas[k] * 255, 2.5)
                << "priority " << entry.priority << (entry.ascending ? " ascending" : " descending") << ", chevron "
                << k;
        }
        // Nothing beyond the stack: one step above the last chevron is clear.
        const qreal aboveY = (entry.ascending ? bounds.bottom() - 6 : bounds.bottom() - 3) - 1.5 * n - 3 - 1 / scale;
        EXPECT_EQ(alphaAt(image, apexX, aboveY), 0) << "priority " << entry.priority;
    }
}

TEST(BKMultiSortTableHeaderCell, EveryTitleIsInTheDesktopStylesHeaderFont)
{
    // A column is the main one when it has a descriptor and priority 0. Priority 0 without a
    // descriptor does not count, and neither does a descriptor at priority 1.
    const struct {
        std::optional<SortDescriptor> descriptor;
        quint64 priority;
        bool main;
    } cases[] = {
        {SortDescriptor(QStringLiteral("title")), 0, true},
        {SortDescriptor(QStringLiteral("title"), false), 0, true},
        {SortDescriptor(QStringLiteral("title")), 1, false},
        {std::nullopt, 0, false},
        {std::nullopt, BKMultiSortTableHeaderCell::NotFound, false},
    };
    for (const auto &entry : cases) {
        BKMultiSortTableHeaderCell cell(QStringLiteral("Title"));
        cell.setSortDescriptor(entry.descriptor);
        cell.setSortPriority(entry.priority);
        EXPECT_EQ(cell.isMainSortColumn(), entry.main);
        const BKMultiSortTableHeaderCell::StringAttributes attributes = cell.headerStringAttributes();
        // The expected font is asked of the application and not spelled out, since it depends on
        // the desktop style. Being the main column must not make it bold.
        EXPECT_EQ(attributes.font, QApplication::font("QHeaderView"));
        EXPECT_FALSE(attributes.font.bold());
        EXPECT_EQ(attributes.alignment, Qt::AlignLeft);
    }
}

TEST(BKMultiSortTableHeaderCell, IndicatorFollowsAShortLeftAlignedTitle)
{
    BKMultiSortTableHeaderCell cell(QStringLiteral("Year"));
    const qreal title = cell.titleWidth();
    // These bounds keep the expectations below meaningful: the title has a real width, and it fits
    // a 200-point column together with the margins and the indicator, at most 4 + 100 + 9 + 4 =
    // 117 points.
    ASSERT_GT(title, 10);
    ASSERT_LT(title, 100);
    EXPECT_DOUBLE_EQ(cell.sortIndicatorRectForBounds(QRectF(0, 0, 200, 23)).x(), 4 + title);
    EXPECT_DOUBLE_EQ(cell.sortIndicatorRectForBounds(QRectF(50, 0, 200, 23)).x(), 50 + 4 + title);
    // A column too narrow for the title keeps the indicator at its standard place, 4 points from the right.
    EXPECT_DOUBLE_EQ(cell.sortIndicatorRectForBounds(QRectF(0, 0, 30, 23)).x(), 30 - 4 - 9);

    for (const Qt::Alignment alignment : {Qt::AlignRight, Qt::AlignHCenter}) {
        cell.setAlignment(alignment);
        // Other alignments do not tie the indicator to the title, so it stays at 200 - 4 - 9 = 187
        // however long the title is.
        EXPECT_DOUBLE_EQ(cell.sortIndicatorRectForBounds(QRectF(0, 0, 200, 23)).x(), 200 - 4 - 9);
    }
}

TEST(BKMultiSortTableHeaderCell, CellSizeIsMarginsTitleAndIndicator)
{
    BKMultiSortTableHeaderCell cell(QStringLiteral("Publisher"));
    const QSizeF size = cell.cellSize();
    // From left to right: 4 points of margin, the title, the 9-point indicator and 4 points of
    // margin. Room for the indicator is counted even though this cell has no sort descriptor yet.
    EXPECT_DOUBLE_EQ(size.width(), 4 + cell.titleWidth() + 9 + 4);
    EXPECT_DOUBLE_EQ(size.height(), 23);
    // The main sort column's title is drawn as the others are: its indicator marks it.
    cell.setSortDescriptor(SortDescriptor(QStringLiteral("publisher")));
    EXPECT_DOUBLE_EQ(cell.cellSize().width(), size.width());
}

// One device pixel along the bottom, and one along the right edge shortened by 2 points at each end, both black at
// 10 %.
TEST(BKMultiSortTableHeaderCell, HairlinesAlongTheBottomAndTheRightEdge)
{
    // Two ratios tell a line of one device pixel from one of one point, which would be two pixels
    // thick at ratio 2.
    for (const qreal ratio : {1.0, 2.0}) {
        BKMultiSortTableHeaderCell cell;
        QImage image = transparentImage(QSize(40, 23), ratio);
        {
            QPainter painter(&image);
            cell.drawWithFrame(&painter, QRectF(0, 0, 40, 23), nullptr);
        }
        // 25.5 rounds to 26; the tolerance of 1 also accepts 25.
        const int tenPercent = qRound(0.1 * 255);
        const int bottom = image.height() - 1;
        const int right = image.width() - 1;
        for (const int x : {0, 10, image.width() / 2, right})
            EXPECT_NEAR(qAlpha(image.pixel(x, bottom)), tenPercent, 1) << "ratio " << ratio << " x " << x;
        EXPECT_EQ(qAlpha(image.pixel(0, bottom - 1)), 0) << "ratio " << ratio;
        EXPECT_EQ(qAlpha(image.pixel(right - 1, image.height() / 2)), 0) << "ratio " << ratio;
        const int top = int(2 * ratio);
        const int end = bottom - int(2 * ratio); // the last pixel of the right strip
        // Rows from top up to end - 1 carry the right strip, and the rows just outside are clear.
        // At ratio 1 (23 rows) that is 2 to 19, at ratio 2 (46 rows) 4 to 40.
        EXPECT_EQ(qAlpha(image.pixel(right, top - 1)), 0) << "ratio " << ratio;
        EXPECT_NEAR(qAlpha(image.pixel(right, top)), tenPercent, 1) << "ratio " << ratio;
        EXPECT_NEAR(qAlpha(image.pixel(right, end - 1)), tenPercent, 1) << "ratio " << ratio;
        EXPECT_EQ(qAlpha(image.pixel(right, end)), 0) << "ratio " << ratio;
    }
}

TEST(BKMultiSortTableHeaderCell, EmptyTitleDrawsNoIndicator)
{
    BKMultiSortTableHeaderCell cell;
    // The cell has a descriptor, so the empty title is what keeps the indicator away. The interior
    // is drawn without the frame because the hairlines would leave pixels of their own.
    cell.setSortDescriptor(SortDescriptor(QStringLiteral("title")));
    QImage image = transparentImage(QSize(60, 23), 1);
    {
        QPainter painter(&image);
        cell.drawInteriorWithFrame(&painter, QRectF(0, 0, 60, 23), nullptr);
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
    }
}

TEST(BKMultiSortTableHeaderCell, HeaderWithChevronsMatchesReference)
{
    // Comes first, so that titles are measured and drawn in the fonts the stored picture expects.
    testing_support::useReferenceFonts();
    // No rows are needed: the header takes its sections from the three columns.
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("Title"), QStringLiteral("Creator"), QStringLiteral("Year")});
    BKMultiSortTableHeaderView header;
    header.setModel(&model);
    // One main ascending column, one descending column at priority 2 and one unsorted,
    // right-aligned column, so that the picture shows one chevron, three chevrons and none.
    const struct {
        const char *title;
        std::optional<SortDescriptor> descriptor;
        quint64 priority;
        Qt::Alignment alignment;
    } columns[] = {
        {"Title", SortDescriptor(QStringLiteral("title")), 0, Qt::AlignLeft},
        {"Creator", SortDescriptor(QStringLiteral("creator"), false), 2, Qt::AlignLeft},
        {"Year", std::nullopt, BKMultiSortTableHeaderCell::NotFound, Qt::AlignRight},
    };
    for (int column = 0; column < 3; ++column) {
        auto cell = std::make_shared<BKMultiSortTableHeaderCell>(QString::fromLatin1(columns[column].title));
        cell->setSortDescriptor(columns[column].descriptor);
        cell->setSortPriority(columns[column].priority);
        cell->setAlignment(columns[column].alignment);
        header.setCell(column, cell);
        // The sections add up to 110 + 110 + 70 = 290 points, which leaves 10 of the 300 for the
        // empty part of the header.
        header.resizeSection(column, column == 2 ? 70 : 110);
    }
    const QImage image = testing_support::renderWidget(header, QSize(300, 23), 2);
    // TEST_DATA_DIR has to be a string literal, since it is joined to the file name at compile
    // time.
    EXPECT_TRUE(testing_support::matchesReferenceImage(image, TEST_DATA_DIR "/BKMultiSortTableHeaderView.png"));
}
