#pragma once

#include "TWSceneKitWoodGrainParameters.h"

// What a wooden part offers those who size and move it: its grain per face, the vertical offset of the grain, and
// a way to bring the texture transforms up to date after its size changed behind its back.
class TWSceneKitWoodPieceParameters {
public:
    virtual ~TWSceneKitWoodPieceParameters() = default;

    virtual void recalculateWoodTextureContentsTransforms() = 0;
    virtual const TWWoodGrainParametersList &woodGrainParametersByFace() const = 0;
    virtual void setWoodGrainParametersByFace(const TWWoodGrainParametersList &parameters) = 0;
    // Inches along each face's second texture direction.
    virtual double woodTextureYOffset() const = 0;
    virtual void setWoodTextureYOffset(double offset) = 0;
};
