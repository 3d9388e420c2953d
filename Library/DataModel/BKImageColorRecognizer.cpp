/*
 * Names the colours of a picture and finds its dominant one through a lookup table over a coarse
 * RGB grid. For each obscurity level and cell the table holds an index into a list of names; both
 * come from the bundle on first use, or from a test, and are shared behind a mutex. An image is
 * counted into a histogram of cells, each count is blended with its neighbours', and the score is
 * credited to the name the table gives at each level. Looking up a single colour, or a colour for
 * a name, uses the first level alone. Without the table no lookup gives an answer.
 */
#include "BKImageColorRecognizer.h"

#include "Bundle.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "SystemLog.h"
#include "TWImageHelpers.h"

#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Result = BKImageColorRecognizerNamedColorResult;

// Length of one level's slice of the table: the entry for a cell sits at level × cellsPerLevel +
// cell. The histogram has one slot for each of the same cells.
constexpr int cellsPerLevel =
    BKImageColorRecognizer::redCells * BKImageColorRecognizer::greenCells * BKImageColorRecognizer::blueCells;
// Pixels more transparent than this say nothing about the cover's colour.
constexpr int minimumCountedAlpha = 7;
constexpr double neighbourWeight = 0.4;
// Edge naming looks at the top third of the outer 4 % on each side, where the spine and page edges show.
constexpr double edgeStripWidthFraction = 0.04;

// Each byte of colorIndexData is a position in names, so the two belong together. Either is empty
// when it could not be loaded. Once published through loadedResources they are not modified, so
// readers need the lock only to fetch the pointer.
struct Resources {
    QStringList names;
    QByteArray colorIndexData;
};

// A table of any other length becomes empty, so later code needs only an isEmpty() check before
// indexing by level and cell.
QByteArray checkedColorIndexData(const QByteArray &data)
{
    return data.size() == BKImageColorRecognizer::colorIndexDataLength ? data : QByteArray();
}

// The names resource is a property list holding one array of strings.
std::optional<QStringList> readNameList(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const auto array = foundation::propertyListValue<QVariantList>(
        foundation::PropertyListSerialization::propertyListWithContentsOfFile(path));
    if (!array)
        return std::nullopt;
    QStringList names;
    for (const QVariant &entry : *array) {
        // One entry that is not a string rejects the whole list: skipping it would shift the later
        // names away from their indexes in the table.
        const auto name = foundation::propertyListValue<QString>(entry);
        if (!name)
            return std::nullopt;
        names.append(*name);
    }
    return names;
}

std::shared_ptr<const Resources> loadBundleResources()
{
    auto resources = std::make_shared<Resources>();
    const foundation::Bundle &bundle = foundation::Bundle::main();
    if (const auto names =
            readNameList(bundle.pathForResource(QStringLiteral("CommonColorNames"), QStringLiteral("plist"))))
        resources->names = *names;
    else
        foundation::logToSystem(QStringLiteral("*** ERROR %1 unable to read color names from bundle")
                                    .arg("BKImageColorRecognizer::colorNames"));
    QFile cube(bundle.pathForResource(QStringLiteral("CommonColorCubeUnsignedCharIndices"), QStringLiteral("data")));
    // Asks for one byte more than the expected length, so a file that is too long fails the size
    // check instead of being cut to fit.
    if (cube.open(QIODevice::ReadOnly))
        resources->colorIndexData = checkedColorIndexData(cube.read(BKImageColorRecognizer::colorIndexDataLength + 1));
    return resources;
}

// Guards the loadedResources pointer. A caller holds its own shared_ptr, so replacing the
// resources leaves a running lookup on the set it began with.
QMutex resourcesLock;
std::shared_ptr<const Resources> loadedResources;

std::shared_ptr<const Resources> currentResources()
{
    QMutexLocker locker(&resourcesLock);
    // Loading happens under the lock, so simultaneous first callers load once. A failed load is
    // kept too, as a non-null object with empty members, and is not tried again until a reset.
    if (!loadedResources)
        loadedResources = loadBundleResources();
    return loadedResources;
}

// Blue varies fastest, then green, then red. This must agree with the byte order of the table and
// with centreOfCell, which undoes it.
int cellIndex(int red, int green, int blue)
{
    return (red * BKImageColorRecognizer::greenCells + green) * BKImageColorRecognizer::blueCells + blue;
}

struct CellCentre {
    double red, green, blue;
};

CellCentre centreOfCell(int cell)
{
    const int blue = cell % BKImageColorRecognizer::blueCells;
    const int green = cell / BKImageColorRecognizer::blueCells % BKImageColorRecognizer::greenCells;
    const int red = cell / (BKImageColorRecognizer::blueCells * BKImageColorRecognizer::greenCells);
    // The half step moves from the cell's lower corner to its middle: cell 0 of 16 on an axis
    // gives 0.5 / 16 = 0.03125.
    return {(red + 0.5) / BKImageColorRecognizer::redCells, (green + 0.5) / BKImageColorRecognizer::greenCells,
            (blue + 0.5) / BKImageColorRecognizer::blueCells};
}

QColor colorOfCell(int cell)
{
    const CellCentre centre = centreOfCell(cell);
    return QColor::fromRgbF(float(centre.red), float(centre.green), float(centre.blue), 1.0f);
}

using Histogram = std::array<double, cellsPerLevel>;

// Pixel weights (alpha ÷ 255) per cell, and their sum.
double fillHistogram(const QImage &image, bool edgeOnly, Histogram &histogram)
{
    const QImage drawn = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = drawn.width();
    const int height = drawn.height();
    // Rounding up keeps at least one column and one row of a tiny image. At 60 × 100 the strips
    // are columns 0–2 and 57–59, in the top 34 rows.
    const int stripWidth = int(std::ceil(edgeStripWidthFraction * width));
    const int stripHeight = int(std::ceil(height / 3.0));
    const int rows = edgeOnly ? std::min(height, stripHeight) : height;
    double total = 0;
    for (int row = 0; row < rows; ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(drawn.constScanLine(row));
        for (int column = 0; column < width; ++column) {
            if (edgeOnly && column >= stripWidth && column < width - stripWidth)
                continue;
            const QRgb pixel = line[column];
            const int alpha = qAlpha(pixel);
            // Skipped pixels stay out of the total as well. The test also keeps alpha above zero
            // for the divisions below.
            if (alpha < minimumCountedAlpha)
                continue;
            int red = qRed(pixel), green = qGreen(pixel), blue = qBlue(pixel);
            if (alpha < 255) {
                // The stored channels are already multiplied by alpha, so this recovers the actual
                // colour. With alpha 128 a stored red of 64 becomes 127, which falls in red cell
                // 7, and the pixel weighs 128 / 255, about 0.5.
                red = red * 255 / alpha;
                green = green * 255 / alpha;
                blue = blue * 255 / alpha;
            }
            // Channel values run to 255, so dividing by 16 gives 0 to 15 and by 12.8 gives 0 to
            // 19.
            const int cell = cellIndex(std::min(red / 16, BKImageColorRecognizer::redCells - 1),
                                       std::min(green / 16, BKImageColorRecognizer::greenCells - 1),
                                       std::min(int(blue / 12.8), BKImageColorRecognizer::blueCells - 1));
            const double weight = alpha / 255.0;
            histogram[cell] += weight;
            total += weight;
        }
    }
    return total;
}

// Adds 0.4 of each of the up to six cells that differ by one step on one axis, so a colour spread
// over a cell border is not split into weak halves. A cell holding 10 with two neighbours of 5
// scores 14. An empty cell beside a filled one scores too, and cells on the grid's edge have fewer
// neighbours.
double smoothedScore(const Histogram &histogram, int red, int green, int blue)
{
    double neighbours = 0;
    if (red > 0)
        neighbours += histogram[cellIndex(red - 1, green, blue)];
    if (red + 1 < BKImageColorRecognizer::redCells)
        neighbours += histogram[cellIndex(red + 1, green, blue)];
    if (green > 0)
        neighbours += histogram[cellIndex(red, green - 1, blue)];
    if (green + 1 < BKImageColorRecognizer::greenCells)
        neighbours += histogram[cellIndex(red, green + 1, blue)];
    if (blue > 0)
        neighbours += histogram[cellIndex(red, green, blue - 1)];
    if (blue + 1 < BKImageColorRecognizer::blueCells)
        neighbours += histogram[cellIndex(red, green, blue + 1)];
    return histogram[cellIndex(red, green, blue)] + neighbourWeight * neighbours;
}

} // namespace

QStringList BKImageColorRecognizer::colorNames()
{
    return currentResources()->names;
}

QByteArray BKImageColorRecognizer::colorIndexDataByObscurityAndRGB()
{
    return currentResources()->colorIndexData;
}

std::optional<BKImageColorRecognizerNamedColorResult>
BKImageColorRecognizer::namedColorResultForColor(const QColor &color)
{
    const QByteArray table = colorIndexDataByObscurityAndRGB();
    if (!color.isValid() || table.isEmpty())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    // Rounds to the nearest of evenly spaced steps from 0 to 1: with 5 cells, 0.6 × 4 = 2.4 gives
    // cell 2.
    const auto cellOf = [](float component, int cells) {
        return std::clamp(int(std::lround(double(component) * (cells - 1))), 0, cells - 1);
    };
    const int cell =
        cellIndex(cellOf(rgb.redF(), redCells), cellOf(rgb.greenF(), greenCells), cellOf(rgb.blueF(), blueCells));
    return Result(quint8(table.at(cell)));
}

// Searches the first level for the cells that carry this name and returns the centre of the most
// saturated, the brighter one on a tie. The name must match exactly, including case; an unknown
// name, or one that no cell carries, gives an invalid colour.
QColor BKImageColorRecognizer::representativeColorForName(const QString &name)
{
    const auto resources = currentResources();
    const qsizetype index = resources->names.indexOf(name);
    if (index < 0 || resources->colorIndexData.isEmpty())
        return {};
    // For the colourless names the grayest cell is the most typical, and for black also the darkest.
    const bool preferUnsaturated = name == u"white" || name == u"black" || name == u"gray" || name == u"grey";
    const bool preferDark = name == u"black";
    double bestSaturation = -std::numeric_limits<double>::infinity();
    double bestBrightness = -std::numeric_limits<double>::infinity();
    int bestCell = -1;
    for (int cell = 0; cell < cellsPerLevel; ++cell) {
        if (quint8(resources->colorIndexData.at(cell)) != index)
            continue;
        const CellCentre centre = centreOfCell(cell);
        const double maximum = std::max({centre.red, centre.green, centre.blue});
        const double minimum = std::min({centre.red, centre.green, centre.blue});
        double saturation = maximum > 0 ? (maximum - minimum) / maximum : 0;
        double brightness = maximum;
        // Flipping the sign lets the one "largest wins" comparison below pick the least saturated
        // cell, and likewise the darkest for black.
        if (preferUnsaturated)
            saturation = -saturation;
        if (preferDark)
            brightness = -brightness;
        // The infinite starting values let the first matching cell win, and >= hands a full tie to
        // the later cell.
        if (saturation > bestSaturation || (saturation == bestSaturation && brightness >= bestBrightness)) {
            bestSaturation = saturation;
            bestBrightness = brightness;
            bestCell = cell;
        }
    }
    return bestCell < 0 ? QColor() : colorOfCell(bestCell);
}

std::optional<QList<BKImageColorRecognizerNamedColorResult>>
BKImageColorRecognizer::namedColorResultsForCGImage(const graphics::ImageRef &image, QColor *dominantColor,
                                                    bool edgeDominantColorOnly)
{
    // Cleared before the early return, so a caller that gets nullopt never sees a colour from an
    // earlier call.
    if (dominantColor)
        *dominantColor = QColor();
    const auto resources = currentResources();
    if (!image || resources->names.isEmpty() || resources->colorIndexData.isEmpty())
        return std::nullopt;

    auto histogram = std::make_unique<Histogram>();
    histogram->fill(0);
    const double total = fillHistogram(image->qImage(), edgeDominantColorOnly, *histogram);

    const qsizetype nameCount = resources->names.size();
    // One slot per name, at the index the table uses; a slot stays empty until a scoring cell
    // points to it.
    std::vector<std::optional<Result>> results(nameCount);
    double bestScore = 0;
    int dominantCell = 0;
    for (int red = 0; red < redCells; ++red) {
        for (int green = 0; green < greenCells; ++green) {
            for (int blue = 0; blue < blueCells; ++blue) {
                const double score = smoothedScore(*histogram, red, green, blue);
                if (score == 0)
                    continue;
                const int cell = cellIndex(red, green, blue);
                // The dominant cell is chosen by smoothed score alone, whether or not the table
                // names it. The strict comparison keeps the earlier cell on a tie.
                if (score > bestScore) {
                    bestScore = score;
                    dominantCell = cell;
                }
                // The full score is credited once per level, so a cell can support up to one name
                // at each level, or the same name at several.
                for (int level = 0; level < obscurityLevels; ++level) {
                    const quint8 colorIndex = quint8(resources->colorIndexData.at(level * cellsPerLevel + cell));
                    // An index past the end of the list means no name for this cell at this level.
                    if (colorIndex >= nameCount)
                        continue;
                    std::optional<Result> &result = results[colorIndex];
                    if (!result)
                        result.emplace(colorIndex);
                    switch (level) {
                    case 0:
                        result->setPrimaryCount(result->primaryCount() + score);
                        break;
                    case 1:
                        result->setSecondaryCount(result->secondaryCount() + score);
                        break;
                    // Level 2 and any beyond it add to the tertiary count.
                    default:
                        result->setTertiaryCount(result->tertiaryCount() + score);
                        break;
                    }
                }
            }
        }
    }
    if (dominantColor)
        *dominantColor = colorOfCell(dominantCell);

    QList<Result> answer;
    for (std::optional<Result> &result : results) {
        if (!result || result->combinedCount() == 0)
            continue;
        // This total is the raw pixel weight before smoothing. One opaque pixel in an interior
        // cell adds 1 here but 1 + 6 × 0.4 = 3.4 to the scores, so the counts can exceed it.
        result->setTotalCountForAllResults(total);
        answer.append(*result);
    }
    // Highest combined count first; the stable sort keeps names with equal counts in list order.
    std::stable_sort(answer.begin(), answer.end(),
                     [](const Result &a, const Result &b) { return a.combinedCount() > b.combinedCount(); });
    return answer;
}

std::optional<QList<BKImageColorRecognizerNamedColorResult>>
BKImageColorRecognizer::namedColorResultsForImageData(const QByteArray &data, QColor *dominantColor)
{
    if (dominantColor)
        *dominantColor = QColor();
    return namedColorResultsForCGImage(TWCreateCGImageFromData(data), dominantColor);
}

void BKImageColorRecognizer::setResourcesForTesting(const QStringList &names, const QByteArray &colorIndexData)
{
    // Built in full before the lock is taken, so other threads see either the old set or the
    // complete new one.
    auto resources = std::make_shared<Resources>();
    resources->names = names;
    resources->colorIndexData = checkedColorIndexData(colorIndexData);
    QMutexLocker locker(&resourcesLock);
    loadedResources = std::move(resources);
}

// Drops the current set; the next lookup loads from the bundle again.
void BKImageColorRecognizer::resetResourcesForTesting()
{
    QMutexLocker locker(&resourcesLock);
    loadedResources.reset();
}
