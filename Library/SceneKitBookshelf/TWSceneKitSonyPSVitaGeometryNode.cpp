/*
 * Ties the PlayStation Vita case's node type to the named parts of its model in one shared class
 * record built on first use.
 */
#include "TWSceneKitSonyPSVitaGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitSonyPSVitaGeometryNode::classObject()
{
    // The list has the same shape as the PSP's: artwork faces, then top, bottom and thumb indent.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitSonyPSVitaGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitSonyPSVitaGeometryNode>(),
        keepCaseModelParts(
            QStringLiteral("vita"), QStringLiteral("vita_front_artwork"),
            {QStringLiteral("vita_back_artwork"), QStringLiteral("vita_spine_artwork")},
            {QStringLiteral("vita_top"), QStringLiteral("vita_bottom"), QStringLiteral("vita_thumb_indent")}, 2));
    return modelClass;
}
