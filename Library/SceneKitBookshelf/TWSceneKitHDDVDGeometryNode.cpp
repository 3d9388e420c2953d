/*
 * Describes the HD DVD case to the shared keep-case code: a single class object, built on the
 * first call, ties the node maker to the model's name, its front, back and spine artwork parts and
 * its case parts.
 */
#include "TWSceneKitHDDVDGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitHDDVDGeometryNode::classObject()
{
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitHDDVDGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitHDDVDGeometryNode>(),
        keepCaseModelParts(QStringLiteral("hd-dvd"), QStringLiteral("hd_front_artwork"),
                           {QStringLiteral("hd_back_artwork"), QStringLiteral("hd_spine_artwork")},
                           {QStringLiteral("hd_front"), QStringLiteral("hd_top"), QStringLiteral("hd_bottom"),
                            QStringLiteral("hd_thumb_indent")},
                           3));
    return modelClass;
}
