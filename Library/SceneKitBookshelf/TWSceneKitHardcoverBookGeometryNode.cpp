/*
 * Gives the abstract book geometry what a hardcover needs: fixed board measurements in the class
 * object, page insets worked out from the item's width at each call, and edge and inside materials
 * derived from the cover colour.
 */
#include "TWSceneKitHardcoverBookGeometryNode.h"

#include "Material.h"
#include "MaterialProperty.h"
#include "TWSceneKitMediumNode.h"

#include <algorithm>

const TWSceneKitAbstractBookGeometryNodeClass &TWSceneKitHardcoverBookGeometryNode::classObject()
{
    static const TWSceneKitAbstractBookGeometryNodeClass hardcoverClass(
        QStringLiteral("TWSceneKitHardcoverBookGeometryNode"), &TWSceneKitAbstractBookGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitHardcoverBookGeometryNode>(),
        {.coverDepthInInches = 0.15,
         .coverChamferInInches = 0.05625,
         .coverBumpImageName = QStringLiteral("BookHardcoverBump"),
         .coverBumpEnhancer = 2.5});
    return hardcoverClass;
}

const TWSceneKitAbstractBookGeometryNodeClass &TWSceneKitHardcoverBookGeometryNode::bookClass() const
{
    return classObject();
}

std::pair<double, double> TWSceneKitHardcoverBookGeometryNode::pagesInsetFromCover() const
{
    const auto itemNode = mediumNode();
    const double width = itemNode ? itemNode->realWorldDimensions().x() : 0.0;
    // The 0.1 cap takes over from a width of 6 for the first value and 4.5 for the second: a width
    // of 3 gives 0.05 and about 0.067. Without a medium node both are 0.
    return {std::min(width / 60.0, 0.1), std::min(width / 45.0, 0.1)};
}

std::shared_ptr<scenegraph::Material> TWSceneKitHardcoverBookGeometryNode::frontCoverEdgeMaterialExcludingSpine() const
{
    return constantCoverColorMaterial();
}

std::shared_ptr<scenegraph::Material> TWSceneKitHardcoverBookGeometryNode::backCoverEdgeMaterialExcludingSpine() const
{
    return constantCoverDarkerColorMaterial();
}

std::shared_ptr<scenegraph::Material> TWSceneKitHardcoverBookGeometryNode::backCoverInsideMaterial() const
{
    // Copied because the normal slot is changed below, and the back cover's edge takes its
    // material from the same call.
    auto inside = constantCoverDarkerColorMaterial()->copy();
    if (const QImage &normalMap = insideBoardNormalMap(); !normalMap.isNull())
        inside->normal().setImage(normalMap);
    inside->normal().setMipFilter(scenegraph::FilterMode::Linear);
    return inside;
}
