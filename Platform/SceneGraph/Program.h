#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace scenegraph {

class UniformProvider;

// A custom shader program for materials. Its vertex shader reads the attributes in_position, in_normal,
// in_color, in_unitTexCoord (texture channel 0) and in_sizeTexCoord (channel 1), and the uniforms u_model,
// u_view and u_projection; the uniform provider (held weakly) sets the rest per draw. When new sources fail to
// compile, the error is logged and handed to the error handler, and the last program that compiled stays in
// use. Main thread only.
class Program {
public:
    QString vertexShader() const { return m_vertexShader; }
    void setVertexShader(const QString &source);
    QString fragmentShader() const { return m_fragmentShader; }
    void setFragmentShader(const QString &source);
    // Sets both at once, so a pair is compiled together.
    void setShaders(const QString &vertexSource, const QString &fragmentSource);

    // A program that is not opaque is drawn with blending, after the opaque draws of its rendering order.
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }

    std::shared_ptr<UniformProvider> uniformProvider() const { return m_provider.lock(); }
    void setUniformProvider(const std::shared_ptr<UniformProvider> &provider) { m_provider = provider; }

    std::function<void(const QString &error)> errorHandler() const { return m_errorHandler; }
    void setErrorHandler(std::function<void(const QString &error)> handler) { m_errorHandler = std::move(handler); }

    // Changes with every change of the sources.
    quint64 revision() const { return m_revision; }

private:
    QString m_vertexShader;
    QString m_fragmentShader;
    bool m_opaque = true;
    std::weak_ptr<UniformProvider> m_provider;
    std::function<void(const QString &)> m_errorHandler;
    quint64 m_revision = 1;
};

} // namespace scenegraph
