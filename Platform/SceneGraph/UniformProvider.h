#pragma once

class QOpenGLShaderProgram;

namespace scenegraph {

struct DrawContext;

// Supplies a custom program's own uniforms for each draw, and restores any GL state it changed afterwards.
// Called on the thread that renders (the GUI thread for views) with the program bound.
class UniformProvider {
public:
    virtual ~UniformProvider() = default;
    virtual void bindUniforms(QOpenGLShaderProgram &program, const DrawContext &context) = 0;
    virtual void unbindUniforms(QOpenGLShaderProgram &program, const DrawContext &context)
    {
        (void)program;
        (void)context;
    }
};

} // namespace scenegraph
