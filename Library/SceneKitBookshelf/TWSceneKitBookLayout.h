#pragma once

#include <QtGui/QVector3D>

// Where the solids and page planes of a book go, in the book's own coordinates: the front cover's face in the
// plane z = 0 facing +z, the spine on the left (−x), y up, the book reaching back to z = −depth. The page planes
// are unit planes; their nodes are scaled by the given vectors after being turned to face out of the page block
// (the plane's x runs along the sheets, its y across them). Plain arithmetic, any thread.
struct TWSceneKitBookLayout {
    // Both covers: width × height × cover depth, with the class's chamfer.
    QVector3D coverSize;
    float coverChamferRadius = 0.0f;
    QVector3D frontCoverPosition;
    QVector3D backCoverPosition;

    // Cover depth wide, the book's height high, slightly shorter than the book is deep.
    QVector3D spineSize;
    float spineChamferRadius = 0.0f;
    QVector3D spinePosition;

    // Top and bottom planes: scaled to the page block's width and depth.
    QVector3D topPagesScale;
    QVector3D topPagesPosition;
    QVector3D bottomPagesPosition;
    // Fore-edge plane: scaled to the page block's height and depth.
    QVector3D foreEdgePagesScale;
    QVector3D foreEdgePagesPosition;

    // `dimensions` is the book's width, height and depth in inches; `pagesInset` is (inset at top and bottom,
    // inset at the fore-edge) of the page block from the covers' edges.
    static TWSceneKitBookLayout forDimensions(const QVector3D &dimensions, double coverDepth, double coverChamfer,
                                              double pagesInsetVertical, double pagesInsetHorizontal);
};

// A book's depth given the depth its size came from: when that came from the item's own box dimensions and the
// item has a page count, a depth more than 20 % off what the pages and covers would make is replaced by that; in
// every case the depth leaves room for a page block between the two covers.
double TWSceneKitBookDepthForPageCount(double depth, qint64 pages, bool depthFromItemBoxDimensions, double coverDepth);
