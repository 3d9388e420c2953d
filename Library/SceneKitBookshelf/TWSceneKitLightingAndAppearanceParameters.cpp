/*
 * Holds the tunable numbers for shadows, lights and the shelf view, loads them from a JSON
 * resource in the app bundle and hands them to the objects that draw. A load passes each entry
 * through a name check and a type check to the setter for its key, which announces the change. The
 * setters touch no light, node, program or view; the applyTo functions do that, each passing a key
 * prefix to applyPropertiesWithPrefix(), which picks the values and the way to apply them. The key
 * table, the set of accepted names and the keys used by the setters have to agree.
 */
#include "TWSceneKitLightingAndAppearanceParameters.h"

#include "Bundle.h"
#include "Exception.h"
#include "KeyValuePropertyTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWSceneKitLightingAndAppearanceParametersShelfView.h"
#include "TWSceneKitShadowProgram.h"

#include "Light.h"
#include "Node.h"
#include "Transaction.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QtMath>

#include <cmath>
#include <optional>

namespace {

const QString DefaultResourceName = QStringLiteral("TWSceneKitLightingAndAppearanceParameters");
const QString ResourceNameKey = QStringLiteral("resourceName");

// The property list in `path`, or an empty map with `reason` set.
std::optional<QVariantMap> readJsonObject(const QString &path, QString *reason)
{
    // Every failure returns nullopt and not an empty map, so the caller can tell an unusable file
    // from a valid one that holds no keys.
    if (path.isEmpty()) {
        *reason = QStringLiteral("missing");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        *reason = error.errorString();
        return std::nullopt;
    }
    // Well-formed JSON may still have an array at the top, which has no keys to apply.
    if (!document.isObject()) {
        *reason = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return document.object().toVariantMap();
}

bool isNumber(const QVariant &value)
{
    // A whole number in JSON can arrive as LongLong and a fraction as Double, so 1 is as good as
    // 1.0. Strings such as "0.5", booleans and JSON null are refused, even where QVariant could
    // convert them.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Runs `change` in a transaction of its own whose changes do not animate.
template <class Change> void withoutAnimation(Change &&change)
{
    scenegraph::Transaction::begin();
    // Has to come after begin(), so that it lands in the new transaction, and before change(),
    // whose edits it is meant to cover.
    scenegraph::Transaction::setDisableActions(true);
    change();
    scenegraph::Transaction::commit();
}

} // namespace

using P = TWSceneKitLightingAndAppearanceParameters;

TWSceneKitLightingAndAppearanceParameters::~TWSceneKitLightingAndAppearanceParameters() = default;

const foundation::KeyValuePropertyTable *TWSceneKitLightingAndAppearanceParameters::keyValueProperties() const
{
    // Starts from a copy of the base class's table, so inherited keys still resolve. It holds
    // getters and setters, not values, and so one table serves all instances.
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(foundation::KeyValueObject::keyValueProperties())
            .property(QStringLiteral("bookShadow_shadowMaxAlpha"), &P::bookShadow_shadowMaxAlpha,
                      &P::setBookShadow_shadowMaxAlpha)
            .property(QStringLiteral("bookShadow_shadowGamma"), &P::bookShadow_shadowGamma,
                      &P::setBookShadow_shadowGamma)
            .property(QStringLiteral("bookShadow_lightRadius"), &P::bookShadow_lightRadius,
                      &P::setBookShadow_lightRadius)
            .property(QStringLiteral("bookAmbientShadow_shadowMaxAlpha"), &P::bookAmbientShadow_shadowMaxAlpha,
                      &P::setBookAmbientShadow_shadowMaxAlpha)
            .property(QStringLiteral("bookAmbientShadow_shadowGamma"), &P::bookAmbientShadow_shadowGamma,
                      &P::setBookAmbientShadow_shadowGamma)
            .property(QStringLiteral("bookAmbientShadow_lightRadius"), &P::bookAmbientShadow_lightRadius,
                      &P::setBookAmbientShadow_lightRadius)
            .property(QStringLiteral("plankShadow_shadowMaxAlpha"), &P::plankShadow_shadowMaxAlpha,
                      &P::setPlankShadow_shadowMaxAlpha)
            .property(QStringLiteral("plankShadow_shadowGamma"), &P::plankShadow_shadowGamma,
                      &P::setPlankShadow_shadowGamma)
            .property(QStringLiteral("plankShadow_lightRadius"), &P::plankShadow_lightRadius,
                      &P::setPlankShadow_lightRadius)
            .property(QStringLiteral("ambientLight_intensity"), &P::ambientLight_intensity,
                      &P::setAmbientLight_intensity)
            .property(QStringLiteral("omniLight_intensity"), &P::omniLight_intensity, &P::setOmniLight_intensity)
            .property(QStringLiteral("omniLight_hueVariance"), &P::omniLight_hueVariance, &P::setOmniLight_hueVariance)
            .property(QStringLiteral("omniLightNodeShelfViewHack_verticalOffsetFactor"),
                      &P::omniLightNodeShelfViewHack_verticalOffsetFactor,
                      &P::setOmniLightNodeShelfViewHack_verticalOffsetFactor)
            .property(QStringLiteral("omniLightNodeShelfViewHack_zFactor"), &P::omniLightNodeShelfViewHack_zFactor,
                      &P::setOmniLightNodeShelfViewHack_zFactor)
            .property(QStringLiteral("forwardLight_intensity"), &P::forwardLight_intensity,
                      &P::setForwardLight_intensity)
            .property(QStringLiteral("forwardLight_hueVariance"), &P::forwardLight_hueVariance,
                      &P::setForwardLight_hueVariance)
            .property(QStringLiteral("forwardLightNode_downwardAngle"), &P::forwardLightNode_downwardAngle,
                      &P::setForwardLightNode_downwardAngle)
            .property(QStringLiteral("forwardLightNode_horizontalAngle"), &P::forwardLightNode_horizontalAngle,
                      &P::setForwardLightNode_horizontalAngle)
            .property(QStringLiteral("shelfView_yFovConstant"), &P::shelfView_yFovConstant,
                      &P::setShelfView_yFovConstant)
            .property(QStringLiteral("shelfView_yFovMultiplier"), &P::shelfView_yFovMultiplier,
                      &P::setShelfView_yFovMultiplier)
            .property(QStringLiteral("shelfView_zDistanceMultiplier"), &P::shelfView_zDistanceMultiplier,
                      &P::setShelfView_zDistanceMultiplier)
            .property(QStringLiteral("shelfView_zDistanceMinimum"), &P::shelfView_zDistanceMinimum,
                      &P::setShelfView_zDistanceMinimum)
            .property(ResourceNameKey, &P::resourceName, &P::setResourceName);
    return &table;
}

const QSet<QString> &TWSceneKitLightingAndAppearanceParameters::appearancePropertyNames()
{
    // This set decides what a file may set, what is type-checked and what is exported. A new
    // parameter has to be added here as well as to the key table; otherwise loading logs it as
    // unknown and skips it, and propertyListRepresentation() leaves it out.
    static const QSet<QString> names = {
        QStringLiteral("bookShadow_shadowMaxAlpha"),
        QStringLiteral("bookShadow_shadowGamma"),
        QStringLiteral("bookShadow_lightRadius"),
        QStringLiteral("bookAmbientShadow_shadowMaxAlpha"),
        QStringLiteral("bookAmbientShadow_shadowGamma"),
        QStringLiteral("bookAmbientShadow_lightRadius"),
        QStringLiteral("plankShadow_shadowMaxAlpha"),
        QStringLiteral("plankShadow_shadowGamma"),
        QStringLiteral("plankShadow_lightRadius"),
        QStringLiteral("ambientLight_intensity"),
        QStringLiteral("omniLight_intensity"),
        QStringLiteral("omniLight_hueVariance"),
        QStringLiteral("omniLightNodeShelfViewHack_verticalOffsetFactor"),
        QStringLiteral("omniLightNodeShelfViewHack_zFactor"),
        QStringLiteral("forwardLight_intensity"),
        QStringLiteral("forwardLight_hueVariance"),
        QStringLiteral("forwardLightNode_downwardAngle"),
        QStringLiteral("forwardLightNode_horizontalAngle"),
        QStringLiteral("shelfView_yFovConstant"),
        QStringLiteral("shelfView_yFovMultiplier"),
        QStringLiteral("shelfView_zDistanceMultiplier"),
        QStringLiteral("shelfView_zDistanceMinimum"),
        ResourceNameKey,
    };
    return names;
}

bool TWSceneKitLightingAndAppearanceParameters::readParametersFromResourceName(const QString &name)
{
    const QString resource = name.isEmpty() ? DefaultResourceName : name;
    // The name recorded by the last load is compared, not the values, so values edited since then
    // are not restored by asking for the same resource again. False tells the caller that nothing
    // was read.
    if (resource == resourceName())
        return false;
    const foundation::Bundle &bundle = foundation::Bundle::main();
    QString reason;
    std::optional<QVariantMap> propertyList =
        readJsonObject(bundle.pathForResource(resource, QStringLiteral("json")), &reason);
    // The default is tried only when some other resource failed; a second read of the default
    // itself would fail in the same way.
    if (!propertyList && resource != DefaultResourceName) {
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("%s: appearance \"%@\" unusable (%@); using the default appearance"), Q_FUNC_INFO, resource,
            reason));
        propertyList = readJsonObject(bundle.pathForResource(DefaultResourceName, QStringLiteral("json")), &reason);
    }
    // Reached without a map only when the default cannot be read either. Nothing has been set by
    // then, so the object keeps its former values when this throws.
    if (!propertyList)
        throw foundation::Exception(QStringLiteral("NSGenericException"),
                                    QStringLiteral("Unable to load appearance from app bundle"),
                                    {{QStringLiteral("resourceName"), resource}, {QStringLiteral("reason"), reason}});
    // Keys absent from the file are not reset, so a partial appearance keeps the values already in
    // force for the rest.
    setValuesForKeysWithPropertyList(*propertyList);
    // Comes after the values because the file may carry a resourceName entry of its own, which
    // this overrides. The requested name is recorded even when the default's values stood in for
    // it, so repeating the request returns false at the check above and does not read and log
    // again.
    setResourceName(resource);
    return true;
}

void TWSceneKitLightingAndAppearanceParameters::setValuesForKeysWithPropertyList(const QVariantMap &propertyList)
{
    const QSet<QString> &names = appearancePropertyNames();
    for (auto entry = propertyList.cbegin(); entry != propertyList.cend(); ++entry) {
        const QString &key = entry.key();
        // Checked here because setValueForKey() passes names outside the set on to the base class,
        // where they could reach properties that are not part of an appearance.
        if (!names.contains(key)) {
            foundation::logToSystem(
                foundation::stringWithFormat(QStringLiteral("%s unknown key: %@"), Q_FUNC_INFO, key));
            continue;
        }
        // The try block wraps a single entry, so an exception for one key is logged and the loop
        // goes on to the next.
        try {
            setValueForKey(entry.value(), key);
        } catch (const foundation::Exception &) {
            foundation::logToSystem(
                foundation::stringWithFormat(QStringLiteral("%s: Exception! when setting key %@"), Q_FUNC_INFO, key));
        }
    }
}

QVariantMap TWSceneKitLightingAndAppearanceParameters::propertyListRepresentation() const
{
    QVariantMap result;
    // Exports just the names that loading accepts, so the result can be given back to
    // setValuesForKeysWithPropertyList().
    for (const QString &name : appearancePropertyNames()) {
        const QVariant value = valueForKey(name);
        // An unnamed appearance is written without the key. Loading the map elsewhere then leaves
        // the receiver's name alone, where an empty string would clear it.
        if (name == ResourceNameKey && value.toString().isEmpty())
            continue;
        result.insert(name, value);
    }
    return result;
}

void TWSceneKitLightingAndAppearanceParameters::setValueForKey(const QVariant &value, const QString &key)
{
    if (appearancePropertyNames().contains(key)) {
        // The resource name must be a string and every other appearance key a number. The check
        // runs before the base class sees the value, so a refused value changes nothing.
        const bool acceptable = key == ResourceNameKey ? value.typeId() == QMetaType::QString : isNumber(value);
        if (!acceptable)
            throw foundation::KeyValueCodingException(
                foundation::InvalidArgumentException,
                QStringLiteral("A value of the wrong kind was given for the key %1.").arg(key));
    }
    foundation::KeyValueObject::setValueForKey(value, key);
}

QString TWSceneKitLightingAndAppearanceParameters::resourceName() const
{
    // The returned copy is made while the lock is held, so it cannot be taken halfway through an
    // assignment in setResourceName().
    std::lock_guard lock(m_resourceNameMutex);
    return m_resourceName;
}

void TWSceneKitLightingAndAppearanceParameters::setResourceName(const QString &name)
{
    // The lock is taken inside the closure and covers the assignment alone. Held around the whole
    // of changeValueForKey(), it could block an observer that reads resourceName() in answer to
    // the change.
    changeValueForKey(ResourceNameKey, [&] {
        std::lock_guard lock(m_resourceNameMutex);
        m_resourceName = name;
    });
}

void TWSceneKitLightingAndAppearanceParameters::setValue(const char *key, double Values::*member, double value)
{
    // Every numeric setter ends here. The key says which property is announced and the member
    // pointer which field is written; nothing ties the two together, so a setter must name the
    // same property in both. The closure also runs when the new value equals the old one.
    changeValueForKey(QLatin1String(key), [&] { m_values.*member = value; });
}

// This setter and the numeric ones after it store the value as given, without a range check. It
// shows in the scene once the matching applyTo function is called.
void P::setBookShadow_shadowMaxAlpha(double value)
{
    setValue("bookShadow_shadowMaxAlpha", &Values::bookShadow_shadowMaxAlpha, value);
}

void P::setBookShadow_shadowGamma(double value)
{
    setValue("bookShadow_shadowGamma", &Values::bookShadow_shadowGamma, value);
}

void P::setBookShadow_lightRadius(double value)
{
    setValue("bookShadow_lightRadius", &Values::bookShadow_lightRadius, value);
}

void P::setBookAmbientShadow_shadowMaxAlpha(double value)
{
    setValue("bookAmbientShadow_shadowMaxAlpha", &Values::bookAmbientShadow_shadowMaxAlpha, value);
}

void P::setBookAmbientShadow_shadowGamma(double value)
{
    setValue("bookAmbientShadow_shadowGamma", &Values::bookAmbientShadow_shadowGamma, value);
}

void P::setBookAmbientShadow_lightRadius(double value)
{
    setValue("bookAmbientShadow_lightRadius", &Values::bookAmbientShadow_lightRadius, value);
}

void P::setPlankShadow_shadowMaxAlpha(double value)
{
    setValue("plankShadow_shadowMaxAlpha", &Values::plankShadow_shadowMaxAlpha, value);
}

void P::setPlankShadow_shadowGamma(double value)
{
    setValue("plankShadow_shadowGamma", &Values::plankShadow_shadowGamma, value);
}

void P::setPlankShadow_lightRadius(double value)
{
    setValue("plankShadow_lightRadius", &Values::plankShadow_lightRadius, value);
}

void P::setAmbientLight_intensity(double value)
{
    setValue("ambientLight_intensity", &Values::ambientLight_intensity, value);
}

void P::setOmniLight_intensity(double value)
{
    setValue("omniLight_intensity", &Values::omniLight_intensity, value);
}

// Added to red and green and taken from blue when applied, so a positive value warms the light and
// a negative one cools it.
void P::setOmniLight_hueVariance(double value)
{
    setValue("omniLight_hueVariance", &Values::omniLight_hueVariance, value);
}

void P::setOmniLightNodeShelfViewHack_verticalOffsetFactor(double value)
{
    setValue("omniLightNodeShelfViewHack_verticalOffsetFactor",
             &Values::omniLightNodeShelfViewHack_verticalOffsetFactor, value);
}

void P::setOmniLightNodeShelfViewHack_zFactor(double value)
{
    setValue("omniLightNodeShelfViewHack_zFactor", &Values::omniLightNodeShelfViewHack_zFactor, value);
}

// Scaled by one over the square root of two when applied, so the light's colour is dimmer than the
// number stored here.
void P::setForwardLight_intensity(double value)
{
    setValue("forwardLight_intensity", &Values::forwardLight_intensity, value);
}

// Works the other way round from the omni light's variance: a positive value adds to blue and
// takes from red and green.
void P::setForwardLight_hueVariance(double value)
{
    setValue("forwardLight_hueVariance", &Values::forwardLight_hueVariance, value);
}

// In radians, like the horizontal angle; both are turned into degrees when the node's transform is
// built.
void P::setForwardLightNode_downwardAngle(double value)
{
    setValue("forwardLightNode_downwardAngle", &Values::forwardLightNode_downwardAngle, value);
}

// One value serves both forward lights: it is used as it stands for the left node and negated for
// the right one.
void P::setForwardLightNode_horizontalAngle(double value)
{
    setValue("forwardLightNode_horizontalAngle", &Values::forwardLightNode_horizontalAngle, value);
}

void P::setShelfView_yFovConstant(double value)
{
    setValue("shelfView_yFovConstant", &Values::shelfView_yFovConstant, value);
}

void P::setShelfView_yFovMultiplier(double value)
{
    setValue("shelfView_yFovMultiplier", &Values::shelfView_yFovMultiplier, value);
}

void P::setShelfView_zDistanceMultiplier(double value)
{
    setValue("shelfView_zDistanceMultiplier", &Values::shelfView_zDistanceMultiplier, value);
}

void P::setShelfView_zDistanceMinimum(double value)
{
    setValue("shelfView_zDistanceMinimum", &Values::shelfView_zDistanceMinimum, value);
}
void TWSceneKitLightingAndAppearanceParameters::applyToBookShadow(
    const std::shared_ptr<TWSceneKitShadowProgram> &program)
{
    // The prefix does two jobs: its ending selects the shadow branch, and the whole of it is put
    // before each short name to find the value.
    applyPropertiesWithPrefix(QStringLiteral("bookShadow_"), program);
}

void TWSceneKitLightingAndAppearanceParameters::applyToBookAmbientShadow(
    const std::shared_ptr<TWSceneKitShadowProgram> &program)
{
    applyPropertiesWithPrefix(QStringLiteral("bookAmbientShadow_"), program);
}

void TWSceneKitLightingAndAppearanceParameters::applyToPlankShadow(
    const std::shared_ptr<TWSceneKitShadowProgram> &program)
{
    applyPropertiesWithPrefix(QStringLiteral("plankShadow_"), program);
}

void TWSceneKitLightingAndAppearanceParameters::applyToAmbientLight(const std::shared_ptr<scenegraph::Light> &light)
{
    applyPropertiesWithPrefix(QStringLiteral("ambientLight_"), light);
}

void TWSceneKitLightingAndAppearanceParameters::applyToOmniLight(const std::shared_ptr<scenegraph::Light> &light)
{
    applyPropertiesWithPrefix(QStringLiteral("omniLight_"), light);
}

void TWSceneKitLightingAndAppearanceParameters::applyToOmniLightNodeOfShelfView(
    TWSceneKitLightingAndAppearanceParametersShelfView *view)
{
    // Prefixes other than the shadow ones are compared whole, so this one is not mistaken for
    // "omniLight_".
    applyPropertiesWithPrefix(QStringLiteral("omniLightNodeShelfViewHack_"), view);
}

void TWSceneKitLightingAndAppearanceParameters::applyToForwardLight(const std::shared_ptr<scenegraph::Light> &light)
{
    applyPropertiesWithPrefix(QStringLiteral("forwardLight_"), light);
}

void TWSceneKitLightingAndAppearanceParameters::applyToForwardLightLeftNode(
    const std::shared_ptr<scenegraph::Node> &left, const std::shared_ptr<scenegraph::Node> &right)
{
    // The reset and the order of the two calls matter. Each applied node flips
    // m_nextForwardLightIsRight, so after the reset the first node gets the positive horizontal
    // angle and the second the negative one. Both nodes must be non-null, since a null node
    // returns before the flip.
    resetForwardLightAlternation();
    applyPropertiesWithPrefix(QStringLiteral("forwardLightNode_"), left);
    applyPropertiesWithPrefix(QStringLiteral("forwardLightNode_"), right);
}

void TWSceneKitLightingAndAppearanceParameters::applyToShelfView(
    TWSceneKitLightingAndAppearanceParametersShelfView *view)
{
    applyPropertiesWithPrefix(QStringLiteral("shelfView_"), view);
}

void TWSceneKitLightingAndAppearanceParameters::applyColor(const Target &target, double red, double green, double blue)
{
    // A target of another type or a null light is ignored. Intensity plus variance may exceed 1;
    // QColor::fromRgbF then keeps the components in its extended RGB form and does not clamp them.
    if (const auto *light = std::get_if<std::shared_ptr<scenegraph::Light>>(&target); light && *light)
        (*light)->setColor(QColor::fromRgbF(float(red), float(green), float(blue), 1.0f));
}

void TWSceneKitLightingAndAppearanceParameters::applyPropertiesWithPrefix(const QString &prefix, const Target &target)
{
    // Matches the book, book ambient and plank prefixes alike. In every branch a target of the
    // wrong type or a null one does nothing, and so does a prefix that matches no branch.
    if (prefix.endsWith(QLatin1String("Shadow_"))) {
        const auto *program = std::get_if<std::shared_ptr<TWSceneKitShadowProgram>>(&target);
        if (!program || !*program)
            return;
        // The short name is also the program's own key: for the book shadow,
        // bookShadow_shadowGamma is read here and set on the program as shadowGamma.
        for (const QString &name :
             {QStringLiteral("shadowMaxAlpha"), QStringLiteral("shadowGamma"), QStringLiteral("lightRadius")})
            (*program)->setValueForKey(valueForKey(prefix + name), name);
    } else if (prefix == QLatin1String("ambientLight_")) {
        // The same number goes to all three components, so the ambient light is a neutral grey.
        const double i = m_values.ambientLight_intensity;
        applyColor(target, i, i, i);
    } else if (prefix == QLatin1String("omniLight_")) {
        // An intensity of 0.8 with a variance of 0.05 gives 0.85, 0.85, 0.75, a slightly yellow
        // light.
        const double i = m_values.omniLight_intensity;
        const double h = m_values.omniLight_hueVariance;
        applyColor(target, i + h, i + h, i - h);
    } else if (prefix == QLatin1String("omniLightNodeShelfViewHack_")) {
        auto *const *view = std::get_if<TWSceneKitLightingAndAppearanceParametersShelfView *>(&target);
        if (!view || !*view)
            return;
        // Both factors change within one transaction, so the light jumps to its new place and does
        // not glide there.
        withoutAnimation([&] {
            (*view)->setOmniLightVerticalOffsetFactor(m_values.omniLightNodeShelfViewHack_verticalOffsetFactor);
            (*view)->setOmniLightZFactor(m_values.omniLightNodeShelfViewHack_zFactor);
        });
    } else if (prefix == QLatin1String("forwardLight_")) {
        // Only the intensity is scaled, not the variance: 1.0 with a variance of 0.05 gives about
        // 0.657, 0.657, 0.757, a slightly blue light.
        const double i = m_values.forwardLight_intensity / M_SQRT2;
        const double h = m_values.forwardLight_hueVariance;
        applyColor(target, i - h, i - h, i + h);
    } else if (prefix == QLatin1String("forwardLightNode_")) {
        const auto *node = std::get_if<std::shared_ptr<scenegraph::Node>>(&target);
        if (!node || !*node)
            return;
        // Mirrors the pair about the vertical axis: a horizontal angle of 0.5 turns the left light
        // by about 28.6 degrees and the right one by -28.6.
        const double sign = m_nextForwardLightIsRight ? -1.0 : 1.0;
        // Built from the identity and not from the node's present transform, so applying the
        // parameters again does not add to the earlier rotation.
        QMatrix4x4 transform;
        // QMatrix4x4::rotate multiplies on the right, so the light is tilted about x first and
        // then turned about y. In the other order the tilt would act on a light already turned,
        // and it would dip by less than the full downward angle.
        transform.rotate(float(qRadiansToDegrees(m_values.forwardLightNode_horizontalAngle * sign)), 0, 1, 0);
        transform.rotate(float(qRadiansToDegrees(m_values.forwardLightNode_downwardAngle)), 1, 0, 0);
        (*node)->setTransform(transform);
        // Flipped only once a node has been given its transform, so the next call serves the other
        // side.
        m_nextForwardLightIsRight = !m_nextForwardLightIsRight;
    } else if (prefix == QLatin1String("shelfView_")) {
        auto *const *view = std::get_if<TWSceneKitLightingAndAppearanceParametersShelfView *>(&target);
        if (!view || !*view)
            return;
        // The zoom has to stay last: setting it to its own value hands it to the view again once
        // the four new parameters are in place. One transaction covers all five calls, so the view
        // does not animate through mixtures of old and new settings.
        withoutAnimation([&] {
            (*view)->setYFovConstant(m_values.shelfView_yFovConstant);
            (*view)->setYFovMultiplier(m_values.shelfView_yFovMultiplier);
            (*view)->setZDistanceMinimum(m_values.shelfView_zDistanceMinimum);
            (*view)->setZDistanceMultiplier(m_values.shelfView_zDistanceMultiplier);
            (*view)->setNormalizedZoom((*view)->normalizedZoom());
        });
    }
}
