/*
 * Ties the PSP case's node type to the named parts of its model in one shared class record built
 * on first use.
 */
#include "TWSceneKitSonyPSPGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitSonyPSPGeometryNode::classObject()
{
    // Unlike the PlayStation 3 and 4 lists, this one names no plain front or back part.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitSonyPSPGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitSonyPSPGeometryNode>(),
        keepCaseModelParts(
            QStringLiteral("psp"), QStringLiteral("PSP_front_artwork"),
            {QStringLiteral("PSP_back_artwork"), QStringLiteral("PSP_spine_artwork")},
            {QStringLiteral("PSP_top"), QStringLiteral("PSP_bottom"), QStringLiteral("PSP_thumb_indent")}, 2));
    return modelClass;
}
