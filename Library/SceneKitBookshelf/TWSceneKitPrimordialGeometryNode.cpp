/*
 * Builds a cardboard box with a label plane from generated geometry and keeps both in step with
 * the medium. A change in the medium creates the geometry and nodes the first time and afterwards
 * only resizes the box. Applying a cover image sizes the label, which can only happen once the
 * plane exists. The three board materials are function-local statics shared between boxes, while
 * the label draws with the node's own cover material.
 */
#include "TWSceneKitPrimordialGeometryNode.h"

#include "BoxGeometry.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "PlaneGeometry.h"
#include "TWExpectImageNamed.h"
#include "TWImageHelpers.h"
#include "TWSceneKitMediumNode.h"

#include <algorithm>

namespace {
constexpr double minimumSide = 0.25;
constexpr float boxChamferRadius = 0.1f;
constexpr float labelCornerRadius = 0.5f;
constexpr float labelTransparency = 0.85f;
// Stuck on by hand: a little askew.
constexpr float labelTilt = -0.05f;
// The box's front sits this far behind the label, so the two never fight over the same depth.
constexpr double labelStandOff = 0.01;
constexpr double labelProportionOfFront = 0.7;
} // namespace

TWSceneKitPrimordialGeometryNode::~TWSceneKitPrimordialGeometryNode() = default;

const TWSceneKitMediumGeometryNodeClass &TWSceneKitPrimordialGeometryNode::classObject()
{
    static const TWSceneKitMediumGeometryNodeClass primordialClass(
        QStringLiteral("TWSceneKitPrimordialGeometryNode"), &TWSceneKitMediumGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitPrimordialGeometryNode>());
    return primordialClass;
}

// Each call makes a separate material, so the sharing between boxes comes from the statics in the
// three accessors below.
std::shared_ptr<scenegraph::Material>
TWSceneKitPrimordialGeometryNode::primordialBoxMaterialWithImageName(const QString &imageName)
{
    auto board = std::make_shared<scenegraph::Material>();
    board->setLocksAmbientWithDiffuse(true);
    // A missing image (logged by the lookup) leaves the slots empty.
    const QImage image = TWExpectImageNamed::imageNamed(QStringLiteral("Bookshelf/") + imageName, true);
    for (scenegraph::MaterialProperty *property : {&board->diffuse(), &board->specular()}) {
        if (!image.isNull())
            property->setImage(image);
        property->setMipFilter(scenegraph::FilterMode::Linear);
    }
    return board;
}

const std::shared_ptr<scenegraph::Material> &TWSceneKitPrimordialGeometryNode::cardboardBoxMaterial()
{
    // Made on the first call and kept until the program ends; changing this material changes every
    // cardboard box.
    static const auto material = primordialBoxMaterialWithImageName(QStringLiteral("Cardboard Box"));
    return material;
}

const std::shared_ptr<scenegraph::Material> &TWSceneKitPrimordialGeometryNode::cardboardBoxTapeEdgeMaterial()
{
    static const auto material = primordialBoxMaterialWithImageName(QStringLiteral("Cardboard Box Tape Edge"));
    return material;
}

const std::shared_ptr<scenegraph::Material> &TWSceneKitPrimordialGeometryNode::cardboardBoxSideEdgeMaterial()
{
    static const auto material = primordialBoxMaterialWithImageName(QStringLiteral("Cardboard Box Side Edge"));
    return material;
}

void TWSceneKitPrimordialGeometryNode::handleChangeInMedium()
{
    TWSceneKitMediumGeometryNode::handleChangeInMedium();
    const auto itemNode = mediumNode();
    // Without a medium there are no dimensions to build from, so an existing box keeps its last
    // size.
    if (!itemNode)
        return;
    const QVector3D size = itemNode->realWorldDimensions();
    // Zero or tiny dimensions are raised to the minimum: a depth of 0 becomes 0.25, while 0.6
    // stays as it is.
    const auto atLeastMinimum = [](float side) { return float(std::max(double(side), minimumSide)); };
    const float width = atLeastMinimum(size.x()), height = atLeastMinimum(size.y()), depth = atLeastMinimum(size.z());

    if (m_box) {
        // Only what changed, so an unchanged side starts no animation in a surrounding transaction.
        if (m_box->width() != width)
            m_box->setWidth(width);
        if (m_box->height() != height)
            m_box->setHeight(height);
        if (m_box->length() != depth)
            m_box->setLength(depth);
    } else {
        m_box = std::make_shared<scenegraph::BoxGeometry>(width, height, depth, boxChamferRadius);
        const auto &board = cardboardBoxMaterial();
        const auto &side = cardboardBoxSideEdgeMaterial();
        const auto &tape = cardboardBoxTapeEdgeMaterial();
        // One material per face in the order front, right, back, left, top, bottom, so the tape
        // runs over the last two.
        m_box->setMaterials({board, side, board, side, tape, tape});
        // The 1 by 1 size is only a starting value; applyPlainCoverImage() gives the label its
        // real size.
        m_coverPlane = std::make_shared<scenegraph::PlaneGeometry>(1.0f, 1.0f, labelCornerRadius);
        m_coverPlane->setMaterials({coverMaterial()});
        coverMaterial()->setTransparency(labelTransparency);
    }
    // The nodes hold the same geometry objects as the members, so later size changes reach them
    // without new nodes. The plane is made in the same branch as the box and therefore exists
    // here.
    if (!m_boxNode) {
        m_boxNode = std::make_shared<scenegraph::Node>(m_box);
        m_coverPlaneNode = std::make_shared<scenegraph::Node>(m_coverPlane);
        m_coverPlaneNode->setRotation(QVector3D(0.0f, 0.0f, 1.0f), labelTilt);
        addChildNode(m_boxNode);
        addChildNode(m_coverPlaneNode);
    }
    // Recomputed on every change because the box is centred on its node: with a depth of 0.25 the
    // centre goes to -0.135, which puts the front at -0.01 and leaves the label at 0 in front of
    // it.
    m_boxNode->setPosition(QVector3D(0.0f, 0.0f, float(-depth / 2.0 - labelStandOff)));
}

void TWSceneKitPrimordialGeometryNode::applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation)
{
    TWSceneKitMediumGeometryNode::applyPlainCoverImage(image, useBestInterpolation);
    const auto itemNode = mediumNode();
    if (!m_coverPlane || !itemNode)
        return;
    QSizeF shown;
    if (image) {
        // The crop is a fraction of the image, so a 400 by 600 image with a crop 0.5 wide and 1
        // high counts as 200 by 600. With no image the size stays empty and the label takes the
        // whole area.
        const QRectF crop = atomicNormalizedCoverImageCropRect();
        shown = QSizeF(image->width() * crop.width(), image->height() * crop.height());
    }
    const QVector3D size = itemNode->realWorldDimensions();
    const QSizeF label = labelSizeForFront(QSizeF(size.x(), size.y()), shown);
    m_coverPlane->setWidth(float(label.width()));
    m_coverPlane->setHeight(float(label.height()));
}

double TWSceneKitPrimordialGeometryNode::shadowInsetFromFace() const
{
    return m_box ? m_box->chamferRadius() : 0.0;
}

unsigned TWSceneKitPrimordialGeometryNode::coverReflectiveContentsIntensity() const
{
    return 1;
}

QSizeF TWSceneKitPrimordialGeometryNode::coverImageProportionOfXYDimensions() const
{
    return QSizeF(labelProportionOfFront, labelProportionOfFront);
}

QSizeF TWSceneKitPrimordialGeometryNode::labelSizeForFront(const QSizeF &frontSize, const QSizeF &shownImageSize)
{
    // For a front of 8 by 10 the area is 5.6 by 7; a 300 by 400 image is then limited by the
    // height and gives a label of 5.25 by 7.
    const QSizeF area = frontSize * labelProportionOfFront;
    // Without an image (or with an empty part of one) the placeholder cover fills the whole area.
    if (shownImageSize.isEmpty())
        return area;
    return TWAspectFitRect(shownImageSize.width(), shownImageSize.height(), QRectF(QPointF(), area)).size();
}
