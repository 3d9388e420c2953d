// The camera, scrolling, lights, conversions and processor choice of the bookshelf view; input is in
// TWSceneKitBookshelfViewInput.cpp and drags in TWSceneKitBookshelfViewDragging.cpp.

#include "TWSceneKitBookshelfView.h"

#include "Camera.h"
#include "ClipView.h"
#include "KeyValueChange.h"
#include "Light.h"
#include "Node.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "Projection.h"
#include "ScrollView.h"
#include "StringTable.h"
#include "TWManagedAbstractMedium.h"
#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitShadowProgramLightPositionDelegate.h"
#include "Transaction.h"
#include "UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QCursor>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Stands for "no value" in the point conversions and in the scroll code. A NaN compares unequal
// even to itself, so callers have to test with std::isnan, and must do so before any clamp.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Groups the changes made while it lives into one scene transaction.
class ScopedTransaction {
public:
    // A duration of zero switches implicit animation off, so the changes land at once and the
    // timing argument is ignored. A positive duration animates everything set before the guard
    // dies. The destructor commits, so each begin is matched even on an early return.
    explicit ScopedTransaction(double duration, scenegraph::TimingFunction timing = scenegraph::TimingFunction::Default)
    {
        scenegraph::Transaction::begin();
        if (duration > 0) {
            scenegraph::Transaction::setAnimationDuration(duration);
            scenegraph::Transaction::setTimingFunction(timing);
        } else {
            scenegraph::Transaction::setDisableActions(true);
        }
    }
    ~ScopedTransaction() { scenegraph::Transaction::commit(); }
    // A copy would commit a second time for a single begin.
    ScopedTransaction(const ScopedTransaction &) = delete;
    ScopedTransaction &operator=(const ScopedTransaction &) = delete;
};

// Raises a count for the life of the guard.
class CountGuard {
public:
    // A count and not a flag, so nested guards on the same member work: the condition holds until
    // the outermost guard has gone. The guard keeps a reference, so the counter has to outlive it.
    explicit CountGuard(std::int64_t &count) : m_count(count) { ++m_count; }
    ~CountGuard() { --m_count; }
    CountGuard(const CountGuard &) = delete;
    CountGuard &operator=(const CountGuard &) = delete;

private:
    std::int64_t &m_count;
};

// How long the item plane's width stays frozen after the last width change of a live resize or gesture.
constexpr int widthUnlockDelay = 200; // ms
// Milliseconds between recording a changed processor wish and announcing that the renderer
// description may differ.
constexpr int rendererDescriptionNoticeDelay = 2000;
// Milliseconds a wish for the best processor outlasts its need, so that hiding or shrinking the
// view for a moment doesn't drop it and ask again.
constexpr int bestGPUReleaseDelay = 3000;
// Resizes closer together than this count as one live resize.
constexpr int liveResizeQuietInterval = 250;

double degreesToRadians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

// The shadow programs hold their light source strongly; the view may go first.
class TWSceneKitBookshelfView::LightPositionDelegate : public TWSceneKitShadowProgramLightPositionDelegate {
public:
    // The view shares ownership of this object with whoever asked for it, so it can outlive the
    // view. The QPointer turns null when the view is destroyed, and the light position is then
    // reported as the origin instead of being read through a dangling pointer.
    explicit LightPositionDelegate(TWSceneKitBookshelfView *view) : m_view(view) {}
    QVector3D shadowProgramLightPosition(const TWSceneKitShadowProgram &) override
    {
        return m_view ? m_view->shadowProgramLightPosition() : QVector3D();
    }

private:
    QPointer<TWSceneKitBookshelfView> m_view;
};

TWSceneKitBookshelfView::TWSceneKitBookshelfView(QWidget *parent) : scenegraph::SceneView(parent)
{
    setFormat(bookshelfViewPixelFormat());
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAccessibleName(foundation::localizedString(QStringLiteral("Bookshelf")));
    // Set directly and not through setNormalizedZoom, which would write the value back to the
    // defaults and emit a signal during construction. The camera's distance is therefore not
    // derived from the zoom here, only when setNormalizedZoom runs.
    m_normalizedZoom = defaultNormalizedZoom();

    auto camera = std::make_shared<scenegraph::Camera>();
    m_pointOfViewNode = std::make_shared<scenegraph::Node>();
    m_pointOfViewNode->setName(QStringLiteral("pointOfView"));
    m_pointOfViewNode->setCamera(camera);
    setPointOfView(m_pointOfViewNode);
    m_lightPositionDelegate = std::make_shared<LightPositionDelegate>(this);

    // The cast holds because the callback is installed on this view and is handed the view that
    // rendered.
    didRender = [](SceneView &view) { static_cast<TWSceneKitBookshelfView &>(view).bookshelfSceneDidRender(); };
    observeNotifications();
}

TWSceneKitBookshelfView::~TWSceneKitBookshelfView()
{
    for (quint64 token : std::as_const(m_notificationObservers))
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
    if (m_selectionObserver)
        m_selectionObserver->invalidate();
}

QSurfaceFormat TWSceneKitBookshelfView::bookshelfViewPixelFormat()
{
    // Built on the first call and then reused, so every caller gets the same format. The sample
    // count is read just that once.
    static const QSurfaceFormat format = [] {
        QSurfaceFormat shared;
        shared.setRenderableType(QSurfaceFormat::OpenGL);
        shared.setProfile(QSurfaceFormat::CompatibilityProfile);
        shared.setDepthBufferSize(24);
        shared.setSamples(bookshelfViewPixelFormatSampleCount());
        return shared;
    }();
    return format;
}

// Reads back what setNormalizedZoom stored. A missing value, text that isn't a number and NaN all
// give the built-in default, while a number out of range is pulled in: 1.7 becomes 1.0. NaN needs
// its own test because std::clamp would let it through.
double TWSceneKitBookshelfView::defaultNormalizedZoom()
{
    const QVariant stored = foundation::UserDefaults::standard().objectForKey(LastNormalizedZoomDefaultsKey);
    bool ok = false;
    const double zoom = stored.toDouble(&ok);
    if (!stored.isValid() || !ok || std::isnan(zoom))
        return DefaultNormalizedZoom;
    return std::clamp(zoom, 0.0, 1.0);
}

void TWSceneKitBookshelfView::observeNotifications()
{
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    const QPointer<TWSceneKitBookshelfView> self = this;
    m_notificationObservers.append(
        center.addObserver(ProgramDidChangeNotification, nullptr, [self](const foundation::Notification &) {
            if (self)
                self->update();
        }));
    // A source list that opens during a drag must not reflow the shelves.
    const auto lockOrUnlock = [self](bool lock) {
        // One factory makes both handlers, so locking and unlocking apply the same filter: a scene
        // must be set and the notification must come from this view's own window. Another window's
        // source list leaves these shelves alone.
        return [self, lock](const foundation::Notification &notification) {
            if (!self || !self->m_bookshelfScene || notification.object != self->window())
                return;
            if (lock)
                self->m_bookshelfScene->lockShelfInnerLayoutWidth();
            else
                self->m_bookshelfScene->unlockShelfInnerLayoutWidth();
        };
    };
    m_notificationObservers.append(
        center.addObserver(SourceListWillTransientlyExpandForDragNotification, nullptr, lockOrUnlock(true)));
    m_notificationObservers.append(
        center.addObserver(SourceListDidTransientlyCollapseForDragNotification, nullptr, lockOrUnlock(false)));
}

// ---- Scene, host and appearance ------------------------------------------------------------------------------------

appkit::ScrollView *TWSceneKitBookshelfView::pseudoEnclosingScrollView() const
{
    // The view is expected to be a direct child of the scroll view and not its document. The
    // document is a separate widget whose height gives the scroll bar its range, while this view
    // moves its camera to match. With any other parent the result is null, which callers must
    // check.
    return qobject_cast<appkit::ScrollView *>(parentWidget());
}

// Moves the camera and lights from one scene to another. The order matters: observation of the old
// scene ends first, then the shared nodes leave its tree, and only then is the member replaced and
// the nodes attached to the new root. Null is allowed and leaves the view without a scene; setting
// the same scene again does nothing. The signal goes out last, when all state agrees.
void TWSceneKitBookshelfView::setBookshelfScene(const std::shared_ptr<TWSceneKitBookshelfScene> &scene)
{
    if (scene == m_bookshelfScene)
        return;
    // The light nodes are made once, on the first change of scene, and then carried from scene to
    // scene.
    if (!m_lightsNode)
        makeLights();
    if (m_selectionObserver)
        m_selectionObserver->invalidate();
    m_selectionObserver.reset();
    m_lightsNode->removeFromParentNode();
    m_pointOfViewNode->removeFromParentNode();
    m_bookshelfScene = scene;
    if (scene) {
        {
            // Without this the lights would glide in from where they stood in the previous scene.
            ScopedTransaction placing(0);
            moveLights();
        }
        scene->rootNode()->addChildNode(m_pointOfViewNode);
        scene->rootNode()->addChildNode(m_lightsNode);
        const QPointer<TWSceneKitBookshelfView> self = this;
        m_selectionObserver =
            scene->observe(QStringLiteral("selectionIndexes"), {}, [self](const foundation::KeyValueChange &) {
                if (!self)
                    return;
                {
                    // moveLights opens no transaction of its own and so takes on the caller's
                    // timing: here the light slides to the new selection in a quarter of a second.
                    ScopedTransaction moving(0.25);
                    self->moveLights();
                }
                self->updateAccessibleDescription();
                emit self->selectionIndexesChanged();
            });
    }
    setScene(scene);
    setPointOfView(m_pointOfViewNode);
    if (scene)
        woodTexturePackageDidChange();
    updateAccessibleDescription();
    emit bookshelfSceneChanged();
}

// Only stores the parameters. They reach the lights at the next
// updateLightingForSceneKitAppearance, for example through woodTexturePackageDidChange.
void TWSceneKitBookshelfView::setSceneKitAppearance(
    std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> appearance)
{
    m_sceneKitAppearance = std::move(appearance);
}

// Also called by setBookshelfScene once the new scene is in place, so a fresh scene gets its
// lighting and its mouseover state by the same path as a change of texture.
void TWSceneKitBookshelfView::woodTexturePackageDidChange()
{
    // Only while the pointer is over the view: the scene may still be being built.
    if (const std::optional<QPointF> location = currentMouseLocationInView(); location && underMouse())
        updateMouseoverMediumNodeWithLocationInView(*location);
    updateLightingForSceneKitAppearance();
    update();
}

// Builds a parent node with four children, so moving the parent carries all the lights along.
// moveLights then sets only the omni light's offset within that parent.
void TWSceneKitBookshelfView::makeLights()
{
    m_lightsNode = std::make_shared<scenegraph::Node>();
    m_lightsNode->setName(QStringLiteral("lightsNode"));
    m_ambientLight = std::make_shared<scenegraph::Light>(scenegraph::LightType::Ambient);
    m_ambientLightNode = std::make_shared<scenegraph::Node>();
    m_ambientLightNode->setName(QStringLiteral("ambientLightNode"));
    m_ambientLightNode->setLight(m_ambientLight);
    m_omniLight = std::make_shared<scenegraph::Light>(scenegraph::LightType::Omni);
    m_omniLightNode = std::make_shared<scenegraph::Node>();
    m_omniLightNode->setName(QStringLiteral("omniLightNode"));
    m_omniLightNode->setLight(m_omniLight);
    // One light object is attached to both the left and the right node, so a change to its
    // settings shows on both sides; only the nodes' placement can differ.
    m_forwardLight = std::make_shared<scenegraph::Light>(scenegraph::LightType::Directional);
    m_forwardLightLeftNode = std::make_shared<scenegraph::Node>();
    m_forwardLightLeftNode->setLight(m_forwardLight);
    m_forwardLightRightNode = std::make_shared<scenegraph::Node>();
    m_forwardLightRightNode->setLight(m_forwardLight);
    for (const auto &node : {m_ambientLightNode, m_omniLightNode, m_forwardLightLeftNode, m_forwardLightRightNode})
        m_lightsNode->addChildNode(node);
    updateLightingForSceneKitAppearance();
}

void TWSceneKitBookshelfView::updateLightingForSceneKitAppearance()
{
    // Either part may be absent, since the appearance and the lights are set up independently.
    // makeLights calls this at its end, so an appearance set earlier is applied then.
    if (!m_sceneKitAppearance || !m_lightsNode)
        return;
    m_sceneKitAppearance->applyToAmbientLight(m_ambientLight);
    m_sceneKitAppearance->applyToOmniLightNodeOfShelfView(this);
    m_sceneKitAppearance->applyToOmniLight(m_omniLight);
    m_sceneKitAppearance->applyToForwardLight(m_forwardLight);
    m_sceneKitAppearance->applyToForwardLightLeftNode(m_forwardLightLeftNode, m_forwardLightRightNode);
}

// ---- Camera
// ----------------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfView::setNormalizedZoom(double zoom)
{
    // NaN is replaced before clamping because std::clamp would return it unchanged and it would
    // spread into the camera position and the stored default.
    zoom = std::isnan(zoom) ? DefaultNormalizedZoom : std::clamp(zoom, 0.0, 1.0);
    m_normalizedZoom = zoom;
    // Distance falls linearly as zoom rises: zoom 1 gives just the minimum, zoom 0 the minimum
    // plus the whole multiplier, and 0.5 the point halfway between.
    setPointOfViewZ(m_zDistanceMultiplier * (1.0 - zoom) + m_zDistanceMinimum);
    // Stored on each change, so the next view constructed starts with this zoom.
    foundation::UserDefaults::standard().setObjectForKey(zoom, LastNormalizedZoomDefaultsKey);
    emit normalizedZoomChanged(zoom);
}

void TWSceneKitBookshelfView::setPointOfViewZ(double z)
{
    m_pointOfViewZ = z;
    // The present size is passed as the old one, so the height comparison finds no difference and
    // a change of zoom alone doesn't force a new layout on account of height.
    adjustCameraAndCreateOnscreenBookshelfGeometryWithOldFrameSize(frameSize());
}

// Moves the camera as told, without limiting y; keeping it within the shelves is up to the caller.
// Scrolling raises m_smoothScroll and gets a short eased move, others a jump. The node is
// positioned before geometry is created, since the scene works out what is visible from that node.
void TWSceneKitBookshelfView::setPointOfViewY(double y)
{
    m_pointOfViewY = y;
    const bool smooth = m_smoothScroll > 0;
    ScopedTransaction moving(smooth ? 0.1 : 0.0, scenegraph::TimingFunction::EaseOut);
    m_pointOfViewNode->setPosition(QVector3D(0.0f, float(m_pointOfViewY), float(m_pointOfViewZ)));
    moveLights();
    if (m_bookshelfScene)
        m_bookshelfScene->createGeometryVisibleInPointOfView(m_pointOfViewNode);
    update();
}

// Zero means that no screen is known, and the caller must test for it before dividing.
double TWSceneKitBookshelfView::screenHeight() const
{
    const QScreen *screen = window() ? window()->screen() : nullptr;
    return screen ? screen->geometry().height() : 0.0;
}

// Brings the camera and then the shelf width into line with the current view size and distance.
// The camera comes first, because the width the scene reports as visible depends on it. Without a
// scene nothing is applied, though m_pointOfViewZ keeps its value.
void TWSceneKitBookshelfView::adjustCameraAndCreateOnscreenBookshelfGeometryWithOldFrameSize(const QSizeF &oldSize)
{
    const std::shared_ptr<TWSceneKitBookshelfScene> scene = m_bookshelfScene;
    if (!scene)
        return;
    {
        ScopedTransaction aiming(0);
        const double nominal = m_yFovConstant + m_yFovMultiplier * m_pointOfViewZ;
        const double t = std::tan(degreesToRadians(nominal) * 0.5);
        // A window as tall as its screen sees the nominal angle; a shorter view sees a proportional slice, so items
        // keep their size on screen. A window on no screen sees the nominal angle.
        const double screen = screenHeight();
        const double fraction = screen > 0 ? height() / screen : 1.0;
        scenegraph::Camera &camera = *m_pointOfViewNode->camera();
        // The slice is taken from the tangent and not the angle, since height on screen grows with
        // the tangent. With a nominal 60 degrees and a view half as tall as its screen, tan 30 =
        // 0.577 is halved to 0.289, which gives about 32.2 degrees and not 30.
        camera.setYFov(2.0 * std::atan(t * fraction) * 180.0 / std::numbers::pi);
        camera.setXFov(0);
        m_pointOfViewNode->setOrientation(QQuaternion());
        m_pointOfViewNode->setPosition(QVector3D(0.0f, float(m_pointOfViewY), float(m_pointOfViewZ)));
    }
    const double visibleWidth = scene->visibleWidthOfBookshelfInSceneView();
    // NaN means the scene can't yet tell its visible width, and the old width is then kept.
    if (!std::isnan(visibleWidth) && visibleWidth != scene->width()) {
        // During a resize, a gesture or menu tracking the width may change many times in a row.
        // The lock is taken before setWidth so that the inner layout is already frozen when the
        // new width arrives.
        if (m_manuallyManagedInLiveResize > 0 || m_isInsideGesture > 0 || m_menuIsTracking > 0)
            lockShelfInnerLayoutWidthBriefly();
        scene->setWidth(visibleWidth);
    }
    // Only marks the layout as stale; layoutBookshelfScene carries it out later, at the latest
    // before the next frame is painted.
    if (height() != oldSize.height())
        scene->setNeedsRedoHorizontalGeometryAndLayoutBooks(true);
    // In a gesture the layout isn't left for the next paint but done here, outside the
    // zero-duration transaction above.
    if (m_isInsideGesture > 0 && scene->needsRedoHorizontalGeometryAndLayoutBooks())
        scene->redoHorizontalGeometryAndLayoutBooks();
    update();
}

// Needs a scene; the caller has checked for one. Each call takes one lock and schedules one
// unlock. The timer holds the scene weakly, so it neither keeps it alive nor unlocks a different
// scene that has since taken its place.
void TWSceneKitBookshelfView::lockShelfInnerLayoutWidthBriefly()
{
    const std::weak_ptr<TWSceneKitBookshelfScene> weakScene = m_bookshelfScene;
    m_bookshelfScene->lockShelfInnerLayoutWidth();
    QTimer::singleShot(widthUnlockDelay, qApp, [weakScene] {
        if (const auto scene = weakScene.lock())
            scene->unlockShelfInnerLayoutWidth();
    });
}

// ---- Scrolling
// -------------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfView::scrollByPage(int direction)
{
    // Only the sign of the direction counts, and zero pages forward. The step goes through the
    // scroll bar, so its page size and limits apply.
    if (appkit::ScrollView *scrollView = pseudoEnclosingScrollView())
        scrollView->verticalScrollBar()->triggerAction(direction < 0 ? QAbstractSlider::SliderPageStepSub
                                                                     : QAbstractSlider::SliderPageStepAdd);
}

void TWSceneKitBookshelfView::scrollClipViewTo(const QPointF &origin)
{
    appkit::ScrollView *scrollView = pseudoEnclosingScrollView();
    appkit::ClipView *clip = scrollView ? scrollView->contentView() : nullptr;
    if (!clip)
        return;
    // The clip view is moved first and the scroll view told afterwards, so that its scroll bars
    // show the new position.
    clip->scrollToPoint(origin);
    scrollView->reflectScrolledClipView(clip);
}

// Puts the camera at y, kept within the shelves, and moves the scroll view to match. The guard
// stops the scroll view's own change from coming back through setScrollOffset and moving the
// camera again. If the visible height is unknown or not positive, both go to the top.
void TWSceneKitBookshelfView::setConstrainedPointOfViewY(double y)
{
    CountGuard ignoring(m_ignoreScrollViewChanges);
    const double visible = m_bookshelfScene ? m_bookshelfScene->visibleHeightOfBookshelfInSceneView() : notANumber;
    if (std::isnan(visible) || visible <= 0) {
        setPointOfViewY(0);
        scrollClipViewTo(QPointF(0, 0));
        return;
    }
    const double total = m_bookshelfScene->height();
    // Scene y is 0 at the top of the shelves and falls to -total at the bottom. With 40 visible of
    // 100, the camera may run from -20 to -80. If only 30 exist, the outer minimum wins and the
    // camera stays at -15, centred on the content. A NaN y means the top.
    const double halfShown = std::min(visible, total) / 2.0;
    const double cameraY = std::isnan(y) ? -halfShown : std::min(std::max(visible / 2.0 - total, y), -halfShown);
    setPointOfViewY(cameraY);
    // The inverse step, from scene units to pixels: at 800 pixels for 40 visible units, a camera
    // at -50 is 30 below its top position and gives a scroll origin of 600.
    scrollClipViewTo(QPointF(0, (height() / visible) * (-cameraY - halfShown)));
}

// The other direction: the scroll view has moved and the camera follows. Changes are ignored while
// this class itself moves the scroll view or is being resized, and so are differences below 0.01,
// which would only cause needless redraws.
void TWSceneKitBookshelfView::setScrollOffset(const QPointF &offset)
{
    if (!m_bookshelfScene || m_ignoreScrollViewChanges > 0 || m_inSetFrameSize > 0 ||
        std::abs(offset.y() - m_scrollOffset.y()) < 0.01)
        return;
    m_scrollOffset = offset;
    const double proportion = proportionScrolledThroughDocument();
    const double visible = m_bookshelfScene->visibleHeightOfBookshelfInSceneView();
    const double total = m_bookshelfScene->height();
    const double travel = std::max(visible, total);
    // Within the document the camera covers the hidden part: 40 visible of 100 at proportion 0.5
    // gives an offset of 30 and a camera y of -50, matching setConstrainedPointOfViewY. Past
    // either end it moves by the full travel: -0.1 gives -10, and 1.1 gives 110 - 40 = 70. The
    // branches meet at 0 and at 1, so there is no jump there.
    double cameraOffset = 0;
    if (proportion < 0)
        cameraOffset = travel * proportion;
    else if (proportion > 1)
        cameraOffset = travel * proportion - visible;
    else
        cameraOffset = (travel - visible) * proportion;
    // Raised only around this move, so that setPointOfViewY eases it while direct positioning
    // still jumps.
    CountGuard smoothly(m_smoothScroll);
    setPointOfViewY(-std::min(total / 2.0, visible / 2.0) - cameraOffset);
}

// Gives 0 at the top and 1 at the bottom, and goes below 0 or above 1 while the scroll view is
// pulled past its ends. Without a clip view it reports the top.
double TWSceneKitBookshelfView::proportionScrolledThroughDocument() const
{
    const appkit::ScrollView *scrollView = pseudoEnclosingScrollView();
    const appkit::ClipView *clip = scrollView ? scrollView->contentView() : nullptr;
    if (!clip)
        return 0;
    const double speed = foundation::UserDefaults::standard().doubleForKey(TrackpadScrollingSpeedDefaultsKey);
    // Scales only the overscroll. An unset speed reads as zero and must not be divided by, so it
    // counts as a factor of 1; a speed of 3.4 halves the distance.
    const double overscrollFactor = speed == 0 ? 1.0 : 1.7 / speed;
    const double y = clip->boundsOrigin().y();
    const double shown = clip->height();
    // Taking at least the shown height treats a short document as filling the view. With 300 shown
    // of 1000 and a factor of 1, y = -50 gives -0.05, y = 350 gives 0.5 and y = 750 gives 1.05. If
    // both heights are equal, nothing can scroll, and the final 0 avoids a division by zero.
    const double document = std::max(clip->documentViewFrame().height(), shown);
    if (y < 0)
        return y * overscrollFactor / document;
    if (y + shown > document)
        return ((y + shown) / document - 1.0) * overscrollFactor + 1.0;
    if (document - shown > 0)
        return y / (document - shown);
    return 0;
}

double TWSceneKitBookshelfView::dummyDocumentHeight() const
{
    const appkit::ScrollView *scrollView = pseudoEnclosingScrollView();
    const QWidget *document = scrollView ? scrollView->documentView() : nullptr;
    return document ? document->height() : 0.0;
}

void TWSceneKitBookshelfView::setDummyDocumentHeight(double height)
{
    if (std::isnan(height))
        return;
    appkit::ScrollView *scrollView = pseudoEnclosingScrollView();
    QWidget *document = scrollView ? scrollView->documentView() : nullptr;
    if (!document)
        return;
    // Resizing the document can shift the scroll position; the guard keeps that from moving the
    // camera.
    CountGuard ignoring(m_ignoreScrollViewChanges);
    document->resize(width(), int(std::lround(std::max(0.0, height))));
}

// ---- Lights
// ----------------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfView::setOmniLightVerticalOffsetFactor(double factor)
{
    m_omniLightVerticalOffsetFactor = factor;
    moveLights();
}

void TWSceneKitBookshelfView::setOmniLightZFactor(double factor)
{
    m_omniLightZFactor = factor;
    moveLights();
}

// Places the lights node relative to the camera and the omni light relative to that node. The
// light's target is the camera's line by default, the middle of the selection if there is one, and
// the drag position above both. It animates only if the caller has opened a transaction that does.
void TWSceneKitBookshelfView::moveLights()
{
    const std::shared_ptr<TWSceneKitBookshelfScene> scene = m_bookshelfScene;
    if (!scene || !m_lightsNode)
        return;
    const double visible = scene->visibleHeightOfBookshelfInSceneView();
    const double offset = m_omniLightVerticalOffsetFactor * visible;
    const QVector3D base(0.0f, float(m_pointOfViewY + offset), float(m_omniLightZFactor * m_pointOfViewZ));
    // Before the first layout places the camera there is nowhere to put the light.
    if (!std::isfinite(base.y()) || !std::isfinite(base.z()))
        return;

    QVector3D target = base;
    QPointF sum;
    int counted = 0;
    const TWSceneKitBookshelfScene::MediumNodeList &nodes = scene->mediumNodes();
    for (int index : scene->selectionIndexes()) {
        // The selection may name indexes the node list doesn't hold, and a node may have no layout
        // rectangle yet. Both are skipped and not counted, so they don't pull the average off.
        if (index < 0 || size_t(index) >= nodes.size())
            continue;
        const QRectF rect = scene->layoutRectOfMediumNode(nodes[size_t(index)].get());
        if (rect.isEmpty())
            continue;
        sum += rect.center();
        ++counted;
    }
    // The mean of the centres: items centred at (10, -5) and (20, -15) put the light at (15, -10).
    // With nothing counted the base position stays, which also avoids dividing by zero.
    if (counted > 0) {
        target.setX(float(sum.x() / counted));
        target.setY(float(sum.y() / counted));
    }
    // A drag position counts only if both coordinates are set; NaN marks that there is none.
    if (!std::isnan(m_lightSourcePositionDuringDragging.x()) && !std::isnan(m_lightSourcePositionDuringDragging.y())) {
        target.setX(float(m_lightSourcePositionDuringDragging.x()));
        target.setY(float(m_lightSourcePositionDuringDragging.y()));
    }
    const double yFov = m_pointOfViewNode->camera()->yFov();
    // The height in view at the shelf front, taken for a distance of at least 36, limits how far
    // the light may leave the camera. With 40 visible and the camera at -50, y stays between -70
    // and -30, so a selection scrolled out of sight lights the shelves from the nearest edge.
    const double inches = TWSceneKitBookshelfScene::inchesVisibleAtDistance(
        std::max(m_pointOfViewZ - scene->frontOfBookshelfZ(), 36.0), 0, yFov);
    if (!std::isnan(inches))
        target.setY(float(std::clamp(double(target.y()), m_pointOfViewY - inches / 2, m_pointOfViewY + inches / 2)));

    // The node is a child of the lights node, so the base is subtracted. The base's x is zero,
    // which is why x needs no subtraction.
    m_omniLightNode->setPosition(QVector3D(target.x(), target.y() - base.y(), target.z() - base.z()));
    if (m_lightsNode->position() != base) {
        m_lightsNode->setPosition(base);
        const double start = base.z();
        // The distance from the base to a lower corner of the visible shelf. With a width of 60, a
        // height of 40, an offset of 10 and z at 40, it is the root of 30² + 30² + 40², about
        // 58.3. It is worked out only when the base has moved, and tiny differences aren't written
        // to the light.
        const double end = std::hypot(std::hypot(scene->visibleWidthOfBookshelfInSceneView() / 2, visible / 2 + offset),
                                      double(base.z()));
        if (std::abs(m_omniLight->attenuationStartDistance() - start) > 0.1)
            m_omniLight->setAttenuationStartDistance(float(start));
        if (std::isfinite(end) && std::abs(m_omniLight->attenuationEndDistance() - end) > 0.1)
            m_omniLight->setAttenuationEndDistance(float(end));
    }
}

QVector3D TWSceneKitBookshelfView::shadowProgramLightPosition() const
{
    const std::shared_ptr<scenegraph::Node> lights = lightsNode();
    if (!lights || !m_omniLightNode)
        return {};
    // The presentation transform holds the values being shown at this moment, so shadows follow
    // the light during an animation and don't jump to its end. Column 3 is the translation.
    return m_omniLightNode->presentationWorldTransform().column(3).toVector3D();
}

std::shared_ptr<TWSceneKitShadowProgramLightPositionDelegate>
TWSceneKitBookshelfView::shadowProgramLightPositionDelegate()
{
    return m_lightPositionDelegate;
}

// ---- Conversions
// -----------------------------------------------------------------------------------------------------

QMatrix4x4 TWSceneKitBookshelfView::modelViewMatrix(const scenegraph::Node *node) const
{
    // A null node stands for scene coordinates. The product takes a point from the node to the
    // scene and then into camera space, so the order of the factors can't be swapped.
    const QMatrix4x4 world = node ? node->worldTransform() : QMatrix4x4();
    return m_pointOfViewNode->worldTransform().inverted() * world;
}

QMatrix4x4 TWSceneKitBookshelfView::projectionMatrix() const
{
    // The aspect ratio is fixed at 1, so the projection covers a square as high as the view.
    // convertScenePoint and convertPointToNode both account for the rest of the width themselves
    // and rely on this.
    return m_pointOfViewNode->camera()->projectionTransform(1.0);
}

// Projects into a unit square, scales by the view height on both axes and centres the square
// horizontally. In a view of 1000 by 600, the unit point (0.5, 0.5) becomes (300 + 200, 600 -
// 300), which is (500, 300). Points beside the square get an x outside 0 to 1 and still land
// correctly.
QPointF TWSceneKitBookshelfView::convertScenePoint(const QVector3D &point, const scenegraph::Node *node) const
{
    const float h = float(height());
    const float w = float(width());
    const QVector3D unit = scenegraph::project(point, modelViewMatrix(node), projectionMatrix(), QRect(0, 0, 1, 1));
    // The square viewport's y grows upwards; the view's downwards.
    return QPointF(unit.x() * h + (w - h) / 2.0f, h - unit.y() * h);
}

// Projects the box's minimum and maximum corners only. Since y changes direction on the way,
// either may end up on top, hence the min and abs. A missing node or an invalid box gives an empty
// rectangle.
QRectF TWSceneKitBookshelfView::convertSceneBoundingBoxFromNode(const scenegraph::Node *node) const
{
    if (!node)
        return {};
    const scenegraph::BoundingBox box = node->boundingBox();
    if (!box.valid)
        return {};
    const QPointF a = convertScenePoint(box.min, node);
    const QPointF b = convertScenePoint(box.max, node);
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QSizeF(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
}

QRectF TWSceneKitBookshelfView::convertSceneRectFromMediumPlane(const QRectF &rect) const
{
    const float z = m_bookshelfScene ? float(m_bookshelfScene->mediumFrontPlaneZ()) : 0.0f;
    const scenegraph::Node *root = m_bookshelfScene ? m_bookshelfScene->rootNode().get() : nullptr;
    // The bounds start inside out, so the first corner replaces all four and no corner needs
    // special treatment.
    double left = std::numeric_limits<double>::infinity(), right = -left, top = left, bottom = -left;
    for (const QPointF &corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
        const QPointF point = convertScenePoint(QVector3D(float(corner.x()), float(corner.y()), z), root);
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// The reverse of convertScenePoint: a view point is a whole ray, and z picks the place on it, in
// the node's own coordinates. All three results are NaN if the view has no height, a matrix can't
// be inverted or the ray never changes z.
QVector3D TWSceneKitBookshelfView::convertPointToNode(const QPointF &point, const scenegraph::Node *node,
                                                      double z) const
{
    const float h = float(height());
    const float w = float(width());
    const QVector3D nowhere{float(notANumber), float(notANumber), float(notANumber)};
    if (h <= 0)
        return nowhere;
    // Undoes the centring and scaling: (500, 300) in a view of 1000 by 600 gives (0.5, 0.5).
    const float x = (float(point.x()) - (w - h) / 2.0f) / h;
    const float y = (h - float(point.y())) / h;
    const QMatrix4x4 modelView = modelViewMatrix(node);
    const QMatrix4x4 projection = projectionMatrix();
    bool nearOk = false, farOk = false;
    const QVector3D nearPoint =
        scenegraph::unproject(QVector3D(x, y, 0.0f), modelView, projection, QRect(0, 0, 1, 1), &nearOk);
    const QVector3D farPoint =
        scenegraph::unproject(QVector3D(x, y, 1.0f), modelView, projection, QRect(0, 0, 1, 1), &farOk);
    if (!nearOk || !farOk || farPoint.z() == nearPoint.z())
        return nowhere;
    // With the near point at z 10 and the far point at -90, a wanted z of -10 gives s = 0.2. The
    // value isn't limited to 0 to 1, so planes outside the clipping range are reached by extending
    // the ray.
    const float s = (float(z) - nearPoint.z()) / (farPoint.z() - nearPoint.z());
    QVector3D result = nearPoint + s * (farPoint - nearPoint);
    // Removes the rounding left by the interpolation, so the caller gets back exactly the z it
    // asked for.
    result.setZ(float(z));
    return result;
}

QVector3D TWSceneKitBookshelfView::convertPointFromViewToNode(const QPointF &point, const QWidget *view,
                                                              const scenegraph::Node *node, double z) const
{
    // A null view means the point is already in this view's coordinates; otherwise it goes by way
    // of global coordinates, so the two widgets needn't be related.
    const QPointF local = view ? mapFromGlobal(view->mapToGlobal(point)) : point;
    return convertPointToNode(local, node, z);
}

QPointF TWSceneKitBookshelfView::convertViewPointToScenePointInMediumPlane(const QPointF &point) const
{
    if (!m_bookshelfScene)
        return QPointF(notANumber, notANumber);
    const QVector3D scenePoint =
        convertPointToNode(point, m_bookshelfScene->rootNode().get(), m_bookshelfScene->mediumFrontPlaneZ());
    return QPointF(scenePoint.x(), scenePoint.y());
}

// One corner that can't be converted makes the whole result NaN, so no caller gets a rectangle
// built from part of the corners. The result is in scene coordinates with y growing upwards, so
// QRectF's top() holds the lowest y.
QRectF TWSceneKitBookshelfView::convertRectToMediumPlane(const QRectF &rect) const
{
    double left = std::numeric_limits<double>::infinity(), right = -left, bottom = left, top = -left;
    for (const QPointF &corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
        const QPointF point = convertViewPointToScenePointInMediumPlane(corner);
        if (std::isnan(point.x()) || std::isnan(point.y()))
            return QRectF(notANumber, notANumber, notANumber, notANumber);
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        bottom = std::min(bottom, point.y());
        top = std::max(top, point.y());
    }
    return QRectF(left, bottom, right - left, top - bottom);
}

QRectF TWSceneKitBookshelfView::convertRectToBacking(const QRectF &rect) const
{
    const qreal ratio = devicePixelRatioF();
    return QRectF(rect.topLeft() * ratio, rect.size() * ratio);
}

// ---- Frame changes and layout passes
// ---------------------------------------------------------------------------------

void TWSceneKitBookshelfView::resizeEvent(QResizeEvent *event)
{
    const QSizeF oldSize = m_lastFrameSize;
    const QSizeF newSize = event->size();
    // Nothing depends on a repeated size, so only the base class hears of it; it neither starts
    // nor prolongs a live resize.
    if (newSize == oldSize) {
        SceneView::resizeEvent(event);
        return;
    }
    m_lastFrameSize = newSize;
    // A window resized by hand sends a run of resizes; the first of a run after the view has drawn begins a live
    // resize that ends once the sizes stop coming.
    if (m_hasEverDrawn && m_bookshelfScene) {
        // The count goes up once per run, however many resizes arrive, and the timeout takes it
        // down once and releases the lock taken here.
        if (m_manuallyManagedInLiveResize == 0) {
            m_bookshelfScene->lockMediumNodeOfInterestDuringRelayout(nullptr);
            ++m_manuallyManagedInLiveResize;
        }
        if (!m_liveResizeTimer) {
            m_liveResizeTimer = new QTimer(this);
            m_liveResizeTimer->setSingleShot(true);
            connect(m_liveResizeTimer, &QTimer::timeout, this, [this] {
                if (m_manuallyManagedInLiveResize <= 0)
                    return;
                --m_manuallyManagedInLiveResize;
                if (m_bookshelfScene)
                    m_bookshelfScene->unlockMediumNodeOfInterestDuringRelayout();
            });
        }
        // Starting a running timer restarts it, so the run ends 250 ms after its last resize and
        // not after its first.
        m_liveResizeTimer->start(liveResizeQuietInterval);
    }
    // While this is raised, setScrollOffset ignores scroll changes caused by the resize.
    CountGuard resizing(m_inSetFrameSize);
    if (m_hasEverDrawn)
        updateNeedBestGPUForFrameSize(newSize);
    // The base class takes the new size first; the camera is then adjusted with the old one, so
    // that a changed height is noticed and the shelves are laid out again.
    SceneView::resizeEvent(event);
    adjustCameraAndCreateOnscreenBookshelfGeometryWithOldFrameSize(oldSize);
}

void TWSceneKitBookshelfView::setNeedsLayoutForBookshelfScene()
{
    // Queued, not done on the spot, so several changes in a row can share one layout pass. Qt
    // takes ownership of the posted event.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    update();
}

// Does nothing unless the scene has marked its layout as stale, so it can be called from several
// places without repeating the work. When animation is inhibited, a zero-duration transaction
// makes the items jump to their places.
void TWSceneKitBookshelfView::layoutBookshelfScene()
{
    const std::shared_ptr<TWSceneKitBookshelfScene> scene = m_bookshelfScene;
    if (!scene || !scene->needsRedoHorizontalGeometryAndLayoutBooks())
        return;
    if (inhibitAnimation()) {
        ScopedTransaction still(0);
        scene->redoHorizontalGeometryAndLayoutBooks();
    } else {
        scene->redoHorizontalGeometryAndLayoutBooks();
    }
}

void TWSceneKitBookshelfView::paintGL()
{
    // A layout still pending is done before the frame shows it half-made.
    layoutBookshelfScene();
    // The first frame marks the point from which resizes count as live and the window size decides
    // the processor choice; before it, both are left alone.
    if (!m_hasEverDrawn) {
        m_hasEverDrawn = true;
        updateNeedBestGPUForFrameSize(frameSize());
    }
    SceneView::paintGL();
}

void TWSceneKitBookshelfView::showEvent(QShowEvent *event)
{
    SceneView::showEvent(event);
    // Restores the need that hideEvent gave up by reporting an empty size.
    if (m_hasEverDrawn)
        updateNeedBestGPUForFrameSize(frameSize());
}

void TWSceneKitBookshelfView::hideEvent(QHideEvent *event)
{
    SceneView::hideEvent(event);
    clearMouseoverMediumNode();
    // A hidden view counts as having no pixels. The release is delayed, so showing the view again
    // soon cancels it.
    updateNeedBestGPUForFrameSize(QSizeF(0, 0));
}

bool TWSceneKitBookshelfView::isInWindow() const
{
    return isVisible() && window() && window()->isVisible();
}

// The position may lie outside the view's bounds, as only the window's visibility is checked; a
// caller that needs the pointer over the view has to test that as well.
std::optional<QPointF> TWSceneKitBookshelfView::currentMouseLocationInView() const
{
    if (!window() || !window()->isVisible())
        return std::nullopt;
    return QPointF(mapFromGlobal(QCursor::pos()));
}

void TWSceneKitBookshelfView::prepareObjects(const QList<QImage> &images, std::function<void(bool)> completion)
{
    prepareImages(images, std::move(completion));
}

// ---- Graphics processor
// ----------------------------------------------------------------------------------------------

void TWSceneKitBookshelfView::updateNeedBestGPUForFrameSize(const QSizeF &size)
{
    // The decision is made on device pixels: 800 by 600 at a ratio of 2 counts as 1600 by 1200, or
    // 1,920,000. An area equal to the threshold already asks for the best processor.
    const QRectF backing = convertRectToBacking(QRectF(QPointF(0, 0), size));
    m_surfacePixelArea = backing.width() * backing.height();
    setNeedsBestGPU(m_surfacePixelAreaTriggeringBestGPU <= m_surfacePixelArea);
}

// A need is passed on at once, the end of a need only after a delay. Each change takes a new
// sequence number, and a timer acts only if its own is still current: a release numbered 5 does
// nothing if the need returned as 6 in the meantime, even if it has ended again as 7, which waits
// its own full delay.
void TWSceneKitBookshelfView::setNeedsBestGPU(bool needs)
{
    if (needs == m_needsBestGPU)
        return;
    m_needsBestGPU = needs;
    const std::uint64_t sequence = ++m_deferredReleaseBestGPUSequence;
    if (needs) {
        setRequestBestGPU(true);
        return;
    }
    const QPointer<TWSceneKitBookshelfView> self = this;
    QTimer::singleShot(bestGPUReleaseDelay, qApp, [self, sequence] {
        if (self && self->m_deferredReleaseBestGPUSequence == sequence && !self->m_needsBestGPU)
            self->setRequestBestGPU(false);
    });
}

void TWSceneKitBookshelfView::setRequestBestGPU(bool request)
{
    if (request == m_requestBestGPU)
        return;
    // Linux offers no way to move a running context to another processor; the wish is only recorded, and the
    // renderer's description is read again once a switch would have happened.
    m_requestBestGPU = request;
    const QPointer<TWSceneKitBookshelfView> self = this;
    QTimer::singleShot(rendererDescriptionNoticeDelay, qApp, [self] {
        if (self)
            emit self->currentRendererDescriptionChanged();
    });
}

void TWSceneKitBookshelfView::bookshelfSceneDidRender()
{
    // Runs after each frame, but the signal goes out only when the text differs from the last one
    // seen, so listeners aren't called at frame rate.
    QOpenGLContext *glContext = context();
    if (!glContext)
        return;
    QOpenGLFunctions *functions = glContext->functions();
    const auto text = [functions](GLenum name) {
        const auto *value = reinterpret_cast<const char *>(functions->glGetString(name));
        // glGetString returns null on an error, which becomes an empty string here.
        return QString::fromLatin1(value ? value : "");
    };
    const QString description = QStringLiteral("%1 (%2 %3)").arg(text(GL_RENDERER), text(GL_VENDOR), text(GL_VERSION));
    if (description != m_currentRendererDescription) {
        m_currentRendererDescription = description;
        emit currentRendererDescriptionChanged();
    }
}

// ---- Restorable state
// ------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfView::encodeRestorableState(QVariantMap &state) const
{
    // The keys have to match those in restoreState. The scroll position is kept as the camera's y
    // in scene units, so it doesn't depend on the view's size in pixels.
    state.insert(QStringLiteral("normalizedZoom"), m_normalizedZoom);
    state.insert(QStringLiteral("pointOfViewY"), m_pointOfViewY);
}

void TWSceneKitBookshelfView::restoreState(const QVariantMap &state)
{
    // Zoom first, then layout, then position: the limits on y depend on the visible height, which
    // follows from the zoom, and on the total height, which follows from the layout. Keys that are
    // absent leave the present value alone. Restoring the zoom also stores it as the default.
    if (state.contains(QStringLiteral("normalizedZoom")))
        setNormalizedZoom(state.value(QStringLiteral("normalizedZoom")).toDouble());
    layoutBookshelfScene();
    if (state.contains(QStringLiteral("pointOfViewY")))
        setConstrainedPointOfViewY(state.value(QStringLiteral("pointOfViewY")).toDouble());
}

// ---- Accessibility
// ---------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfView::updateAccessibleDescription()
{
    QString description;
    if (m_bookshelfScene) {
        const QList<int> &selection = m_bookshelfScene->selectionIndexes();
        const TWSceneKitBookshelfScene::MediumNodeList &nodes = m_bookshelfScene->mediumNodes();
        // The index is checked against the node list before use. A single selected index that is
        // out of range falls through to the text for no selection.
        if (selection.size() == 1 && selection.constFirst() >= 0 && size_t(selection.constFirst()) < nodes.size()) {
            const auto &medium = nodes[size_t(selection.constFirst())]->abstractMedium();
            const QString creators = medium->creatorsCompositeString();
            // Passing both texts in a single arg call fills the places in one pass, so a title
            // that itself contains "%2" isn't taken for a placeholder.
            description = creators.isEmpty()
                              ? medium->title()
                              : foundation::localizedString(QStringLiteral("%1, by %2")).arg(medium->title(), creators);
        } else if (selection.size() > 1) {
            description = foundation::localizedString(QStringLiteral("%1 items selected")).arg(selection.size());
        } else {
            description = foundation::localizedString(QStringLiteral("No selection"));
        }
    }
    // This runs on each change of selection or scene; stopping here when the text is the same
    // keeps assistive software from being notified for nothing.
    if (description == accessibleDescription())
        return;
    setAccessibleDescription(description);
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}
