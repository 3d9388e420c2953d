#pragma once

#include <QtGui/QGradient>
#include <QtGui/QMatrix4x4>
#include <QtGui/QVector3D>
#include <QtGui/QVector4D>

#include <memory>
#include <optional>
#include <vector>

class QOpenGLContext;
class QOpenGLShaderProgram;

// A colour gradient made once into a triangle strip with a colour per vertex: two vertices per stop, on the line
// from the start edge to the end edge at the stop's location. Immutable once made, so any number of nodes and
// threads may share one; drawing needs the GL context that draws.
class TWSceneKitLightweightGLGradient {
public:
    // Null for a gradient without stops. Each stop becomes the vertices startPoint0 + t·(endPoint0 − startPoint0)
    // and startPoint1 + t·(endPoint1 − startPoint1), in single precision, both with the stop's colour (alpha not
    // premultiplied).
    static std::shared_ptr<const TWSceneKitLightweightGLGradient>
    initWithGradient(const QGradientStops &gradient, const QVector3D &startPoint0, const QVector3D &startPoint1,
                     const QVector3D &endPoint0, const QVector3D &endPoint1);

    int vertexCount() const { return int(m_vertices.size()); }
    const std::vector<QVector3D> &vertices() const { return m_vertices; }
    const std::vector<QVector4D> &colors() const { return m_colors; }

    // What drawing gradients changed in the current context, for restoreGLContext.
    struct GLState {
        QOpenGLShaderProgram *program = nullptr;
        int previousProgram = 0;
        bool depthWrites = true;
        bool cullFace = false;
        bool blend = false;
        int blendFunctions[4] = {}; // source and destination, colour then alpha
    };

    // Saves the state it changes and sets up for drawing gradients: no depth writes, no culling, blending over
    // what is there, the gradient program bound. Empty when there is no current context or the program does not
    // build (logged once per context).
    static std::optional<GLState> prepareGLContext();
    // Draws the strip with its vertices mapped by `matrix` into clip space.
    void drawInCurrentGLContext(const GLState &state, const QMatrix4x4 &matrix) const;
    static void restoreGLContext(const GLState &state);

private:
    TWSceneKitLightweightGLGradient() = default;

    std::vector<QVector3D> m_vertices;
    std::vector<QVector4D> m_colors;
};
