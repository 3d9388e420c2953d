#pragma once

#include <QtCore/QSize>
#include <QtGui/QMatrix4x4>

#include <functional>
#include <memory>

class QImage;

namespace scenegraph {

class Node;
class Scene;
class SceneRendererPrivate;

// Draws a scene with OpenGL into the framebuffer bound when render() is called: the draw list in rendering
// order, the standard material program or a material's custom program, draw hooks, textures and lights. GL
// objects live in the context current at construction; create, use and destroy the renderer with that context
// current. A program whose new sources do not compile logs the error and keeps drawing with the last good one.
// One thread (the one owning the context).
class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer &) = delete;
    SceneRenderer &operator=(const SceneRenderer &) = delete;

    std::shared_ptr<Scene> scene() const;
    void setScene(std::shared_ptr<Scene> scene);
    // The node whose camera looks at the scene; without one, the first node with a camera, else a default
    // camera 10 units in front of the origin.
    std::shared_ptr<Node> pointOfView() const;
    void setPointOfView(std::shared_ptr<Node> node);

    // Draws one frame of `pixelSize` into the bound framebuffer.
    void render(const QSize &pixelSize);
    // The matrices of the last frame (or of the current point of view before the first).
    QMatrix4x4 viewTransform() const;
    QMatrix4x4 projectionTransform(const QSize &pixelSize) const;

    // Uploads an image's texture ahead of its first use.
    void prepareTexture(const QImage &image);

    std::function<void(SceneRenderer &)> willRender;
    std::function<void(SceneRenderer &)> didRender;

    // Whether the standard program compiled (false only if the shipped shaders are broken or GL is unusable).
    bool isReady() const;

private:
    std::unique_ptr<SceneRendererPrivate> d;
};

} // namespace scenegraph
