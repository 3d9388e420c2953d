#pragma once

#include "TWSceneKitWoodPieceParameters.h"

#include <memory>

class TWSceneKitWoodTexturePackage;

namespace scenegraph {
class Geometry;
}

// The wood a geometry carries: a finish, the grain of each face and a vertical grain offset, from which it builds
// one material per face (copies of the finish's shared materials; hidden faces share the finish's unseen material)
// and keeps each face's texture transform so that the grain shows at its real-world size. The wooden box, plane and
// text derive from it beside their geometry class and call the size hooks from their setters. Main thread only,
// inside the callers' scene transactions.
class TWGeometryWood : public TWSceneKitWoodPieceParameters {
public:
    const std::shared_ptr<TWSceneKitWoodTexturePackage> &woodTexturePackage() const { return m_woodTexturePackage; }
    // Stores the finish and rebuilds the materials.
    void setWoodTexturePackage(std::shared_ptr<TWSceneKitWoodTexturePackage> package);

    const TWWoodGrainParametersList &woodGrainParametersByFace() const override { return m_woodGrainParametersByFace; }
    // Stores the list and rebuilds the materials.
    void setWoodGrainParametersByFace(const TWWoodGrainParametersList &parameters) override;
    double woodTextureYOffset() const override { return m_woodTextureYOffset; }
    // Stores the offset and recalculates the transforms.
    void setWoodTextureYOffset(double offset) override;

    // Without a finish, no materials; else one per face from the finish, then the transforms.
    void recreateMaterialsFromWoodTexturePackage();
    // Each visible face of a box or plane with a material and a positive size gets the transform that shows the
    // grain at its real-world size, rotation, mirror cut and offset on its diffuse, specular and normal properties.
    void recalculateWoodTextureContentsTransforms() override;

protected:
    TWGeometryWood() = default;
    TWGeometryWood(const TWGeometryWood &) = default;
    ~TWGeometryWood() override = default;

    // The geometry this wood belongs to (the derived object itself).
    virtual scenegraph::Geometry &woodGeometry() = 0;
    // For copies: takes another part's finish, grain and offset without rebuilding anything.
    void copyWoodFrom(const TWGeometryWood &other);

private:
    std::shared_ptr<TWSceneKitWoodTexturePackage> m_woodTexturePackage;
    TWWoodGrainParametersList m_woodGrainParametersByFace;
    double m_woodTextureYOffset = 0.0;
};
