/*
 * Describes the Xbox One case as one class object, built on the first call and returned by
 * reference from then on.
 */
#include "TWSceneKitXboxOneGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitXboxOneGeometryNode::classObject()
{
    // Artwork and case body are separate parts here: XboxOne_front_artwork is passed as the front,
    // while XboxOne_front stands in the last list with the top and bottom.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitXboxOneGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitXboxOneGeometryNode>(),
        keepCaseModelParts(QStringLiteral("xboxone"), QStringLiteral("XboxOne_front_artwork"),
                           {QStringLiteral("XboxOne_back_artwork"), QStringLiteral("XboxOne_spine_artwork")},
                           {QStringLiteral("XboxOne_front"), QStringLiteral("XboxOne_back"),
                            QStringLiteral("XboxOne_top"), QStringLiteral("XboxOne_bottom"),
                            QStringLiteral("XboxOne_thumb_indent")},
                           2));
    return modelClass;
}
