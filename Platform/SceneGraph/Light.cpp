/*
 * Keeps a light's model values and requests a redraw when they change. Colour and the two
 * attenuation distances animate: the setter stores the new model value and passes the old and new
 * values to animateImplicitly, under the same key that the matching presentation getter looks up.
 * The type bypasses animation and goes straight to presentationDidChange.
 */
#include "Light.h"

#include "AnimationClock.h"

namespace scenegraph {

namespace {
const QString colorKey = QStringLiteral("color");
const QString startKey = QStringLiteral("attenuationStartDistance");
const QString endKey = QStringLiteral("attenuationEndDistance");
} // namespace

void Light::setType(LightType type)
{
    m_type = type;
    presentationDidChange();
}

void Light::setColor(const QColor &color)
{
    // Must be read before m_color is overwritten, so that a change made during a running animation
    // starts from the colour showing now.
    const QVariant old = presentationColor();
    m_color = color;
    animateImplicitly(colorKey, old, color);
}

QColor Light::presentationColor() const
{
    return presentationValue(colorKey, m_color).value<QColor>();
}

void Light::setAttenuationStartDistance(float distance)
{
    const QVariant old = presentationAttenuationStartDistance();
    m_attenuationStart = distance;
    animateImplicitly(startKey, old, distance);
}

void Light::setAttenuationEndDistance(float distance)
{
    const QVariant old = presentationAttenuationEndDistance();
    m_attenuationEnd = distance;
    animateImplicitly(endKey, old, distance);
}

float Light::presentationAttenuationStartDistance() const
{
    return presentationValue(startKey, m_attenuationStart).toFloat();
}

float Light::presentationAttenuationEndDistance() const
{
    return presentationValue(endKey, m_attenuationEnd).toFloat();
}

void Light::presentationDidChange()
{
    AnimationClock::shared().setNeedsRedraw();
}

} // namespace scenegraph
