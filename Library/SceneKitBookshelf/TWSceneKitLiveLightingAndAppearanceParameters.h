#pragma once

#include "TWSceneKitLightingAndAppearanceParameters.h"

class TWSceneKitLiveLightingAndAppearanceParametersWindowController;

// Parameters being tuned by hand: every object a group of values was applied to is remembered (weakly), and a
// change made by key-value coding is applied again at once to the live objects of every group the key belongs to.
class TWSceneKitLiveLightingAndAppearanceParameters : public TWSceneKitLightingAndAppearanceParameters {
public:
    TWSceneKitLiveLightingAndAppearanceParameters();
    ~TWSceneKitLiveLightingAndAppearanceParameters() override;

    // Told before every change. Not owned: the controller owns these parameters and clears this when it goes.
    TWSceneKitLiveLightingAndAppearanceParametersWindowController *windowController() const
    {
        return m_windowController;
    }
    void setWindowController(TWSceneKitLiveLightingAndAppearanceParametersWindowController *controller)
    {
        m_windowController = controller;
    }

    void applyPropertiesWithPrefix(const QString &prefix, const Target &target) override;
    void setValueForKey(const QVariant &value, const QString &key) override;

private:
    struct TablesByPrefix;
    std::unique_ptr<TablesByPrefix> m_hashTablesByPrefix;
    TWSceneKitLiveLightingAndAppearanceParametersWindowController *m_windowController = nullptr;
};
