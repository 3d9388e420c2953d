/*
 * Describes the DS case purely as data: the class record is built on the first call to
 * classObject(), links to the abstract keep case's record as its parent, and is the same object
 * for every later caller.
 */
#include "TWSceneKitNintendoDSGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitNintendoDSGeometryNode::classObject()
{
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitNintendoDSGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitNintendoDSGeometryNode>(),
        keepCaseModelParts(QStringLiteral("ds"), QStringLiteral("DS_front_artwork"),
                           {QStringLiteral("DS_back_artwork"), QStringLiteral("DS_spine_artwork")},
                           {QStringLiteral("DS_top"), QStringLiteral("DS_bottom"), QStringLiteral("DS_thumb_indent")},
                           1));
    return modelClass;
}
