/*
 * Draws a scene into a framebuffer of a private context and reads the pixels back as a QImage. The
 * constructor makes context, surface, framebuffers and renderer in that order; a step that fails
 * leaves a null pointer behind, and isValid() judges by those pointers. render() and the
 * destructor make the context current before touching GL and release it afterwards, so a caller
 * with a context of its own must make that one current again.
 */
#include "OffscreenRenderer.h"

#include "SceneGraphLogging.h"
#include "SceneRenderer.h"

#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>
#include <QtOpenGL/QOpenGLFramebufferObject>

namespace scenegraph {

OffscreenRenderer::OffscreenRenderer(const QSize &pixelSize, int samples) : m_size(pixelSize)
{
    // An empty size leaves m_context null, so render() returns a null image.
    if (pixelSize.isEmpty())
        return;
    QSurfaceFormat format;
    format.setDepthBufferSize(24);
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(format);
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->setFormat(format);
    m_surface->create();
    if (!m_context->create() || !m_surface->isValid() || !m_context->makeCurrent(m_surface.get())) {
        qCWarning(lcSceneGraph) << "No OpenGL context for off-screen rendering";
        m_context.reset();
        return;
    }
    QOpenGLFramebufferObjectFormat sampleFormat;
    sampleFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    sampleFormat.setSamples(samples);
    m_sampleBuffer = std::make_unique<QOpenGLFramebufferObject>(pixelSize, sampleFormat);
    if (samples > 0) {
        // Needs no depth attachment, as only colour is blitted into it.
        m_resolvedBuffer = std::make_unique<QOpenGLFramebufferObject>(pixelSize);
        if (!m_resolvedBuffer->isValid())
            m_resolvedBuffer.reset();
    }
    if (!m_sampleBuffer->isValid()) {
        qCWarning(lcSceneGraph) << "Off-screen framebuffer incomplete";
        m_sampleBuffer.reset();
    } else {
        // SceneRenderer compiles its shaders on construction, so the context must still be current
        // here.
        m_renderer = std::make_unique<SceneRenderer>();
    }
    m_context->doneCurrent();
}

OffscreenRenderer::~OffscreenRenderer()
{
    // GL objects go while their context is current.
    if (m_context && m_context->makeCurrent(m_surface.get())) {
        m_renderer.reset();
        m_sampleBuffer.reset();
        m_resolvedBuffer.reset();
        m_context->doneCurrent();
    }
}

bool OffscreenRenderer::isValid() const
{
    return m_context && m_sampleBuffer && m_renderer && m_renderer->isReady();
}

QImage OffscreenRenderer::render(const std::shared_ptr<Scene> &scene, const std::shared_ptr<Node> &pointOfView)
{
    if (!isValid() || !m_context->makeCurrent(m_surface.get()))
        return QImage();
    m_sampleBuffer->bind();
    m_renderer->setScene(scene);
    m_renderer->setPointOfView(pointOfView);
    m_renderer->render(m_size);
    // Drops the references so that the renderer does not keep the scene alive between frames.
    m_renderer->setScene(nullptr);
    m_renderer->setPointOfView(nullptr);
    QImage image;
    if (m_resolvedBuffer) {
        QOpenGLFramebufferObject::blitFramebuffer(m_resolvedBuffer.get(), m_sampleBuffer.get());
        // GL rows run bottom up; true flips them, so the image starts with its top row.
        image = m_resolvedBuffer->toImage(true);
    } else {
        image = m_sampleBuffer->toImage(true);
    }
    m_sampleBuffer->release();
    m_context->doneCurrent();
    return image;
}

} // namespace scenegraph
