#pragma once

#include "KeyValueObject.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <mutex>
#include <variant>

namespace scenegraph {
class Light;
class Node;
} // namespace scenegraph
class TWSceneKitShadowProgram;
class TWSceneKitLightingAndAppearanceParametersShelfView;

// The tuning numbers of a bookshelf's look: shadow softness and strength, light colours and placement, and the
// camera's field of view and distance range. Read from a JSON resource (each wood finish names its own), and
// applied by property-name prefix to the objects that use them: the part of a property's name before and including
// "_" says which object it belongs to. All values are 0 until a resource or property list sets them.
// Main thread only.
class TWSceneKitLightingAndAppearanceParameters : public foundation::KeyValueObject {
public:
    // What a group of values applies to. The view is held by the caller; the parameters never own it.
    using Target =
        std::variant<std::shared_ptr<TWSceneKitShadowProgram>, std::shared_ptr<scenegraph::Light>,
                     std::shared_ptr<scenegraph::Node>, TWSceneKitLightingAndAppearanceParametersShelfView *>;

    TWSceneKitLightingAndAppearanceParameters() = default;
    ~TWSceneKitLightingAndAppearanceParameters() override;

    // The names of the tuning values and "resourceName": the vocabulary of the property-list and JSON forms.
    static const QSet<QString> &appearancePropertyNames();

    // Reads the bundle resource `name`.json (an empty name means "TWSceneKitLightingAndAppearanceParameters") and
    // applies it. False, with nothing changed, when `name` is the resource last read. A resource that is missing,
    // unreadable, not JSON or not a JSON object is logged and the default resource is read in its place, so a bad
    // finish file cannot take the bookshelf down; when the default itself is bad this raises foundation::Exception
    // ("NSGenericException", "Unable to load appearance from app bundle").
    bool readParametersFromResourceName(const QString &name = {});

    // Sets each known key by key-value coding; a value that cannot be set is logged and skipped, and so is a key
    // outside appearancePropertyNames().
    void setValuesForKeysWithPropertyList(const QVariantMap &propertyList);
    // Every tuning value by name; "resourceName" only when a resource was read.
    QVariantMap propertyListRepresentation() const;

    // The resource last read; empty before.
    QString resourceName() const;

    void applyToBookShadow(const std::shared_ptr<TWSceneKitShadowProgram> &program);
    void applyToBookAmbientShadow(const std::shared_ptr<TWSceneKitShadowProgram> &program);
    void applyToPlankShadow(const std::shared_ptr<TWSceneKitShadowProgram> &program);
    void applyToAmbientLight(const std::shared_ptr<scenegraph::Light> &light);
    void applyToOmniLight(const std::shared_ptr<scenegraph::Light> &light);
    void applyToOmniLightNodeOfShelfView(TWSceneKitLightingAndAppearanceParametersShelfView *view);
    void applyToForwardLight(const std::shared_ptr<scenegraph::Light> &light);
    // The left node turns by +horizontal angle and the right by −, both tilted down by the downward angle.
    void applyToForwardLightLeftNode(const std::shared_ptr<scenegraph::Node> &left,
                                     const std::shared_ptr<scenegraph::Node> &right);
    void applyToShelfView(TWSceneKitLightingAndAppearanceParametersShelfView *view);

    // Applies the values whose names start with `prefix` to `target`; an unknown prefix or a target of the wrong
    // kind does nothing.
    virtual void applyPropertiesWithPrefix(const QString &prefix, const Target &target);

    double bookShadow_shadowMaxAlpha() const { return m_values.bookShadow_shadowMaxAlpha; }
    void setBookShadow_shadowMaxAlpha(double value);
    double bookShadow_shadowGamma() const { return m_values.bookShadow_shadowGamma; }
    void setBookShadow_shadowGamma(double value);
    double bookShadow_lightRadius() const { return m_values.bookShadow_lightRadius; }
    void setBookShadow_lightRadius(double value);
    double bookAmbientShadow_shadowMaxAlpha() const { return m_values.bookAmbientShadow_shadowMaxAlpha; }
    void setBookAmbientShadow_shadowMaxAlpha(double value);
    double bookAmbientShadow_shadowGamma() const { return m_values.bookAmbientShadow_shadowGamma; }
    void setBookAmbientShadow_shadowGamma(double value);
    double bookAmbientShadow_lightRadius() const { return m_values.bookAmbientShadow_lightRadius; }
    void setBookAmbientShadow_lightRadius(double value);
    double plankShadow_shadowMaxAlpha() const { return m_values.plankShadow_shadowMaxAlpha; }
    void setPlankShadow_shadowMaxAlpha(double value);
    double plankShadow_shadowGamma() const { return m_values.plankShadow_shadowGamma; }
    void setPlankShadow_shadowGamma(double value);
    double plankShadow_lightRadius() const { return m_values.plankShadow_lightRadius; }
    void setPlankShadow_lightRadius(double value);
    double ambientLight_intensity() const { return m_values.ambientLight_intensity; }
    void setAmbientLight_intensity(double value);
    double omniLight_intensity() const { return m_values.omniLight_intensity; }
    void setOmniLight_intensity(double value);
    double omniLight_hueVariance() const { return m_values.omniLight_hueVariance; }
    void setOmniLight_hueVariance(double value);
    double omniLightNodeShelfViewHack_verticalOffsetFactor() const
    {
        return m_values.omniLightNodeShelfViewHack_verticalOffsetFactor;
    }
    void setOmniLightNodeShelfViewHack_verticalOffsetFactor(double value);
    double omniLightNodeShelfViewHack_zFactor() const { return m_values.omniLightNodeShelfViewHack_zFactor; }
    void setOmniLightNodeShelfViewHack_zFactor(double value);
    double forwardLight_intensity() const { return m_values.forwardLight_intensity; }
    void setForwardLight_intensity(double value);
    double forwardLight_hueVariance() const { return m_values.forwardLight_hueVariance; }
    void setForwardLight_hueVariance(double value);
    double forwardLightNode_downwardAngle() const { return m_values.forwardLightNode_downwardAngle; }
    void setForwardLightNode_downwardAngle(double value);
    double forwardLightNode_horizontalAngle() const { return m_values.forwardLightNode_horizontalAngle; }
    void setForwardLightNode_horizontalAngle(double value);
    double shelfView_yFovConstant() const { return m_values.shelfView_yFovConstant; }
    void setShelfView_yFovConstant(double value);
    double shelfView_yFovMultiplier() const { return m_values.shelfView_yFovMultiplier; }
    void setShelfView_yFovMultiplier(double value);
    double shelfView_zDistanceMultiplier() const { return m_values.shelfView_zDistanceMultiplier; }
    void setShelfView_zDistanceMultiplier(double value);
    double shelfView_zDistanceMinimum() const { return m_values.shelfView_zDistanceMinimum; }
    void setShelfView_zDistanceMinimum(double value);

    // Tuning values take numbers only, and "resourceName" text only; anything else raises
    // foundation::KeyValueCodingException.
    void setValueForKey(const QVariant &value, const QString &key) override;

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;
    // The next forward-light node is the left one again.
    void resetForwardLightAlternation() { m_nextForwardLightIsRight = false; }

private:
    struct Values {
        double bookShadow_shadowMaxAlpha = 0.0;
        double bookShadow_shadowGamma = 0.0;
        double bookShadow_lightRadius = 0.0;
        double bookAmbientShadow_shadowMaxAlpha = 0.0;
        double bookAmbientShadow_shadowGamma = 0.0;
        double bookAmbientShadow_lightRadius = 0.0;
        double plankShadow_shadowMaxAlpha = 0.0;
        double plankShadow_shadowGamma = 0.0;
        double plankShadow_lightRadius = 0.0;
        double ambientLight_intensity = 0.0;
        double omniLight_intensity = 0.0;
        double omniLight_hueVariance = 0.0;
        double omniLightNodeShelfViewHack_verticalOffsetFactor = 0.0;
        double omniLightNodeShelfViewHack_zFactor = 0.0;
        double forwardLight_intensity = 0.0;
        double forwardLight_hueVariance = 0.0;
        double forwardLightNode_downwardAngle = 0.0;
        double forwardLightNode_horizontalAngle = 0.0;
        double shelfView_yFovConstant = 0.0;
        double shelfView_yFovMultiplier = 0.0;
        double shelfView_zDistanceMultiplier = 0.0;
        double shelfView_zDistanceMinimum = 0.0;
    };
    void setValue(const char *key, double Values::*member, double value);
    void setResourceName(const QString &name); // key-value coding only
    void applyColor(const Target &target, double red, double green, double blue);

    Values m_values;
    mutable std::mutex m_resourceNameMutex; // resourceName is read from any thread
    QString m_resourceName;
    bool m_nextForwardLightIsRight = false;
};
