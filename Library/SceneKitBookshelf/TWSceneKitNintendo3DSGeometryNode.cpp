/*
 * Describes the case model for this geometry node as one shared class object: its model parts, its
 * parent class and the maker that creates nodes.
 */
#include "TWSceneKitNintendo3DSGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitNintendo3DSGeometryNode::classObject()
{
    // Built once, on the first call; evaluating the arguments also fetches the parent's class
    // object first.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitNintendo3DSGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitNintendo3DSGeometryNode>(),
        keepCaseModelParts(
            QStringLiteral("3ds"), QStringLiteral("_DS_front_artwork"),
            {QStringLiteral("_DS_back_artwork"), QStringLiteral("_DS_spine_artwork")},
            {QStringLiteral("_DS_top"), QStringLiteral("_DS_bottom"), QStringLiteral("_DS_thumb_indent")}, 1));
    return modelClass;
}
