/*
 * Turns gradient stops into a coloured triangle strip on the CPU, then draws such strips with a
 * shader program cached in each GL context. A drawing pass calls prepareGLContext once,
 * drawInCurrentGLContext for each strip with its own matrix, and restoreGLContext last, all with
 * the same context current. The GLState from the first call carries the program to the other two,
 * along with the settings to put back. The strips themselves hold no GL objects, so one strip can
 * be drawn in several contexts.
 */
#include "TWSceneKitLightweightGLGradient.h"

#include "BookshelfShaderResources.h"

#include "SystemLog.h"

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtOpenGL/QOpenGLShaderProgram>

// The strips are handed to GL straight from the vectors.
static_assert(sizeof(QVector3D) == 3 * sizeof(float) && sizeof(QVector4D) == 4 * sizeof(float));

namespace {
// Fixed attribute slots, shared by the linking, enabling, pointer and disabling calls, so no
// location has to be looked up.
enum Attribute { PositionAttribute = 0, ColorAttribute = 1 };

const char programObjectName[] = "TWSceneKitLightweightGLGradientProgram";

// One program per context, owned by the context so it goes with it. A program that failed to build stays as a
// marker (unlinked) so the failure is logged once.
QOpenGLShaderProgram *gradientProgram(QOpenGLContext &context)
{
    // The object name is the cache key; null here means that this context has not tried to build
    // the program yet.
    auto *program =
        context.findChild<QOpenGLShaderProgram *>(QLatin1String(programObjectName), Qt::FindDirectChildrenOnly);
    if (!program) {
        program = new QOpenGLShaderProgram(&context);
        program->setObjectName(QLatin1String(programObjectName));
        // Attribute bindings take effect at link time, so both must come before link().
        program->bindAttributeLocation("in_position", PositionAttribute);
        program->bindAttributeLocation("in_color", ColorAttribute);
        // The chain stops at the first step that fails, which leaves the program unlinked and that
        // step's message in its log.
        const bool built =
            program->addShaderFromSourceCode(
                QOpenGLShader::Vertex, bookshelf::builtInShaderSource(QStringLiteral("LightweightGradient.vert"))) &&
            program->addShaderFromSourceCode(
                QOpenGLShader::Fragment, bookshelf::builtInShaderSource(QStringLiteral("LightweightGradient.frag"))) &&
            program->link();
        if (!built)
            foundation::logToSystem(
                QStringLiteral("The edge-darkening program failed to build:\n%1").arg(program->log()));
    }
    // A failed program is found again by name on later calls and gives null here without another
    // compile.
    return program->isLinked() ? program : nullptr;
}
} // namespace

std::shared_ptr<const TWSceneKitLightweightGLGradient>
TWSceneKitLightweightGLGradient::initWithGradient(const QGradientStops &gradient, const QVector3D &startPoint0,
                                                  const QVector3D &startPoint1, const QVector3D &endPoint0,
                                                  const QVector3D &endPoint1)
{
    if (gradient.isEmpty())
        return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<TWSceneKitLightweightGLGradient> result(new TWSceneKitLightweightGLGradient);
    result->m_vertices.reserve(size_t(gradient.size()) * 2);
    result->m_colors.reserve(size_t(gradient.size()) * 2);
    for (const QGradientStop &stop : gradient) {
        const float t = float(stop.first);
        const QColor color = stop.second.toRgb();
        const QVector4D rgba(float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF()));
        // The two edges alternate, as a triangle strip needs: three stops give six vertices and
        // four triangles, while a single stop gives two vertices and no triangle. With x running
        // from 0 to 8, a stop at 0.25 lands at x = 2.
        result->m_vertices.push_back(startPoint0 + t * (endPoint0 - startPoint0));
        result->m_vertices.push_back(startPoint1 + t * (endPoint1 - startPoint1));
        // Once per vertex, so that both vectors stay the same length and index i means the same
        // vertex in each.
        result->m_colors.insert(result->m_colors.end(), {rgba, rgba});
    }
    return result;
}

std::optional<TWSceneKitLightweightGLGradient::GLState> TWSceneKitLightweightGLGradient::prepareGLContext()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // Both early returns come before any GL state is touched, so an empty result needs no
    // restoreGLContext.
    if (!context)
        return std::nullopt;
    QOpenGLShaderProgram *program = gradientProgram(*context);
    if (!program)
        return std::nullopt;
    QOpenGLFunctions *gl = context->functions();
    GLState state;
    state.program = program;
    gl->glGetIntegerv(GL_CURRENT_PROGRAM, &state.previousProgram);
    GLboolean depthWrites = GL_TRUE;
    gl->glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    state.depthWrites = depthWrites;
    state.cullFace = gl->glIsEnabled(GL_CULL_FACE);
    state.blend = gl->glIsEnabled(GL_BLEND);
    // Queried in the argument order of glBlendFuncSeparate, which restoreGLContext relies on.
    const GLenum blendQueries[4] = {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA};
    for (int i = 0; i < 4; ++i)
        gl->glGetIntegerv(blendQueries[i], &state.blendFunctions[i]);

    gl->glDepthMask(GL_FALSE);
    gl->glDisable(GL_CULL_FACE);
    // Alpha has its own source factor so that an opaque target stays opaque: drawing alpha 0.5
    // over 1 gives 0.5 + 1 · 0.5 = 1, where GL_SRC_ALPHA would give 0.75.
    gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl->glEnable(GL_BLEND);
    program->bind();
    // The strips come from client memory.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    program->enableAttributeArray(PositionAttribute);
    program->enableAttributeArray(ColorAttribute);
    return state;
}

void TWSceneKitLightweightGLGradient::drawInCurrentGLContext(const GLState &state, const QMatrix4x4 &matrix) const
{
    if (m_vertices.empty())
        return;
    QOpenGLShaderProgram &program = *state.program;
    program.setUniformValue("u_matrix", matrix);
    // GL reads these arrays during glDrawArrays, so the vectors must stay in place until that call
    // returns.
    program.setAttributeArray(PositionAttribute, reinterpret_cast<const GLfloat *>(m_vertices.data()), 3);
    program.setAttributeArray(ColorAttribute, reinterpret_cast<const GLfloat *>(m_colors.data()), 4);
    QOpenGLContext::currentContext()->functions()->glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(m_vertices.size()));
}

void TWSceneKitLightweightGLGradient::restoreGLContext(const GLState &state)
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    state.program->disableAttributeArray(PositionAttribute);
    state.program->disableAttributeArray(ColorAttribute);
    // A previous program of 0 is valid and means that none was bound.
    gl->glUseProgram(GLuint(state.previousProgram));
    gl->glBlendFuncSeparate(GLenum(state.blendFunctions[0]), GLenum(state.blendFunctions[1]),
                            GLenum(state.blendFunctions[2]), GLenum(state.blendFunctions[3]));
    // Blending was switched on and culling off unconditionally, so only the opposite earlier
    // settings need a call.
    if (!state.blend)
        gl->glDisable(GL_BLEND);
    if (state.cullFace)
        gl->glEnable(GL_CULL_FACE);
    gl->glDepthMask(state.depthWrites ? GL_TRUE : GL_FALSE);
}
