/*
 * Draws a medium as a chamfered box with the cover on its front face. The class side decides the
 * dimensions, with a lower limit for each side, and the chamfer radius. When the medium changes,
 * the node takes the size from its medium node, asks boxClass for the radius, and builds or
 * resizes the box in one transaction. Because boxClass is virtual, a subclass can supply its own
 * rules.
 */
#include "TWSceneKitFullFaceBoxGeometryNode.h"

#include "BoxGeometry.h"
#include "TWSceneKitMediumNode.h"
#include "TWSharedReflectiveContentsBinding.h"
#include "Transaction.h"

#include <algorithm>

namespace {
constexpr double resizeAnimationDuration = 1.0;
constexpr double fullFaceBoxChamferRadius = 0.04;
// Every side keeps this much flat face between its two chamfers.
constexpr double minimumFlatSide = 0.01;
} // namespace

QVector3D
TWSceneKitFullFaceBoxGeometryNodeClass::realWorldDimensionsForAbstractMedium(const TWManagedAbstractMedium *medium,
                                                                             const QString &physicalFormat) const
{
    const QVector3D dimensions = realWorldDimensionsBestMatchingCoverImageOfMedium(medium, physicalFormat);
    // The limit is 2 * 0.04 + 0.01 = 0.09, so a depth of 0.05 becomes 0.09 while 0.4 stays.
    const double minimumSide = 2.0 * boxChamferRadiusForRealWorldDimensions(dimensions) + minimumFlatSide;
    const auto atLeast = [minimumSide](float side) { return float(std::max(double(side), minimumSide)); };
    return QVector3D(atLeast(dimensions.x()), atLeast(dimensions.y()), atLeast(dimensions.z()));
}

double TWSceneKitFullFaceBoxGeometryNodeClass::boxChamferRadiusForRealWorldDimensions(const QVector3D &) const
{
    return fullFaceBoxChamferRadius;
}

TWSceneKitFullFaceBoxGeometryNode::~TWSceneKitFullFaceBoxGeometryNode() = default;

const TWSceneKitFullFaceBoxGeometryNodeClass &TWSceneKitFullFaceBoxGeometryNode::classObject()
{
    static const TWSceneKitFullFaceBoxGeometryNodeClass fullFaceBoxClass(
        QStringLiteral("TWSceneKitFullFaceBoxGeometryNode"),
        &TWSceneKitAbstractCoverAsFrontFaceGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitFullFaceBoxGeometryNode>());
    return fullFaceBoxClass;
}

const TWSceneKitFullFaceBoxGeometryNodeClass &TWSceneKitFullFaceBoxGeometryNode::boxClass() const
{
    return classObject();
}

void TWSceneKitFullFaceBoxGeometryNode::handleChangeInMedium()
{
    TWSceneKitAbstractCoverAsFrontFaceGeometryNode::handleChangeInMedium();
    // Without a medium node there is no size to build from, so an existing box stays as it is.
    const auto itemNode = mediumNode();
    if (!itemNode)
        return;
    const QVector3D size = itemNode->realWorldDimensions();
    const float radius = float(boxClass().boxChamferRadiusForRealWorldDimensions(size));

    scenegraph::Transaction::begin();
    // Resizing the existing box lets the change animate over a second; the first build sets no
    // duration.
    if (m_box) {
        scenegraph::Transaction::setAnimationDuration(resizeAnimationDuration);
        m_box->setWidth(size.x());
        m_box->setHeight(size.y());
        m_box->setLength(size.z());
        m_box->setChamferRadius(radius);
    } else {
        m_box = std::make_shared<scenegraph::BoxGeometry>(size.x(), size.y(), size.z(), radius);
        m_box->setChamferSegmentCount(1);
    }
    const auto edge = constantCoverColorMaterial();
    // The first material is the front face's; the other five faces share one material.
    m_box->setMaterials({coverMaterial(), edge, edge, edge, edge, edge});
    if (!m_boxNode)
        m_boxNode = std::make_shared<scenegraph::Node>(m_box);
    // The cover face in the plane z = 0.
    m_boxNode->setPosition(QVector3D(0.0f, 0.0f, -size.z() / 2.0f));
    // This follows setMaterials, so the first material is the cover's.
    TW::bindMaterialToSharedReflectiveContents(m_box->firstMaterial(), coverReflectiveContentsIntensity());
    addChildNode(m_boxNode);
    scenegraph::Transaction::commit();
}

double TWSceneKitFullFaceBoxGeometryNode::shadowInsetFromFace() const
{
    return m_box ? m_box->chamferRadius() : 0.0;
}

unsigned TWSceneKitFullFaceBoxGeometryNode::coverReflectiveContentsIntensity() const
{
    return 2;
}
