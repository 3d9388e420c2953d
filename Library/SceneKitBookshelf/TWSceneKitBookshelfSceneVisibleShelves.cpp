// The bookshelf scene's shelves in view: which shelves get shelf nodes, the pool of spare shelf nodes, the set-up of
// a shelf node and its shadows, the surroundings as they come into view, and items sliding onto their shelves.

#include "TWSceneKitBookshelfScene.h"

#include "Camera.h"
#include "FloorGeometry.h"
#include "Material.h"
#include "NotificationCenter.h"
#include "TWAnimatedVisibleRowRangeTableView.h"
#include "TWManagedAbstractMedium.h"
#include "TWSceneKitAmbientOcclusionNode.h"
#include "TWSceneKitBookshelfSceneViewInterface.h"
#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitShadowProgram.h"
#include "TWSceneKitShelfFullOfBooksProxy.h"
#include "TWSceneKitShelfNode.h"
#include "TWSceneKitWoodBox.h"
#include "TWSceneKitWoodPlane.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "Transaction.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr double pi = std::numbers::pi;

// Sizes the programs of a new shelf node share before each is given its own settings.
std::shared_ptr<TWSceneKitShadowProgram> copyOf(const std::shared_ptr<TWSceneKitShadowProgram> &program)
{
    // The cast gives back the concrete type. A null result would break the callers, which use it
    // at once. Each copy later gets its own planes and limits, so a program must not be shared
    // between two surfaces.
    return std::dynamic_pointer_cast<TWSceneKitShadowProgram>(program->copy());
}

void setMaterialOfGeometryNodes(const std::shared_ptr<scenegraph::Geometry> &geometry,
                                const std::shared_ptr<TWSceneKitShadowProgram> &program)
{
    // Replaces the geometry's whole material list with one single-sided material drawn by the
    // program, so the side a plane faces matters.
    geometry->setMaterials({program->createMaterialDoubleSided(false)});
}

// A casting plane for the plank's shadow, shown twice: at the far edge turned over, and at the near edge.
void addPlankShadowCaster(scenegraph::Node &parent, const std::shared_ptr<TWSceneKitShadowProgram> &program,
                          double plankDepth)
{
    // The sheet is one unit wide because the parent node is scaled to the plank's real size in
    // shelfNodeForYOffsetOfTopOfPlank(). Both child nodes share this geometry and its material.
    const auto plane = TWSceneKitShadowProgram::shadowCastingPlaneWithWidth(1.0, plankDepth, nullptr);
    setMaterialOfGeometryNodes(plane, program);
    auto farNode = std::make_shared<scenegraph::Node>(plane);
    farNode->setPosition(QVector3D(0, 0, 1));
    // The material is single-sided, so half a turn about x makes this sheet face the opposite way
    // from the one at z = 0.
    farNode->setRotation(QVector3D(1, 0, 0), float(pi));
    parent.addChildNode(farNode);
    parent.addChildNode(std::make_shared<scenegraph::Node>(plane));
}

// Property changes made during the object's lifetime animate linearly over the duration, because
// the constructor opens a transaction and the destructor commits it. It must be a named local: a
// temporary would commit before the changes are made.
struct Animated {
    explicit Animated(double duration, bool disableActions)
    {
        scenegraph::Transaction::begin();
        scenegraph::Transaction::setAnimationDuration(duration);
        scenegraph::Transaction::setTimingFunction(scenegraph::TimingFunction::Linear);
        scenegraph::Transaction::setDisableActions(disableActions);
    }
    ~Animated() { scenegraph::Transaction::commit(); }
};

// Changes made within this scope take effect at once. Closing it before an Animated scope opens
// makes the values set here the starting point of that animation.
struct WithoutAnimation {
    WithoutAnimation()
    {
        scenegraph::Transaction::begin();
        scenegraph::Transaction::setDisableActions(true);
    }
    ~WithoutAnimation() { scenegraph::Transaction::commit(); }
};

} // namespace

bool TWSceneKitBookshelfScene::disablesImplicitAnimationsForFinish() const
{
    // Without visible planks, shelves and items jump to their places; with planks, the
    // transactions that ask here leave implicit animations on.
    return !planksAreVisible();
}

void TWSceneKitBookshelfScene::createGeometryVisibleInPointOfView(const std::shared_ptr<scenegraph::Node> &pointOfView)
{
    // Without a camera or a wood package there is nothing to measure, so the scene stays as it was
    // and no update notification is posted.
    if (!pointOfView || !pointOfView->camera() || !m_woodTexturePackage)
        return;
    const double fov = pointOfView->camera()->yFov();
    // Written as a negated comparison so that a not-a-number field of view is rejected as well as
    // one below 1 degree.
    if (!(fov >= 1.0))
        return;
    const TWSceneKitWoodTexturePackage &wood = *m_woodTexturePackage;

    // This outer transaction makes the wall, floor and dirt appear without animation. The nested
    // one further down decides separately for the shelves.
    scenegraph::Transaction::begin();
    scenegraph::Transaction::setDisableActions(true);

    const QVector3D position = pointOfView->position();
    const double y = position.y(), z = position.z();
    // The height visible at the bookcase front lies half above and half below the camera. With y =
    // -20 and 60 inches visible, top is 10 and frontBottom is -50. Scene y is 0 at the top of the
    // bookcase and -m_height at its bottom.
    const double visible = inchesVisibleAtDistance(z - frontOfBookshelfZ(), wood.frameChamferInInches(), fov);
    const double top = y + visible / 2.0;
    const double frontBottom = y - visible / 2.0;
    unsigned start = 0;
    // A view that reaches above y = 0 shows the wall over the bookcase, and the search for visible
    // shelves can then simply start at the first one.
    if (top >= 0) {
        _addPaintedWall();
    } else {
        _removePaintedWall();
        // The first shelf is sought with the height visible at the back of the bookcase. More is
        // visible there than at the front, so a shelf seen only through its rear part is still
        // included.
        const double atBack = inchesVisibleAtDistance(z - backOfBookshelfZ(), wood.plankChamferInInches(), fov);
        start = _closestShelfIndexToYPosition(y + atBack / 2.0);
    }

    const double kickplateVisible = inchesVisibleAtDistance(z - m_kickplatePlaneNode->position().z(), 0, fov);
    // The kickplate's own distance decides when the floor is needed, so it is added once the lower
    // edge of the view at that depth reaches the bottom of the bookcase.
    if (y - kickplateVisible / 2.0 <= -m_height) {
        _addFloor();
        if (m_floor) {
            // The 0.1 inch margin keeps reflections off while the view barely passes the bottom
            // edge. For a height of 100, a frontBottom of -100.05 still gives the dull floor with
            // the duplicate shading, and -100.2 gives the other state.
            if (frontBottom <= -m_height - 0.1) {
                // The floor in front of the bookcase is in view.
                const bool disableReflections =
                    foundation::UserDefaults::standard().boolForKey(DisableReflectiveFloorDefaultsKey);
                // The user default only takes the reflection away; the duplicate shading stays
                // hidden in this branch either way.
                m_floor->setReflectivity(disableReflections ? 0.0f : 0.25f);
                m_duplicateFloorAmbientOcclusionNode->setHidden(true);
            } else {
                m_floor->setReflectivity(0.0f);
                m_duplicateFloorAmbientOcclusionNode->setHidden(false);
            }
        }
    } else {
        _removeFloor();
    }

    // Measured just 3 inches from the camera, where little height is visible, so the dirt appears
    // only when the camera is nearly at floor level. If 4 inches were visible there, a bookcase
    // 100 high would show it from y = -98 downwards.
    const double dirtVisible = inchesVisibleAtDistance(3.0, 0, fov);
    if (y - dirtVisible / 2.0 <= -m_height)
        _addDirt();
    else
        _removeDirt();

    ShelfProxyList visibleNow;
    // When no start shelf is found the list stays empty, and the loop after this one takes down
    // the shelves that were shown.
    if (start != NotFound)
        for (std::size_t i = start; i < m_shelfFullOfBooksProxies.size(); ++i) {
            // Shelves are stored from top to bottom, so the first one lying wholly below the view
            // ends the search. A shelf that is partly in view is kept.
            if (m_shelfFullOfBooksProxies[i]->topOfEntireShelf() < frontBottom)
                break;
            visibleNow.push_back(m_shelfFullOfBooksProxies[i]);
        }
    // Shelves leaving the view give up their nodes before new shelves are placed, so that
    // shelfNodeForYOffsetOfTopOfPlank() can hand the same nodes out again in this pass.
    for (const auto &proxy : m_visibleShelfFullOfBooksProxies) {
        if (std::find(visibleNow.begin(), visibleNow.end(), proxy) != visibleNow.end())
            continue;
        // Fetched before removeFromScene(), since the proxy need not keep its node afterwards and
        // the pool would then lose it.
        const auto shelfNode = proxy->shelfNode();
        proxy->removeFromScene();
        if (shelfNode)
            m_unusedShelfNodes.push_back(shelfNode);
    }
    m_visibleShelfFullOfBooksProxies = std::move(visibleNow);

    scenegraph::Transaction::begin();
    scenegraph::Transaction::setDisableActions(disablesImplicitAnimationsForFinish());
    // A copy: placing items may run code that changes the visible set.
    const ShelfProxyList toAdd = m_visibleShelfFullOfBooksProxies;
    // Runs for shelves that were already in view as well as for new ones, so addToScene() has to
    // cope with repeated calls.
    for (const auto &proxy : toAdd)
        proxy->addToScene();
    scenegraph::Transaction::commit();

    // The shading under the ceiling is made once, as a copy of the shading under the first visible
    // plank. It has to wait until the shelves are placed, because only then does that plank have a
    // node with its shading scaled to the shelf.
    if (!m_shelfCeilingAmbientOcclusionNode && planksAreVisible() && !m_visibleShelfFullOfBooksProxies.empty()) {
        const auto &firstShelfNode = m_visibleShelfFullOfBooksProxies.front()->shelfNode();
        const auto plankBottom = firstShelfNode ? firstShelfNode->shelfPlankBottomAmbientOcclusionNode() : nullptr;
        if (plankBottom) {
            m_shelfCeilingAmbientOcclusionNode =
                std::dynamic_pointer_cast<TWSceneKitAmbientOcclusionNode>(plankBottom->copy());
            // A slight offset from the ceiling plane keeps the two surfaces from being coplanar
            // and flickering.
            m_shelfCeilingAmbientOcclusionNode->setPosition(QVector3D(0, 0, 0.01f));
            m_shelfCeilingAmbientOcclusionNode->setScale(plankBottom->scale());
            m_ceilingPlaneNode->addChildNode(m_shelfCeilingAmbientOcclusionNode);
        }
    }

    scenegraph::Transaction::commit();
    // Posted after the outer commit, so observers find the visible set and the surroundings
    // complete.
    foundation::NotificationCenter::defaultCenter().postNotification(DidUpdateNotification, this);
    schedulePreloadOfVisibleFullQualityCovers();
}

std::shared_ptr<TWSceneKitShelfNode> TWSceneKitBookshelfScene::shelfNodeForYOffsetOfTopOfPlank(double y, double h)
{
    // The wood package is used without a check, so it must be set before a shelf node is
    // requested.
    const TWSceneKitWoodTexturePackage &wood = *m_woodTexturePackage;
    const double plankHeight = wood.plankHeightInInches();
    const double plankDepth = wood.plankDepthInInches();
    const double back = backOfBookshelfZ();
    // The plank's front edge sits behind the front of the frame by the inset.
    const double front = frontOfBookshelfZ() - wood.plankFrontInsetFromFrameInInches();
    // The plank is longer than the item area by one margin at each end and is centred on x = 0. An
    // inner width of 40 with margins of 1 gives a length of 42, from -21 to 21.
    const double length = shelfInnerLayoutWidth() + 2.0 * wood.booksMarginToSidesInInches();
    // h spans from this plank's top to the top of the plank above, so the open space is one plank
    // thickness less: h = 12 and a 1 inch plank leave 11.
    const double clearHeight = h - plankHeight;
    const bool planks = planksAreVisible();

    std::shared_ptr<TWSceneKitShelfNode> shelfNode;
    // A pooled node still carries the placement, planes and limits of its last shelf. Whatever
    // depends on the shelf or the finish must therefore be set again below, not just when a node
    // is created.
    if (!m_unusedShelfNodes.empty()) {
        shelfNode = std::move(m_unusedShelfNodes.back());
        m_unusedShelfNodes.pop_back();
    } else {
        shelfNode = _createShelfNode();
    }
    shelfNode->setShelfPlank(m_shelfPlank);

    // The node's origin is the plank's centre; its position is the plank's top front edge.
    QMatrix4x4 pivot;
    // With a plank 1 high and 8 deep the pivot is (0, 0.5, 4), which puts the plank's centre at y
    // - 0.5 and front - 4. Child positions below are measured from that centre.
    pivot.translate(0, float(plankHeight / 2.0), float(plankDepth / 2.0));
    shelfNode->setPivot(pivot);
    shelfNode->setPosition(QVector3D(0, float(y), float(front)));

    const std::shared_ptr<scenegraph::Node> decorations[] = {shelfNode->plankShadowParentNode(),
                                                             shelfNode->shelfPlankTopAmbientOcclusionNode(),
                                                             shelfNode->shelfPlankBottomAmbientOcclusionNode(),
                                                             shelfNode->shelfBackAmbientOcclusionNode(),
                                                             shelfNode->leftShelfSideAmbientOcclusionNode(),
                                                             shelfNode->rightShelfSideAmbientOcclusionNode()};
    // The finish may have changed while the node was pooled, so the decorations are attached or
    // detached to match it. The shelf node keeps references to the detached ones, which lets a
    // later call attach them again.
    for (const auto &decoration : decorations) {
        if (planks && decoration->parent() != shelfNode.get())
            shelfNode->addChildNode(decoration);
        else if (!planks)
            decoration->removeFromParentNode();
    }

    // Without planks there are no shelf ends to stop a shadow, so the limits are left open.
    const float left = planks ? float(-length / 2.0) : -infinity;
    const float right = planks ? float(length / 2.0) : infinity;

    if (planks) {
        const auto backShading = shelfNode->shelfBackAmbientOcclusionNode();
        // In node coordinates the open space runs from plankHeight / 2 to h - plankHeight / 2, so
        // its middle is h / 2. The z value turns the scene's back plane into node coordinates and
        // adds 0.01 to stay just in front of it.
        backShading->setPosition(QVector3D(0, float(h / 2.0), float(back + plankDepth / 2.0 - front + 0.01)));
        backShading->setScale(QVector3D(float(length), float(clearHeight), 0));
        const auto topShading = shelfNode->shelfPlankTopAmbientOcclusionNode();
        topShading->setPosition(QVector3D(0, float(plankHeight / 2.0 + 0.01), 0));
        topShading->setScale(QVector3D(float(length), float(plankDepth), 0));
        const auto bottomShading = shelfNode->shelfPlankBottomAmbientOcclusionNode();
        bottomShading->setPosition(QVector3D(0, float(-(plankHeight / 2.0 + 0.01)), 0));
        bottomShading->setScale(QVector3D(float(length), float(plankDepth), 0));
        // The side shadings are turned a quarter about y, which brings their left edge to the
        // front of the shelf. That edge is shaded only where the frame reaches further in than the
        // shelf side.
        const double sideLeftDistance = wood.sideInsetInInches() < wood.frameSideWidthInInches() ? 1.0 : 0.0;
        const auto leftShading = shelfNode->leftShelfSideAmbientOcclusionNode();
        const auto rightShading = shelfNode->rightShelfSideAmbientOcclusionNode();
        leftShading->setPosition(QVector3D(left + 0.01f, float(h / 2.0), float(wood.plankChamferInInches())));
        rightShading->setPosition(QVector3D(right - 0.01f, float(h / 2.0), float(wood.plankChamferInInches())));
        for (const auto &side : {leftShading, rightShading}) {
            // After the quarter turn the local width runs front to back, hence plankDepth as the x
            // scale.
            side->setScale(QVector3D(float(plankDepth), float(clearHeight), 0));
            QMarginsF distances = side->shadingDistances();
            distances.setLeft(sideLeftDistance);
            side->setShadingDistances(distances);
        }
    }

    // Planes are given as (normal, d) with normal · p + d = 0. A back at z = -10 becomes (0, 0, 1,
    // 10), and points in front of it give positive values.
    const QVector4D backPlane(0, 0, 1, float(-back));
    for (const auto &program :
         {shelfNode->booksOntoBackShadowProgram(), shelfNode->booksOntoBackAmbientShadowProgram()}) {
        program->setAdditionalClipPlane(backPlane);
        program->setProjectionPlane(backPlane);
    }
    if (planks) {
        for (const auto &program :
             {shelfNode->plankOntoShelfBackShadowProgram(), shelfNode->plankOntoLeftShelfSideShadowProgram(),
              shelfNode->plankOntoRightShelfSideShadowProgram(), shelfNode->booksOntoPlankShadowProgram()})
            program->setAdditionalClipPlane(backPlane);
        const auto plankOntoBack = shelfNode->plankOntoShelfBackShadowProgram();
        plankOntoBack->setProjectionPlane(backPlane);
        // The plank's shadow on the back is limited only sideways, to the space between the
        // shelf's two ends.
        plankOntoBack->setProjectedShadowDrawMin(QVector3D(left, -infinity, -infinity));
        plankOntoBack->setProjectedShadowDrawMax(QVector3D(right, infinity, infinity));
        // The left side is the plane x = -length / 2 and the right side x = length / 2, both with
        // normals pointing into the shelf. For a length of 42, d is 21 in both.
        shelfNode->plankOntoLeftShelfSideShadowProgram()->setProjectionPlane(QVector4D(1, 0, 0, float(length / 2.0)));
        shelfNode->plankOntoRightShelfSideShadowProgram()->setProjectionPlane(QVector4D(-1, 0, 0, float(length / 2.0)));
        const auto shadowParent = shelfNode->plankShadowParentNode();
        // The parent's quarter turn makes local y run along the depth and local z along the
        // height, which explains the order of the scale factors. Together with the shift down by
        // half a plank, the sheets at local z 0 and 1 land on the plank's underside and top.
        shadowParent->setScale(QVector3D(float(length), float(plankDepth), float(plankHeight)));
        shadowParent->setPosition(QVector3D(0, float(-plankHeight / 2.0), 0));
    }

    // The items' origin: the left end of the inner layout width, on the plank, in the item front plane.
    shelfNode->mediumContainerNode()->setPosition(
        QVector3D(float(-shelfInnerLayoutWidth() / 2.0), float(plankHeight / 2.0),
                  float(wood.booksFrontOffsetFromBackInInches() - plankDepth / 2.0 + wood.plankChamferInInches())));

    // These limits are in scene coordinates, unlike the child positions above. They confine the
    // items' shadows to the stretch from this plank's top to the top of the one above, so they do
    // not show on neighbouring shelves.
    const float bottom = planks ? float(y) : -infinity;
    const float ceiling = planks ? float(y + h) : infinity;
    for (const auto &program :
         {shelfNode->booksOntoBackShadowProgram(), shelfNode->booksOntoBackAmbientShadowProgram()}) {
        program->setProjectedShadowDrawMin(QVector3D(left, bottom, -infinity));
        program->setProjectedShadowDrawMax(QVector3D(right, ceiling, infinity));
    }
    if (planks) {
        for (const auto &program :
             {shelfNode->booksOntoPlankShadowProgram(), shelfNode->booksOntoPlankAmbientShadowProgram()}) {
            // The plane y = plank top; the z limits end the shadow at the plank's back and front
            // edges.
            program->setProjectionPlane(QVector4D(0, 1, 0, float(-y)));
            program->setProjectedShadowDrawMin(QVector3D(left, -infinity, float(back)));
            program->setProjectedShadowDrawMax(QVector3D(right, infinity, float(front)));
        }
    }
    return shelfNode;
}

std::shared_ptr<TWSceneKitShelfNode> TWSceneKitBookshelfScene::_createShelfNode()
{
    // A node is built complete, with shadows and shading for planks even if the current finish
    // shows none, so it can be reused after a change of finish. Positions, scales and real planes
    // are left to shelfNodeForYOffsetOfTopOfPlank().
    ++m_numberOfShelfNodesCreated;
    const double plankDepth = m_woodTexturePackage ? m_woodTexturePackage->plankDepthInInches() : 1.0;

    auto shelfNode = std::make_shared<TWSceneKitShelfNode>();
    shelfNode->setRenderingOrder(-20);
    auto container = std::make_shared<scenegraph::Node>();
    shelfNode->setMediumContainerNode(container);
    shelfNode->addChildNode(container);

    const QVector4D farPlane(0, 0, 1, -5);
    // Settings shared by the copies go onto the base program before the first copyOf(); a change
    // made to it afterwards would not reach copies already taken.
    auto base = TWSceneKitShadowProgram::init();
    base->setProjectionPlaneOffset(0.01);
    // The scene refers to its view weakly, so it may be gone. The programs then have no light
    // position to follow.
    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    if (view)
        base->setLightPositionDelegate(view->shadowProgramLightPositionDelegate());
    // The programs start on the plane z = 5 until the shelf's own planes are set. With planks
    // hidden, the plank shadow programs stay on it, but their casters are detached.
    base->setProjectionPlane(farPlane);
    base->setAdditionalClipPlane(farPlane);

    QGradientStops plankGradient{{0.0, QColor::fromRgbF(0, 0, 0, 0.5f)},
                                 {0.2, QColor::fromRgbF(0, 0, 0, 0.2f)},
                                 {1.0, QColor::fromRgbF(0, 0, 0, 0.0f)}};
    auto plankTop = TWSceneKitAmbientOcclusionNode::initWithGradient(plankGradient);
    auto plankBottom = TWSceneKitAmbientOcclusionNode::initWithGradient(plankGradient);
    auto backShading = std::make_shared<TWSceneKitAmbientOcclusionNode>();
    auto leftShading = std::make_shared<TWSceneKitAmbientOcclusionNode>();
    auto rightShading = std::make_shared<TWSceneKitAmbientOcclusionNode>();
    // QMarginsF is (left, top, right, bottom).
    for (const auto &plank : {plankTop, plankBottom}) {
        // The quarter turn about x puts the top edge at the front and the bottom edge at the back.
        // The plank is therefore unshaded along its front and darkened over the longest distance
        // where it meets the back.
        plank->setShadingDistances(QMarginsF(1, 0, 1, 2.5));
        plank->setRotation(QVector3D(1, 0, 0), float(pi / 2));
    }
    for (const auto &wall : {backShading, leftShading, rightShading})
        wall->setShadingDistances(QMarginsF(1, 2, 1, 1));
    for (const auto &side : {leftShading, rightShading})
        side->setRotation(QVector3D(0, 1, 0), float(pi / 2));
    shelfNode->setShelfPlankTopAmbientOcclusionNode(plankTop);
    shelfNode->setShelfPlankBottomAmbientOcclusionNode(plankBottom);
    shelfNode->setShelfBackAmbientOcclusionNode(backShading);
    shelfNode->setLeftShelfSideAmbientOcclusionNode(leftShading);
    shelfNode->setRightShelfSideAmbientOcclusionNode(rightShading);
    for (const auto &shading : {plankTop, plankBottom, backShading, leftShading, rightShading}) {
        shading->setRenderingOrder(-1);
        shelfNode->addChildNode(shading);
    }

    auto plankShadowParent = std::make_shared<scenegraph::Node>();
    // Lays the shadow casters flat: local z, along which the two sheets are spaced, becomes the
    // scene's up direction.
    plankShadowParent->setRotation(QVector3D(1, 0, 0), float(-pi / 2));
    shelfNode->setPlankShadowParentNode(plankShadowParent);
    shelfNode->addChildNode(plankShadowParent);

    const auto applyPlankShadow = [this](const std::shared_ptr<TWSceneKitShadowProgram> &program) {
        if (m_sceneKitAppearance)
            m_sceneKitAppearance->applyToPlankShadow(program);
    };
    auto plankOntoBack = copyOf(base);
    plankOntoBack->setSuppressSoftHorizontalEdges(true);
    applyPlankShadow(plankOntoBack);
    // A geometry's material belongs to one program, so the back and the two sides each get their
    // own pair of sheets, six under this parent in total.
    addPlankShadowCaster(*plankShadowParent, plankOntoBack, plankDepth);
    shelfNode->setPlankOntoShelfBackShadowProgram(plankOntoBack);

    for (const bool leftSide : {true, false}) {
        auto plankOntoSide = copyOf(base);
        plankOntoSide->setSuppressSoftHorizontalEdges(true);
        plankOntoSide->setProjectedShadowDrawMin(QVector3D(-infinity, -infinity, -infinity));
        // The depth limit of 0 for the side shadows is set only here; placing the shelf later
        // changes their planes but not these limits.
        plankOntoSide->setProjectedShadowDrawMax(QVector3D(infinity, infinity, 0));
        applyPlankShadow(plankOntoSide);
        addPlankShadowCaster(*plankShadowParent, plankOntoSide, plankDepth);
        if (leftSide)
            shelfNode->setPlankOntoLeftShelfSideShadowProgram(plankOntoSide);
        else
            shelfNode->setPlankOntoRightShelfSideShadowProgram(plankOntoSide);
    }

    // The item shadow programs get no casters here. Their materials are stored on the shelf node,
    // and addBooksToShelf() hands them to the items standing on it.
    auto booksOntoBack = copyOf(base);
    if (m_sceneKitAppearance)
        m_sceneKitAppearance->applyToBookShadow(booksOntoBack);
    shelfNode->setBooksOntoBackShadowProgram(booksOntoBack);
    shelfNode->setBooksOntoBackShadowMaterial(booksOntoBack->createMaterialDoubleSided(false));

    auto booksOntoBackAmbient = copyOf(base);
    // The ambient shadow uses its own projection, so the light delegate inherited from the base is
    // removed.
    booksOntoBackAmbient->setLightPositionDelegate(nullptr);
    booksOntoBackAmbient->setUsesAmbientProjection(true);
    if (m_sceneKitAppearance)
        m_sceneKitAppearance->applyToBookAmbientShadow(booksOntoBackAmbient);
    shelfNode->setBooksOntoBackAmbientShadowProgram(booksOntoBackAmbient);
    shelfNode->setBooksOntoBackAmbientShadowMaterial(booksOntoBackAmbient->createMaterialDoubleSided(false));

    auto booksOntoPlank = copyOf(base);
    if (m_sceneKitAppearance)
        m_sceneKitAppearance->applyToBookShadow(booksOntoPlank);
    shelfNode->setBooksOntoPlankShadowProgram(booksOntoPlank);
    shelfNode->setBooksOntoPlankShadowMaterial(booksOntoPlank->createMaterialDoubleSided(false));

    // Built afresh instead of copied, so it has neither the base's light delegate nor its clip
    // plane, and the offset has to be repeated.
    auto booksOntoPlankAmbient = TWSceneKitShadowProgram::init();
    booksOntoPlankAmbient->setUsesAmbientProjection(true);
    booksOntoPlankAmbient->setProjectionPlaneOffset(0.01);
    booksOntoPlankAmbient->setProjectionPlane(QVector4D(0, 1, 0, -5));
    if (m_sceneKitAppearance)
        m_sceneKitAppearance->applyToBookAmbientShadow(booksOntoPlankAmbient);
    shelfNode->setBooksOntoPlankAmbientShadowProgram(booksOntoPlankAmbient);
    shelfNode->setBooksOntoPlankAmbientShadowMaterial(booksOntoPlankAmbient->createMaterialDoubleSided(false));

    return shelfNode;
}

// ---- Items on a shelf ----------------------------------------------------------------------------------------------

void TWSceneKitBookshelfScene::addBooksToShelf(TWSceneKitShelfFullOfBooksProxy &proxy)
{
    // The shelf node must already be assigned to the proxy, since the items take their shadow
    // materials and parent from it. An empty shelf or a missing node leaves the items untouched.
    const auto shelfNode = proxy.shelfNode();
    if (proxy.mediumNodes().empty() || !shelfNode)
        return;
    const bool planks = planksAreVisible();
    for (const auto &mediumNode : proxy.mediumNodes()) {
        // The shadow materials carry the planes and limits of one shelf, so they are set again on
        // each pass; an item that moved would otherwise cast its shadow onto its former shelf.
        mediumNode->setShelfBackShadowMaterial(shelfNode->booksOntoBackShadowMaterial());
        mediumNode->setShelfBackAmbientShadowMaterial(shelfNode->booksOntoBackAmbientShadowMaterial());
        mediumNode->setLowerPlankShadowMaterial(planks ? shelfNode->booksOntoPlankShadowMaterial() : nullptr);
        mediumNode->setLowerPlankAmbientShadowMaterial(planks ? shelfNode->booksOntoPlankAmbientShadowMaterial()
                                                              : nullptr);
        // An item shown before only refreshes its geometry. A new one is built and, if it has a
        // medium, starts with the tiny cover.
        if (mediumNode->mediumGeometryChildNode()) {
            mediumNode->handleChangeInMedium();
        } else {
            mediumNode->makeMediumGeometryChildNode();
            if (const auto &medium = mediumNode->abstractMedium())
                mediumNode->applyPlainCoverImage(medium->plainTinyCoverCGImage(), false);
        }
        // Only the pivot's z translation is changed; the rest of the matrix is kept. A pivot is
        // subtracted, so a negative value moves the item forward: a depth of 1.5 gives -1.6 and a
        // shift of 1.6 towards the camera.
        QMatrix4x4 pivot = mediumNode->pivot();
        if (planks) {
            pivot(2, 3) = 0.0f;
            mediumNode->setBaselineZ(0.0);
        } else {
            // Items float over the hairline plank, their backs just in front of it.
            pivot(2, 3) = -(mediumNode->displayDimensions().z() + 0.1f);
            mediumNode->setBaselineZ(m_woodTexturePackage->minimumShelfHeadroomOverBooks() / 2.0);
        }
        mediumNode->setPivot(pivot);
    }

    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    // Sliding needs a reference shelf from both before and after the relayout, to tell how far the
    // shelf numbers moved. It is skipped while the view inhibits animation, the layout width is
    // locked or an import runs.
    const bool slide = m_relayoutVisibleShelfOfInterest && m_relayoutPreviousVisibleShelfOfInterest && view &&
                       !view->inhibitAnimation() && !isShelfInnerLayoutWidthLocked() &&
                       !TWAnimatedVisibleRowRangeTableView::isImportRunning();
    if (slide) {
        // The sliding path attaches and positions the items itself, so the direct placement below
        // must not follow it.
        slideBooksOntoShelf(proxy, *shelfNode);
        return;
    }
    WithoutAnimation still;
    const auto container = shelfNode->mediumContainerNode();
    for (const auto &mediumNode : proxy.mediumNodes()) {
        mediumNode->setPositionX(mediumNode->layoutPositionX());
        // Set explicitly because slideBooksOntoShelf() brings new items in from a scale of 0.
        mediumNode->setScaleFactor(1.0);
        if (mediumNode->parent() != container.get()) {
            mediumNode->removeFromParentNode();
            container->addChildNode(mediumNode);
        }
    }
}

void TWSceneKitBookshelfScene::slideBooksOntoShelf(TWSceneKitShelfFullOfBooksProxy &proxy,
                                                   TWSceneKitShelfNode &shelfNode)
{
    // How far the shelf of interest moved in the numbering. If it went from 5 to 7, the shift is
    // 2, and an item formerly on shelf 6 counts as coming from 8. The casts come first because
    // unsigned subtraction would wrap for an upward move.
    const long long shelfShift = (long long)m_relayoutVisibleShelfOfInterest->shelfNumberFromTop() -
                                 (long long)m_relayoutPreviousVisibleShelfOfInterest->shelfNumberFromTop();
    const double margin = m_woodTexturePackage->booksMarginToSidesInInches();
    const double innerWidth = shelfInnerLayoutWidth();
    const long long shelfNumber = proxy.shelfNumberFromTop();
    // The extents start at the shelf's ends and grow to cover items still sliding in, so that
    // arriving items can be lined up outside them.
    double leftExtent = -margin, rightExtent = innerWidth + margin;

    struct Entry {
        std::shared_ptr<TWSceneKitMediumNode> node;
        double start = 0.0;
        bool isNew = false;
    };
    std::vector<Entry> entries;
    std::vector<Entry *> fromAbove, fromBelow, enteringLeft, enteringRight;
    // The lists below hold pointers into entries, so it is filled completely before a pointer is
    // taken and must not grow afterwards.
    entries.reserve(proxy.mediumNodes().size());
    for (const auto &mediumNode : proxy.mediumNodes())
        entries.push_back({mediumNode, 0.0, false});
    for (Entry &entry : entries) {
        const TWSceneKitMediumNode &node = *entry.node;
        const double halfWidth = node.displayDimensions().x() / 2.0;
        const unsigned previous = node.previousShelfNumberFromTop();
        if (previous == TWSceneKitMediumNode::NotFound) {
            entry.isNew = true;
            // A new item starts centred on its final left edge with scale 0, so that edge stays
            // put while it grows. At layout position 10 and width 4 it starts at 8; halfway it is
            // 2 wide and centred on 9.
            entry.start = node.layoutPositionX() - halfWidth;
            continue;
        }
        const long long shifted = (long long)previous + shelfShift;
        // Items from higher shelves enter at the left and those from lower shelves at the right,
        // following the order in which items run on from shelf to shelf.
        if (shifted < shelfNumber) {
            fromAbove.push_back(&entry);
            enteringLeft.push_back(&entry);
        } else if (shifted > shelfNumber) {
            fromBelow.push_back(&entry);
            enteringRight.push_back(&entry);
        } else {
            // Still on its shelf: it slides from where it is shown, unless that is off the shelf.
            const double shown = node.presentationPositionX();
            if (shown + halfWidth <= -margin) {
                enteringLeft.push_back(&entry);
            } else if (shown - halfWidth >= innerWidth + margin) {
                enteringRight.push_back(&entry);
            } else {
                entry.start = shown;
                leftExtent = std::min(leftExtent, shown - halfWidth);
                rightExtent = std::max(rightExtent, shown + halfWidth);
            }
        }
    }

    constexpr double packingGap = 4.0;
    // Sorted by final position, so items entering together keep their order and do not cross. With
    // rightExtent 42 and widths 6 and 4, the edge begins at 46, the starts are 49 and 58, and 4
    // inches stay between them.
    std::stable_sort(enteringRight.begin(), enteringRight.end(), [](const Entry *a, const Entry *b) {
        return a->node->layoutPositionX() < b->node->layoutPositionX();
    });
    double edge = rightExtent + packingGap;
    for (Entry *entry : enteringRight) {
        const double width = entry->node->displayDimensions().x();
        entry->start = edge + width / 2.0;
        edge += width + packingGap;
    }
    // The order is reversed on this side because packing runs outwards: the item with the
    // rightmost target gets the place nearest the shelf. With leftExtent -1 and widths 6 and 4,
    // the starts are -8 and -17.
    std::stable_sort(enteringLeft.begin(), enteringLeft.end(), [](const Entry *a, const Entry *b) {
        return a->node->layoutPositionX() > b->node->layoutPositionX();
    });
    edge = leftExtent - packingGap;
    for (Entry *entry : enteringLeft) {
        const double width = entry->node->displayDimensions().x();
        entry->start = edge - width / 2.0;
        edge -= width + packingGap;
    }

    const bool disableActions = disablesImplicitAnimationsForFinish();
    const auto container = shelfNode.mediumContainerNode();
    for (const Entry &entry : entries) {
        TWSceneKitMediumNode &node = *entry.node;
        // The start positions are in container coordinates, so the item joins the container before
        // they are applied.
        if (node.parent() != container.get()) {
            node.removeFromParentNode();
            container->addChildNode(entry.node);
        }
        {
            WithoutAnimation still;
            node.setPositionX(entry.start);
            if (entry.isNew)
                node.setScaleFactor(0.0);
        }
        // Growing counts as movement too: a new item 4 wide moves 2 and adds its width, giving 6.
        const double distance =
            std::abs(node.layoutPositionX() - entry.start) + (entry.isNew ? node.displayDimensions().x() : 0.0);
        if (distance >= 0.01) {
            const double speed = entry.isNew ? 1.5 : 1.0;
            // Time grows with the share of the bookcase width crossed, up to 0.5 seconds. For a
            // width of 60, a move of 30 takes 0.25 seconds and a new item with distance 6 takes
            // 0.075. A width of zero gives no duration instead of a division by zero.
            const double duration = m_width > 0 ? std::min(distance / m_width * 0.5 * speed, 0.5) : 0.0;
            Animated move(duration, disableActions);
            node.setPositionX(node.layoutPositionX());
            node.setScaleFactor(1.0);
        } else {
            // Moves below 0.01 inch are not worth animating, but the exact position and full scale
            // are still set.
            WithoutAnimation still;
            node.setPositionX(node.layoutPositionX());
            node.setScaleFactor(1.0);
        }
    }

    // Items arriving from other shelves fade in, the ones from farthest away last.
    const auto fadeIn = [disableActions](TWSceneKitMediumNode &node, double lateness) {
        {
            WithoutAnimation still;
            node.setOpacity(0.0f);
        }
        // The fades begin together and differ in length, from 0.2 seconds at lateness 0 to 1
        // second at lateness 1.
        Animated fade(0.2 + 0.8 * lateness, disableActions);
        node.setOpacity(1.0f);
    };
    // Items are taken in shelf order, so the first finishes last: four items get lateness 1, 0.75,
    // 0.5 and 0.25, or fades of 1.0, 0.8, 0.6 and 0.4 seconds.
    for (std::size_t i = 0; i < fromAbove.size(); ++i)
        fadeIn(*fromAbove[i]->node, 1.0 - double(i) / double(fromAbove.size()));
    // The order is mirrored for items from below: four of them fade over 0.2, 0.4, 0.6 and 0.8
    // seconds. An empty list never reaches the division.
    for (std::size_t i = 0; i < fromBelow.size(); ++i)
        fadeIn(*fromBelow[i]->node, double(i) / double(fromBelow.size()));
    // New items have no former shelf, so they use the shortest fade while they grow.
    for (const Entry &entry : entries)
        if (entry.isNew)
            fadeIn(*entry.node, 0.0);
}
