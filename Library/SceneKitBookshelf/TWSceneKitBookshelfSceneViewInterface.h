#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class TWSceneKitBookshelfScene;
class TWSceneKitLightingAndAppearanceParametersShelfView;
class TWSceneKitShadowProgramLightPositionDelegate;
namespace scenegraph {
class Node;
}

// What the bookshelf scene asks of the view that shows it: the camera, the scroller's document height, the
// conversions to view points and backing pixels, layout requests and texture preparation. The bookshelf view
// implements it; tests give the scene a fake. The scene refers to its view weakly, through asQObject(). Main thread.
class TWSceneKitBookshelfSceneViewInterface {
public:
    virtual ~TWSceneKitBookshelfSceneViewInterface() = default;

    // The object whose destruction ends the scene's reference to the view.
    virtual QObject *asQObject() = 0;

    // Makes the scene the one the view shows (lights, camera, first layout).
    virtual void setBookshelfScene(const std::shared_ptr<TWSceneKitBookshelfScene> &scene) = 0;

    // ---- Camera --------------------------------------------------------------------------------------------------

    // The camera node; its camera's yFov is the vertical field of view in degrees. Null before the view has one.
    virtual std::shared_ptr<scenegraph::Node> bookshelfPointOfView() const = 0;
    // Camera height in scene inches; not-a-number before the first layout placed it.
    virtual double pointOfViewY() const = 0;
    virtual double pointOfViewZ() const = 0;
    virtual double constrainedPointOfViewY() const = 0;
    // Moves the camera (clamped to the bookcase and animated as the view decides).
    virtual void setConstrainedPointOfViewY(double y) = 0;
    // 0 at the top of the scrollable document, 1 at the bottom.
    virtual double proportionScrolledThroughDocument() const = 0;
    // The scrollable height, in view points.
    virtual void setDummyDocumentHeight(double height) = 0;
    // Whether the view currently holds implicit animations back.
    virtual bool inhibitAnimation() const = 0;

    // ---- Geometry of the view ------------------------------------------------------------------------------------

    // The view's frame size and bounds, in points.
    virtual QSizeF frameSize() const = 0;
    virtual QRectF bounds() const = 0;
    // Whether the view is shown in a window.
    virtual bool isInWindow() const = 0;
    // The mouse location of the window's current event (or the pointer now) in widget coordinates (y down from
    // the top of bounds()); none without a window.
    virtual std::optional<QPointF> currentMouseLocationInView() const = 0;
    // A rectangle of the item front plane (scene inches) in view points, and view points in backing pixels.
    virtual QRectF convertSceneRectFromMediumPlane(const QRectF &rect) const = 0;
    virtual QRectF convertRectToBacking(const QRectF &rect) const = 0;

    // ---- Requests ------------------------------------------------------------------------------------------------

    // Asks the view (and the window's content) for a layout pass, which runs the scene's pending layout.
    virtual void setNeedsLayoutForBookshelfScene() = 0;
    // The scene changed its wood finish.
    virtual void woodTexturePackageDidChange() = 0;
    // Uploads the images' textures, then calls `completion` on the main thread (false when they could not be).
    virtual void prepareObjects(const QList<QImage> &images, std::function<void(bool)> completion) = 0;
    // The light position the shelves' shadow programs follow; null when the view has none.
    virtual std::shared_ptr<TWSceneKitShadowProgramLightPositionDelegate> shadowProgramLightPositionDelegate() = 0;
    // What the appearance parameters apply their camera values to (the view itself).
    virtual TWSceneKitLightingAndAppearanceParametersShelfView *lightingAndAppearanceShelfView() = 0;
};
