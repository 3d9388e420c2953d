/*
 * Supplies the class object of the DVD keep case, built once on the first call from the model and
 * part names given to keepCaseModelParts; the drawing itself is inherited from the keep-case base
 * class.
 */
#include "TWSceneKitDVDGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitDVDGeometryNode::classObject()
{
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitDVDGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitDVDGeometryNode>(),
        keepCaseModelParts(
            QStringLiteral("dvd"), QStringLiteral("DVD_front"),
            {QStringLiteral("DVD_back"), QStringLiteral("DVD_spine")},
            {QStringLiteral("DVD_top"), QStringLiteral("DVD_bottom"), QStringLiteral("DVD_thumb_indent")}, 2));
    return modelClass;
}
