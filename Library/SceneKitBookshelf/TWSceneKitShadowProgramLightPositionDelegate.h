#pragma once

#include <QtGui/QVector3D>

class TWSceneKitShadowProgram;

// Supplies the light position of shadow programs at draw time (the bookshelf view, which knows where the light is
// as the camera moves). Called on the thread that renders.
class TWSceneKitShadowProgramLightPositionDelegate {
public:
    virtual ~TWSceneKitShadowProgramLightPositionDelegate() = default;
    virtual QVector3D shadowProgramLightPosition(const TWSceneKitShadowProgram &shadowProgram) = 0;
};
