/*
 * Describes the Xbox case as one class object holding its name, its parent class object, a maker
 * for its nodes and the names of its model parts. The first call builds it and later calls return
 * the same object.
 */
#include "TWSceneKitXboxGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitXboxGeometryNode::classObject()
{
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitXboxGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitXboxGeometryNode>(),
        keepCaseModelParts(
            QStringLiteral("xbox"), QStringLiteral("xbox_front"),
            {QStringLiteral("xbox_back"), QStringLiteral("xbox_spine")},
            {QStringLiteral("xbox_top"), QStringLiteral("xbox_bottom"), QStringLiteral("xbox_thumb_indent")}, 2));
    return modelClass;
}
