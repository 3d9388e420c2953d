/*
 * Supplies the class record of the Wii case, a function-local static made on first use, which
 * names the parent record, a maker for this node type and the model's part names.
 */
#include "TWSceneKitNintendoWiiGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitNintendoWiiGeometryNode::classObject()
{
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitNintendoWiiGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitNintendoWiiGeometryNode>(),
        keepCaseModelParts(
            QStringLiteral("wii"), QStringLiteral("wii_front"),
            {QStringLiteral("wii_back"), QStringLiteral("wii_spine")},
            {QStringLiteral("wii_top"), QStringLiteral("wii_bottom"), QStringLiteral("wii_thumb_indent")}, 1));
    return modelClass;
}
