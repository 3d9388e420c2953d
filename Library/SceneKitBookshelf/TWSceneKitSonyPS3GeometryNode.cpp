/*
 * Ties the PlayStation 3 case's node type to the named parts of its model in one shared class
 * record, leaving the behaviour to the keep-case base class.
 */
#include "TWSceneKitSonyPS3GeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitSonyPS3GeometryNode::classObject()
{
    // Built on the first call. Parts that carry artwork are listed apart from the plain plastic
    // ones.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitSonyPS3GeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitSonyPS3GeometryNode>(),
        keepCaseModelParts(QStringLiteral("ps3"), QStringLiteral("ps3_front_artwork"),
                           {QStringLiteral("ps3_back_artwork"), QStringLiteral("ps3_spine_artwork")},
                           {QStringLiteral("ps3_front"), QStringLiteral("ps3_back"), QStringLiteral("ps3_top"),
                            QStringLiteral("ps3_bottom"), QStringLiteral("ps3_thumb_indent")},
                           2));
    return modelClass;
}
