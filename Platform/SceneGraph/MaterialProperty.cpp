/*
 * Manages one material slot whose contents are a variant of nothing, colour, number or image.
 * Colour-to-colour changes and intensity go through animateImplicitly; other changes apply at once
 * and request a redraw. presentationColor reduces whatever the slot holds to a single colour for
 * the current time.
 */
#include "MaterialProperty.h"

#include "AnimationClock.h"

#include <algorithm>

namespace scenegraph {

namespace {
const QString contentsKey = QStringLiteral("contents");
const QString intensityKey = QStringLiteral("intensity");
} // namespace

void MaterialProperty::setContents(const Contents &contents)
{
    // Only colours animate; other contents change at once.
    const bool colours = std::holds_alternative<QColor>(contents) && std::holds_alternative<QColor>(m_contents);
    // Taken before m_contents is replaced, since presentationColor reads it. A switch such as
    // image to colour has no starting colour, so it takes the immediate path below.
    const QVariant old = colours ? QVariant(presentationColor()) : QVariant();
    m_contents = contents;
    if (colours)
        animateImplicitly(contentsKey, old, QVariant(std::get<QColor>(m_contents)));
    else
        presentationDidChange();
}

bool MaterialProperty::hasImage() const
{
    const QImage *image = std::get_if<QImage>(&m_contents);
    // A null QImage can sit in the variant; it counts as no image here, although hasContents still
    // reports true.
    return image && !image->isNull();
}

QImage MaterialProperty::image() const
{
    const QImage *image = std::get_if<QImage>(&m_contents);
    return image ? *image : QImage();
}

QColor MaterialProperty::presentationColor(const QColor &fallback) const
{
    if (const QColor *color = std::get_if<QColor>(&m_contents)) {
        const QVariant value = presentationValue(contentsKey, QVariant(*color));
        // Falls back to the model colour if the animated value cannot be read as a colour.
        return value.canConvert<QColor>() ? value.value<QColor>() : *color;
    }
    if (const float *number = std::get_if<float>(&m_contents)) {
        // Numbers outside 0 to 1 are clamped: 0.25 gives a quarter grey, 1.5 gives white. Alpha is
        // fixed at 1, so a number never makes the slot translucent.
        const float grey = std::clamp(*number, 0.0f, 1.0f);
        return QColor::fromRgbF(grey, grey, grey, 1.0f);
    }
    if (hasImage())
        return Qt::white;
    // An explicit colour animation on an empty slot still shows.
    const QVariant animated = presentationValue(contentsKey, QVariant());
    // An invalid variant means nothing animates the slot, so the fallback is returned. A slot
    // holding a null image also ends up here.
    return animated.canConvert<QColor>() && animated.isValid() ? animated.value<QColor>() : fallback;
}

void MaterialProperty::setContentsTransform(const QMatrix4x4 &transform)
{
    m_contentsTransform = transform;
    presentationDidChange();
}

void MaterialProperty::setWrapS(WrapMode mode)
{
    m_wrapS = mode;
    presentationDidChange();
}

void MaterialProperty::setWrapT(WrapMode mode)
{
    m_wrapT = mode;
    presentationDidChange();
}

void MaterialProperty::setMinificationFilter(FilterMode filter)
{
    m_minification = filter;
    presentationDidChange();
}

void MaterialProperty::setMagnificationFilter(FilterMode filter)
{
    m_magnification = filter;
    presentationDidChange();
}

void MaterialProperty::setMipFilter(FilterMode filter)
{
    m_mip = filter;
    presentationDidChange();
}

void MaterialProperty::setIntensity(float intensity)
{
    // Captures the intensity showing now, before the model value changes, as the start of the
    // implicit animation.
    const QVariant old = presentationIntensity();
    m_intensity = intensity;
    animateImplicitly(intensityKey, old, QVariant(intensity));
}

float MaterialProperty::presentationIntensity() const
{
    return presentationValue(intensityKey, QVariant(m_intensity)).toFloat();
}

void MaterialProperty::copyFrom(const MaterialProperty &other)
{
    // Fields are assigned directly instead of through the setters, so a copy starts no implicit
    // animation and requests one redraw at the end.
    m_contents = other.m_contents;
    m_contentsTransform = other.m_contentsTransform;
    m_wrapS = other.m_wrapS;
    m_wrapT = other.m_wrapT;
    m_minification = other.m_minification;
    m_magnification = other.m_magnification;
    m_mip = other.m_mip;
    m_intensity = other.m_intensity;
    presentationDidChange();
}

void MaterialProperty::presentationDidChange()
{
    AnimationClock::shared().setNeedsRedraw();
}

} // namespace scenegraph
