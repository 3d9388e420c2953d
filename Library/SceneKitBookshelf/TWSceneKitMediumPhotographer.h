#pragma once

#include "Image.h"

#include <QtCore/QRect>
#include <QtCore/QSizeF>
#include <QtGui/QVector3D>

#include <memory>

class TWManagedAbstractMedium;
namespace scenegraph {
class OffscreenRenderer;
}

// Photographs one item at a time as its 3-D case: a fresh item node, unlit and undecorated, framed by a 45° camera
// in a square (or any) framebuffer of fixed size, rendered off screen with a private GL context and cropped to the
// item's front outline. The document's photograph cache keeps one per size step; installDocumentPhotographRendering()
// hands them to it. Made, used and destroyed on the main thread.
class TWSceneKitMediumPhotographer {
public:
    // Null when a side rounds to zero or less, or when no GL context or framebuffer can be made.
    static std::unique_ptr<TWSceneKitMediumPhotographer> initWithFramebufferSize(const QSizeF &size);
    ~TWSceneKitMediumPhotographer();
    TWSceneKitMediumPhotographer(const TWSceneKitMediumPhotographer &) = delete;
    TWSceneKitMediumPhotographer &operator=(const TWSceneKitMediumPhotographer &) = delete;

    QSizeF framebufferSize() const { return QSizeF(m_width, m_height); }

    // One photograph of the item: the tiny cover when it is sharp enough at this size or when the full cover is to
    // be avoided, else the full cover. `tinyCoverWasForced`, when given, says whether the avoidance alone kept an
    // existing full cover out. Null when the rendering or its read-back failed.
    graphics::ImageRef CGImageForMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                        bool avoidLoadingFullCover, bool *tinyCoverWasForced = nullptr);

    // Where the camera stands in front of the item's centre plane for an item of displayed size `d` to fill the
    // framebuffer at a vertical field of view of 45°.
    static double cameraDistanceForDisplayDimensions(const QVector3D &d, const QSizeF &framebufferSize);
    // The part of the framebuffer showing an item of displayed size `d`: its front's aspect ratio fitted and
    // centred, edges rounded outwards to whole pixels.
    static QRect cropRectForDisplayDimensions(const QVector3D &d, const QSize &framebufferSize);

    // Makes these photographers the ones every library document's photograph cache uses. The application calls it
    // once at start-up.
    static void installDocumentPhotographRendering();

private:
    TWSceneKitMediumPhotographer(int width, int height, std::unique_ptr<scenegraph::OffscreenRenderer> renderer);

    int m_width;
    int m_height;
    std::unique_ptr<scenegraph::OffscreenRenderer> m_renderer;
};
