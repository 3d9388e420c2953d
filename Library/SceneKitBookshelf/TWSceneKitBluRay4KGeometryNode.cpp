/*
 * Builds the class object of the 4K keep case on the first call, from its model file and part
 * names, and returns that same object afterwards.
 */
#include "TWSceneKitBluRay4KGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitBluRay4KGeometryNode::classObject()
{
    // Evaluating the arguments creates the superclass's class object before this one.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitBluRay4KGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitBluRay4KGeometryNode>(),
        keepCaseModelParts(QStringLiteral("blu-ray4K"), QStringLiteral("_K_front_artwork"),
                           {QStringLiteral("_K_back_artwork"), QStringLiteral("_K_spine_artwork")},
                           {QStringLiteral("_K_front"), QStringLiteral("_K_top"), QStringLiteral("_K_bottom"),
                            QStringLiteral("_K_thumb_indent")},
                           3));
    return modelClass;
}
