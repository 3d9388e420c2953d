/*
 * Holds the immutable grain settings of a face. The factories end in one constructor, which
 * settles the stretch, and a rotation that is not a number marks a face as hidden. Callers test
 * isHiddenFace() before calculating with the rotation.
 */
#include "TWSceneKitWoodGrainParameters.h"

#include <cmath>
#include <limits>

namespace {
// QSizeF() is (-1, -1): a default-constructed stretch means none, like the zero size.
bool isZeroSize(QSizeF size)
{
    // Both sides must be zero to count as none: (0, 0) and QSizeF() become (1, 1) in the
    // constructor, while (0, 2) is kept as given.
    return (size.width() == 0.0 && size.height() == 0.0) || size == QSizeF();
}
} // namespace

std::shared_ptr<const TWSceneKitWoodGrainParameters>
TWSceneKitWoodGrainParameters::woodGrainParametersWithGrainRotation(double grainRotation, QSizeF grainStretch,
                                                                    unsigned reflectiveContentsIntensity,
                                                                    bool isMirrorCut, bool useBumpMap)
{
    return std::make_shared<const TWSceneKitWoodGrainParameters>(grainRotation, grainStretch,
                                                                 reflectiveContentsIntensity, isMirrorCut, useBumpMap);
}

std::shared_ptr<const TWSceneKitWoodGrainParameters>
TWSceneKitWoodGrainParameters::woodGrainParametersWithGrainRotation(double grainRotation, QSizeF grainStretch,
                                                                    unsigned reflectiveContentsIntensity)
{
    return woodGrainParametersWithGrainRotation(grainRotation, grainStretch, reflectiveContentsIntensity, false, true);
}

std::shared_ptr<const TWSceneKitWoodGrainParameters> TWSceneKitWoodGrainParameters::woodGrainParametersForHiddenFaces()
{
    // Created on first use and shared from then on, which is possible because the object cannot
    // change. The stretch and the bump flag are mere fillers here; the rotation alone hides the
    // face.
    static const auto hidden = woodGrainParametersWithGrainRotation(std::numeric_limits<double>::quiet_NaN(),
                                                                    QSizeF(1.0, 1.0), 0, false, true);
    return hidden;
}

TWSceneKitWoodGrainParameters::TWSceneKitWoodGrainParameters(double grainRotation, QSizeF grainStretch,
                                                             unsigned reflectiveContentsIntensity, bool isMirrorCut,
                                                             bool useBumpMap)
    : m_grainRotation(grainRotation), m_grainStretch(isZeroSize(grainStretch) ? QSizeF(1.0, 1.0) : grainStretch),
      m_reflectiveContentsIntensity(reflectiveContentsIntensity), m_isMirrorCut(isMirrorCut), m_useBumpMap(useBumpMap)
{}

bool TWSceneKitWoodGrainParameters::isHiddenFace() const
{
    // An equality test would not work, as not-a-number compares unequal even to itself.
    return std::isnan(m_grainRotation);
}
