#pragma once

#include "HitTestResult.h"

#include <QtOpenGLWidgets/QOpenGLWidget>

#include <functional>
#include <memory>
#include <vector>

namespace scenegraph {

class Node;
class Scene;
class SceneRenderer;

// A widget showing a scene. It draws when something in the scene changes and keeps drawing while animations run;
// hooks run before and after each frame. GUI thread only; the view's parent owns it.
class SceneView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit SceneView(QWidget *parent = nullptr);
    ~SceneView() override;

    // Whether this display can give the view an OpenGL context. Without one a window holding the view cannot be
    // drawn at all (Qt's off-screen platform, a display without OpenGL), so callers make the view only when true.
    static bool canRender();

    std::shared_ptr<Scene> scene() const { return m_scene; }
    void setScene(std::shared_ptr<Scene> scene);
    std::shared_ptr<Node> pointOfView() const { return m_pointOfView; }
    void setPointOfView(std::shared_ptr<Node> node);

    // Uploads the images' textures in small batches between frames, then calls `completion` (true when all
    // were uploaded; false when the view has no GL context).
    void prepareImages(const QList<QImage> &images, std::function<void(bool)> completion);

    // Nodes under a point of the widget (in widget coordinates), nearest first.
    std::vector<HitTestResult> hitTest(const QPointF &point);
    // The ray under a point, in world space; false when the matrices cannot be inverted.
    bool rayAtPoint(const QPointF &point, QVector3D *origin, QVector3D *direction);

    std::function<void(SceneView &)> willRender;
    std::function<void(SceneView &)> didRender;

    // The renderer; nullptr before the widget is first shown.
    SceneRenderer *renderer() const { return m_renderer.get(); }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void releaseRenderer();
    void uploadBatch();

    std::shared_ptr<Scene> m_scene;
    std::shared_ptr<Node> m_pointOfView;
    std::unique_ptr<SceneRenderer> m_renderer;
    QList<QImage> m_pendingImages;
    std::vector<std::function<void(bool)>> m_pendingCompletions;
};

} // namespace scenegraph
