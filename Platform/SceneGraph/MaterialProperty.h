#pragma once

#include "Animatable.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QMatrix4x4>

#include <variant>

namespace scenegraph {

enum class WrapMode { Clamp, Repeat, Mirror };
enum class FilterMode { None, Nearest, Linear };

// One slot of a material (diffuse, normal, ...): its contents (nothing, a colour, a number or an image), how
// texture coordinates are transformed and wrapped, filtering, and an intensity. "contents" (colours) and
// "intensity" are animatable. Owned by its material; main thread only.
class MaterialProperty : public Animatable {
public:
    using Contents = std::variant<std::monostate, QColor, float, QImage>;

    MaterialProperty() = default;
    explicit MaterialProperty(const Contents &contents) : m_contents(contents) {}

    const Contents &contents() const { return m_contents; }
    void setContents(const Contents &contents);
    void setColor(const QColor &color) { setContents(color); }
    void setImage(const QImage &image) { setContents(image); }
    void setNumber(float value) { setContents(value); }
    void clearContents() { setContents(std::monostate()); }

    bool hasContents() const { return !std::holds_alternative<std::monostate>(m_contents); }
    bool hasImage() const;
    QImage image() const;
    // The colour the slot stands for at the current time: the colour, the number as grey, white for an image,
    // or `fallback` when empty.
    QColor presentationColor(const QColor &fallback = Qt::black) const;

    QMatrix4x4 contentsTransform() const { return m_contentsTransform; }
    void setContentsTransform(const QMatrix4x4 &transform);
    WrapMode wrapS() const { return m_wrapS; }
    void setWrapS(WrapMode mode);
    WrapMode wrapT() const { return m_wrapT; }
    void setWrapT(WrapMode mode);
    FilterMode minificationFilter() const { return m_minification; }
    void setMinificationFilter(FilterMode filter);
    FilterMode magnificationFilter() const { return m_magnification; }
    void setMagnificationFilter(FilterMode filter);
    FilterMode mipFilter() const { return m_mip; }
    void setMipFilter(FilterMode filter);

    float intensity() const { return m_intensity; }
    void setIntensity(float intensity);
    float presentationIntensity() const;

    // Copies the settings and contents (not the animations).
    void copyFrom(const MaterialProperty &other);

private:
    void presentationDidChange() override;

    Contents m_contents;
    QMatrix4x4 m_contentsTransform;
    WrapMode m_wrapS = WrapMode::Clamp;
    WrapMode m_wrapT = WrapMode::Clamp;
    FilterMode m_minification = FilterMode::Linear;
    FilterMode m_magnification = FilterMode::Linear;
    FilterMode m_mip = FilterMode::None;
    float m_intensity = 1.0f;
};

} // namespace scenegraph
