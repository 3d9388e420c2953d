/*
 * Builds and maintains the bookcase around the books: frame, shelf plank, back, floor, dirt,
 * painted wall and crown lettering. makeFrameElements creates unit-sized parts once; a wood finish
 * then sets the measures that depend on it, _redoHorizontalGeometry those that follow the width
 * and _redoVerticalGeometry those that follow the height. Under a finish with invisible planks the
 * frame is detached and the plank becomes a hairline. A process-wide table behind a mutex links
 * materials to the shared reflective images, so that a new image reaches the bound materials.
 * Key-value bindings can drive the selection and the finish.
 */
#include "TWSceneKitBookshelfScene.h"

#include "TWSceneKitBookshelfScenePrivate.h"

#include "Camera.h"
#include "Exception.h"
#include "FloorGeometry.h"
#include "JQWorkManager.h"
#include "KeyValueChange.h"
#include "KeyValueCoding.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "ObservationToken.h"
#include "PlaneGeometry.h"
#include "TWExpectImageNamed.h"
#include "TWSceneKitAmbientOcclusionNode.h"
#include "TWSceneKitBookshelfSceneViewInterface.h"
#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "TWSceneKitShelfFullOfBooksProxy.h"
#include "TWSceneKitWoodBox.h"
#include "TWSceneKitWoodGrainParameters.h"
#include "TWSceneKitWoodPlane.h"
#include "TWSceneKitWoodText.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "TWSharedReflectiveContentsBinding.h"
#include "Transaction.h"
#include "UserDefaults.h"

#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

Q_LOGGING_CATEGORY(lcBookshelfScene, "brambly.bookshelf.scene", QtInfoMsg)

const QString TWSceneKitBookshelfScene::DidUpdateNotification = QStringLiteral("TWSceneKitBookshelfSceneDidUpdate");
const QString TWSceneKitBookshelfScene::DisableReflectiveFloorDefaultsKey =
    QStringLiteral("TWSceneKitBookshelfDisableReflectiveFloor");

namespace {

constexpr double pi = std::numbers::pi;
constexpr float paintedWallHeight = 240.0f;
constexpr float dirtWidth = 36.0f;
constexpr float dirtHeight = 120.0f;

const QString selectionIndexesKey = QStringLiteral("selectionIndexes");
const QString woodTexturePackageKey = QStringLiteral("woodTexturePackage");
const QString widthKey = QStringLiteral("width");
const QString heightKey = QStringLiteral("height");

using Grain = std::shared_ptr<const TWSceneKitWoodGrainParameters>;

// A stretch of (0, 0) is the plain grain.
Grain grain(double rotation, QSizeF stretch, unsigned reflectiveIntensity)
{
    return TWSceneKitWoodGrainParameters::woodGrainParametersWithGrainRotation(rotation, stretch, reflectiveIntensity);
}
Grain hidden()
{
    return TWSceneKitWoodGrainParameters::woodGrainParametersForHiddenFaces();
}

QMatrix4x4 translation(double x, double y, double z)
{
    QMatrix4x4 matrix;
    matrix.translate(float(x), float(y), float(z));
    return matrix;
}

// A rotation about an axis followed by a translation in the rotated frame.
QMatrix4x4 rotationThenTranslation(const QVector3D &axis, double radians, double x, double y, double z)
{
    QMatrix4x4 matrix;
    // Qt takes degrees, and translate multiplies on the right, so a point is shifted first and
    // turned afterwards: a shift of (0, 0, 5) with −90° about x ends up as (0, 5, 0).
    matrix.rotate(float(radians * 180.0 / pi), axis);
    matrix.translate(float(x), float(y), float(z));
    return matrix;
}

// Orders in use here: painted wall −1000, its occlusion band −900, dirt −160, floor −150, back
// −100, kickplate −90, ceiling and roof −75, side planes −50, kickplate occlusion −1, frame boxes
// and lettering 0. A new part needs a value that fits among these.
std::shared_ptr<scenegraph::Node> makeNode(std::shared_ptr<scenegraph::Geometry> geometry, int renderingOrder)
{
    auto node = std::make_shared<scenegraph::Node>(std::move(geometry));
    node->setRenderingOrder(renderingOrder);
    return node;
}

void addToRootUnlessAttached(scenegraph::Scene &scene, const std::shared_ptr<scenegraph::Node> &node)
{
    // A node that already has a parent stays where it is, so the callers can run again on a later
    // finish or layout without adding it twice.
    if (node && !node->parent())
        scene.rootNode()->addChildNode(node);
}

void detach(const std::shared_ptr<scenegraph::Node> &node)
{
    // Floor, dirt and wall nodes are null until their _add method has first run, and the
    // kickplate's occlusion node is null for a finish without a bottom inset.
    if (node)
        node->removeFromParentNode();
}

// ---- Shared reflective images (process-wide) ----------------------------------------------------------------------

struct SharedReflectiveContents {
    // Guards the fields below. It is released before a material is touched, because changing a
    // material may lead back into bindMaterial, which takes it again.
    std::mutex mutex;
    QImage base;
    // QImage's cache key tells whether the same image is set again, without comparing pixels.
    qint64 baseKey = 0;
    // Index 0 stays a null image, meaning no reflection; 1 to 4 hold the base image over black at
    // rising opacity.
    QImage images[5];
    // Material address -> the material (weakly) and the intensity it is bound to.
    std::map<const scenegraph::Material *, std::pair<std::weak_ptr<scenegraph::Material>, unsigned>> bindings;
};

SharedReflectiveContents &sharedReflectiveContents()
{
    static SharedReflectiveContents contents;
    return contents;
}

void installSharedReflectiveContentsBinder()
{
    static std::once_flag once;
    // Reached from both initWithSceneView and setSharedReflectiveContents, whichever comes first;
    // call_once installs a single binder.
    std::call_once(once, [] {
        TW::setSharedReflectiveContentsBinder(
            [](const std::shared_ptr<scenegraph::Material> &material, unsigned intensity) {
                TWSceneKitBookshelfScene::bindMaterial(material, intensity);
            });
    });
}

} // namespace

// ---- Construction ------------------------------------------------------------------------------------------------

TWSceneKitBookshelfScene::TWSceneKitBookshelfScene(
    TWSceneKitBookshelfSceneViewInterface *sceneView,
    std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> sceneKitAppearance)
    : m_sceneViewObject(sceneView ? sceneView->asQObject() : nullptr), m_sceneView(sceneView),
      m_sceneKitAppearance(std::move(sceneKitAppearance)), m_preloaderState(std::make_shared<PreloaderState>()),
      d(std::make_unique<Private>())
{}

std::shared_ptr<TWSceneKitBookshelfScene> TWSceneKitBookshelfScene::initWithSceneView(
    TWSceneKitBookshelfSceneViewInterface *sceneView, std::shared_ptr<TWSceneKitWoodTexturePackage> woodTexturePackage,
    std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> sceneKitAppearance)
{
    // Comes first so that materials bound during the steps below find the binder in place.
    installSharedReflectiveContentsBinder();
    // The remaining setup happens here and not in the constructor, because the view is handed a
    // shared pointer and observeUserDefaults uses weak_from_this, which is empty until a
    // shared_ptr owns the scene.
    std::shared_ptr<TWSceneKitBookshelfScene> scene(
        new TWSceneKitBookshelfScene(sceneView, std::move(sceneKitAppearance)));
    // Must precede the finish: setWoodTexturePackage uses the frame's geometries and nodes without
    // null checks.
    scene->makeFrameElements();
    if (TWSceneKitBookshelfSceneViewInterface *view = scene->sceneView())
        view->setBookshelfScene(scene);
    if (!woodTexturePackage)
        woodTexturePackage = TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName({});
    // Without a finish the scene still works: the sizing passes return at once, planksAreVisible
    // is false and the back plane coincides with the front.
    if (woodTexturePackage)
        scene->setWoodTexturePackage(std::move(woodTexturePackage));
    else
        qCWarning(lcBookshelfScene) << "No wood finish is available; the bookcase is drawn without a frame.";
    scene->observeUserDefaults();
    return scene;
}

TWSceneKitBookshelfScene::~TWSceneKitBookshelfScene()
{
    // The cover loader's work may be waiting for a texture upload that will never be answered now.
    m_preloaderState->cancelled = true;
    m_fullQualityCoverPreloader.reset();
    // The observation handlers hold a raw pointer to this scene, so they are ended before its
    // members go away.
    unbindSelectionIndexes();
    unbindWoodTexturePackage();
}

TWSceneKitBookshelfSceneViewInterface *TWSceneKitBookshelfScene::sceneView() const
{
    // Gives null once the view's QObject reference is null, so callers test the result on each use
    // instead of keeping the pointer.
    return m_sceneViewObject ? m_sceneView : nullptr;
}

void TWSceneKitBookshelfScene::makeFrameElements()
{
    const QSizeF zero;
    const QSizeF longGrain(1.1, 1.0);

    // The unit sizes last until a finish and the sizing passes set the real ones. No node is made
    // for the plank here, unlike for the other parts.
    m_shelfPlank = std::make_shared<TWSceneKitWoodBox>(1.0f, 1.0f, 1.0f, 0.0f);
    m_shelfPlank->setWoodGrainParametersByFace(
        {grain(0, QSizeF(1.0, 0.2), 3), hidden(), hidden(), hidden(), grain(0, zero, 0), grain(0, zero, 0)});

    m_crownBox = std::make_shared<TWSceneKitWoodBox>(1.0f, 1.0f, 1.0f, 0.0f);
    m_crownBox->setWoodGrainParametersByFace(
        {grain(0, zero, 3), grain(0, zero, 0), hidden(), grain(0, zero, 0), grain(0, zero, 0), grain(0, zero, 0)});
    m_crownBoxNode = makeNode(m_crownBox, 0);
    rootNode()->addChildNode(m_crownBoxNode);

    // Ceiling and roof are two nodes over one plane, so a size or finish set on it changes both.
    // The side frames and the inner side planes are paired in the same way.
    m_ceilingAndRoofPlane = std::make_shared<TWSceneKitWoodPlane>(1.0f, 1.0f);
    m_ceilingAndRoofPlane->setWoodGrainParametersByFace({grain(0, longGrain, 0)});
    m_ceilingPlaneNode = makeNode(m_ceilingAndRoofPlane, -75);
    m_roofPlaneNode = makeNode(m_ceilingAndRoofPlane, -75);
    rootNode()->addChildNode(m_ceilingPlaneNode);
    rootNode()->addChildNode(m_roofPlaneNode);

    m_sideFrameBox = std::make_shared<TWSceneKitWoodBox>(1.0f, 1.0f, 1.0f, 0.0f);
    m_sideFrameBox->setWoodGrainParametersByFace({grain(pi / 2, zero, 3), grain(pi / 2, zero, 0), hidden(),
                                                  grain(pi / 2, zero, 0), grain(pi / 2, zero, 0),
                                                  grain(pi / 2, zero, 0)});
    m_leftSideFrameBoxNode = makeNode(m_sideFrameBox, 0);
    m_rightSideFrameBoxNode = makeNode(m_sideFrameBox, 0);
    rootNode()->addChildNode(m_leftSideFrameBoxNode);
    rootNode()->addChildNode(m_rightSideFrameBoxNode);

    m_shelfBackPlane = std::make_shared<TWSceneKitWoodPlane>(1.0f, 1.0f);
    m_shelfBackPlane->setWoodGrainParametersByFace(
        {TWSceneKitWoodGrainParameters::woodGrainParametersWithGrainRotation(pi / 2, longGrain, 2, true, true)});
    m_shelfBackNode = makeNode(m_shelfBackPlane, -100);
    rootNode()->addChildNode(m_shelfBackNode);

    m_sidePlane = std::make_shared<TWSceneKitWoodPlane>(1.0f, 1.0f);
    m_sidePlane->setWoodGrainParametersByFace({grain(pi / 2, longGrain, 0)});
    m_leftSidePlaneNode = makeNode(m_sidePlane, -50);
    m_rightSidePlaneNode = makeNode(m_sidePlane, -50);
    rootNode()->addChildNode(m_leftSidePlaneNode);
    rootNode()->addChildNode(m_rightSidePlaneNode);

    m_kickplatePlane = std::make_shared<TWSceneKitWoodPlane>(1.0f, 1.0f);
    m_kickplatePlane->setWoodGrainParametersByFace({grain(0, zero, 3)});
    m_kickplatePlaneNode = makeNode(m_kickplatePlane, -90);
    rootNode()->addChildNode(m_kickplatePlaneNode);
}

void TWSceneKitBookshelfScene::observeUserDefaults()
{
    // The connection lives as long as the context object that the scene owns; a strong pointer
    // captured here would keep the scene alive through itself.
    std::weak_ptr<TWSceneKitBookshelfScene> weakScene = weak_from_this();
    QObject::connect(&foundation::UserDefaults::standard(), &foundation::UserDefaults::changed, &d->context,
                     [weakScene](const QString &key) {
                         // The signal reports changes to other defaults too, and those leave the
                         // geometry alone.
                         if (key != DisableReflectiveFloorDefaultsKey)
                             return;
                         const auto scene = weakScene.lock();
                         TWSceneKitBookshelfSceneViewInterface *view = scene ? scene->sceneView() : nullptr;
                         if (view && view->isInWindow())
                             scene->createGeometryVisibleInPointOfView(view->bookshelfPointOfView());
                     });
}

bool TWSceneKitBookshelfScene::planksAreVisible() const
{
    // False without a finish, so code that has passed this test may dereference
    // m_woodTexturePackage without a check of its own.
    return m_woodTexturePackage && m_woodTexturePackage->planksAreVisible() != 0.0;
}

double TWSceneKitBookshelfScene::crownBoxHeight() const
{
    return m_crownBox->height();
}

// ---- Finish --------------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfScene::setWoodTexturePackage(std::shared_ptr<TWSceneKitWoodTexturePackage> package)
{
    if (!package) {
        qCWarning(lcBookshelfScene) << "A bookcase needs a wood finish; the current one stays.";
        return;
    }
    // The lock and the relayout behaviour are set before the new sizes and the layout request
    // below, and the lock is released after them.
    lockMediumNodeOfInterestDuringRelayout(nullptr);
    m_relayoutPointOfViewBehavior = KeepProportionalPosition;
    // Assigned inside changeValueForKey so that observers of the key learn of it; the frame is
    // rebuilt afterwards, in the lines below.
    changeValueForKey(woodTexturePackageKey, [&] { m_woodTexturePackage = std::move(package); });

    // Must run before _redoVerticalGeometry, whose pivots read the side frame's length and the
    // side plane's width that are set here.
    applyWoodTexturePackageToFrame();
    // The back is handled apart from the frame because it stays in the scene when the planks are
    // invisible.
    m_shelfBackPlane->setWoodTexturePackage(m_woodTexturePackage);
    _redoVerticalGeometry();
    setNeedsRedoHorizontalGeometryAndLayoutBooks(true);
    unlockMediumNodeOfInterestDuringRelayout();

    if (m_sceneKitAppearance) {
        bool read = false;
        try {
            read = m_sceneKitAppearance->readParametersFromResourceName(
                m_woodTexturePackage->lightingAndAppearanceParametersFile());
        } catch (const foundation::Exception &exception) {
            // A finish naming lighting that cannot be read keeps the lighting it had.
            qCWarning(lcBookshelfScene).noquote() << "Cannot read the lighting of the finish"
                                                  << m_woodTexturePackage->persistentName() << ":" << exception.what();
        }
        // After an exception read is still false, and the view's lighting is left as it was.
        TWSceneKitBookshelfSceneViewInterface *view = sceneView();
        if (read && view)
            m_sceneKitAppearance->applyToShelfView(view->lightingAndAppearanceShelfView());
    }
    // Told last, when the finish, the vertical sizes and any new lighting are in place.
    if (TWSceneKitBookshelfSceneViewInterface *view = sceneView())
        view->woodTexturePackageDidChange();
}

void TWSceneKitBookshelfScene::applyWoodTexturePackageToFrame()
{
    // Needs a finish to be set. It applies the measures that come from the finish alone; those
    // that depend on the bookcase's width or height are left to the sizing passes.
    const TWSceneKitWoodTexturePackage &wood = *m_woodTexturePackage;
    if (planksAreVisible()) {
        // The lettering exists once _addPaintedWall has run; until then there is nothing to dress.
        if (m_crownText)
            m_crownText->setWoodTexturePackage(m_woodTexturePackage);
        m_crownBox->setWoodTexturePackage(m_woodTexturePackage);
        m_crownBox->setHeight(float(wood.frameTopHeightInInches()));
        m_crownBox->setLength(float(wood.frameSideDepthInInches()));
        m_crownBox->setChamferRadius(float(wood.frameChamferInInches()));
        // Moves the crown's origin from its centre to the middle of its top front edge. With the
        // node at the origin, a crown 4 high reaches from y = 0 down to −4 and back from z = 0.
        m_crownBoxNode->setPivot(translation(0, m_crownBox->height() / 2.0, m_crownBox->length() / 2.0));

        m_ceilingAndRoofPlane->setWoodTexturePackage(m_woodTexturePackage);
        // The roof is seen from above and the ceiling from below, but both use this one plane with
        // the same pivot, so both of its sides have to draw.
        if (!m_ceilingAndRoofPlane->materials().empty())
            m_ceilingAndRoofPlane->materials().front()->setDoubleSided(true);
        m_ceilingAndRoofPlane->setHeight(float(wood.plankDepthInInches()));
        const QMatrix4x4 ceilingPivot =
            rotationThenTranslation({1, 0, 0}, -pi / 2, 0, 0, m_ceilingAndRoofPlane->height() / 2.0);
        const double planksZ = frontOfBookshelfZ() - wood.plankFrontInsetFromFrameInInches();
        m_ceilingPlaneNode->setPivot(ceilingPivot);
        // The 0.01 keeps the ceiling just below the crown's underside, and the roof just above its
        // top; coplanar faces would flicker.
        m_ceilingPlaneNode->setPosition(QVector3D(0, float(-m_crownBox->height() - 0.01), float(planksZ)));
        m_roofPlaneNode->setPivot(ceilingPivot);
        m_roofPlaneNode->setPosition(QVector3D(0, 0.01f, float(planksZ)));

        m_sideFrameBox->setWoodTexturePackage(m_woodTexturePackage);
        m_sideFrameBox->setWidth(float(wood.frameSideWidthInInches()));
        m_sideFrameBox->setLength(float(wood.frameSideDepthInInches()));
        m_sideFrameBox->setChamferRadius(float(wood.frameChamferInInches()));

        m_kickplatePlane->setWoodTexturePackage(m_woodTexturePackage);
        m_kickplatePlane->setHeight(float(wood.frameBottomHeightInInches()));
        m_kickplatePlaneNode->setPivot(translation(0, -m_kickplatePlane->height() / 2.0, 0));
        // Dropped and made again for each finish with visible planks, since one without a bottom
        // inset has no recess to darken.
        detach(m_kickplateAmbientOcclusionNode);
        m_kickplateAmbientOcclusionNode.reset();
        if (wood.frameBottomInsetInInches() > 0) {
            // The new node is a unit square until _redoVerticalGeometry, which follows in
            // setWoodTexturePackage, scales it to the kickplate.
            m_kickplateAmbientOcclusionNode = std::make_shared<TWSceneKitAmbientOcclusionNode>();
            m_kickplateAmbientOcclusionNode->setRenderingOrder(-1);
            m_kickplateAmbientOcclusionNode->setShadingDistances(QMarginsF(1, 2.5, 1, 1)); // left, top, right, bottom
            m_kickplateAmbientOcclusionNode->setPosition(QVector3D(0, 0, 0.01f));
            m_kickplatePlaneNode->addChildNode(m_kickplateAmbientOcclusionNode);
        }

        m_sidePlane->setWoodTexturePackage(m_woodTexturePackage);
        // Multiplying by 0.92 darkens the inner sides by 8 %.
        if (!m_sidePlane->materials().empty())
            m_sidePlane->materials().front()->multiply().setColor(QColor::fromRgbF(0.92f, 0.92f, 0.92f, 1.0f));
        m_sidePlane->setWidth(float(wood.plankDepthInInches()));

        m_shelfPlank->setWoodTexturePackage(m_woodTexturePackage);

        // An earlier finish with invisible planks may have detached these nodes; those still
        // attached are skipped.
        for (const auto &node :
             {m_crownBoxNode, m_ceilingPlaneNode, m_roofPlaneNode, m_leftSideFrameBoxNode, m_rightSideFrameBoxNode,
              m_kickplatePlaneNode, m_leftSidePlaneNode, m_rightSidePlaneNode})
            addToRootUnlessAttached(*this, node);
    } else {
        for (const auto &node :
             {m_crownBoxNode, m_ceilingPlaneNode, m_roofPlaneNode, m_leftSideFrameBoxNode, m_rightSideFrameBoxNode,
              m_kickplatePlaneNode, m_leftSidePlaneNode, m_rightSidePlaneNode})
            detach(node);
        detach(m_kickplateAmbientOcclusionNode);
        // These three detach the nodes but keep them. The matching _add methods return at once
        // while the planks are invisible, so the surroundings stay away until a finish shows
        // planks again.
        _removeDirt();
        _removeFloor();
        _removePaintedWall();
        const double lightness = m_woodTexturePackage->averageLightnessOfWood();
        // The hairline's grey differs from the wood by 0.1 so that it stands out, lighter on dark
        // wood and darker otherwise: a lightness of 0.2 gives 0.3, and 0.6 gives 0.5.
        const double level = std::clamp(lightness < 0.3 ? lightness + 0.1 : lightness - 0.1, 0.0, 1.0);
        auto material = std::make_shared<scenegraph::Material>();
        material->diffuse().setColor(QColor::fromRgbF(float(level), float(level), float(level), 1.0f));
        m_shelfPlank->setMaterials({material});
    }
}

void TWSceneKitBookshelfScene::setWallColor(const QColor &color)
{
    // Without a painted wall the next call does nothing, but the stored colour is used when the
    // wall is made.
    m_wallColor = color;
    _adjustPaintedWall();
}

void TWSceneKitBookshelfScene::setCrownString(const QString &crownString)
{
    // Qt treats a null and an empty string as equal, so the second test is what lets a change
    // between the two through.
    if (crownString == m_crownString && crownString.isNull() == m_crownString.isNull())
        return;
    m_crownString = crownString;
    _adjustPaintedWall();
}

// ---- Depth planes and fields of view -------------------------------------------------------------------------------

double TWSceneKitBookshelfScene::frontOfBookshelfZ() const
{
    // The front is the origin of depth: the shelves lie at negative z and the viewer's side is
    // positive.
    return 0.0;
}

double TWSceneKitBookshelfScene::backOfBookshelfZ() const
{
    if (!m_woodTexturePackage)
        return frontOfBookshelfZ();
    const TWSceneKitWoodTexturePackage &wood = *m_woodTexturePackage;
    // With an inset of 0.5, planks 10 deep and a chamfer of 0.1 the back lies at −0.5 − 10 + 0.1 =
    // −10.4, so a plank starting at the inset ends one chamfer behind it.
    return frontOfBookshelfZ() - wood.plankFrontInsetFromFrameInInches() - wood.plankDepthInInches() +
           wood.plankChamferInInches();
}

double TWSceneKitBookshelfScene::mediumFrontPlaneZ() const
{
    return backOfBookshelfZ() + (m_woodTexturePackage ? m_woodTexturePackage->booksFrontOffsetFromBackInInches() : 0);
}

double TWSceneKitBookshelfScene::xFovForYFov(double yFov, QSizeF viewSize)
{
    const double w = viewSize.width(), h = viewSize.height();
    // The NaN passes through inchesVisibleAtDistance, so a view without a usable size yields NaN
    // there as well.
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0))
        return std::numeric_limits<double>::quiet_NaN();
    // The distance at which the view's height fills the vertical angle; the width seen from there
    // gives the horizontal one. For 60° and a view of 200 × 100 it is 50 / tan 30° ≈ 86.6, and the
    // result is about 98.2°.
    const double distance = (h / 2.0) / std::tan(yFov * pi / 180.0 / 2.0);
    return 2.0 * std::atan2(w / 2.0, distance) * 180.0 / pi;
}

double TWSceneKitBookshelfScene::inchesVisibleAtDistance(double distance, double chamferRadius, double fov)
{
    // Written as a negation so that a NaN angle is refused along with angles below one degree.
    if (!(fov >= 1.0))
        return std::numeric_limits<double>::quiet_NaN();
    const double a = fov * pi / 180.0 / 2.0;
    // Finds the size whose rounded outer edge just touches the line of sight. At 90°, distance 10
    // and radius 1 the half size is 11 + (1 − 1.414) ≈ 10.59, so about 21.17 in are visible; a
    // sharp edge gives 20.
    double c = std::tan(a) * (distance + chamferRadius);
    if (chamferRadius >= 0.01)
        c += (1.0 - 1.0 / std::cos(a)) * chamferRadius;
    return 2.0 * c;
}

double TWSceneKitBookshelfScene::visibleHeightOfBookshelfInSceneView() const
{
    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    const auto pointOfView = view ? view->bookshelfPointOfView() : nullptr;
    // NaN stands for "not known" while there is no view, camera or finish; callers have to test
    // for it, as comparisons with NaN are false.
    if (!pointOfView || !pointOfView->camera() || !m_woodTexturePackage)
        return std::numeric_limits<double>::quiet_NaN();
    return inchesVisibleAtDistance(view->pointOfViewZ() - frontOfBookshelfZ(),
                                   m_woodTexturePackage->frameChamferInInches(), pointOfView->camera()->yFov());
}

double TWSceneKitBookshelfScene::visibleWidthOfBookshelfInSceneView() const
{
    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    const auto pointOfView = view ? view->bookshelfPointOfView() : nullptr;
    if (!pointOfView || !pointOfView->camera() || !m_woodTexturePackage)
        return std::numeric_limits<double>::quiet_NaN();
    // The camera holds the vertical angle, so it is converted with the view's proportions before
    // the same calculation as for the height.
    return inchesVisibleAtDistance(view->pointOfViewZ() - frontOfBookshelfZ(),
                                   m_woodTexturePackage->frameChamferInInches(),
                                   xFovForYFov(pointOfView->camera()->yFov(), view->frameSize()));
}

// ---- Sizing passes ------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfScene::_redoHorizontalGeometry()
{
    if (!m_woodTexturePackage)
        return;
    const TWSceneKitWoodTexturePackage &wood = *m_woodTexturePackage;
    const double w = m_width;
    const bool planks = planksAreVisible();
    // With planks this is the width between the inner sides: 36 in with a side inset of 1.5 gives
    // 33. Without them the back runs 6 in past the bookcase on both sides, here 48.
    const double span = planks ? w - 2.0 * wood.sideInsetInInches() : w + 12.0;

    // Lets the crown reach one chamfer radius into both side frames, past their rounded edges: for
    // a width of 36, sides of 1.5 and a chamfer of 0.1 it is 36 − 2.8 = 33.2.
    m_crownBox->setWidth(float(w - 2.0 * (wood.frameSideWidthInInches() - wood.frameChamferInInches())));
    m_ceilingAndRoofPlane->setWidth(float(span));

    detach(m_shelfCeilingAmbientOcclusionNode);
    m_shelfCeilingAmbientOcclusionNode.reset();

    // Puts the outer faces on the bookcase's edges: at width 36 with sides 1.5 wide the centres
    // are at ±17.25 and the faces at ±18.
    const double sideX = (w - m_sideFrameBox->width()) / 2.0;
    m_leftSideFrameBoxNode->setPosition(QVector3D(float(-sideX), 0, float(frontOfBookshelfZ())));
    m_rightSideFrameBoxNode->setPosition(QVector3D(float(sideX), 0, float(frontOfBookshelfZ())));

    m_kickplatePlane->setWidth(float(span));
    // The occlusion node is a unit square, so its scale is the kickplate's size. Both sizing
    // passes set it, as width and height change separately.
    if (m_kickplateAmbientOcclusionNode)
        m_kickplateAmbientOcclusionNode->setScale(QVector3D(m_kickplatePlane->width(), m_kickplatePlane->height(), 1));
    m_shelfBackPlane->setWidth(float(span));

    const float sidePlaneZ = float(frontOfBookshelfZ() - wood.plankFrontInsetFromFrameInInches());
    m_leftSidePlaneNode->setPosition(QVector3D(float(-span / 2.0), 0, sidePlaneZ));
    m_rightSidePlaneNode->setPosition(QVector3D(float(span / 2.0), 0, sidePlaneZ));

    // A real plank is longer than the span by one chamfer at both ends. The hairline loses the
    // book margins, but at most a fifth of the width: at 36 with margins of 5 that is min(10,
    // 7.2), leaving 28.8.
    if (planks) {
        m_shelfPlank->setWidth(float(span + 2.0 * wood.plankChamferInInches()));
    } else {
        // A hairline under the items.
        m_shelfPlank->setWidth(float(w - std::min(2.0 * wood.booksMarginToSidesInInches(), 0.2 * w)));
        // This length and height replace the real plank's; _redoVerticalGeometry restores them
        // when a finish shows planks.
        m_shelfPlank->setLength(0.001f);
        m_shelfPlank->setHeight(float(w / 825.0));
    }

    // Both calls return at once while the wall or the dirt has not been made.
    _adjustPaintedWall();
    _adjustDirt();
}

void TWSceneKitBookshelfScene::_redoVerticalGeometry()
{
    if (!m_woodTexturePackage)
        return;
    const TWSceneKitWoodTexturePackage &wood = *m_woodTexturePackage;
    const double h = m_height;
    if (!planksAreVisible()) {
        // The pivot uses half the bookcase's height, not the plane's, so the surplus falls equally
        // above and below: for a height of 80 the plane is 560 high and reaches from y = 240 down
        // to −320.
        m_shelfBackPlane->setHeight(float(h + 480.0));
        m_shelfBackNode->setPosition(QVector3D(0, 0, float(backOfBookshelfZ())));
        m_shelfBackNode->setPivot(translation(0, h / 2.0, 0));
        return;
    }
    m_sideFrameBox->setHeight(float(h));
    // As with the crown, the origin moves to the top front edge, so the sides hang from y = 0.
    const QMatrix4x4 sidePivot = translation(0, m_sideFrameBox->height() / 2.0, m_sideFrameBox->length() / 2.0);
    m_leftSideFrameBoxNode->setPivot(sidePivot);
    m_rightSideFrameBoxNode->setPivot(sidePivot);

    // The kickplate's pivot is its bottom edge, so it stands up from the floor at y = −h.
    m_kickplatePlaneNode->setPosition(
        QVector3D(0, float(-h), float(frontOfBookshelfZ() - wood.frameBottomInsetInInches())));
    if (m_kickplateAmbientOcclusionNode)
        m_kickplateAmbientOcclusionNode->setScale(QVector3D(m_kickplatePlane->width(), m_kickplatePlane->height(), 1));

    m_shelfBackPlane->setHeight(float(h));
    m_shelfBackNode->setPosition(QVector3D(0, 0, float(backOfBookshelfZ())));
    m_shelfBackNode->setPivot(translation(0, h / 2.0, 0));

    m_sidePlane->setHeight(float(h));
    const double sideHeight = m_sidePlane->height(), sideWidth = m_sidePlane->width();
    // The left plane ends up facing +x and the right one −x, towards the shelves. Their top front
    // corners lie at the node's position, from where they run down by the height and back by the
    // width.
    m_leftSidePlaneNode->setPivot(rotationThenTranslation({0, 1, 0}, -pi / 2, 0, sideHeight / 2.0, sideWidth / 2.0));
    m_rightSidePlaneNode->setPivot(rotationThenTranslation({0, 1, 0}, pi / 2, 0, sideHeight / 2.0, sideWidth / 2.0));

    m_shelfPlank->setHeight(float(wood.plankHeightInInches()));
    m_shelfPlank->setLength(float(wood.plankDepthInInches()));
    m_shelfPlank->setChamferRadius(float(wood.plankChamferInInches()));
}

// ---- Surroundings --------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfScene::_addFloor()
{
    if (!planksAreVisible())
        return;
    // Built on the first call and kept after _removeFloor; later calls refresh the position and
    // the shading and attach the floor again.
    if (!m_floor) {
        m_floor = std::make_shared<scenegraph::FloorGeometry>();
        m_floor->setReflectivity(0.25f);
        m_floor->setReflectionFalloffEnd(24.0f);
        auto material = std::make_shared<scenegraph::Material>();
        material->setLocksAmbientWithDiffuse(true);
        material->diffuse().setImage(
            TWExpectImageNamed::imageNamed(QStringLiteral("Bookshelf/wood-14") + QStringLiteral("_d"), true));
        QMatrix4x4 rotation;
        rotation.rotate(90.0f, 0, 0, 1);
        material->diffuse().setContentsTransform(rotation);
        material->diffuse().setWrapS(scenegraph::WrapMode::Repeat);
        material->diffuse().setWrapT(scenegraph::WrapMode::Repeat);
        material->diffuse().setMinificationFilter(scenegraph::FilterMode::Linear);
        material->diffuse().setMipFilter(scenegraph::FilterMode::Linear);
        m_floor->setMaterials({material});
        m_floorNode = makeNode(m_floor, -150);
        m_floorAmbientOcclusionNode = std::make_shared<TWSceneKitAmbientOcclusionNode>();
        // Lays the upright square on the floor: its y axis then points towards the viewer, so the
        // band from its bottom edge runs forward from the back of the bookcase.
        m_floorAmbientOcclusionNode->setRotation(QVector3D(1, 0, 0), float(pi / 2));
        m_floorNode->addChildNode(m_floorAmbientOcclusionNode);
        // A second, equal band on top deepens the shade: with ordinary blending two layers of
        // alpha 0.5 at the edge cover 1 − 0.5 × 0.5 = 0.75. As a child it follows the first one's
        // position and scale.
        m_duplicateFloorAmbientOcclusionNode = std::make_shared<TWSceneKitAmbientOcclusionNode>();
        m_floorAmbientOcclusionNode->addChildNode(m_duplicateFloorAmbientOcclusionNode);
    }
    m_floorNode->setPosition(QVector3D(0, float(-m_height), 0));
    // QMarginsF is (left, top, right, bottom).
    const QMarginsF distances(0, 0, 0, (frontOfBookshelfZ() + 4.0) - backOfBookshelfZ());
    m_floorAmbientOcclusionNode->setShadingDistances(distances);
    m_duplicateFloorAmbientOcclusionNode->setShadingDistances(distances);
    // Half a unit forward puts the square's rear edge on the back plane. With the back at −10.4
    // the band is 14.4 long and ends 4 in before the bookcase's front.
    m_floorAmbientOcclusionNode->setPosition(QVector3D(0, 0.01f, float(backOfBookshelfZ() + 0.5)));
    m_floorAmbientOcclusionNode->setScale(QVector3D(float(m_width), 1, 1));
    addToRootUnlessAttached(*this, m_floorNode);
}

void TWSceneKitBookshelfScene::_removeFloor()
{
    detach(m_floorNode);
}

void TWSceneKitBookshelfScene::_addDirt()
{
    if (!planksAreVisible())
        return;
    if (!m_dirtNode) {
        m_dirtPlane = std::make_shared<scenegraph::PlaneGeometry>(dirtWidth, dirtHeight);
        auto material = std::make_shared<scenegraph::Material>();
        material->setLocksAmbientWithDiffuse(true);
        const QImage dirt = TWExpectImageNamed::imageNamed(QStringLiteral("Bookshelf/dirt"), true);
        QMatrix4x4 scale;
        // Texture coordinates span 0 to 1 over the plane, so scaling them by its size in inches
        // repeats the image once per inch.
        scale.scale(dirtWidth, dirtHeight, 1);
        for (scenegraph::MaterialProperty *property : {&material->diffuse(), &material->specular()}) {
            property->setImage(dirt);
            property->setContentsTransform(scale);
            property->setWrapS(scenegraph::WrapMode::Repeat);
            property->setWrapT(scenegraph::WrapMode::Repeat);
        }
        material->diffuse().setMinificationFilter(scenegraph::FilterMode::Linear);
        material->diffuse().setMipFilter(scenegraph::FilterMode::Linear);
        material->specular().setMipFilter(scenegraph::FilterMode::Nearest);
        m_dirtPlane->setMaterials({material});
        m_dirtNode = makeNode(m_dirtPlane, -160);
    }
    // Places the strip and also attaches it to the root.
    _adjustDirt();
}

void TWSceneKitBookshelfScene::_adjustDirt()
{
    if (!m_dirtNode || !planksAreVisible())
        return;
    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    // The strip's position is its centre: at a height of 80 that is −60 − 80 = −140, so the 120 in
    // reach from −200 up to the floor at −80. Without a view the camera counts as standing at z =
    // 0.
    const double cameraZ = view ? view->pointOfViewZ() : 0.0;
    // A strip standing 3.01 in in front of the camera, its top edge at floor level.
    m_dirtNode->setPosition(QVector3D(0, float(-dirtHeight / 2.0 - m_height), float(cameraZ - 3.01)));
    addToRootUnlessAttached(*this, m_dirtNode);
}

void TWSceneKitBookshelfScene::_removeDirt()
{
    detach(m_dirtNode);
}

void TWSceneKitBookshelfScene::_addPaintedWall()
{
    if (!planksAreVisible())
        return;
    // Wall, occlusion band and lettering are made together, so a non-null wall node tells
    // _adjustPaintedWall that the others exist too.
    if (!m_paintedWallNode) {
        m_paintedWallPlane = std::make_shared<scenegraph::PlaneGeometry>(float(m_width), paintedWallHeight);
        auto material = std::make_shared<scenegraph::Material>();
        material->setLocksAmbientWithDiffuse(true);
        QMatrix4x4 scale;
        scale.scale(40, 40, 40);
        material->diffuse().setContentsTransform(scale);
        material->specular().setImage(_sharedWallImage());
        for (scenegraph::MaterialProperty *property :
             {&material->diffuse(), &material->specular(), &material->normal()}) {
            property->setContentsTransform(scale);
            property->setWrapS(scenegraph::WrapMode::Repeat);
            property->setWrapT(scenegraph::WrapMode::Repeat);
            property->setMinificationFilter(scenegraph::FilterMode::Linear);
            property->setMipFilter(scenegraph::FilterMode::Linear);
        }
        m_paintedWallPlane->setMaterials({material});
        m_paintedWallNode = makeNode(m_paintedWallPlane, -1000);
        m_wallAmbientOcclusionNode = std::make_shared<TWSceneKitAmbientOcclusionNode>();
        m_wallAmbientOcclusionNode->setShadingDistances(QMarginsF(0, 0, 0, 8)); // bottom 8
        m_wallAmbientOcclusionNode->setRenderingOrder(-900);
        m_paintedWallNode->addChildNode(m_wallAmbientOcclusionNode);

        // Starts empty; _adjustPaintedWall fills in the string, scales the text and places it.
        m_crownText = std::make_shared<TWSceneKitWoodText>(QString(), crownFont(), 1.0f);
        const Grain lettering = grain(pi / 2, QSizeF(), 3);
        m_crownText->setWoodGrainParametersByFace({lettering, lettering, lettering});
        m_crownText->setWoodTexturePackage(m_woodTexturePackage);
        m_crownTextNode = makeNode(m_crownText, 0);
    }
    // Sized, coloured and lettered before it is attached.
    _adjustPaintedWall();
    addToRootUnlessAttached(*this, m_paintedWallNode);
    // The lettering hangs from the crown box, not from the wall, and its coordinates are the
    // crown's.
    if (!m_crownTextNode->parent())
        m_crownBoxNode->addChildNode(m_crownTextNode);
}

void TWSceneKitBookshelfScene::_removePaintedWall()
{
    detach(m_paintedWallNode);
    // Needs its own detach, as it is not a child of the wall.
    detach(m_crownTextNode);
}

void TWSceneKitBookshelfScene::_adjustPaintedWall()
{
    if (!planksAreVisible() || !m_paintedWallNode)
        return;
    const TWSceneKitWoodTexturePackage &wood = *m_woodTexturePackage;
    const double w = m_width;
    // The centre lies at 120 − 12 = 108, so the wall reaches from 12 in below the top of the
    // bookcase to 228 in above it.
    m_paintedWallNode->setPosition(QVector3D(0, paintedWallHeight / 2.0f - 12.0f,
                                             float(backOfBookshelfZ() - wood.wallDistanceFromBackPlaneInInches())));
    m_paintedWallPlane->setWidth(float(w + 24.0));
    // In the wall's coordinates this is −109.5, which is y = −1.5 in the scene. The square's
    // bottom edge is then at −2, and the 8 in of shade rise from there to 6.
    m_wallAmbientOcclusionNode->setPosition(QVector3D(0, 12.0f - paintedWallHeight / 2.0f - 2.0f + 0.5f, 0.01f));
    m_wallAmbientOcclusionNode->setScale(QVector3D(m_paintedWallPlane->width(), 1, 1));

    const QImage wallImage = _sharedWallImage();
    // The plain colour goes into an image a quarter of the stucco's size each way and at least one
    // pixel; without the stucco image 1 × 1 is enough.
    const QSize wallSize = wallImage.isNull()
                               ? QSize(1, 1)
                               : QSize(std::max(1, wallImage.width() / 4), std::max(1, wallImage.height() / 4));
    QImage wallColorImage(wallSize, QImage::Format_ARGB32_Premultiplied);
    wallColorImage.fill(m_wallColor);
    m_paintedWallPlane->materials().front()->diffuse().setImage(wallColorImage);

    const QFont font = crownFont();
    // Must come before the measurement below, which depends on the new runs.
    m_crownText->setRuns(
        attributedStringByFakingSmallCapsWithString(m_crownString.isNull() ? QString() : m_crownString, font));
    const QVector3D textSize = m_crownText->boundingBox().size();
    const double textWidth = textSize.x(), textHeight = textSize.y();
    // Empty text has no size to divide by, so scale and position stay as they were. At width 36,
    // text of 100 × 50 is scaled by min(0.12, 0.36) to 12 × 6 in, and text of 400 × 50 by
    // min(0.12, 0.09) to 36 × 4.5 in.
    if (textWidth > 0 && textHeight > 0) {
        // At most 6 in high and never wider than the bookcase.
        const double s = std::min(6.0 / textHeight, w / textWidth);
        // Depth keeps a scale of 1, so shrinking the letters does not make them thinner.
        m_crownTextNode->setScale(QVector3D(float(s), float(s), 1));
        // Our font descender is positive downwards; the baseline sits that far above the text's bottom.
        const double descender = -QFontMetricsF(font).descent();
        m_crownTextNode->setPosition(QVector3D(float(-textWidth * s / 2.0),
                                               float(descender * s + wood.frameTopHeightInInches() / 2.0),
                                               float(wood.frameSideDepthInInches() / 2.0 - 1.0)));
    }
}

// ---- Lettering -----------------------------------------------------------------------------------------------------

QFont TWSceneKitBookshelfScene::crownFont()
{
    // Taken from the application font on the first call; a later change of that font does not
    // reach the lettering.
    static const QFont font = [] {
        QFont systemFont = QGuiApplication::font();
        systemFont.setBold(true);
        systemFont.setPointSizeF(64.0);
        return systemFont;
    }();
    return font;
}

QList<TWSceneKitBookshelfScene::TextRun>
TWSceneKitBookshelfScene::attributedStringByFakingSmallCapsWithString(const QString &text, const QFont &font)
{
    QFont smallFont = font;
    // Needs a font sized in points, as pointSizeF gives −1 for one sized in pixels. At 64 points
    // the small letters get 51.2.
    smallFont.setPointSizeF(font.pointSizeF() * 0.8);
    const QLocale locale;
    QList<TextRun> runs;
    const auto append = [&runs](const QString &piece, const QFont &pieceFont) {
        // Neighbouring pieces in the same font are joined: "Abc 1" becomes "A" at full size, "BC"
        // small and " 1" at full size.
        if (!runs.isEmpty() && runs.last().font == pieceFont)
            runs.last().text += piece;
        else
            runs.append({piece, pieceFont});
    };
    for (qsizetype i = 0; i < text.size();) {
        // Characters above 0xFFFF take two UTF-16 units and have to be looked up and cut out as a
        // pair; a high surrogate at the very end is taken by itself.
        const char32_t codePoint = text.at(i).isHighSurrogate() && i + 1 < text.size()
                                       ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                       : char32_t(text.at(i).unicode());
        const qsizetype length = codePoint > 0xFFFF ? 2 : 1;
        const QString piece = text.mid(i, length);
        // Digits, spaces and capitals keep the full size. The capital form can be longer than the
        // letter, as with ß and SS, so it is added as a string.
        if (QChar::category(codePoint) == QChar::Letter_Lowercase)
            append(locale.toUpper(piece), smallFont);
        else
            append(piece, font);
        i += length;
    }
    return runs;
}

// ---- Shared images -------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfScene::setSharedReflectiveContents(const QImage &image)
{
    installSharedReflectiveContentsBinder();
    SharedReflectiveContents &shared = sharedReflectiveContents();
    // Holds strong references, so the materials stay alive between the end of the lock and their
    // update.
    std::vector<std::pair<std::shared_ptr<scenegraph::Material>, QImage>> rebinds;
    {
        std::lock_guard lock(shared.mutex);
        // Setting the same image again would recompose the four levels and touch the bound
        // materials for nothing.
        if (!shared.base.isNull() && image.cacheKey() == shared.baseKey)
            return;
        shared.base = image;
        shared.baseKey = image.cacheKey();
        shared.images[0] = QImage();
        // The image is drawn this strongly over black: at level 3 a white pixel becomes 0.12 ×
        // 255, about 31.
        static constexpr qreal opacities[] = {0.03, 0.07, 0.12, 0.9};
        for (int i = 1; i <= 4; ++i) {
            if (image.isNull()) {
                shared.images[i] = QImage();
                continue;
            }
            QImage composed(image.size(), QImage::Format_ARGB32_Premultiplied);
            composed.fill(Qt::black);
            QPainter painter(&composed);
            painter.setOpacity(opacities[i - 1]);
            painter.drawImage(0, 0, image);
            painter.end();
            shared.images[i] = composed;
        }
        for (auto it = shared.bindings.begin(); it != shared.bindings.end();) {
            if (auto material = it->second.first.lock()) {
                // The stored intensity is a valid index, because bindMaterial limits it to 4.
                rebinds.emplace_back(std::move(material), shared.images[it->second.second]);
                ++it;
            } else {
                // Entries of materials that no longer exist are cleared out here; the table itself
                // does not keep materials alive.
                it = shared.bindings.erase(it);
            }
        }
    }
    // Outside the lock: a material's change may reach code that binds again.
    for (const auto &[material, reflective] : rebinds)
        material->reflective().setImage(reflective);
}

QImage TWSceneKitBookshelfScene::sharedReflectiveContentsWithIntensity(unsigned intensity)
{
    // A level above 4 gives a null image here, whereas bindMaterial treats it as 4.
    if (intensity > 4)
        return {};
    SharedReflectiveContents &shared = sharedReflectiveContents();
    std::lock_guard lock(shared.mutex);
    return shared.images[intensity];
}

void TWSceneKitBookshelfScene::bindMaterial(const std::shared_ptr<scenegraph::Material> &material, unsigned intensity)
{
    if (!material)
        return;
    intensity = std::min(intensity, 4u);
    SharedReflectiveContents &shared = sharedReflectiveContents();
    QImage reflective;
    {
        std::lock_guard lock(shared.mutex);
        reflective = shared.images[intensity];
        // If the address of a dead material is in use again, this replaces the stale entry. Level
        // 0 removes the entry, so later images no longer reach the material.
        if (intensity != 0)
            shared.bindings[material.get()] = {material, intensity};
        else
            shared.bindings.erase(material.get());
    }
    // Happens after the lock is released, for the same reason as in setSharedReflectiveContents.
    // The image is null for level 0 and until a base image has been set.
    if (reflective.isNull())
        material->reflective().clearContents();
    else
        material->reflective().setImage(reflective);
}

QImage TWSceneKitBookshelfScene::_sharedWallImage()
{
    // Loaded on the first call and then shared by the scenes of the process.
    static const QImage image = TWExpectImageNamed::imageNamed(QStringLiteral("Bookshelf/seamlessstucco_darker"), true);
    return image;
}

// ---- Key-value coding and bindings ---------------------------------------------------------------------------------

QVariant TWSceneKitBookshelfScene::valueForKey(const QString &key) const
{
    if (key == selectionIndexesKey) {
        // Rows travel as a list of numbers, the form that setValueForKey and the selection binding
        // read back.
        QVariantList rows;
        for (const int row : m_selectionIndexes)
            rows.append(row);
        return rows;
    }
    if (key == woodTexturePackageKey)
        return QVariant::fromValue(m_woodTexturePackage);
    if (key == widthKey)
        return m_width;
    if (key == heightKey)
        return m_height;
    return KeyValueObject::valueForKey(key);
}

void TWSceneKitBookshelfScene::setValueForKey(const QVariant &value, const QString &key)
{
    if (key == selectionIndexesKey) {
        IndexSet rows;
        // QVariant::toInt gives 0 for an element that is not a number, so such an element selects
        // row 0.
        for (const QVariant &row : foundation::collectionElements(value))
            rows.append(row.toInt());
        setSelectionIndexes(rows);
    } else if (key == woodTexturePackageKey) {
        // A value of another type comes out as a null pointer, which the setter refuses with a
        // warning.
        setWoodTexturePackage(value.value<std::shared_ptr<TWSceneKitWoodTexturePackage>>());
    } else if (key == widthKey) {
        setWidth(value.toDouble());
    } else if (key == heightKey) {
        setHeight(value.toDouble());
    } else {
        KeyValueObject::setValueForKey(value, key);
    }
}

void TWSceneKitBookshelfScene::bindSelectionIndexes(foundation::KeyValueObject *object, const QString &keyPath)
{
    // Binding again replaces the earlier binding, and a null object just ends it.
    unbindSelectionIndexes();
    if (!object)
        return;
    d->selectionBinding.object = object;
    d->selectionBinding.keyPath = keyPath;
    d->selectionBinding.guard = dynamic_cast<QObject *>(object);
    // A null guard alone could mean either an object that is not a QObject or one destroyed since;
    // this flag tells the two apart.
    d->selectionBinding.isQObject = !d->selectionBinding.guard.isNull();
    // The Initial option delivers the present value too, so the selection matches the object
    // without waiting for a change. The other binding fields are filled in beforehand.
    d->selectionBinding.token = object->observe(
        keyPath, foundation::KeyValueObservingOption::Initial | foundation::KeyValueObservingOption::New,
        [this](const foundation::KeyValueChange &change) {
            IndexSet rows;
            for (const QVariant &row : foundation::collectionElements(change.newValue))
                rows.append(row.toInt());
            setSelectionIndexes(rows);
        });
}

void TWSceneKitBookshelfScene::unbindSelectionIndexes()
{
    // The observation is ended explicitly before the record of it is cleared.
    if (d->selectionBinding.token)
        d->selectionBinding.token->invalidate();
    d->selectionBinding = {};
}

void TWSceneKitBookshelfScene::bindWoodTexturePackage(foundation::KeyValueObject *object, const QString &keyPath)
{
    unbindWoodTexturePackage();
    if (!object)
        return;
    d->woodBinding.object = object;
    d->woodBinding.keyPath = keyPath;
    d->woodBinding.guard = dynamic_cast<QObject *>(object);
    d->woodBinding.isQObject = !d->woodBinding.guard.isNull();
    d->woodBinding.token = object->observe(
        keyPath, foundation::KeyValueObservingOption::Initial | foundation::KeyValueObservingOption::New,
        [this](const foundation::KeyValueChange &change) {
            auto package = change.newValue.value<std::shared_ptr<TWSceneKitWoodTexturePackage>>();
            // A null value keeps the current finish. One that is already in place is skipped,
            // which saves rebuilding the frame and laying out the books again, for example on the
            // initial value.
            if (package && package != m_woodTexturePackage)
                setWoodTexturePackage(std::move(package));
        });
}

void TWSceneKitBookshelfScene::unbindWoodTexturePackage()
{
    if (d->woodBinding.token)
        d->woodBinding.token->invalidate();
    d->woodBinding = {};
}
