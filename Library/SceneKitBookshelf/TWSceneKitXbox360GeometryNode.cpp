/*
 * Describes the Xbox 360 case as data for the keep-case base class: a class name, the parent's
 * class object, a node maker and the part names.
 */
#include "TWSceneKitXbox360GeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitXbox360GeometryNode::classObject()
{
    // Built on the first call and then kept, so later calls return the same object.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitXbox360GeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitXbox360GeometryNode>(),
        keepCaseModelParts(
            QStringLiteral("xbox360"), QStringLiteral("xbox360_front"),
            {QStringLiteral("xbox360_back"), QStringLiteral("xbox360_spine")},
            {QStringLiteral("xbox360_top"), QStringLiteral("xbox360_bottom"), QStringLiteral("xbox360_thumb_indent")},
            2));
    return modelClass;
}
