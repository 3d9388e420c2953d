/*
 * Works out by stateless arithmetic in inches where a book's covers, spine and page planes go, and
 * what depth suits its page count. The depth function's lower limit keeps the page block that
 * forDimensions derives positive, given the same cover depth.
 */
#include "TWSceneKitBookLayout.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double pageThicknessInInches = 0.002;
constexpr double tolerableDepthError = 0.2;
constexpr double minimumPageBlockDepth = 0.01;
constexpr double spineLengthProportion = 0.98;
} // namespace

TWSceneKitBookLayout TWSceneKitBookLayout::forDimensions(const QVector3D &dimensions, double coverDepth,
                                                         double coverChamfer, double pagesInsetVertical,
                                                         double pagesInsetHorizontal)
{
    const double w = dimensions.x(), h = dimensions.y(), d = dimensions.z();
    const double cd = coverDepth, ch = coverChamfer;
    const double iv = pagesInsetVertical, ih = pagesInsetHorizontal;
    const double pageBlockDepth = d - 2.0 * cd;
    const auto vector = [](double x, double y, double z) { return QVector3D(float(x), float(y), float(z)); };

    TWSceneKitBookLayout layout;
    layout.coverSize = vector(w, h, cd);
    layout.coverChamferRadius = float(ch);
    // Positions are centres: with covers 0.1 deep and a depth of 1 they lie at −0.05 and −0.95,
    // which puts the outer faces on 0 and −1.
    layout.frontCoverPosition = vector(0.0, 0.0, -cd / 2.0);
    layout.backCoverPosition = vector(0.0, 0.0, cd / 2.0 - d);

    layout.spineSize = vector(cd, h, spineLengthProportion * d);
    layout.spineChamferRadius = float(cd / 2.0);
    layout.spinePosition = vector(-w / 2.0 + ch, 0.0, -d / 2.0);

    // The top and bottom planes reach from the fore-edge plane to half the chamfer from the left edge.
    layout.topPagesScale = vector(w - ih - ch, pageBlockDepth, 1.0);
    layout.topPagesPosition = vector(-ih / 2.0, h / 2.0 - iv, -d / 2.0);
    layout.bottomPagesPosition = vector(-ih / 2.0, -h / 2.0 + iv, -d / 2.0);
    layout.foreEdgePagesScale = vector(h - 2.0 * iv, pageBlockDepth, 1.0);
    layout.foreEdgePagesPosition = vector(w / 2.0 - ih - ch / 2.0, 0.0, -d / 2.0);
    return layout;
}

double TWSceneKitBookDepthForPageCount(double depth, qint64 pages, bool depthFromItemBoxDimensions, double coverDepth)
{
    if (depthFromItemBoxDimensions && pages != 0) {
        // 300 pages between covers 0.1 deep give 0.2 + 0.6 = 0.8. A depth of 2 is off by 1.2 / 2 =
        // 60 % and becomes 0.8; one of 0.9 is off by 11 % and stays.
        const double expected = 2.0 * coverDepth + double(pages) * pageThicknessInInches;
        if (std::abs(depth - expected) / depth > tolerableDepthError)
            depth = expected;
    }
    return std::max(depth, 2.0 * coverDepth + minimumPageBlockDepth);
}
