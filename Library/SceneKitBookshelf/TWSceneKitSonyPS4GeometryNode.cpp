/*
 * Ties the PlayStation 4 case's node type to the named parts of its model in one shared class
 * record, leaving the behaviour to the keep-case base class.
 */
#include "TWSceneKitSonyPS4GeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitSonyPS4GeometryNode::classObject()
{
    // The parts are spelled with a capital PS4 but the model is ps4, so part names cannot be
    // derived from it.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitSonyPS4GeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitSonyPS4GeometryNode>(),
        keepCaseModelParts(QStringLiteral("ps4"), QStringLiteral("PS4_front_artwork"),
                           {QStringLiteral("PS4_back_artwork"), QStringLiteral("PS4_spine_artwork")},
                           {QStringLiteral("PS4_front"), QStringLiteral("PS4_back"), QStringLiteral("PS4_top"),
                            QStringLiteral("PS4_bottom"), QStringLiteral("PS4_thumb_indent")},
                           2));
    return modelClass;
}
