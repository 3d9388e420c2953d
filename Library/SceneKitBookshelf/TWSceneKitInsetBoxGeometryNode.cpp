/*
 * Builds an item's white box and cover plane once and from then on only rescales them.
 * handleChangeInMedium() makes both child nodes on its first run with a medium node and fits the
 * box to the item's dimensions. applyPlainCoverImage() sizes, shows or hides the plane, and leaves
 * that step out while the plane does not exist yet. Both geometries measure 1 by 1, so a node's
 * scale is its size in inches.
 */
#include "TWSceneKitInsetBoxGeometryNode.h"

#include "BoxGeometry.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "PlaneGeometry.h"
#include "TWExpectImageNamed.h"
#include "TWImageHelpers.h"
#include "TWSceneKitMediumNode.h"

#include <algorithm>

namespace {
// Floors for the white box only, so that an item with zero dimensions still has a box; the cover
// plane is sized from the dimensions as they are.
constexpr double minimumFrontSide = 0.25;
constexpr double minimumDepth = 0.1;
// The white box's front sits this far behind the cover plane, so the two never fight over the same depth.
constexpr double coverPlaneStandOff = 0.01;
constexpr double coverMarginPerSide = 0.5;
constexpr double coverProportionOfFront = 0.9;
} // namespace

TWSceneKitInsetBoxGeometryNode::~TWSceneKitInsetBoxGeometryNode() = default;

const TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass &TWSceneKitInsetBoxGeometryNode::classObject()
{
    static const TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass insetBoxClass(
        QStringLiteral("TWSceneKitInsetBoxGeometryNode"),
        &TWSceneKitAbstractCoverAsFrontFaceGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitInsetBoxGeometryNode>());
    return insetBoxClass;
}

const std::shared_ptr<scenegraph::Material> &TWSceneKitInsetBoxGeometryNode::whiteBoxMaterial()
{
    // Shared by every inset box, so a change to this material would show on all of them.
    static const std::shared_ptr<scenegraph::Material> material = [] {
        auto paper = std::make_shared<scenegraph::Material>();
        paper->setLocksAmbientWithDiffuse(true);
        // A missing image (logged by the lookup) leaves the slots empty.
        const QImage image = TWExpectImageNamed::imageNamed(QStringLiteral("Bookshelf/WhitePaper"), true);
        for (scenegraph::MaterialProperty *property : {&paper->diffuse(), &paper->specular()}) {
            if (!image.isNull())
                property->setImage(image);
            property->setMipFilter(scenegraph::FilterMode::Linear);
        }
        return paper;
    }();
    return material;
}

const std::shared_ptr<scenegraph::Geometry> &TWSceneKitInsetBoxGeometryNode::unitBox()
{
    static const std::shared_ptr<scenegraph::Geometry> box = [] {
        auto unit = std::make_shared<scenegraph::BoxGeometry>(1.0f, 1.0f, 1.0f, 0.0f);
        unit->setMaterials({whiteBoxMaterial()});
        return unit;
    }();
    return box;
}

void TWSceneKitInsetBoxGeometryNode::handleChangeInMedium()
{
    TWSceneKitAbstractCoverAsFrontFaceGeometryNode::handleChangeInMedium();
    const auto itemNode = mediumNode();
    if (!itemNode)
        return;
    const QVector3D size = itemNode->realWorldDimensions();
    const float depth = float(std::max(double(size.z()), minimumDepth));
    const float width = float(std::max(double(size.x()), minimumFrontSide));
    const float height = float(std::max(double(size.y()), minimumFrontSide));

    if (!m_coverPlane) {
        m_coverPlane = std::make_shared<scenegraph::PlaneGeometry>(1.0f, 1.0f);
        m_coverPlane->setMaterials({coverMaterial()});
        m_boxNode = std::make_shared<scenegraph::Node>(unitBox());
        m_coverPlaneNode = std::make_shared<scenegraph::Node>(m_coverPlane);
        addChildNode(m_boxNode);
        addChildNode(m_coverPlaneNode);
    }
    m_boxNode->setScale(QVector3D(width, height, depth));
    // The box is centred on its node, so it moves back by half its depth plus the stand-off: a
    // depth of 2 puts the centre at -1.01 and the front face at -0.01.
    m_boxNode->setPosition(QVector3D(0.0f, 0.0f, float(-depth / 2.0 - coverPlaneStandOff)));
}

void TWSceneKitInsetBoxGeometryNode::applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation)
{
    TWSceneKitAbstractCoverAsFrontFaceGeometryNode::applyPlainCoverImage(image, useBestInterpolation);
    const auto itemNode = mediumNode();
    if (!m_coverPlaneNode || !itemNode)
        return;
    // A default QSizeF is -1 by -1 and counts as empty, which is how a missing image hides the
    // plane below.
    QSizeF planeSize;
    if (image) {
        const QRectF crop = atomicNormalizedCoverImageCropRect();
        // The crop is normalized, so multiplying by the pixel size gives the shown part in pixels;
        // only its proportions matter for the fit.
        const QSizeF shown(image->width() * crop.width(), image->height() * crop.height());
        const QVector3D size = itemNode->realWorldDimensions();
        planeSize = coverPlaneSizeForFront(QSizeF(size.x(), size.y()), shown);
    }
    // An image whose shown part is empty counts as none: the box stays plain white.
    m_coverPlaneNode->setHidden(planeSize.isEmpty());
    if (!planeSize.isEmpty())
        m_coverPlaneNode->setScale(QVector3D(float(planeSize.width()), float(planeSize.height()), 1.0f));
}

QSizeF TWSceneKitInsetBoxGeometryNode::coverImageProportionOfXYDimensions() const
{
    return QSizeF(coverProportionOfFront, coverProportionOfFront);
}

QSizeF TWSceneKitInsetBoxGeometryNode::coverPlaneSizeForFront(const QSizeF &frontSize, const QSizeF &shownImageSize)
{
    if (shownImageSize.isEmpty())
        return {};
    // The two rules meet at a side of 10. Below that the 90 % wins, as 8 gives max(7, 7.2) = 7.2;
    // above it the fixed margin wins, as 12 gives max(11, 10.8) = 11.
    const auto available = [](double side) {
        return std::max(side - 2.0 * coverMarginPerSide, coverProportionOfFront * side);
    };
    const QSizeF area(available(frontSize.width()), available(frontSize.height()));
    // On an 8 by 12 front the area is 7.2 by 11, and a 600 by 900 image is limited by the width,
    // giving 7.2 by 10.8.
    return TWAspectFitRect(shownImageSize.width(), shownImageSize.height(), QRectF(QPointF(), area)).size();
}
