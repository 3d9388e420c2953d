#pragma once

#include "SceneView.h"
#include "TWOffsetInsteadOfBoundsScrolling.h"
#include "TWSceneKitBookshelfSceneViewInterface.h"
#include "TWSceneKitLightingAndAppearanceParametersShelfView.h"
#include "UserInterfaceValidations.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QSurfaceFormat>
#include <QtGui/QVector3D>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

class QTimer;
class TWSceneKitBookshelfScene;
class TWSceneKitBookshelfViewDelegate;
class TWSceneKitLightingAndAppearanceParameters;
class TWSceneKitMediumNode;
namespace appkit {
class ScrollView;
}
namespace foundation {
class ObservationToken;
}
namespace scenegraph {
class Light;
class Node;
} // namespace scenegraph

// The view of the covers style: one bookshelf scene seen by a camera that stands on the bookcase's centre line. It
// never scrolls itself: it lies over the clip view of a TWOffsetInsteadOfBoundsScrollView whose document only gives
// the bookcase's height, turns each scroll position into a camera height (and back when code moves the camera),
// maps the zoom to the camera's distance, keeps the lights above and in front of the camera (over the selection or a
// drag), and converts between view points (widget coordinates, y down) and scene inches. Clicks select, empty space
// starts a rubber band, a selected item can be dragged out, the item under the pointer leans towards it, and keys
// move the selection through the scene. What the catalogue makes of keys and drops is left to its delegate, the
// shelf that hosts it. Owned by its scroll view; main thread only.
class TWSceneKitBookshelfView : public scenegraph::SceneView,
                                public TWOffsetInsteadOfBoundsScrolling,
                                public TWSceneKitBookshelfSceneViewInterface,
                                public TWSceneKitLightingAndAppearanceParametersShelfView,
                                public appkit::UserInterfaceValidations {
    Q_OBJECT
public:
    static inline const QString LastNormalizedZoomDefaultsKey = QStringLiteral("TWSceneKitBookshelfLastNormalizedZoom");
    static inline const QString ShowCrownTextDefaultsKey = QStringLiteral("TWSceneKitBookshelfShowCrownText");
    // The desktop's trackpad scrolling speed, which scales rubber-band overscroll; absent or 0 means 1.
    static inline const QString TrackpadScrollingSpeedDefaultsKey = QStringLiteral("TWTrackpadScrollingSpeed");
    // Posted by whoever changes a shader program; the view redraws.
    static inline const QString ProgramDidChangeNotification = QStringLiteral("SCNProgramDidChangeNotification");
    // Posted with the window as object while the source list opens and closes again during a drag.
    static inline const QString SourceListWillTransientlyExpandForDragNotification =
        QStringLiteral("TWSourceListWillTransientlyExpandForDrag");
    static inline const QString SourceListDidTransientlyCollapseForDragNotification =
        QStringLiteral("TWSourceListDidTransientlyCollapseForDrag");
    static constexpr double DefaultNormalizedZoom = 0.8;
    // Backing pixels at which the best graphics processor is wanted on a machine that can switch.
    static constexpr double BestGPUPixelAreaThreshold = 3000000.0;
    // Points the pointer must travel with the button down before a drag begins.
    static constexpr double DragThreshold = 2.0;

    explicit TWSceneKitBookshelfView(QWidget *parent = nullptr);
    ~TWSceneKitBookshelfView() override;

    // The format of the view and of every off-screen rendering that must look the same: compatibility profile,
    // 24-bit depth, 4 samples.
    static QSurfaceFormat bookshelfViewPixelFormat();
    static int bookshelfViewPixelFormatSampleCount() { return 4; }
    // The stored zoom clamped to 0...1, else 0.8.
    static double defaultNormalizedZoom();

    // ---- Scene, host and appearance ----------------------------------------------------------------------------

    // The scene shown, or null.
    std::shared_ptr<TWSceneKitBookshelfScene> bookshelfScene() const { return m_bookshelfScene; }
    // The scroll view the view lies in, or null.
    appkit::ScrollView *pseudoEnclosingScrollView() const;
    TWSceneKitBookshelfViewDelegate *bookshelfViewDelegate() const { return m_delegate; }
    void setBookshelfViewDelegate(TWSceneKitBookshelfViewDelegate *delegate) { m_delegate = delegate; }
    const std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> &sceneKitAppearance() const
    {
        return m_sceneKitAppearance;
    }
    void setSceneKitAppearance(std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> appearance);
    // The scene changed its wood: the leaning item, the scroller's knob and the lights follow.
    void woodTexturePackageDidChange() override;
    // Applies the appearance to the ambient light, the omni light's placement and colour, the forward light and its
    // two nodes, in that order.
    void updateLightingForSceneKitAppearance();

    // ---- Camera ------------------------------------------------------------------------------------------------

    double normalizedZoom() const override { return m_normalizedZoom; }
    // Clamped to 0...1; moves the camera and remembers the zoom for the next view.
    void setNormalizedZoom(double zoom) override;
    double pointOfViewY() const override { return m_pointOfViewY; }
    void setPointOfViewY(double y);
    double pointOfViewZ() const override { return m_pointOfViewZ; }
    void setPointOfViewZ(double z);
    double constrainedPointOfViewY() const override { return m_pointOfViewY; }
    // Clamps the camera height to the bookcase (+∞ is its top, −∞ its bottom) and moves the scroller to match.
    void setConstrainedPointOfViewY(double y) override;
    double zDistanceMinimum() const { return m_zDistanceMinimum; }
    void setZDistanceMinimum(double inches) override { m_zDistanceMinimum = inches; }
    double zDistanceMultiplier() const { return m_zDistanceMultiplier; }
    void setZDistanceMultiplier(double inches) override { m_zDistanceMultiplier = inches; }
    double yFovConstant() const { return m_yFovConstant; }
    void setYFovConstant(double degrees) override { m_yFovConstant = degrees; }
    double yFovMultiplier() const { return m_yFovMultiplier; }
    void setYFovMultiplier(double degreesPerInch) override { m_yFovMultiplier = degreesPerInch; }
    // Aims the camera for the current size and distance and hands the visible width to the scene.
    void adjustCameraAndCreateOnscreenBookshelfGeometryWithOldFrameSize(const QSizeF &oldSize);
    std::shared_ptr<scenegraph::Node> bookshelfPointOfView() const override { return m_pointOfViewNode; }

    // ---- Scrolling ---------------------------------------------------------------------------------------------

    QPointF scrollOffset() const override { return m_scrollOffset; }
    // The scroll view scrolled: the camera follows.
    void setScrollOffset(const QPointF &offset) override;
    double proportionScrolledThroughDocument() const override;
    double dummyDocumentHeight() const;
    void setDummyDocumentHeight(double height) override;
    // Counted: while positive, layout passes run without animation.
    unsigned inhibitAnimationCount() const { return m_inhibitAnimation.load(); }
    void raiseInhibitAnimation() { ++m_inhibitAnimation; }
    void lowerInhibitAnimation() { --m_inhibitAnimation; }
    bool inhibitAnimation() const override { return m_inhibitAnimation.load() != 0; }

    // ---- Lights ------------------------------------------------------------------------------------------------

    std::shared_ptr<scenegraph::Node> lightsNode() const { return std::atomic_load(&m_lightsNode); }
    std::shared_ptr<scenegraph::Node> omniLightNode() const { return m_omniLightNode; }
    std::shared_ptr<scenegraph::Node> ambientLightNode() const { return m_ambientLightNode; }
    std::shared_ptr<scenegraph::Node> forwardLightLeftNode() const { return m_forwardLightLeftNode; }
    std::shared_ptr<scenegraph::Node> forwardLightRightNode() const { return m_forwardLightRightNode; }
    double omniLightVerticalOffsetFactor() const { return m_omniLightVerticalOffsetFactor; }
    void setOmniLightVerticalOffsetFactor(double factor) override;
    double omniLightZFactor() const { return m_omniLightZFactor; }
    void setOmniLightZFactor(double factor) override;
    // Where a drag over the view draws the light, in the item plane; NaN, NaN when none.
    QPointF lightSourcePositionDuringDragging() const { return m_lightSourcePositionDuringDragging; }
    // Where the shelves' shadows are cast from: the omni light as drawn now. Any thread that renders.
    QVector3D shadowProgramLightPosition() const;
    std::shared_ptr<TWSceneKitShadowProgramLightPositionDelegate> shadowProgramLightPositionDelegate() override;

    // ---- Conversions (view points are widget coordinates, y down) ----------------------------------------------

    QPointF convertScenePoint(const QVector3D &point, const scenegraph::Node *node) const;
    QRectF convertSceneBoundingBoxFromNode(const scenegraph::Node *node) const;
    QRectF convertSceneRectFromMediumPlane(const QRectF &rect) const override;
    // NaN in all three coordinates when the point cannot be unprojected.
    QVector3D convertPointToNode(const QPointF &point, const scenegraph::Node *node, double z) const;
    QVector3D convertPointFromViewToNode(const QPointF &point, const QWidget *view, const scenegraph::Node *node,
                                         double z) const;
    QPointF convertViewPointToScenePointInMediumPlane(const QPointF &point) const;
    QRectF convertRectToMediumPlane(const QRectF &rect) const;

    // ---- Graphics processor ------------------------------------------------------------------------------------

    QString currentRendererDescription() const { return m_currentRendererDescription; }
    bool hasMultipleGPUs() const { return m_hasMultipleGPUs; }
    double surfacePixelArea() const { return m_surfacePixelArea; }
    double surfacePixelAreaTriggeringBestGPU() const { return m_surfacePixelAreaTriggeringBestGPU; }
    bool needsBestGPU() const { return m_needsBestGPU; }
    void setNeedsBestGPU(bool needs);
    bool requestBestGPU() const { return m_requestBestGPU; }
    void setRequestBestGPU(bool request);
    void updateNeedBestGPUForFrameSize(const QSizeF &size);
    // After each rendered frame: the renderer's name, vendor and version.
    void bookshelfSceneDidRender();

    // ---- Restorable state --------------------------------------------------------------------------------------

    static QStringList restorableStateKeyPaths() { return {QStringLiteral("normalizedZoom")}; }
    void encodeRestorableState(QVariantMap &state) const;
    void restoreState(const QVariantMap &state);

    // ---- Input -------------------------------------------------------------------------------------------------

    // The item under the pointer for the event being handled; cleared on the next turn of the event loop.
    std::shared_ptr<TWSceneKitMediumNode> clickedMediumNode() const { return m_clickedMediumNode; }
    std::shared_ptr<TWSceneKitMediumNode> mouseoverMediumNode() const { return m_mouseoverMediumNode; }
    QList<int> selectionIndexes() const;
    void setSelectionIndexes(const QList<int> &indexes);
    QList<int> indexesOfItemsIntersectingRubberBandRect(const QRectF &rect) const;
    // The rubber band plane while one is tracked, else null.
    std::shared_ptr<scenegraph::Node> rubberBandNode() const { return m_rubberBandNode; }
    // Leans the item under a point (view coordinates) towards it; straightens it when none is there.
    void updateMouseoverMediumNodeWithLocationInView(const QPointF &location);
    void clearMouseoverMediumNode();
    // A 3-D mouse turns the camera about its pivot; either of its two main buttons puts it back.
    void threeDMouseDidMoveWithTransform(const QMatrix4x4 &transform);
    void threeDMouseButtonStateDidChange(quint16 buttons);
    // The selector a key event stands for ("moveLeft:", "scrollPageDown:", ...), or empty for text.
    static QByteArray commandSelectorForKeyEvent(const QKeyEvent *event);
    bool validateUserInterfaceItem(appkit::UserInterfaceItem &item) override;

    // ---- TWSceneKitBookshelfSceneViewInterface -----------------------------------------------------------------

    QObject *asQObject() override { return this; }
    void setBookshelfScene(const std::shared_ptr<TWSceneKitBookshelfScene> &scene) override;
    QSizeF frameSize() const override { return QSizeF(size()); }
    QRectF bounds() const override { return QRectF(QPointF(0, 0), QSizeF(size())); }
    bool isInWindow() const override;
    std::optional<QPointF> currentMouseLocationInView() const override;
    QRectF convertRectToBacking(const QRectF &rect) const override;
    void setNeedsLayoutForBookshelfScene() override;
    void prepareObjects(const QList<QImage> &images, std::function<void(bool)> completion) override;
    TWSceneKitLightingAndAppearanceParametersShelfView *lightingAndAppearanceShelfView() override { return this; }

public slots:
    void scrollPageUp(QObject *sender);
    void scrollPageDown(QObject *sender);
    void scrollToBeginningOfDocument(QObject *sender);
    void scrollToEndOfDocument(QObject *sender);
    void selectAll(QObject *sender);
    void toggleCrownText(QObject *sender);
    void quickLookPreviewItems(QObject *sender);
    void insertText(QObject *sender);

signals:
    void bookshelfSceneChanged();
    void currentRendererDescriptionChanged();
    void selectionIndexesChanged();
    void normalizedZoomChanged(double zoom);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintGL() override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class LightPositionDelegate;
    enum class Tracking { None, WaitingForDrag, RubberBand };

    // Camera and scrolling (TWSceneKitBookshelfView.cpp)
    void makeLights();
    void moveLights();
    void layoutBookshelfScene();
    double screenHeight() const;
    QMatrix4x4 modelViewMatrix(const scenegraph::Node *node) const;
    QMatrix4x4 projectionMatrix() const;
    void scrollClipViewTo(const QPointF &origin);
    void scrollByPage(int direction);
    void lockShelfInnerLayoutWidthBriefly();
    void observeNotifications();
    void updateAccessibleDescription();
    // Input (TWSceneKitBookshelfViewInput.cpp)
    void setupClickedMediumNodeForPoint(const QPointF &point);
    void beginRubberBand(const QPointF &point, Qt::KeyboardModifiers modifiers);
    void trackRubberBand(const QPointF &point);
    void endRubberBand();
    void selectClickedItem(unsigned index, Qt::KeyboardModifiers modifiers);
    void doCommandBySelector(const QByteArray &selector);
    void showDetailsPopover();
    void magnify(double magnification, const QPointF &location);
    // Drags (TWSceneKitBookshelfViewDragging.cpp)
    void beginDraggingSelectedItems(const QPoint &screenPoint);
    void moveLightToDragLocation(const QPointF &location);
    void clearLightSourcePositionDuringDragging(double duration);

    std::shared_ptr<TWSceneKitBookshelfScene> m_bookshelfScene;
    std::shared_ptr<foundation::ObservationToken> m_selectionObserver;
    TWSceneKitBookshelfViewDelegate *m_delegate = nullptr;
    std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> m_sceneKitAppearance;
    std::shared_ptr<LightPositionDelegate> m_lightPositionDelegate;

    std::shared_ptr<scenegraph::Node> m_pointOfViewNode;
    std::shared_ptr<scenegraph::Node> m_lightsNode; // atomic access
    std::shared_ptr<scenegraph::Light> m_ambientLight;
    std::shared_ptr<scenegraph::Node> m_ambientLightNode;
    std::shared_ptr<scenegraph::Light> m_omniLight;
    std::shared_ptr<scenegraph::Node> m_omniLightNode;
    std::shared_ptr<scenegraph::Light> m_forwardLight;
    std::shared_ptr<scenegraph::Node> m_forwardLightLeftNode;
    std::shared_ptr<scenegraph::Node> m_forwardLightRightNode;
    double m_omniLightVerticalOffsetFactor = 0.0;
    double m_omniLightZFactor = 0.0;
    QPointF m_lightSourcePositionDuringDragging{std::numeric_limits<double>::quiet_NaN(),
                                                std::numeric_limits<double>::quiet_NaN()};

    double m_normalizedZoom = DefaultNormalizedZoom;
    double m_pointOfViewY = std::numeric_limits<double>::quiet_NaN();
    double m_pointOfViewZ = std::numeric_limits<double>::quiet_NaN();
    double m_zDistanceMinimum = 0.0;
    double m_zDistanceMultiplier = 0.0;
    double m_yFovConstant = 0.0;
    double m_yFovMultiplier = 0.0;
    std::atomic<unsigned> m_inhibitAnimation{0};
    QPointF m_scrollOffset;
    QSizeF m_lastFrameSize;

    // Counts raised around an activity.
    std::int64_t m_inSetFrameSize = 0;
    std::int64_t m_ignoreScrollViewChanges = 0;
    std::int64_t m_isInsideGesture = 0;
    std::int64_t m_manuallyManagedInLiveResize = 0;
    std::int64_t m_menuIsTracking = 0;
    std::int64_t m_smoothScroll = 0;
    bool m_hasEverDrawn = false;
    QTimer *m_liveResizeTimer = nullptr;
    QList<quint64> m_notificationObservers;

    QString m_currentRendererDescription;
    bool m_hasMultipleGPUs = false;
    double m_surfacePixelArea = 0.0;
    double m_surfacePixelAreaTriggeringBestGPU = std::numeric_limits<double>::infinity();
    bool m_needsBestGPU = false;
    bool m_requestBestGPU = false;
    std::uint64_t m_deferredReleaseBestGPUSequence = 0;

    // Input
    std::shared_ptr<TWSceneKitMediumNode> m_clickedMediumNode;
    std::shared_ptr<TWSceneKitMediumNode> m_mouseoverMediumNode;
    bool m_keyEventWasHandled = false;
    Tracking m_tracking = Tracking::None;
    QPointF m_mouseDownLocation;
    QPoint m_mouseDownScreenLocation;
    QPointF m_rubberBandStart;
    QList<int> m_selectionBeforeRubberBand;
    bool m_rubberBandExtends = false;
    std::shared_ptr<scenegraph::Node> m_rubberBandNode;
    QMetaObject::Connection m_clearMouseoverOnApplicationInactive;
    bool m_isDraggingOut = false;
};
