/*
 * Describes paperbacks to the shared book base class: a class record holds the cover measures, and
 * the overrides say how far the pages sit back and which material the bare paper surfaces take.
 */
#include "TWSceneKitSoftcoverBookGeometryNode.h"

const TWSceneKitAbstractBookGeometryNodeClass &TWSceneKitSoftcoverBookGeometryNode::classObject()
{
    // Built on the first call and then shared. The chamfer is half the cover depth: two of 0.025
    // use up the whole 0.05 inches, so no flat strip is left along the edge.
    static const TWSceneKitAbstractBookGeometryNodeClass softcoverClass(
        QStringLiteral("TWSceneKitSoftcoverBookGeometryNode"), &TWSceneKitAbstractBookGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitSoftcoverBookGeometryNode>(),
        {.coverDepthInInches = 0.05,
         .coverChamferInInches = 0.025,
         .coverBumpImageName = QStringLiteral("BookSoftcoverBump"),
         .coverBumpEnhancer = 2.0});
    return softcoverClass;
}

const TWSceneKitAbstractBookGeometryNodeClass &TWSceneKitSoftcoverBookGeometryNode::bookClass() const
{
    return classObject();
}

std::pair<double, double> TWSceneKitSoftcoverBookGeometryNode::pagesInsetFromCover() const
{
    // The trimmed block is flush at top and bottom; only the fore-edge sits back from the cover's rounded edge.
    return {0.0, 0.007};
}

std::shared_ptr<scenegraph::Material> TWSceneKitSoftcoverBookGeometryNode::frontCoverEdgeMaterialExcludingSpine() const
{
    return paperEdgeMaterial();
}

std::shared_ptr<scenegraph::Material> TWSceneKitSoftcoverBookGeometryNode::backCoverEdgeMaterialExcludingSpine() const
{
    return paperEdgeMaterial();
}

// Same material as the cover edges, so the inside of the back cover shows plain paper.
std::shared_ptr<scenegraph::Material> TWSceneKitSoftcoverBookGeometryNode::backCoverInsideMaterial() const
{
    return paperEdgeMaterial();
}
