/*
 * Supplies the class record of the Wii U case; the node adds no behaviour of its own, so what sets
 * it apart from its parent is the maker and the part names given here.
 */
#include "TWSceneKitNintendoWiiUGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitNintendoWiiUGeometryNode::classObject()
{
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitNintendoWiiUGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitNintendoWiiUGeometryNode>(),
        keepCaseModelParts(
            QStringLiteral("wiiu"), QStringLiteral("WiiU_front"),
            {QStringLiteral("WiiU_back"), QStringLiteral("WiiU_spine")},
            {QStringLiteral("WiiU_top"), QStringLiteral("WiiU_bottom"), QStringLiteral("WiiU_thumb_indent")}, 1));
    return modelClass;
}
