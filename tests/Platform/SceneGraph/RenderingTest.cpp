/*
 * Draws small scenes with real OpenGL and judges the result by single pixels. The fixture gives
 * each test an offscreen renderer of 64 × 64 pixels and a scene with a white background; helpers
 * add flat-coloured nodes and a camera, and render() returns the frame as an image to sample. On
 * top of depth, textures, blending and light, the tests cover custom shader programs with their
 * uniform provider, and draw hooks. The last test uses a SceneView in a window, where frames come
 * from the event loop and have to be waited for.
 */
#include "AnimationClock.h"
#include "BoxGeometry.h"
#include "Camera.h"
#include "DrawContext.h"
#include "Light.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "Node.h"
#include "OffscreenRenderer.h"
#include "PlaneGeometry.h"
#include "Program.h"
#include "QtWarningGuard.h"
#include "Scene.h"
#include "SceneRenderer.h"
#include "SceneView.h"
#include "Transaction.h"
#include "UniformProvider.h"
#include "VirtualDisplay.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QOpenGLFunctions>
#include <QtOpenGL/QOpenGLShaderProgram>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace scenegraph;

namespace {
constexpr int side = 64;

// Constant lighting makes the drawn pixel equal the given colour without any light in the scene,
// so the tests can compare colours directly.
std::shared_ptr<Material> flatMaterial(const QColor &color)
{
    auto material = std::make_shared<Material>();
    material->setLightingModel(LightingModel::Constant);
    material->diffuse().setColor(color);
    return material;
}

std::shared_ptr<Node> addNode(Scene &scene, std::shared_ptr<Geometry> geometry, const QVector3D &position,
                              const std::shared_ptr<Material> &material)
{
    // The material is set on the geometry and not on the node, so a geometry passed in twice would
    // change for both nodes.
    geometry->setFirstMaterial(material);
    auto node = std::make_shared<Node>(std::move(geometry));
    node->setPosition(position);
    scene.rootNode()->addChildNode(node);
    return node;
}

// A camera 10 units in front of the origin; orthographic ones see −1..1 on both axes.
std::shared_ptr<Node> addCamera(Scene &scene, bool orthographic)
{
    auto camera = std::make_shared<Camera>();
    camera->setUsesOrthographicProjection(orthographic);
    camera->setOrthographicScale(1.0);
    camera->setYFov(40);
    auto node = std::make_shared<Node>();
    node->setCamera(camera);
    node->setPosition(QVector3D(0, 0, 10));
    scene.rootNode()->addChildNode(node);
    return node;
}

::testing::AssertionResult colourNear(const QImage &image, int x, int y, const QColor &expected, int tolerance = 8)
{
    // The y coordinate counts from the top of the image. Red, green and blue must each be within
    // the tolerance, while alpha is not compared.
    const QColor actual = image.pixelColor(x, y);
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.name().toStdString()
                                         << ", expected " << expected.name().toStdString();
}

// Supplies the tint uniform and records what the renderer passes in. The counters show whether
// each bind is matched by an unbind, and the saved projection lets a test inspect the matrix used
// for the last draw.
class TintProvider : public UniformProvider {
public:
    void bindUniforms(QOpenGLShaderProgram &program, const DrawContext &context) override
    {
        program.setUniformValue("u_tint", tint);
        lastProjection = context.projection;
        ++binds;
    }
    void unbindUniforms(QOpenGLShaderProgram &, const DrawContext &) override { ++unbinds; }
    QColor tint = Qt::green;
    QMatrix4x4 lastProjection;
    int binds = 0;
    int unbinds = 0;
};

// The provider sets only u_tint, so the vertex attribute and the three matrices have to be
// supplied by the renderer under exactly these names; otherwise the plane would not appear where
// the tests sample it.
const char *tintVertex = R"(#version 120
attribute vec3 in_position;
uniform mat4 u_model;
uniform mat4 u_view;
uniform mat4 u_projection;
void main() { gl_Position = u_projection * u_view * u_model * vec4(in_position, 1.0); }
)";
const char *tintFragment = R"(#version 120
uniform vec4 u_tint;
void main() { gl_FragColor = u_tint; }
)";
} // namespace

class RenderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No X display (Xvfb missing): OpenGL rendering is not tested");
        renderer = std::make_unique<OffscreenRenderer>(QSize(side, side));
        if (!renderer->isValid())
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No usable OpenGL context (is Mesa's software renderer installed?)");
        scene = std::make_shared<Scene>();
        scene->setBackground(Qt::white);
    }
    // Adds a new camera node on each call and renders from that one, so cameras pile up in the
    // scene. They carry no geometry and do not show, but they do come after the nodes added
    // earlier in the root's child list.
    QImage render(bool orthographic = false) { return renderer->render(scene, addCamera(*scene, orthographic)); }

    std::unique_ptr<OffscreenRenderer> renderer;
    std::shared_ptr<Scene> scene;
};

TEST_F(RenderingTest, BoxInFrontOfPlaneHidesItAndBackgroundShowsAround)
{
    // From 15 units away the 8-unit plane fills the middle three quarters of the view.
    addNode(*scene, std::make_shared<PlaneGeometry>(8, 8), QVector3D(0, 0, -5), flatMaterial(Qt::blue));
    addNode(*scene, std::make_shared<BoxGeometry>(1, 1, 1, 0.1f), QVector3D(0, 0, 0), flatMaterial(Qt::red));
    const QImage image = render();
    ASSERT_EQ(image.size(), QSize(side, side));
    // At the box's front face, 9.5 units away, the view is 2 · 9.5 · tan 20° ≈ 6.9 units high, so
    // the box covers only about 9 of the 64 pixels around the centre.
    EXPECT_TRUE(colourNear(image, side / 2, side / 2, Qt::red));
    // Row 16 lies above the box but inside the plane, which spans roughly rows 9 to 55.
    EXPECT_TRUE(colourNear(image, side / 2, side / 4, Qt::blue));
    EXPECT_TRUE(colourNear(image, 1, 1, Qt::white));
    // Rendering again gives the same picture (state does not leak between frames).
    EXPECT_EQ(render(), image);
}

TEST_F(RenderingTest, RenderingOrderBeatsDepthWhenTheMaterialIgnoresDepth)
{
    struct Case {
        bool readsDepth;
        QColor centre;
    };
    for (const Case &c : {Case{true, Qt::red}, Case{false, Qt::blue}}) {
        SCOPED_TRACE(c.readsDepth);
        scene = std::make_shared<Scene>();
        scene->setBackground(Qt::white);
        auto box = addNode(*scene, std::make_shared<BoxGeometry>(1, 1, 1), QVector3D(), flatMaterial(Qt::red));
        auto farMaterial = flatMaterial(Qt::blue);
        farMaterial->setReadsFromDepthBuffer(c.readsDepth);
        auto plane = addNode(*scene, std::make_shared<PlaneGeometry>(6, 6), QVector3D(0, 0, -5), farMaterial);
        plane->setRenderingOrder(10);
        // The box is drawn first and the plane behind it second. If the plane reads depth, it
        // fails against the nearer box and the centre stays red; if it does not, it paints over
        // the box and the centre turns blue.
        box->setRenderingOrder(-10);
        EXPECT_TRUE(colourNear(render(), side / 2, side / 2, c.centre));
    }
}

TEST_F(RenderingTest, TexturesAreUprightAndWrapAsAsked)
{
    // Upright: the image's top left corner shows at the top left.
    QImage quadrants(2, 2, QImage::Format_RGB32);
    quadrants.setPixelColor(0, 0, Qt::red);
    quadrants.setPixelColor(1, 0, Qt::green);
    quadrants.setPixelColor(0, 1, Qt::blue);
    quadrants.setPixelColor(1, 1, Qt::white);
    auto material = flatMaterial(Qt::white);
    material->diffuse().setImage(quadrants);
    // Nearest filtering keeps the quadrants flat, without a fade between neighbouring texels.
    material->diffuse().setMagnificationFilter(FilterMode::Nearest);
    addNode(*scene, std::make_shared<PlaneGeometry>(2, 2), QVector3D(), material);
    // The orthographic view shows −1 to 1, exactly the 2 × 2 plane, so each texel fills 32 × 32
    // pixels and the samples sit near the texel centres.
    const QImage upright = render(true);
    EXPECT_TRUE(colourNear(upright, side / 4, side / 4, Qt::red));
    EXPECT_TRUE(colourNear(upright, 3 * side / 4, side / 4, Qt::green));
    EXPECT_TRUE(colourNear(upright, side / 4, 3 * side / 4, Qt::blue));
    EXPECT_TRUE(colourNear(upright, 3 * side / 4, 3 * side / 4, Qt::white));

    // A black-and-white strip stretched to two copies across the plane.
    QImage strip(2, 1, QImage::Format_RGB32);
    strip.setPixelColor(0, 0, Qt::black);
    strip.setPixelColor(1, 0, Qt::white);
    struct Case {
        WrapMode wrap;
        QColor eighths[4]; // at 1/8, 3/8, 5/8, 7/8 of the width
    };
    // With u doubled, the samples read u = 0.25, 0.75, 1.25 and 1.75. Black covers u below 0.5.
    // Repeat turns the last two into 0.25 and 0.75, Mirror into 0.75 and 0.25, and Clamp holds
    // both at the white edge.
    const Case cases[] = {
        {WrapMode::Mirror, {Qt::black, Qt::white, Qt::white, Qt::black}},
        {WrapMode::Repeat, {Qt::black, Qt::white, Qt::black, Qt::white}},
        {WrapMode::Clamp, {Qt::black, Qt::white, Qt::white, Qt::white}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.wrap));
        scene = std::make_shared<Scene>();
        auto striped = flatMaterial(Qt::white);
        striped->diffuse().setImage(strip);
        striped->diffuse().setMagnificationFilter(FilterMode::Nearest);
        striped->diffuse().setMinificationFilter(FilterMode::Nearest);
        striped->diffuse().setWrapS(c.wrap);
        QMatrix4x4 twice;
        twice.scale(2, 1, 1);
        striped->diffuse().setContentsTransform(twice);
        addNode(*scene, std::make_shared<PlaneGeometry>(2, 2), QVector3D(), striped);
        const QImage image = render(true);
        // The sampled columns are 8, 24, 40 and 56, each in the middle of a quarter of the width
        // and so away from the colour changes.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(colourNear(image, (2 * i + 1) * side / 8, side / 2, c.eighths[i])) << "eighth " << 2 * i + 1;
    }
}

TEST_F(RenderingTest, TransparentMaterialsBlendOverWhatIsBehind)
{
    addNode(*scene, std::make_shared<PlaneGeometry>(6, 6), QVector3D(0, 0, -5), flatMaterial(Qt::blue));
    auto veil = flatMaterial(Qt::red);
    veil->setTransparency(0.5f);
    addNode(*scene, std::make_shared<PlaneGeometry>(1, 1), QVector3D(), veil);
    // Half red over blue should give about 128 in both channels. The first render also appends its
    // camera after the two planes, so the veil remains child 1 for the opacity change that
    // follows.
    const QColor centre = render().pixelColor(side / 2, side / 2);
    EXPECT_NEAR(centre.red(), 128, 10);
    EXPECT_NEAR(centre.blue(), 128, 10);
    // A node of zero opacity is not drawn at all.
    scene->rootNode()->childNodes()[1]->setOpacity(0.0f);
    EXPECT_TRUE(colourNear(render(), side / 2, side / 2, Qt::blue));
}

TEST_F(RenderingTest, DirectionalLightShadesFacesByTheirAngle)
{
    auto lit = std::make_shared<Material>();
    lit->setLightingModel(LightingModel::Lambert);
    lit->diffuse().setColor(Qt::white);
    addNode(*scene, std::make_shared<PlaneGeometry>(2, 2), QVector3D(), lit);
    auto light = std::make_shared<Light>(LightType::Directional);
    auto lightNode = std::make_shared<Node>();
    // The light node has no rotation yet, so the light shines along −z, straight at the plane that
    // faces +z.
    lightNode->setLight(light);
    scene->rootNode()->addChildNode(lightNode);
    // Shining straight at the plane (along −z) lights it fully; at 60° it gives half.
    EXPECT_TRUE(colourNear(render(true), side / 2, side / 2, Qt::white));
    lightNode->setRotation(QVector3D(0, 1, 0), float(M_PI / 3));
    // cos 60° = 0.5, and half of 255 is about 128. The value holds only if no ambient light is
    // added and no gamma curve is applied to the result.
    EXPECT_TRUE(colourNear(render(true), side / 2, side / 2, QColor(128, 128, 128)));
}

TEST_F(RenderingTest, CustomProgramGetsItsUniformsAndKeepsTheLastGoodBuild)
{
    auto provider = std::make_shared<TintProvider>();
    auto program = std::make_shared<Program>();
    program->setShaders(tintVertex, tintFragment);
    program->setUniformProvider(provider);
    QStringList errors;
    program->setErrorHandler([&](const QString &error) { errors.append(error); });
    auto material = std::make_shared<Material>();
    material->setProgram(program);
    addNode(*scene, std::make_shared<PlaneGeometry>(2, 2), QVector3D(), material);

    EXPECT_TRUE(colourNear(render(true), side / 2, side / 2, Qt::green));
    // One plane with one element in one frame makes one draw, hence one bind and one matching
    // unbind.
    EXPECT_EQ(provider->binds, 1);
    EXPECT_EQ(provider->unbinds, 1);
    QMatrix4x4 expected;
    // The ±1 comes from the orthographic scale of 1 in a square view. addCamera sets neither near
    // nor far, so 1 and 100 rest on the defaults of Camera.
    expected.ortho(-1, 1, -1, 1, 1, 100);
    EXPECT_TRUE(qFuzzyCompare(provider->lastProjection, expected));

    // A syntax error is reported once and the old program keeps drawing; the compiler's and our warning say why.
    const testing_support::ExpectQtWarning compilerError(QStringLiteral("QOpenGLShader::compile"));
    // These guards have to exist before the faulty shader is built, which happens in a render call
    // further down and not when the text is set.
    const testing_support::ExpectQtWarning compiledSource(QStringLiteral("Problematic Fragment shader source code"));
    const testing_support::ExpectQtWarning keptProgram(QStringLiteral("Shader program failed to build"));
    // Dropping the semicolon is the whole change, so the text no longer compiles while its
    // uniforms stay the same.
    program->setFragmentShader(QString(tintFragment).replace("gl_FragColor = u_tint;", "gl_FragColor = u_tint"));
    // The new tint tells a live draw from a leftover one: red means that the old program still
    // runs and still gets fresh uniforms.
    provider->tint = Qt::red;
    EXPECT_TRUE(colourNear(render(true), side / 2, side / 2, Qt::red));
    // The second frame with the same faulty text must not report again, which the error count of 1
    // confirms.
    EXPECT_TRUE(colourNear(render(true), side / 2, side / 2, Qt::red));
    EXPECT_EQ(errors.size(), 1);
    // Fixing it takes the new text.
    program->setFragmentShader(QString(tintFragment).replace("gl_FragColor = u_tint;", "gl_FragColor = u_tint.bgra;"));
    // The tint is still red, and reading it as bgra moves red into the blue channel. Blue
    // therefore proves that the new text is in use.
    EXPECT_TRUE(colourNear(render(true), side / 2, side / 2, Qt::blue));

    // A program that never built draws nothing rather than something wrong.
    auto broken = std::make_shared<Program>();
    broken->setShaders(tintVertex, "not glsl");
    material->setProgram(broken);
    // White is the background, so the plane was left out and the earlier program did not step in
    // for the new one.
    EXPECT_TRUE(colourNear(render(true), side / 2, side / 2, Qt::white));
}

TEST_F(RenderingTest, DrawHookRunsInItsTurnWithTheNodesMatrices)
{
    addNode(*scene, std::make_shared<PlaneGeometry>(8, 8), QVector3D(0, 0, -5), flatMaterial(Qt::blue));
    auto hooked = std::make_shared<Node>();
    hooked->setPosition(QVector3D(1, 2, 3));
    // Places the hook after the blue plane, which would otherwise cover or precede the green area
    // depending on the sorting.
    hooked->setRenderingOrder(5);
    int calls = 0;
    hooked->setDrawHook([&](const DrawContext &context) {
        ++calls;
        // The node has no geometry at all; the hook alone is enough to give it a turn in the
        // frame.
        EXPECT_EQ(context.node, hooked.get());
        EXPECT_EQ(context.model.map(QVector3D()), QVector3D(1, 2, 3));
        EXPECT_EQ(context.viewportSize, QSize(side, side));
        // Paint the middle quarter green, after the plane was drawn.
        context.gl->glEnable(GL_SCISSOR_TEST);
        // glClear ignores the viewport but respects the scissor box, here pixels 16 to 47 in both
        // directions. glScissor counts from the bottom, which makes no difference for a centred
        // square.
        context.gl->glScissor(side / 4, side / 4, side / 2, side / 2);
        context.gl->glClearColor(0, 1, 0, 1);
        context.gl->glClear(GL_COLOR_BUFFER_BIT);
        // Left enabled, the scissor test would also restrict whatever is drawn or cleared
        // afterwards.
        context.gl->glDisable(GL_SCISSOR_TEST);
    });
    scene->rootNode()->addChildNode(hooked);
    const QImage image = render();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(colourNear(image, side / 2, side / 2, Qt::green));
    // Column 12 is left of the scissor box, which starts at 16, but still inside the plane, which
    // starts near 9.
    EXPECT_TRUE(colourNear(image, 12, side / 2, Qt::blue));
}

TEST_F(RenderingTest, ViewDrawsOnChangeRunsHooksAndPicks)
{
    SceneView view;
    view.resize(side, side);
    auto box = addNode(*scene, std::make_shared<BoxGeometry>(1, 1, 1), QVector3D(), flatMaterial(Qt::red));
    box->setName("box");
    view.setScene(scene);
    view.setPointOfView(addCamera(*scene, false));
    int before = 0, after = 0;
    view.willRender = [&](SceneView &) { ++before; };
    view.didRender = [&](SceneView &) { ++after; };
    // Created before show(), so that the very first swap is counted too.
    QSignalSpy swapped(&view, &QOpenGLWidget::frameSwapped);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 20000));
    // wait() sees only signals sent after it starts. The count is looked at first because the
    // frame may already have been swapped while the window was being exposed.
    ASSERT_TRUE(swapped.count() > 0 || swapped.wait(20000));
    EXPECT_GE(before, 1);
    // Equal counts mean that every willRender so far was followed by its didRender.
    EXPECT_EQ(before, after);
    EXPECT_TRUE(colourNear(view.grabFramebuffer(), side / 2, side / 2, Qt::red));

    // A change in the scene brings a new frame by itself.
    const int frames = after;
    // frames was read after the grab, which itself draws, so only a frame later than that can end
    // the wait below.
    box->geometry()->firstMaterial()->diffuse().setColor(Qt::green);
    ASSERT_TRUE(QTest::qWaitFor([&] { return after > frames; }, 20000));
    EXPECT_TRUE(colourNear(view.grabFramebuffer(), side / 2, side / 2, Qt::green));

    // Takes a position in the view's own pixels. The centre hits the box, whereas (2, 2) lies far
    // outside the 9 or so pixels it covers.
    const auto hits = view.hitTest(QPointF(side / 2, side / 2));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].node, box.get());
    EXPECT_TRUE(view.hitTest(QPointF(2, 2)).empty());

    // While an animation runs the view keeps drawing with nothing else changing. The clock stands still
    // here, so the animation cannot end during the test.
    double now = 50.0;
    // The lambda refers to a local variable, so the time source has to be taken out again before
    // the test returns.
    AnimationClock::shared().setTimeSource([&] { return now; });
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    // Changed between begin and commit with a duration of 1 second, the move becomes an animation
    // and not a jump.
    box->setPosition(QVector3D(0.5f, 0, 0));
    Transaction::commit();
    const int animatedFrom = after;
    // Three more frames are asked for, because a single one could come from the position change
    // alone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return after >= animatedFrom + 3; }, 20000));
    // Two seconds take the clock past the animation's one second, and the tick lets the clock act
    // on it before the time source is removed.
    now += 2.0;
    AnimationClock::shared().tick();
    AnimationClock::shared().setTimeSource(nullptr);

    bool prepared = false;
    QImage cover(16, 16, QImage::Format_RGB32);
    cover.fill(Qt::yellow);
    // The second image is a deep copy with pixel data of its own. The callback may come later, so
    // prepared has to outlive the wait, which keeps events running.
    view.prepareImages({cover, cover.copy()}, [&](bool ok) { prepared = ok; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return prepared; }, 20000));
}
