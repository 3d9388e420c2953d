/*
 * Builds the class object of the Blu-ray audio keep case on the first call and returns that same
 * object afterwards.
 */
#include "TWSceneKitBluRayAudioGeometryNode.h"

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitBluRayAudioGeometryNode::classObject()
{
    // The model's base name and the prefix of its part names differ in case: "BluRayAudio" against
    // "blurayaudio_". Keep both spellings.
    static const TWSceneKitAbstractDAEGeometryNodeClass modelClass(
        QStringLiteral("TWSceneKitBluRayAudioGeometryNode"), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitBluRayAudioGeometryNode>(),
        keepCaseModelParts(QStringLiteral("BluRayAudio"), QStringLiteral("blurayaudio_front_artwork"),
                           {QStringLiteral("blurayaudio_back_artwork"), QStringLiteral("blurayaudio_spine_artwork")},
                           {QStringLiteral("blurayaudio_front"), QStringLiteral("blurayaudio_top"),
                            QStringLiteral("blurayaudio_bottom"), QStringLiteral("blurayaudio_thumb_indent")},
                           3));
    return modelClass;
}
