#pragma once

#include <QtCore/QSizeF>

#include <memory>
#include <vector>

// How the wood grain lies on one face of a wooden part: its rotation (not-a-number hides the face), a stretch
// that thins the grain along the face's two texture directions, the shared reflective contents to bind, a mirror
// cut and whether the face shows bumps. Immutable, so one object may serve many faces and parts; any thread.
class TWSceneKitWoodGrainParameters {
public:
    // A zero (or default-constructed) stretch becomes (1, 1).
    static std::shared_ptr<const TWSceneKitWoodGrainParameters>
    woodGrainParametersWithGrainRotation(double grainRotation, QSizeF grainStretch,
                                         unsigned reflectiveContentsIntensity, bool isMirrorCut, bool useBumpMap);
    // No mirror cut, bump map on.
    static std::shared_ptr<const TWSceneKitWoodGrainParameters>
    woodGrainParametersWithGrainRotation(double grainRotation, QSizeF grainStretch,
                                         unsigned reflectiveContentsIntensity);
    // One shared object for faces that are never seen.
    static std::shared_ptr<const TWSceneKitWoodGrainParameters> woodGrainParametersForHiddenFaces();

    TWSceneKitWoodGrainParameters(double grainRotation, QSizeF grainStretch, unsigned reflectiveContentsIntensity,
                                  bool isMirrorCut, bool useBumpMap);

    // Radians; not-a-number for a hidden face.
    double grainRotation() const { return m_grainRotation; }
    QSizeF grainStretch() const { return m_grainStretch; }
    // 0 binds no reflective contents.
    unsigned reflectiveContentsIntensity() const { return m_reflectiveContentsIntensity; }
    // Shifts the texture by half a copy across the face, showing the mirrored half of the wrapped image.
    bool isMirrorCut() const { return m_isMirrorCut; }
    bool useBumpMap() const { return m_useBumpMap; }
    bool isHiddenFace() const;

private:
    double m_grainRotation;
    QSizeF m_grainStretch;
    unsigned m_reflectiveContentsIntensity;
    bool m_isMirrorCut;
    bool m_useBumpMap;
};

// The grain of each face of a geometry, in the order of its materials.
using TWWoodGrainParametersList = std::vector<std::shared_ptr<const TWSceneKitWoodGrainParameters>>;
