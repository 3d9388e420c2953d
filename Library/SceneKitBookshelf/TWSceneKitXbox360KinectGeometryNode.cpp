/*
 * Supplies the class object of the Kinect case, with the same grouping of parts as the plain Xbox
 * 360 case but names that start with "xbox360kinect".
 */
#include "TWSceneKitXbox360KinectGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitXbox360KinectGeometryNode::classObject()
{
    // Initialised once, on the first call; the parent's classObject() runs as part of that, and
    // the reference returned below stays valid until program exit.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitXbox360KinectGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitXbox360KinectGeometryNode>(),
        keepCaseModelParts(QStringLiteral("xbox360kinect"), QStringLiteral("xbox360kinect_front"),
                           {QStringLiteral("xbox360kinect_back"), QStringLiteral("xbox360kinect_spine")},
                           {QStringLiteral("xbox360kinect_top"), QStringLiteral("xbox360kinect_bottom"),
                            QStringLiteral("xbox360kinect_thumb_indent")},
                           2));
    return modelClass;
}
