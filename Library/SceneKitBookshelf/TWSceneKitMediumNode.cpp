/*
 * Builds and places the scene node for one item: a geometry child that draws it, shadow planes, a
 * selection box, a loan badge and a drop highlight. The physical format picks the geometry class
 * and the real size, which is shrunk for display, and the other parts are sized from the result.
 * handleChangeInMedium() settles the geometry child first and then rebuilds or updates the parts
 * that depend on it. Placement setters store a value and rebuild the whole transform. Geometry and
 * shadow node pointers are read and written under one shared lock, so other threads can fetch
 * them.
 */
#include "TWSceneKitMediumNode.h"

#include "BKKeyValueObserver.h"
#include "BoxGeometry.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "PlaneGeometry.h"
#include "SceneGraph/Animation.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWOutBadgeView.h"
#include "TWSceneKitMediumGeometryNode.h"
#include "TWSceneKitShadowProgram.h"
#include "Transaction.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMutex>
#include <QtCore/QtMath>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>

#include <algorithm>
#include <cmath>

namespace {

using scenegraph::Material;
using scenegraph::Node;

// Shared by the atomic node properties of every item node; they are read rarely and briefly.
QMutex &nodePropertyLock()
{
    // A plain QMutex is not recursive: code that holds it must not call one of the locked getters,
    // or the thread waits for itself.
    static QMutex lock;
    return lock;
}

template <class Value> Value atomicRead(const Value &value)
{
    const QMutexLocker locker(&nodePropertyLock());
    // The copy is made before the locker is destroyed, so the caller owns its own reference even
    // if the slot is replaced straight afterwards.
    return value;
}

template <class Value> void atomicWrite(Value &slot, Value value)
{
    const QMutexLocker locker(&nodePropertyLock());
    slot = std::move(value);
}

void removeFromParent(const std::shared_ptr<Node> &node)
{
    if (node)
        node->removeFromParentNode();
}

constexpr int selectionIndicatorRenderingOrder = 10000;
// One above the selection box, so that the badge and the drop highlight are drawn after it.
constexpr int coverDecorationRenderingOrder = 10001;
constexpr double maximumBadgeSide = 2.0;
constexpr int badgeSideInPoints = 64;
constexpr double badgeFontSize = 16.0;

// The desktop's colours standing in for the system colours the decorations use.
QColor alternateSelectedControlColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight).toRgb();
}

QColor selectedControlColor()
{
    const QColor highlight = alternateSelectedControlColor();
    const QColor base = QGuiApplication::palette().color(QPalette::Active, QPalette::Base).toRgb();
    // Averages each channel with the window background: a highlight red of 0.2 over a base of 1.0
    // gives 0.6.
    return QColor::fromRgbF((highlight.redF() + base.redF()) / 2, (highlight.greenF() + base.greenF()) / 2,
                            (highlight.blueF() + base.blueF()) / 2);
}

QColor shadowColor()
{
    return QColor(0, 0, 0);
}

QColor colorDarkenedByShadowLevel(const QColor &color, double level)
{
    const QColor rgb = color.toRgb();
    // Scales the three colour channels and leaves alpha alone: at level 0.5 a channel of 0.8
    // becomes 0.4, and level 1 gives black.
    return QColor::fromRgbF(float(rgb.redF() * (1 - level)), float(rgb.greenF() * (1 - level)),
                            float(rgb.blueF() * (1 - level)), rgb.alphaF());
}

// The selection box shared by every item node: a see-through front face and five tinted faces, in the selection
// colour of the desktop, which it follows when the palette changes.
class SelectionIndicator : public QObject {
public:
    SelectionIndicator()
    {
        // A unit box, so that a node's scale is directly the size of its selection box. One
        // geometry serves all item nodes, which means size must be set on the node and never on
        // the box.
        box = std::make_shared<scenegraph::BoxGeometry>(1.0f, 1.0f, 1.0f, 0.02f);
        front = std::make_shared<Material>();
        front->setTransparency(0.0f);
        // A fully transparent face would still fill the depth buffer and could hide things drawn
        // later behind it.
        front->setWritesToDepthBuffer(false);
        sides = std::make_shared<Material>();
        sides->setDoubleSided(true);
        sides->setTransparency(0.75f);
        // The box keeps pointers to these materials, so applyColor() can recolour them later
        // without touching the box or the nodes that use it.
        box->setMaterials({front, sides, sides, sides, sides, sides});
        applyColor();
        if (QCoreApplication *application = QCoreApplication::instance())
            application->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
            scenegraph::Transaction::begin();
            // Without this the new colour could fade in as an implicit animation; with actions
            // disabled it changes at once.
            scenegraph::Transaction::setDisableActions(true);
            applyColor();
            scenegraph::Transaction::commit();
        }
        // False lets the event travel on to its normal receivers, since the filter only listens.
        return false;
    }

    void applyColor()
    {
        const QColor color = alternateSelectedControlColor();
        for (const auto &material : {front, sides})
            for (scenegraph::MaterialProperty *property :
                 {&material->ambient(), &material->diffuse(), &material->specular(), &material->emission()})
                property->setColor(color);
    }

    std::shared_ptr<scenegraph::BoxGeometry> box;
    std::shared_ptr<Material> front;
    std::shared_ptr<Material> sides;
};

SelectionIndicator &selectionIndicator()
{
    // Never deleted, so nodes that still share its box at exit do not depend on the order in which
    // statics are destroyed.
    static SelectionIndicator *indicator = new SelectionIndicator; // lives as long as the application's filters
    return *indicator;
}

QImage badgeImage(const QVariant &dueDate)
{
    // Drawn at twice the badge's point size, for a crisp texture.
    QImage image(2 * badgeSideInPoints, 2 * badgeSideInPoints, QImage::Format_ARGB32_Premultiplied);
    // With a ratio of 2 the painter works in points: the 64 by 64 rectangle below covers all 128
    // by 128 pixels.
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    TWOutBadgeView::drawBadge(painter, QRectF(0, 0, badgeSideInPoints, badgeSideInPoints), dueDate, false,
                              badgeFontSize);
    // Painting has to be finished before the image is changed again and returned.
    painter.end();
    // Back to plain pixels, so the result is a 128 by 128 image with no scaling attached.
    image.setDevicePixelRatio(1.0);
    return image;
}

std::shared_ptr<Node> decorationPlaneNode(const std::shared_ptr<Material> &material)
{
    // One unit on each side, so callers set the decoration's size simply by scaling the node.
    auto plane = std::make_shared<scenegraph::PlaneGeometry>(1.0f, 1.0f);
    plane->setFirstMaterial(material);
    auto node = std::make_shared<Node>(plane);
    node->setRenderingOrder(coverDecorationRenderingOrder);
    return node;
}

} // namespace

// ---- Creation and sizes ------------------------------------------------------------------------------------------

TWSceneKitMediumNode::TWSceneKitMediumNode(std::shared_ptr<TWManagedAbstractMedium> medium)
    : m_abstractMedium(std::move(medium))
{
    recomputeDimensions();
}

TWSceneKitMediumNode::~TWSceneKitMediumNode()
{
    // Stops notifications before the node goes away, since the observer's callback uses the node
    // as its owner.
    if (m_loanDueDateObserver)
        m_loanDueDateObserver->invalidate();
}

QVector3D TWSceneKitMediumNode::realWorldDimensionsForAbstractMedium(const TWManagedAbstractMedium *medium,
                                                                     const QString &physicalFormat)
{
    const TWSceneKitMediumGeometryNodeClass *geometryClass =
        TWSceneKitMediumGeometryNode::mediumGeometryNodeSubclassForPhysicalFormat(physicalFormat);
    // With no geometry class for the format the size is (0, 0, 0), and callers have to cope with
    // that.
    return geometryClass ? geometryClass->realWorldDimensionsForAbstractMedium(medium, physicalFormat) : QVector3D();
}

// Shrinks large items so that they fit a shelf while bigger ones still look bigger. Up to 13 in on
// the longer side the factor is 1. Above that the shown side grows slowly: 14 in gives 12 + 2^0.3,
// about 13.23, so a factor of about 0.945, while 30 in gives about 14.4. It never exceeds 16.
QVector3D TWSceneKitMediumNode::displayScaleFactorForRealWorldDimensions(const QVector3D &realWorldDimensions)
{
    const double side = std::max(realWorldDimensions.x(), realWorldDimensions.y());
    double factor = 1.0;
    if (side > 13.0) {
        const double limit = std::min(16.0, 12.0 + std::pow(side - 12.0, 0.3));
        if (side > limit)
            factor = limit / side;
    }
    QVector3D scale{float(factor), float(factor), float(factor)};
    const double depth = realWorldDimensions.z();
    // Depth is capped at 2.5 in on its own, so a thick item is flattened without losing height or
    // width. With factor 1 and a depth of 5, the z scale becomes 0.5.
    if (factor * depth > 2.5)
        scale.setZ(float(2.5 / depth));
    return scale;
}

QString TWSceneKitMediumNode::cachedPhysicalFormat() const
{
    // A null string means not evaluated yet. The rules run on first use, and the answer is kept
    // until recomputeDimensions() clears it.
    if (m_cachedPhysicalFormat.isNull())
        m_cachedPhysicalFormat =
            TWSceneKitMediumGeometryNode::evaluatePhysicalFormatRulesWithMedium(m_abstractMedium.get());
    return m_cachedPhysicalFormat;
}

std::shared_ptr<TWSceneKitMediumGeometryNode> TWSceneKitMediumNode::mediumGeometryChildNode() const
{
    return atomicRead(m_mediumGeometryChildNode);
}

void TWSceneKitMediumNode::setScaleToReduceDimensionsForDisplay(const QVector3D &scale)
{
    m_scaleToReduceDimensionsForDisplay = scale;
    if (const auto child = mediumGeometryChildNode())
        child->setScale(scale);
}

void TWSceneKitMediumNode::recomputeDimensions()
{
    // The order matters: the old format is dropped first, the size comes from the new one, the
    // scale comes from the size, and the pivot needs the display size last.
    m_cachedPhysicalFormat = QString();
    m_realWorldDimensions = realWorldDimensionsForAbstractMedium(m_abstractMedium.get(), cachedPhysicalFormat());
    setScaleToReduceDimensionsForDisplay(displayScaleFactorForRealWorldDimensions(m_realWorldDimensions));
    QMatrix4x4 newPivot = pivot();
    // The item is centred on its own origin, so lowering the pivot by half its height makes the
    // node's position refer to the bottom edge. An item shown 9 in high gets -4.5 and stands on
    // its position.
    newPivot(1, 3) = -0.5f * displayDimensions().y();
    setPivot(newPivot);
}

// ---- Geometry child ----------------------------------------------------------------------------------------------

void TWSceneKitMediumNode::makeMediumGeometryChildNode()
{
    if (mediumGeometryChildNode())
        return;
    // Slots not yet set get the shared invisible material, because the shadow planes built by
    // handleChangeInMedium() take their materials from here. Materials set earlier are kept.
    for (std::shared_ptr<Material> *material : {&m_shelfBackShadowMaterial, &m_lowerPlankShadowMaterial,
                                                &m_shelfBackAmbientShadowMaterial, &m_lowerPlankAmbientShadowMaterial})
        if (!*material)
            *material = hiddenMaterial();
    handleChangeInMedium();
}

void TWSceneKitMediumNode::purgeMediumGeometryChildNode()
{
    removeFromParent(mediumGeometryChildNode());
    atomicWrite(m_mediumGeometryChildNode, std::shared_ptr<TWSceneKitMediumGeometryNode>());
}

// Brings the geometry child in line with the medium. If the format still maps to the same class,
// the child is kept and refreshed; otherwise it is removed and a new one made. An unknown format
// or an abstract class leaves no child. The format comes from the cache, which
// recomputeDimensions() renews.
void TWSceneKitMediumNode::handleChangeInMedium()
{
    const TWSceneKitMediumGeometryNodeClass *geometryClass =
        TWSceneKitMediumGeometryNode::mediumGeometryNodeSubclassForPhysicalFormat(cachedPhysicalFormat());
    const auto child = mediumGeometryChildNode();
    // Comparing addresses is enough, as each geometry class has a single class object.
    if (child && geometryClass && &child->geometryClass() == geometryClass) {
        child->handleChangeInMedium();
    } else {
        removeFromParent(child);
        auto newChild = geometryClass ? geometryClass->mediumGeometryNodeWithMediumNode(*this) : nullptr;
        if (newChild) {
            newChild->setScale(m_scaleToReduceDimensionsForDisplay);
            addChildNode(newChild);
        }
        // Must come before the three updates below, since they fetch the child through its getter
        // and would otherwise see the old one.
        atomicWrite(m_mediumGeometryChildNode, newChild);
    }
    updateSelectionIndicatorAndShadow();
    updateLoanDecoration();
    updateDropToReplaceCoverDecoration();
}

void TWSceneKitMediumNode::applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation)
{
    // The child is created on demand, so a cover can be applied before anything else has asked for
    // the geometry. If the format yields no node, the image is ignored.
    makeMediumGeometryChildNode();
    if (const auto child = mediumGeometryChildNode())
        child->applyPlainCoverImage(image, useBestInterpolation);
}

// ---- Placement ---------------------------------------------------------------------------------------------------

void TWSceneKitMediumNode::setPositionX(double positionX)
{
    m_positionX = positionX;
    applyAllPositioningPropertiesToTransform();
}

void TWSceneKitMediumNode::setHorizontalRotationForLookingAtCursor(double radians)
{
    m_horizontalRotation = radians;
    applyAllPositioningPropertiesToTransform();
}

void TWSceneKitMediumNode::setVerticalRotationForLookingAtCursor(double radians)
{
    m_verticalRotation = radians;
    applyAllPositioningPropertiesToTransform();
}

void TWSceneKitMediumNode::setScaleFactor(double scaleFactor)
{
    m_scaleFactor = std::clamp(scaleFactor, 0.0, 1.0);
    applyAllPositioningPropertiesToTransform();
}

double TWSceneKitMediumNode::presentationPositionX() const
{
    return presentationPosition().x();
}

void TWSceneKitMediumNode::setShelfNumberFromTop(unsigned shelfNumber)
{
    // Keeps just one step of history. Setting the same number twice makes the previous and current
    // shelf equal.
    m_previousShelfNumberFromTop = m_shelfNumberFromTop;
    m_shelfNumberFromTop = shelfNumber;
}

// Rebuilds the transform from the stored values, so repeated changes do not pile up. Matrix calls
// apply to a point in reverse order: the push comes first, then the tilt about x, the turn about
// y, the scale and last the move to the shelf. The push therefore follows the item's own turned z
// axis.
void TWSceneKitMediumNode::applyAllPositioningPropertiesToTransform()
{
    const QVector3D d = displayDimensions();
    const double turn = (0.5 * d.x() + 0.75) * std::sin(std::abs(m_horizontalRotation));
    // Only a negative vertical rotation adds to the push; a positive one gives a negative product,
    // which is cut to 0.
    const double tilt = std::max(0.0, -std::sin(m_verticalRotation) * (0.5 + d.y()));
    // Pushed forward far enough that a turned or tilted item stays clear of the shelf back.
    const double push = std::max(0.0, d.z() + 0.2 + turn + tilt - 3.25);
    // The stored factor may be 0, but a zero scale would make a matrix that cannot be inverted, so
    // the transform never goes below 0.01.
    const double scale = std::max(0.01, m_scaleFactor);

    QMatrix4x4 transform;
    // Despite its name, m_baselineZ is used as the y coordinate here, the height at which the item
    // stands.
    transform.translate(float(m_positionX), float(m_baselineZ), 0.0f);
    transform.scale(float(scale));
    transform.rotate(float(qRadiansToDegrees(m_horizontalRotation)), 0.0f, 1.0f, 0.0f);
    transform.rotate(float(qRadiansToDegrees(m_verticalRotation)), 1.0f, 0.0f, 0.0f);
    transform.translate(0.0f, 0.0f, float(push));
    setTransform(transform);
}

// ---- Selection and shadows ---------------------------------------------------------------------------------------

void TWSceneKitMediumNode::setSelected(bool selected)
{
    // Skips the rebuild when nothing changes, as the update below recreates the selection box and
    // the shadow nodes.
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateSelectionIndicatorAndShadow();
}

void TWSceneKitMediumNode::flashSelectionIndicator()
{
    if (!m_selectionIndicatorParentNodeForFindIndicator)
        return;
    const QVector3D unit(1.0f, 1.0f, 1.0f);
    // The pop runs on the parent node because the box's own scale holds its size, and animating
    // that would collapse the box to about one unit. It grows by a tenth in width and height and
    // returns within 0.15 s. The parent exists only while the item is selected.
    m_selectionIndicatorParentNodeForFindIndicator->addAnimation(
        scenegraph::Animation::keyframes(
            QStringLiteral("scale"),
            {QVariant::fromValue(unit), QVariant::fromValue(QVector3D(1.1f, 1.1f, 1.0f)), QVariant::fromValue(unit)},
            {}, 0.15),
        QStringLiteral("popAnimation"));
}

// Throws away the old selection box and, if selected, builds one for the current size, then
// recreates the shadows. The box comes first because createShadowAtZPosition() reads its scale.
void TWSceneKitMediumNode::updateSelectionIndicatorAndShadow()
{
    removeFromParent(m_selectionIndicatorParentNodeForFindIndicator);
    m_selectionIndicatorParentNodeForFindIndicator.reset();
    m_selectionIndicatorNode.reset();

    if (m_selected) {
        const QVector3D d = displayDimensions();
        // A lower plank counts as present when its shadow material is a real one. The test relies
        // on hiddenMaterial() returning the same object each time.
        const bool hasPlank = m_lowerPlankShadowMaterial && m_lowerPlankShadowMaterial != hiddenMaterial();
        auto indicator = std::make_shared<Node>(selectionIndicator().box);
        // For a 6 by 9 by 1 item above a plank the box is 7.5 by 9.5 by 1.2; without a plank it is
        // 10 high.
        const QVector3D scale(d.x() + 1.5f, d.y() + (hasPlank ? 0.5f : 1.0f), d.z() + 0.2f);
        indicator->setScale(scale);
        indicator->setRenderingOrder(selectionIndicatorRenderingOrder);
        if (hasPlank) {
            // 0.26 in up and half the item's depth back, in the box's own scaled coordinates.
            QMatrix4x4 pivot;
            // A pivot moves the node the opposite way, hence the negative y for up. Dividing by
            // the scale turns inches into box units. In the 9.5 high example the bottom edge lands
            // at 0.26 - 4.75 = -4.49, just above the item's bottom at -4.5.
            pivot.translate(0.0f, -0.26f / scale.y(), 0.5f * d.z() / scale.z());
            indicator->setPivot(pivot);
        }
        auto parent = std::make_shared<Node>();
        parent->addChildNode(indicator);
        addChildNode(parent);
        m_selectionIndicatorNode = indicator;
        m_selectionIndicatorParentNodeForFindIndicator = parent;
    }
    if (const auto child = mediumGeometryChildNode())
        createShadowAtZPosition(child->shadowInsetFromFace(), m_selected);
}

// Replaces the shadow planes with new ones sized to the item, or to the selection box when
// highlighted, in which case they are tinted and act as a glow. Up to three planes share a parent
// behind the face, and a fourth lies flat under the item. The result is stored at the end in one
// locked step.
void TWSceneKitMediumNode::createShadowAtZPosition(double z, bool isHighlight)
{
    const QVector3D d = displayDimensions();
    // Taking out the parent also takes out the planes under it.
    removeFromParent(faceShadowParentNode());

    double width = d.x();
    double height = d.y();
    double ambientDepth = d.z();
    QColor color = shadowColor();
    if (isHighlight && m_selectionIndicatorNode) {
        const QVector3D boxScale = m_selectionIndicatorNode->scale();
        width = boxScale.x();
        height = boxScale.y();
        // The flat glow reaches well beyond the box: a box depth of 1.2 gives 3.6.
        ambientDepth = 3.0 * boxScale.z();
        color = selectedControlColor();
    }

    QMatrix4x4 planeTransform;
    const auto plane = TWSceneKitShadowProgram::shadowCastingPlaneWithWidth(width, height, color, &planeTransform);
    const auto planeNodeWithMaterial = [&plane](const std::shared_ptr<Material> &material) {
        // Each plane needs its own copy of the geometry, since setting a material on a shared one
        // would change them all.
        auto geometry = plane->copy();
        geometry->setFirstMaterial(material);
        return std::make_shared<Node>(geometry);
    };

    auto faceParent = std::make_shared<Node>();
    faceParent->setTransform(planeTransform);
    // Set after the transform so that it replaces the transform's translation. An inset of 1 puts
    // the planes at z = -0.5.
    faceParent->setPosition(QVector3D(0.0f, 0.0f, float(-0.5 * z)));
    std::shared_ptr<Node> shelfBack, lowerPlank;
    // A highlighted item has no directional shadows. Both pointers stay null and are stored as
    // null below, so the getters return null while it is selected.
    if (!isHighlight) {
        shelfBack = planeNodeWithMaterial(m_shelfBackShadowMaterial);
        lowerPlank = planeNodeWithMaterial(m_lowerPlankShadowMaterial);
        faceParent->addChildNode(shelfBack);
        faceParent->addChildNode(lowerPlank);
    }
    auto shelfBackAmbient = planeNodeWithMaterial(m_shelfBackAmbientShadowMaterial);
    faceParent->addChildNode(shelfBackAmbient);
    addChildNode(faceParent);

    removeFromParent(lowerPlankAmbientShadowPlaneNode());
    QMatrix4x4 ambientTransform;
    const auto ambientPlane =
        TWSceneKitShadowProgram::shadowCastingPlaneWithWidth(width, ambientDepth, color, &ambientTransform);
    ambientPlane->setFirstMaterial(m_lowerPlankAmbientShadowMaterial);
    auto lowerPlankAmbient = std::make_shared<Node>(ambientPlane);
    // Flat under the item's bottom, towards its back.
    QMatrix4x4 flat;
    flat.translate(0.0f, -0.5f * d.y(), -0.5f * d.z());
    flat.rotate(-90.0f, 1.0f, 0.0f, 0.0f);
    // The plane's own transform applies first, and then the result is laid down and moved into
    // place; swapping the factors would shift the plane along the wrong axes.
    lowerPlankAmbient->setTransform(flat * ambientTransform);
    addChildNode(lowerPlankAmbient);

    // Locked only now, because the getters called above take the same lock. Storing all five
    // together keeps a reader from catching a slot halfway through a write.
    const QMutexLocker locker(&nodePropertyLock());
    m_faceShadowParentNode = faceParent;
    m_shelfBackShadowPlaneNode = shelfBack;
    m_lowerPlankShadowPlaneNode = lowerPlank;
    m_shelfBackAmbientShadowPlaneNode = shelfBackAmbient;
    m_lowerPlankAmbientShadowPlaneNode = lowerPlankAmbient;
}

const std::shared_ptr<Material> &TWSceneKitMediumNode::hiddenMaterial()
{
    // One shared instance, which other code recognises by its address. Changing it would show up
    // on every plane that uses it.
    static const std::shared_ptr<Material> hidden = [] {
        auto material = std::make_shared<Material>();
        material->setTransparency(0.0f);
        return material;
    }();
    return hidden;
}

// Stores a shadow material and puts it on the existing plane, so no nodes are rebuilt. Null means
// hidden. When the plane is missing, as the directional ones are during selection, the slot alone
// changes and the next createShadowAtZPosition() picks it up.
void TWSceneKitMediumNode::setShadowMaterial(std::shared_ptr<Material> &slot, std::shared_ptr<Material> material,
                                             const std::shared_ptr<Node> &planeNode)
{
    if (!material)
        material = hiddenMaterial();
    if (slot == material)
        return;
    slot = std::move(material);
    if (planeNode && planeNode->geometry())
        planeNode->geometry()->setFirstMaterial(slot);
}

void TWSceneKitMediumNode::setShelfBackShadowMaterial(std::shared_ptr<Material> material)
{
    setShadowMaterial(m_shelfBackShadowMaterial, std::move(material), shelfBackShadowPlaneNode());
}

void TWSceneKitMediumNode::setLowerPlankShadowMaterial(std::shared_ptr<Material> material)
{
    setShadowMaterial(m_lowerPlankShadowMaterial, std::move(material), lowerPlankShadowPlaneNode());
}

void TWSceneKitMediumNode::setShelfBackAmbientShadowMaterial(std::shared_ptr<Material> material)
{
    setShadowMaterial(m_shelfBackAmbientShadowMaterial, std::move(material), shelfBackAmbientShadowPlaneNode());
}

void TWSceneKitMediumNode::setLowerPlankAmbientShadowMaterial(std::shared_ptr<Material> material)
{
    setShadowMaterial(m_lowerPlankAmbientShadowMaterial, std::move(material), lowerPlankAmbientShadowPlaneNode());
}

std::shared_ptr<Node> TWSceneKitMediumNode::faceShadowParentNode() const
{
    return atomicRead(m_faceShadowParentNode);
}

std::shared_ptr<Node> TWSceneKitMediumNode::shelfBackShadowPlaneNode() const
{
    return atomicRead(m_shelfBackShadowPlaneNode);
}

std::shared_ptr<Node> TWSceneKitMediumNode::lowerPlankShadowPlaneNode() const
{
    return atomicRead(m_lowerPlankShadowPlaneNode);
}

std::shared_ptr<Node> TWSceneKitMediumNode::shelfBackAmbientShadowPlaneNode() const
{
    return atomicRead(m_shelfBackAmbientShadowPlaneNode);
}

std::shared_ptr<Node> TWSceneKitMediumNode::lowerPlankAmbientShadowPlaneNode() const
{
    return atomicRead(m_lowerPlankAmbientShadowPlaneNode);
}

// ---- Loan badge and drop highlight -------------------------------------------------------------------------------

QRectF TWSceneKitMediumNode::coverDecorationRect() const
{
    const auto child = mediumGeometryChildNode();
    const QRectF unit = child ? child->normalizedRectForCoverDecorations() : QRectF(0, 0, 1, 1);
    const QVector3D d = displayDimensions();
    // Turns a rectangle in fractions of the face into inches around the item's centre. On a 6 by 9
    // face, (0.1, 0, 0.9, 1) becomes x -2.4, y -4.5, width 5.4 and height 9. Without a child the
    // whole face is used.
    return QRectF((unit.x() - 0.5) * d.x(), (unit.y() - 0.5) * d.y(), unit.width() * d.x(), unit.height() * d.y());
}

void TWSceneKitMediumNode::setShowsLoanStatus(bool shows)
{
    if (m_showsLoanStatus == shows)
        return;
    // Set before the observer is made: the Initial option reports once straight away, and
    // updateLoanDecoration() reads this flag.
    m_showsLoanStatus = shows;
    if (shows) {
        m_loanDueDateObserver = BKKeyValueObserver::observerWithKeyPath(
            QStringLiteral("loan.dueDate"), *m_abstractMedium, *this, foundation::KeyValueObservingOption::Initial,
            [](const foundation::KeyValueChange *, foundation::LifetimeOwner *owner, BKKeyValueObserver &) {
                static_cast<TWSceneKitMediumNode *>(owner)->updateLoanDecoration();
            });
    } else {
        // Nothing is reported when observing stops, so the badge has to be removed by a direct
        // call.
        updateLoanDecoration();
        if (m_loanDueDateObserver)
            m_loanDueDateObserver->invalidate();
        m_loanDueDateObserver.reset();
    }
}

// Fades the geometry child and shows the badge while the item is on loan, and undoes both
// otherwise. Only a physical medium can have a loan; for other media the cast gives null and they
// are treated as not lent. Without a geometry child it does nothing.
void TWSceneKitMediumNode::updateLoanDecoration()
{
    const auto child = mediumGeometryChildNode();
    if (!child)
        return;
    std::shared_ptr<TWLibraryDocumentManagedObject> loan;
    if (m_showsLoanStatus)
        if (const auto physical = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(m_abstractMedium))
            loan = physical->loan();

    scenegraph::Transaction::begin();
    scenegraph::Transaction::setAnimationDuration(0.5);
    // Only the geometry child fades. The badge is its sibling under this node, so it does not
    // inherit the half opacity.
    child->setOpacity(loan ? 0.5f : 1.0f);
    scenegraph::Transaction::commit();

    if (!loan) {
        removeFromParent(m_outBadgeNode);
        m_outBadgeNode.reset();
        m_outBadgeDueDate = QVariant();
        return;
    }
    const QVariant dueDate = loan->valueForKey(QStringLiteral("dueDate"));
    if (!m_outBadgeNode) {
        auto material = std::make_shared<Material>();
        material->setLocksAmbientWithDiffuse(true);
        material->setTransparency(0.95f);
        material->setWritesToDepthBuffer(false);
        m_outBadgeNode = decorationPlaneNode(material);
        addChildNode(m_outBadgeNode);
        // An invalid date marks the new plane as having no image yet, which forces the drawing
        // further down.
        m_outBadgeDueDate = QVariant();
    }
    const QRectF cover = coverDecorationRect();
    // At most 2 in, and less when the cover is narrower or lower, so the badge stays on the cover.
    const double side = std::min({maximumBadgeSide, cover.width(), cover.height()});
    m_outBadgeNode->setScale(QVector3D(float(side), float(side), 1.0f));
    // Top right corner of the cover (y up in the scene).
    m_outBadgeNode->setPosition(QVector3D(float(cover.right() - side / 2), float(cover.bottom() - side / 2), 0.01f));
    // Drawing the texture is the costly part, so a dated loan whose date is unchanged keeps its
    // image and is only placed again.
    if (!m_outBadgeDueDate.isValid() || m_outBadgeDueDate != dueDate) {
        m_outBadgeDueDate = dueDate.isValid() ? dueDate : QVariant(QString());
        m_outBadgeNode->geometry()->firstMaterial()->diffuse().setImage(badgeImage(dueDate));
    }
}

void TWSceneKitMediumNode::setShowDropToReplaceCoverDecoration(bool show)
{
    if (m_showDropToReplaceCoverDecoration == show)
        return;
    m_showDropToReplaceCoverDecoration = show;
    updateDropToReplaceCoverDecoration();
}

// Shows or removes a plane over the cover that pulses in the selection colour. The plane and its
// animation are made once. Further calls while it is shown only fit it to the cover again, as
// after a change of geometry.
void TWSceneKitMediumNode::updateDropToReplaceCoverDecoration()
{
    if (!mediumGeometryChildNode())
        return;
    const QString throbKey = QStringLiteral("throb");
    if (!m_showDropToReplaceCoverDecoration) {
        if (m_dropToReplaceCoverDecorationNode) {
            m_dropToReplaceCoverDecorationNode->geometry()->firstMaterial()->emission().removeAnimation(throbKey);
            removeFromParent(m_dropToReplaceCoverDecorationNode);
            m_dropToReplaceCoverDecorationNode.reset();
        }
        return;
    }
    if (!m_dropToReplaceCoverDecorationNode) {
        auto material = std::make_shared<Material>();
        // Black ambient and diffuse leave emission as the only source of colour, so the pulse
        // looks the same under any lighting.
        material->ambient().setColor(Qt::black);
        material->diffuse().setColor(Qt::black);
        material->setTransparency(0.5f);
        material->setWritesToDepthBuffer(false);
        m_dropToReplaceCoverDecorationNode = decorationPlaneNode(material);
        addChildNode(m_dropToReplaceCoverDecorationNode);

        // Read once, when the plane is made; the animation keeps this colour for as long as the
        // plane exists.
        const QColor color = alternateSelectedControlColor();
        auto throb = scenegraph::Animation::basic(QStringLiteral("contents"),
                                                  QVariant::fromValue(colorDarkenedByShadowLevel(color, 0.5)),
                                                  QVariant::fromValue(color), 0.5);
        throb->repeatCount = scenegraph::Animation::repeatForever;
        // Half a second up and half a second back, so a full pulse takes one second.
        throb->autoreverses = true;
        throb->timingFunction = scenegraph::TimingFunction::EaseInEaseOut;
        material->emission().addAnimation(throb, throbKey);
    }
    const QRectF cover = coverDecorationRect();
    m_dropToReplaceCoverDecorationNode->setScale(QVector3D(float(cover.width()), float(cover.height()), 1.0f));
    m_dropToReplaceCoverDecorationNode->setPosition(
        QVector3D(float(cover.center().x()), float(cover.center().y()), 0.01f));
}

// ---- Cover sizes -------------------------------------------------------------------------------------------------

QSizeF TWSceneKitMediumNode::sizeOfCoverImageAtMediumNodeDisplaySize(const QSizeF &displaySize) const
{
    const auto child = mediumGeometryChildNode();
    if (!child)
        return {};
    const QSizeF proportion = child->coverImageProportionOfXYDimensions();
    return QSizeF(displaySize.width() * proportion.width(), displaySize.height() * proportion.height());
}

QSizeF TWSceneKitMediumNode::displayedCoverImageSizeForImageWithMaxDimension(unsigned maxDimension) const
{
    const auto child = mediumGeometryChildNode();
    if (!child)
        return {};
    const double width = m_abstractMedium->valueForKey(QStringLiteral("coverImageLargestWidthInPixels")).toDouble();
    const double height = m_abstractMedium->valueForKey(QStringLiteral("coverImageLargestHeightInPixels")).toDouble();
    // A medium without recorded pixel sizes gives 0 here. Returning early also avoids dividing by
    // zero.
    if (width == 0 || height == 0)
        return {};
    const double aspect = width / height;
    const double m = maxDimension;
    // Fits the longer side to the limit and keeps the proportions, then the crop scales each side.
    // A 600 by 900 cover with a limit of 300 gives 200 by 300, and a crop of 1 by 0.9 makes that
    // 200 by 270.
    const QSizeF base = aspect > 1 ? QSizeF(m, m / aspect) : aspect < 1 ? QSizeF(aspect * m, m) : QSizeF(m, m);
    const QSizeF crop = child->atomicNormalizedCoverImageCropRect().size();
    return QSizeF(base.width() * crop.width(), base.height() * crop.height());
}

graphics::ImageRef TWSceneKitMediumNode::concurrentCopyPlainCoverCGImage() const
{
    return m_abstractMedium->concurrentCopyPlainCoverCGImage();
}
