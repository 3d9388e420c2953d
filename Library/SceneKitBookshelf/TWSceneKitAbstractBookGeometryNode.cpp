/*
 * Builds a book out of three chamfered boxes (front board, back board, spine) and three page
 * planes, and sizes it from the item's dimensions and the binding's constants. The class side
 * works out the real depth from the page count and caches the binding's cover relief. The node
 * side asks TWSceneKitBookLayout for sizes and positions whenever the medium changes, makes the
 * parts the first time and afterwards alters the same ones, so that a new size can be animated.
 * Page planes and paper materials are shared by all books, so per-book differences must go into
 * node scales and positions.
 */
#include "TWSceneKitAbstractBookGeometryNode.h"

#include "BoxGeometry.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "PlaneGeometry.h"
#include "TWExpectImageNamed.h"
#include "TWManagedAbstractMedium.h"
#include "TWNormalMap.h"
#include "TWSceneKitBookLayout.h"
#include "TWSceneKitMediumNode.h"
#include "Transaction.h"

#include <cmath>

namespace {

using scenegraph::BoxGeometry;
using scenegraph::FilterMode;
using scenegraph::Geometry;
using scenegraph::Material;
using scenegraph::Node;
using scenegraph::WrapMode;

// A change of size after the first build moves the parts over this long.
constexpr double resizeAnimationDuration = 1.0;
// Segment counts are set only when a box is made; resizing leaves them alone.
constexpr int frontCoverChamferSegments = 6;
constexpr int backCoverChamferSegments = 2;
constexpr int spineChamferSegments = 2;
// The enhancer multiplies a grey step before the arctangent: a step of 0.1 tilts the normal by 45°
// on the pages, but at the inside board's 0.5 by only about 3°.
constexpr double pagesBumpEnhancer = 10.0;
constexpr double insideBoardBumpEnhancer = 0.5;

QImage bookshelfImageNamed(const QString &name)
{
    return TWExpectImageNamed::imageNamed(QStringLiteral("Bookshelf/") + name, true);
}

// A missing image gives a null map, which callers must test before filling a material slot.
QImage normalMapOfImageNamed(const QString &name, double bumpEnhancer)
{
    return TW::normalMapImageRepFromImage(bookshelfImageNamed(name), bumpEnhancer);
}

// The page planes are unit planes in xy facing +z; these turn them so that their x runs along the sheets and their
// y across the sheets, from the front of the block to the back or the other way round.
const QQuaternion facingUp = QQuaternion::fromAxes(QVector3D(1, 0, 0), QVector3D(0, 0, -1), QVector3D(0, 1, 0));
// The plane's y runs towards +z here and towards -z in facingUp. The sign has to turn with the
// normal, or the three axes would be left-handed and describe no rotation.
const QQuaternion facingDown = QQuaternion::fromAxes(QVector3D(1, 0, 0), QVector3D(0, 0, 1), QVector3D(0, -1, 0));
// The plane's x stands upright here, so the x of its scale is the height of the page block, not
// the width.
const QQuaternion facingRight = QQuaternion::fromAxes(QVector3D(0, 1, 0), QVector3D(0, 0, 1), QVector3D(1, 0, 0));

std::shared_ptr<Node> makePagesNode(const std::shared_ptr<Geometry> &plane, const QQuaternion &orientation)
{
    auto node = std::make_shared<Node>(plane);
    node->setOrientation(orientation);
    return node;
}

std::shared_ptr<BoxGeometry> makeBox(const QVector3D &size, float chamferRadius, int chamferSegments)
{
    auto box = std::make_shared<BoxGeometry>(size.x(), size.y(), size.z(), chamferRadius);
    box->setChamferSegmentCount(chamferSegments);
    return box;
}

// Changes the existing box instead of replacing it, so its node and materials stay in place and
// the surrounding transaction can animate the new size.
void resizeBox(BoxGeometry &box, const QVector3D &size, float chamferRadius)
{
    box.setWidth(size.x());
    box.setHeight(size.y());
    box.setLength(size.z());
    box.setChamferRadius(chamferRadius);
}

} // namespace

// ---- Class side ------------------------------------------------------------------------------------------------

TWSceneKitAbstractBookGeometryNodeClass::TWSceneKitAbstractBookGeometryNodeClass(
    QString className, const TWSceneKitMediumGeometryNodeClass *superclass, NodeMaker nodeMaker,
    CoverConstants constants)
    : TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass(std::move(className), superclass, std::move(nodeMaker)),
      m_constants(std::move(constants))
{}

// Width and height come from the size that best matches the cover image. The depth from that size
// is only an input: it is replaced by one worked out from the page count, the board thickness and
// whether the size came from a box. No medium, or a page value that is not a number, counts as 0
// pages.
QVector3D
TWSceneKitAbstractBookGeometryNodeClass::realWorldDimensionsForAbstractMedium(const TWManagedAbstractMedium *medium,
                                                                              const QString &physicalFormat) const
{
    bool fromBox = false;
    QVector3D dimensions = realWorldDimensionsBestMatchingCoverImageOfMedium(medium, physicalFormat, &fromBox);
    const qint64 pages = medium ? medium->valueForKey(QStringLiteral("pages")).toLongLong() : 0;
    dimensions.setZ(float(TWSceneKitBookDepthForPageCount(dimensions.z(), pages, fromBox, coverDepthInInches())));
    return dimensions;
}

// Made once for each class object, whichever thread asks first. A null result is kept too, so a
// missing bump image is not looked up again for every cover.
QImage TWSceneKitAbstractBookGeometryNodeClass::coverNormalContents() const
{
    std::call_once(m_coverNormalOnce, [this] { m_coverNormalContents = createCoverNormalContents(); });
    return m_coverNormalContents;
}

QImage TWSceneKitAbstractBookGeometryNodeClass::createCoverNormalContents() const
{
    // A binding without a bump image has a smooth cover; applyPlainCoverImage answers the null map
    // by clearing the slot.
    if (m_constants.coverBumpImageName.isEmpty())
        return {};
    return normalMapOfImageNamed(m_constants.coverBumpImageName, m_constants.coverBumpEnhancer);
}

QColor TWSceneKitAbstractBookGeometryNodeClass::agedPaperColor()
{
    // A pale cream, about (1.0, 0.94, 0.85) in RGB. As a multiply colour it leaves red alone and
    // takes 15% off blue.
    return QColor::fromHsvF(0.1f, 0.15f, 1.0f, 1.0f);
}

// ---- Shared resources ------------------------------------------------------------------------------------------

const std::shared_ptr<Material> &TWSceneKitAbstractBookGeometryNode::pagesMaterial()
{
    // One material serves the pages of all books, so a change made for one book would show on
    // every other.
    static const std::shared_ptr<Material> material = [] {
        auto pages = std::make_shared<Material>();
        pages->setLocksAmbientWithDiffuse(true);
        // A missing image (logged by the lookup) leaves the slot empty.
        if (const QImage paper = bookshelfImageNamed(QStringLiteral("BookPages")); !paper.isNull())
            pages->diffuse().setImage(paper);
        pages->diffuse().setWrapS(WrapMode::Clamp);
        pages->diffuse().setWrapT(WrapMode::Clamp);
        pages->diffuse().setMinificationFilter(FilterMode::Linear);
        pages->diffuse().setMipFilter(FilterMode::Linear);
        // The relief comes from the same picture as the colour, so the grooves fall on the drawn
        // sheet edges.
        const QImage normalMap = normalMapOfImageNamed(QStringLiteral("BookPages"), pagesBumpEnhancer);
        if (!normalMap.isNull())
            pages->normal().setImage(normalMap);
        pages->normal().setMipFilter(FilterMode::Linear);
        pages->multiply().setColor(TWSceneKitAbstractBookGeometryNodeClass::agedPaperColor());
        return pages;
    }();
    return material;
}

// A single 1 by 1 plane shared by all books; each node's scale gives it the size of its page
// block, so the geometry itself must not be resized.
const std::shared_ptr<Geometry> &TWSceneKitAbstractBookGeometryNode::pagesPlane()
{
    static const std::shared_ptr<Geometry> plane = [] {
        std::shared_ptr<Geometry> unit = std::make_shared<scenegraph::PlaneGeometry>(1.0f, 1.0f);
        unit->setFirstMaterial(pagesMaterial());
        return unit;
    }();
    return plane;
}

const std::shared_ptr<Geometry> &TWSceneKitAbstractBookGeometryNode::tiltedPagesPlane()
{
    static const std::shared_ptr<Geometry> plane = [] {
        const Geometry &flat = *pagesPlane();
        // Starts from the flat plane's own sources and elements, so shape and texture coordinates
        // match and only the normals differ.
        auto tilted = std::make_shared<Geometry>(flat.sources(), flat.elements());
        const auto vertices = flat.source(scenegraph::Semantic::Vertex);
        const int count = vertices ? vertices->vertexCount() : 0;
        // Every normal leans a quarter of the way towards the plane's +y: (0, 1, 4) / √17.
        const QVector3D leaning = QVector3D(0.0f, 1.0f, 4.0f).normalized();
        std::vector<float> normals;
        normals.reserve(size_t(count) * 3);
        for (int i = 0; i < count; ++i)
            normals.insert(normals.end(), {leaning.x(), leaning.y(), leaning.z()});
        tilted->setSource(scenegraph::GeometrySource::make(scenegraph::Semantic::Normal, 3, std::move(normals)));
        tilted->setFirstMaterial(pagesMaterial());
        return tilted;
    }();
    return plane;
}

const std::shared_ptr<Material> &TWSceneKitAbstractBookGeometryNode::paperEdgeMaterial()
{
    static const std::shared_ptr<Material> material = [] {
        auto paper = std::make_shared<Material>();
        paper->setLocksAmbientWithDiffuse(true);
        // Multiplied by the aged paper colour below, this grey ends up near (0.85, 0.80, 0.72).
        paper->diffuse().setColor(QColor::fromRgbF(0.85f, 0.85f, 0.85f));
        paper->specular().setColor(QColor::fromRgbF(0.2f, 0.2f, 0.2f));
        paper->setShininess(0.0f);
        paper->multiply().setColor(TWSceneKitAbstractBookGeometryNodeClass::agedPaperColor());
        return paper;
    }();
    return material;
}

const QImage &TWSceneKitAbstractBookGeometryNode::insideBoardNormalMap()
{
    // Computed on first use and shared; it stays null for good if the image is missing.
    static const QImage normalMap = normalMapOfImageNamed(QStringLiteral("BookBackInside"), insideBoardBumpEnhancer);
    return normalMap;
}

// ---- Node ------------------------------------------------------------------------------------------------------

TWSceneKitAbstractBookGeometryNode::~TWSceneKitAbstractBookGeometryNode() = default;

const TWSceneKitAbstractBookGeometryNodeClass &TWSceneKitAbstractBookGeometryNode::classObject()
{
    // Abstract: only the bindings make books.
    static const TWSceneKitAbstractBookGeometryNodeClass bookClass(
        QStringLiteral("TWSceneKitAbstractBookGeometryNode"),
        &TWSceneKitAbstractCoverAsFrontFaceGeometryNode::classObject(), nullptr, {});
    return bookClass;
}

// Runs for the first build and for each later change alike: every part is made if absent,
// otherwise adjusted. The inherited handling comes first, and without a medium node there are no
// dimensions to lay out, so nothing further happens.
void TWSceneKitAbstractBookGeometryNode::handleChangeInMedium()
{
    TWSceneKitAbstractCoverAsFrontFaceGeometryNode::handleChangeInMedium();
    const auto itemNode = mediumNode();
    if (!itemNode)
        return;

    const TWSceneKitAbstractBookGeometryNodeClass &binding = bookClass();
    // The insets say how far the page block stays back from the edges of the boards; the layout
    // needs them together with board thickness and chamfer.
    const auto [insetVertical, insetHorizontal] = pagesInsetFromCover();
    const TWSceneKitBookLayout layout =
        TWSceneKitBookLayout::forDimensions(itemNode->realWorldDimensions(), binding.coverDepthInInches(),
                                            binding.coverChamferInInches(), insetVertical, insetHorizontal);

    // All changes to sizes, positions and scales lie between begin and commit, so they move
    // together. Nothing returns in between; an early exit added here would have to commit first.
    scenegraph::Transaction::begin();
    // A new book appears at once; an existing one grows or shrinks into its new size.
    if (m_frontCover)
        scenegraph::Transaction::setAnimationDuration(resizeAnimationDuration);

    // The test for an existing front cover above has to precede this step, which creates it and
    // would make every book look like an old one.
    if (m_frontCover)
        resizeBox(*m_frontCover, layout.coverSize, layout.coverChamferRadius);
    else
        m_frontCover = makeBox(layout.coverSize, layout.coverChamferRadius, frontCoverChamferSegments);
    const auto frontEdge = frontCoverEdgeMaterialExcludingSpine();
    // In SceneKit's face order (front, right, back, left, top, bottom) the picture goes on the
    // front and the plain cover colour on the left, next to the spine. The list is set again on
    // every call, so newly chosen edge materials reach an existing box.
    m_frontCover->setMaterials(
        {coverMaterial(), frontEdge, frontEdge, constantCoverColorMaterial(), frontEdge, frontEdge});
    if (!m_frontCoverNode)
        m_frontCoverNode = std::make_shared<Node>(m_frontCover);
    m_frontCoverNode->setPosition(layout.frontCoverPosition);

    if (m_backCover)
        resizeBox(*m_backCover, layout.coverSize, layout.coverChamferRadius);
    else
        m_backCover = makeBox(layout.coverSize, layout.coverChamferRadius, backCoverChamferSegments);
    const auto backEdge = backCoverEdgeMaterialExcludingSpine();
    // The front face of the back board is its inside, towards the pages, so it takes the inside
    // material instead of a cover picture. The side next to the spine gets the darker cover
    // colour.
    m_backCover->setMaterials(
        {backCoverInsideMaterial(), backEdge, backEdge, constantCoverDarkerColorMaterial(), backEdge, backEdge});
    if (!m_backCoverNode)
        m_backCoverNode = std::make_shared<Node>(m_backCover);
    m_backCoverNode->setPosition(layout.backCoverPosition);

    if (m_spine) {
        resizeBox(*m_spine, layout.spineSize, layout.spineChamferRadius);
    } else {
        m_spine = makeBox(layout.spineSize, layout.spineChamferRadius, spineChamferSegments);
        // One material covers all faces of the spine. It is assigned only here, so a later change
        // of colour reaches the spine only through this same material object.
        m_spine->setMaterials({constantCoverColorMaterial()});
    }
    if (!m_spineNode)
        m_spineNode = std::make_shared<Node>(m_spine);
    m_spineNode->setPosition(layout.spinePosition);

    // Only the top uses the plane with leaning normals; the bottom and the fore edge use the flat
    // one.
    if (!m_topPagesNode)
        m_topPagesNode = makePagesNode(tiltedPagesPlane(), facingUp);
    m_topPagesNode->setScale(layout.topPagesScale);
    m_topPagesNode->setPosition(layout.topPagesPosition);
    if (!m_bottomPagesNode)
        m_bottomPagesNode = makePagesNode(pagesPlane(), facingDown);
    // The bottom of the page block has the same width and depth as the top, so it shares the top's
    // scale.
    m_bottomPagesNode->setScale(layout.topPagesScale);
    m_bottomPagesNode->setPosition(layout.bottomPagesPosition);
    // There is no fourth plane on the left, where the spine closes the book.
    if (!m_rightPagesNode)
        m_rightPagesNode = makePagesNode(pagesPlane(), facingRight);
    m_rightPagesNode->setScale(layout.foreEdgePagesScale);
    m_rightPagesNode->setPosition(layout.foreEdgePagesPosition);

    // The same six nodes are handed over on every call, so addChildNode has to accept a node that
    // is already a child.
    for (const auto &part :
         {m_frontCoverNode, m_backCoverNode, m_spineNode, m_topPagesNode, m_bottomPagesNode, m_rightPagesNode})
        addChildNode(part);
    scenegraph::Transaction::commit();
}

void TWSceneKitAbstractBookGeometryNode::applyPlainCoverImage(const graphics::ImageRef &image,
                                                              bool useBestInterpolation)
{
    TWSceneKitAbstractCoverAsFrontFaceGeometryNode::applyPlainCoverImage(image, useBestInterpolation);
    // Set after the inherited step, so the binding's relief is what the cover ends up with; a
    // binding without one has the slot emptied.
    const QImage normalMap = bookClass().coverNormalContents();
    if (normalMap.isNull())
        coverMaterial()->normal().clearContents();
    else
        coverMaterial()->normal().setImage(normalMap);
}

double TWSceneKitAbstractBookGeometryNode::shadowInsetFromFace() const
{
    // The same chamfer value goes into the layout, so the shadow follows when a binding changes
    // its chamfer.
    return bookClass().coverChamferInInches();
}

unsigned TWSceneKitAbstractBookGeometryNode::coverReflectiveContentsIntensity() const
{
    return 1;
}
