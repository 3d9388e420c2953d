#pragma once

#include "BKImageColorRecognizerNamedColorResult.h"
#include "Image.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <optional>

// Names the colours of covers. Colours fall into a cube of 16 × 16 × 20 cells (red, green, blue); a table among the
// resources names each cell at three levels of obscurity (common, less common, rare). For a whole image a smoothed
// histogram of the cells gives the dominant colour and every named colour's share. The two resources are loaded
// once, on first use, and only read afterwards. Class methods only; any thread.
class BKImageColorRecognizer {
public:
    BKImageColorRecognizer() = delete;

    static constexpr int redCells = 16;
    static constexpr int greenCells = 16;
    static constexpr int blueCells = 20;
    static constexpr int obscurityLevels = 3;
    static constexpr qsizetype colorIndexDataLength = qsizetype(obscurityLevels) * redCells * greenCells * blueCells;

    // The names; an index into this list is a colour index. Empty when the resource cannot be read.
    static QStringList colorNames();
    // The cube of colour indexes, [level][red][green][blue] with blue fastest; empty when missing or of another
    // length than colorIndexDataLength.
    static QByteArray colorIndexDataByObscurityAndRGB();

    // The common name of the cell the colour falls in (only colorIndex is set); none for an invalid colour or
    // without the table.
    static std::optional<BKImageColorRecognizerNamedColorResult> namedColorResultForColor(const QColor &color);
    // The most typical colour carrying the name (for white, black and gray the least saturated); an invalid colour
    // when no cell carries it.
    static QColor representativeColorForName(const QString &name);

    // The named colours of the image, largest combinedCount first. `dominantColor`, when given, receives the centre
    // of the cell with the highest smoothed count (invalid when there is no answer). With `edgeDominantColorOnly`
    // only the top third of the outer 4 % on the left and right counts. None without an image, names or table.
    static std::optional<QList<BKImageColorRecognizerNamedColorResult>>
    namedColorResultsForCGImage(const graphics::ImageRef &image, QColor *dominantColor = nullptr,
                                bool edgeDominantColorOnly = false);
    static std::optional<QList<BKImageColorRecognizerNamedColorResult>>
    namedColorResultsForImageData(const QByteArray &data, QColor *dominantColor = nullptr);

    // Replace the resources (checked as when loaded) until reset, so tests can name colours from a table of their
    // own. Not for use while other threads name colours.
    static void setResourcesForTesting(const QStringList &names, const QByteArray &colorIndexData);
    static void resetResourcesForTesting();
};
