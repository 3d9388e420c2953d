/*
 * Builds the class object of the Blu-ray keep case on the first call, naming the superclass, the
 * node maker and the model's parts, and returns that same object afterwards.
 */
#include "TWSceneKitBluRayGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitBluRayGeometryNode::classObject()
{
    // The part names share the prefix "bluray_", without the base name's hyphen.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitBluRayGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitBluRayGeometryNode>(),
        keepCaseModelParts(QStringLiteral("blu-ray"), QStringLiteral("bluray_front_artwork"),
                           {QStringLiteral("bluray_back_artwork"), QStringLiteral("bluray_spine_artwork")},
                           {QStringLiteral("bluray_front"), QStringLiteral("bluray_top"),
                            QStringLiteral("bluray_bottom"), QStringLiteral("bluray_thumb_indent")},
                           3));
    return modelClass;
}
