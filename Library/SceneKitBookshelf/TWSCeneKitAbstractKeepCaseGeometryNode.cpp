/*
 * Supplies what keep cases share on top of the general model-based geometry node: a cover finish
 * with white highlights and a plastic relief, the shadow inset, the reflection strength, and a
 * helper that fills in the description of a case's model. The class object here carries no model
 * parts, since those come from the concrete cases.
 */
#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

#include "Material.h"
#include "MaterialProperty.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSCeneKitAbstractKeepCaseGeometryNode::classObject()
{
    static const TWSceneKitAbstractDAEGeometryNodeClass keepCaseClass(
        QStringLiteral("TWSCeneKitAbstractKeepCaseGeometryNode"), &TWSceneKitAbstractDAEGeometryNode::classObject(),
        nullptr, {});
    return keepCaseClass;
}

// The inherited step runs first and the plastic finish is laid over its result. By then the cover
// material must exist, as it is used without a test.
void TWSCeneKitAbstractKeepCaseGeometryNode::applyPlainCoverImage(const graphics::ImageRef &image,
                                                                  bool useBestInterpolation)
{
    TWSceneKitAbstractDAEGeometryNode::applyPlainCoverImage(image, useBestInterpolation);
    scenegraph::Material &cover = *coverMaterial();
    cover.specular().setColor(Qt::white);
    const QImage normalMap = plasticNormalMap(1.0);
    // Clearing the slot keeps a relief set earlier from staying on the cover when there is no map.
    if (normalMap.isNull())
        cover.normal().clearContents();
    else
        cover.normal().setImage(normalMap);
}

double TWSCeneKitAbstractKeepCaseGeometryNode::shadowInsetFromFace() const
{
    return 0.254;
}

unsigned TWSCeneKitAbstractKeepCaseGeometryNode::coverReflectiveContentsIntensity() const
{
    return 3;
}

TWSceneKitAbstractDAEGeometryNodeClass::ModelParts
TWSCeneKitAbstractKeepCaseGeometryNode::keepCaseModelParts(const QString &daeBasename, const QString &coverNodeName,
                                                           const QStringList &colorNodeNames,
                                                           const QStringList &reflectiveNodeNames, unsigned intensity)
{
    TWSceneKitAbstractDAEGeometryNodeClass::ModelParts parts;
    parts.daeBasename = daeBasename;
    parts.coverNodeName = coverNodeName;
    // Each name is paired with the same intensity: two names and an intensity of 3 give two pairs,
    // both with 3.
    for (const QString &name : reflectiveNodeNames)
        parts.reflectiveIntensityByNodeName.emplace_back(name, intensity);
    parts.nodeNamesForConstantCoverColorMaterialAndDefaultReflectiveIntensity = colorNodeNames;
    return parts;
}
