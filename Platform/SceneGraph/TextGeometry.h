#pragma once

#include "Geometry.h"

#include <QtGui/QFont>

namespace scenegraph {

// Text as a solid: the glyph outlines filled front (+z, at z = depth) and back (z = 0) with side walls between.
// Units are the font's points; the origin is at the start of the baseline, y up. Three elements: front, back,
// sides. The text may be given as runs in different fonts, set one after the other on the baseline.
class TextGeometry : public Geometry {
public:
    TextGeometry(const QString &text = {}, const QFont &font = QFont(), float extrusionDepth = 1.0f);

    struct Run {
        QString text;
        QFont font;
        bool operator==(const Run &) const = default;
    };

    // The whole text, whether set as one string or as runs.
    QString string() const { return m_text; }
    // One run in font().
    void setString(const QString &text);
    QFont font() const { return m_font; }
    // The font of a text set as one string; runs keep their own.
    void setFont(const QFont &font);
    // Empty while the text is one string in font().
    const QList<Run> &runs() const { return m_runs; }
    void setRuns(const QList<Run> &runs);
    float extrusionDepth() const { return m_depth; }
    void setExtrusionDepth(float depth);

protected:
    void buildMesh() const override;

private:
    QString m_text;
    QFont m_font;
    QList<Run> m_runs;
    float m_depth;
};

} // namespace scenegraph
