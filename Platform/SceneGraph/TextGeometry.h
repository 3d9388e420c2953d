#pragma once

#include "Geometry.h"

#include <QtGui/QFont>

namespace scenegraph {

// Text as a solid: the glyph outlines filled front (+z, at z = depth) and back (z = 0) with side walls between.
// Units are the font's points; the origin is at the start of the baseline, y up. Three elements: front, back,
// sides.
class TextGeometry : public Geometry {
public:
    TextGeometry(const QString &text = {}, const QFont &font = QFont(), float extrusionDepth = 1.0f);

    QString string() const { return m_text; }
    void setString(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    float extrusionDepth() const { return m_depth; }
    void setExtrusionDepth(float depth);

protected:
    void buildMesh() const override;

private:
    QString m_text;
    QFont m_font;
    float m_depth;
};

} // namespace scenegraph
