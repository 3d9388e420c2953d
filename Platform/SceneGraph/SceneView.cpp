/*
 * Shows a scene in a Qt OpenGL widget: scene changes and running animations ask for repaints, and
 * a paint steps the animation clock, runs the hooks and hands scene and camera node to a renderer.
 * The view keeps the scene itself, while the renderer lasts only as long as its GL context. Image
 * uploads run apart from painting, in small batches on zero timers, and hit tests turn a widget
 * point into a world ray with the renderer's matrices.
 */
#include "SceneView.h"

#include "AnimationClock.h"
#include "Node.h"
#include "Projection.h"
#include "Scene.h"
#include "SceneRenderer.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QOpenGLContext>

namespace scenegraph {

namespace {
constexpr int uploadBatchSize = 4;
}

bool SceneView::canRender()
{
    // Probed on the first call and kept for the process, so that call must come after the
    // application object exists.
    static const bool canRender = [] {
        // The off-screen platform makes OpenGL contexts when an X display is at hand, but cannot show the widget.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            return false;
        QOpenGLContext context;
        return context.create();
    }();
    return canRender;
}

SceneView::SceneView(QWidget *parent) : QOpenGLWidget(parent)
{
    QSurfaceFormat surfaceFormat = format();
    surfaceFormat.setDepthBufferSize(24);
    surfaceFormat.setSamples(4);
    setFormat(surfaceFormat);
    connect(&AnimationClock::shared(), &AnimationClock::redrawNeeded, this, qOverload<>(&QWidget::update));
    // While animations run, each shown frame asks for the next.
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        if (AnimationClock::shared().hasRunningAnimations())
            update();
    });
}

SceneView::~SceneView()
{
    releaseRenderer();
    // The widget's own destructor destroys the context, after this part of the view is gone.
    if (QOpenGLContext *openGLContext = context())
        disconnect(openGLContext, nullptr, this, nullptr);
    // Uploads still queued will not run any more, so their callers are told false.
    for (const auto &completion : m_pendingCompletions)
        completion(false);
}

void SceneView::setScene(std::shared_ptr<Scene> scene)
{
    m_scene = std::move(scene);
    update();
}

void SceneView::setPointOfView(std::shared_ptr<Node> node)
{
    m_pointOfView = std::move(node);
    update();
}

void SceneView::initializeGL()
{
    m_renderer = std::make_unique<SceneRenderer>();
    // The context can go away with the window (re-parenting); GL objects must go first.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &SceneView::releaseRenderer, Qt::UniqueConnection);
}

void SceneView::releaseRenderer()
{
    // Reached from the context's end and from the destructor; whichever comes second finds no
    // renderer and stops.
    if (!m_renderer)
        return;
    // The renderer deletes GL objects as it goes, which needs its own context current.
    makeCurrent();
    m_renderer.reset();
    doneCurrent();
}

void SceneView::paintGL()
{
    AnimationClock &clock = AnimationClock::shared();
    clock.tick();
    if (willRender)
        willRender(*this);
    if (m_renderer) {
        // Handed over on each paint, because a new context brings a new renderer that knows
        // neither.
        m_renderer->setScene(m_scene);
        m_renderer->setPointOfView(m_pointOfView);
        // In device pixels: a 400 x 300 widget at ratio 2 draws 800 x 600.
        m_renderer->render(size() * devicePixelRatioF());
    }
    clock.frameDidRender();
    if (didRender)
        didRender(*this);
}

// Several calls share one queue, so a completion waits until the whole queue is empty, images of
// later calls included.
void SceneView::prepareImages(const QList<QImage> &images, std::function<void(bool)> completion)
{
    m_pendingImages.append(images);
    if (completion)
        m_pendingCompletions.push_back(std::move(completion));
    QTimer::singleShot(0, this, &SceneView::uploadBatch);
}

void SceneView::uploadBatch()
{
    if (!m_renderer || !context()) {
        // Not shown yet: there is no context to upload into.
        m_pendingImages.clear();
        for (const auto &completion : std::exchange(m_pendingCompletions, {}))
            completion(false);
        return;
    }
    makeCurrent();
    // Ten queued images go up as 4, 4 and 2, with the event loop running in between.
    for (int i = 0; i < uploadBatchSize && !m_pendingImages.isEmpty(); ++i)
        m_renderer->prepareTexture(m_pendingImages.takeFirst());
    doneCurrent();
    if (!m_pendingImages.isEmpty()) {
        QTimer::singleShot(0, this, &SceneView::uploadBatch);
        return;
    }
    // Swapped out first, so a completion that calls prepareImages() again does not change the list
    // being walked.
    for (const auto &completion : std::exchange(m_pendingCompletions, {}))
        completion(true);
}

bool SceneView::rayAtPoint(const QPointF &point, QVector3D *origin, QVector3D *direction)
{
    if (!m_renderer || width() <= 0 || height() <= 0)
        return false;
    // Works in device pixels with y up: in a view 200 high at ratio 2, y = 50 becomes 400 - 100 =
    // 300.
    const QSize pixels = size() * devicePixelRatioF();
    const QMatrix4x4 projection = m_renderer->projectionTransform(pixels);
    const QMatrix4x4 view = m_renderer->viewTransform();
    const QRect viewport(0, 0, pixels.width(), pixels.height());
    // Window coordinates grow upwards.
    const QPointF pixel(point.x() * devicePixelRatioF(), pixels.height() - point.y() * devicePixelRatioF());
    bool nearOk = false, farOk = false;
    // Depth 0 is the near plane and depth 1 the far one, so the ray starts on the near plane, not
    // at the camera.
    const QVector3D nearPoint = unproject(QVector3D(pixel.x(), pixel.y(), 0.0f), view, projection, viewport, &nearOk);
    const QVector3D farPoint = unproject(QVector3D(pixel.x(), pixel.y(), 1.0f), view, projection, viewport, &farOk);
    if (!nearOk || !farOk)
        return false;
    *origin = nearPoint;
    *direction = (farPoint - nearPoint).normalized();
    return true;
}

std::vector<HitTestResult> SceneView::hitTest(const QPointF &point)
{
    QVector3D origin, direction;
    if (!m_scene || !rayAtPoint(point, &origin, &direction))
        return {};
    return m_scene->rootNode()->hitTest(origin, direction);
}

} // namespace scenegraph
