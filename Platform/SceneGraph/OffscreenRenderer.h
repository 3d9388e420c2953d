#pragma once

#include <QtCore/QSize>
#include <QtGui/QImage>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace scenegraph {

class Node;
class Scene;
class SceneRenderer;

// Renders scenes into images synchronously, on the calling thread, with a private GL context: a multisampled
// framebuffer resolved into a plain one and read back. Make and use it on the GUI thread (the surface needs it).
class OffscreenRenderer {
public:
    explicit OffscreenRenderer(const QSize &pixelSize, int samples = 4);
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer &) = delete;
    OffscreenRenderer &operator=(const OffscreenRenderer &) = delete;

    // Whether a context and framebuffers could be made; when not, render() returns a null image.
    bool isValid() const;
    QSize pixelSize() const { return m_size; }

    // One frame of `scene` seen from `pointOfView` (see SceneRenderer), as a premultiplied ARGB image.
    QImage render(const std::shared_ptr<Scene> &scene, const std::shared_ptr<Node> &pointOfView = nullptr);

    // The renderer, for hooks; valid while this object lives (and only when isValid()).
    SceneRenderer *renderer() const { return m_renderer.get(); }

private:
    QSize m_size;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLFramebufferObject> m_sampleBuffer;
    std::unique_ptr<QOpenGLFramebufferObject> m_resolvedBuffer;
    std::unique_ptr<SceneRenderer> m_renderer;
};

} // namespace scenegraph
