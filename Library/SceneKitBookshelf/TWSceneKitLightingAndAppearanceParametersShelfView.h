#pragma once

#include <memory>

// What the appearance parameters set on a bookshelf view: where its omni light sits and how its camera's field of
// view and distance follow the zoom. The view implements it; the parameters hold it weakly through
// appearanceLifetime(), which expires when the view is destroyed. Main thread only.
class TWSceneKitLightingAndAppearanceParametersShelfView {
public:
    // Light height above the camera as a fraction of the visible height, and light distance as a fraction of the
    // camera distance; each setter re-places the lights.
    virtual void setOmniLightVerticalOffsetFactor(double factor) = 0;
    virtual void setOmniLightZFactor(double factor) = 0;

    // Degrees, degrees per inch of camera distance, inches, inches.
    virtual void setYFovConstant(double degrees) = 0;
    virtual void setYFovMultiplier(double degreesPerInch) = 0;
    virtual void setZDistanceMinimum(double inches) = 0;
    virtual void setZDistanceMultiplier(double inches) = 0;

    // Setting the zoom recomputes the camera distance and re-aims the camera.
    virtual double normalizedZoom() const = 0;
    virtual void setNormalizedZoom(double zoom) = 0;

    std::weak_ptr<const void> appearanceLifetime() const { return m_lifetime; }

protected:
    TWSceneKitLightingAndAppearanceParametersShelfView() = default;
    ~TWSceneKitLightingAndAppearanceParametersShelfView() = default;

private:
    std::shared_ptr<const char> m_lifetime = std::make_shared<const char>();
};
