/*
 * Draws frames of a scene graph with OpenGL, using a built-in lit shader or a material's own
 * program. render() clears the target, computes the camera matrices, builds a draw list, uploads
 * the lights once and draws the items in list order. GL buffers, textures and custom programs are
 * cached between frames, keyed by object address or image key, and sweep() drops stale ones at the
 * end of a frame. The context that was current at construction must be current again for
 * rendering, texture preparation and destruction.
 */
#include "SceneRenderer.h"

#include "Camera.h"
#include "DrawContext.h"
#include "DrawList.h"
#include "Geometry.h"
#include "Light.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "Node.h"
#include "Program.h"
#include "Scene.h"
#include "SceneGraphLogging.h"
#include "UniformProvider.h"

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtOpenGL/QOpenGLBuffer>
#include <QtOpenGL/QOpenGLPixelTransferOptions>
#include <QtOpenGL/QOpenGLShaderProgram>
#include <QtOpenGL/QOpenGLTexture>

#include <unordered_map>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper sits at file scope. The call
// keeps the shader files available when the code is linked from a static library.
static void initSceneGraphResources()
{
    Q_INIT_RESOURCE(SceneGraphShaders);
}

namespace scenegraph {

namespace {
// Fixed attribute locations, shared by the standard program and custom ones.
enum Attribute { Position = 0, NormalAttribute = 1, ColorAttribute = 2, UnitTexCoord = 3, SizeTexCoord = 4 };

// One row ties a fixed location to its GLSL name and to the geometry stream that feeds it.
// compile(), bindAttributes() and draw() loop over the same table, so a new attribute needs a row
// here; the two texture coordinate rows differ by channel.
struct AttributeName {
    Attribute location;
    const char *name;
    Semantic semantic;
    int channel;
};
const AttributeName attributeNames[] = {
    {Position, "in_position", Semantic::Vertex, 0},           {NormalAttribute, "in_normal", Semantic::Normal, 0},
    {ColorAttribute, "in_color", Semantic::Color, 0},         {UnitTexCoord, "in_unitTexCoord", Semantic::TexCoord, 0},
    {SizeTexCoord, "in_sizeTexCoord", Semantic::TexCoord, 1},
};

// Compiles both stages and links them, stopping at the first failure. The result is then null and
// *log holds the reason, so log must not be null.
std::unique_ptr<QOpenGLShaderProgram> compile(const QString &vertex, const QString &fragment, QString *log)
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    bool ok = program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex);
    if (!ok)
        *log = program->log();
    if (ok && !(ok = program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment)))
        *log = program->log();
    if (ok) {
        // Locations take effect at link time, so they have to be bound before link().
        for (const AttributeName &attribute : attributeNames)
            program->bindAttributeLocation(attribute.name, attribute.location);
        if (!(ok = program->link()))
            *log = program->log();
    }
    return ok ? std::move(program) : nullptr;
}

// Clamp leaves the switch and shares the final return, which also serves as the default.
QOpenGLTexture::WrapMode wrapOf(WrapMode mode)
{
    switch (mode) {
    case WrapMode::Repeat:
        return QOpenGLTexture::Repeat;
    case WrapMode::Mirror:
        return QOpenGLTexture::MirroredRepeat;
    case WrapMode::Clamp:
        break;
    }
    return QOpenGLTexture::ClampToEdge;
}

// Combines two settings into one GL filter: `filter` works within a mip level, `mip` between
// levels. Linear with mip Nearest gives LinearMipMapNearest, which smooths inside the one closest
// level; mip None reads the full-size level alone.
QOpenGLTexture::Filter minificationOf(FilterMode filter, FilterMode mip)
{
    const bool nearest = filter == FilterMode::Nearest;
    switch (mip) {
    case FilterMode::None:
        return nearest ? QOpenGLTexture::Nearest : QOpenGLTexture::Linear;
    case FilterMode::Nearest:
        return nearest ? QOpenGLTexture::NearestMipMapNearest : QOpenGLTexture::LinearMipMapNearest;
    case FilterMode::Linear:
        return nearest ? QOpenGLTexture::NearestMipMapLinear : QOpenGLTexture::LinearMipMapLinear;
    }
    return QOpenGLTexture::Linear;
}

// Describes one material slot of the standard shader. The member function pointer lets
// bindStandard() treat the slots in one loop, and `fallback` is the colour passed to
// presentationColor().
struct SlotBinding {
    const char *name; // uniform struct name; the sampler is name + "Texture"
    MaterialProperty &(Material::*property)() const;
    QColor fallback;
};
} // namespace

// The renderer's working state. The matrices, the eye and the list are rebuilt for a frame with a
// scene, while the caches carry over from one frame to the next.
class SceneRendererPrivate {
public:
    struct Buffer {
        // Weak, so that the cache does not keep geometry data alive.
        std::weak_ptr<const void> owner;
        std::unique_ptr<QOpenGLBuffer> buffer;
        int count = 0;
        // Set by bufferFor() and cleared by sweep(), so it tells whether the current frame used
        // the buffer.
        bool used = false;
    };
    struct Texture {
        std::unique_ptr<QOpenGLTexture> texture;
        // Sweeps since the last use; textureFor() sets it back to 0.
        int idleFrames = 0;
    };
    struct CustomProgram {
        std::weak_ptr<Program> owner;
        std::unique_ptr<QOpenGLShaderProgram> program; // the last good one
        // Program revisions start at 1, so 0 makes a new entry compile on first use.
        quint64 triedRevision = 0;
    };

    // Stays null when the renderer was made without a current context; isReady() tests it.
    QOpenGLFunctions *gl = nullptr;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Node> pointOfView;
    std::unique_ptr<QOpenGLShaderProgram> standard;
    std::unordered_map<const void *, Buffer> buffers;
    // Keyed by QImage::cacheKey(), which changes when the image's pixels are modified, so an
    // altered image gets a new texture.
    std::unordered_map<qint64, Texture> textures;
    std::unordered_map<const Program *, CustomProgram> programs;
    QMatrix4x4 view;
    QMatrix4x4 projection;
    QVector3D eye;
    DrawList list;

    QOpenGLBuffer *bufferFor(const std::shared_ptr<const void> &owner, const void *data, int bytes,
                             QOpenGLBuffer::Type type);
    QOpenGLTexture *textureFor(const QImage &image);
    QOpenGLShaderProgram *customProgram(const std::shared_ptr<Program> &program);
    const Node *cameraNode() const;
    void computeMatrices(const QSize &size);
    void applyState(const Material *material, bool blended);
    bool bindAttributes(QOpenGLShaderProgram &program, const Geometry &geometry);
    void bindStandard(const DrawItem &item);
    void draw(const DrawItem &item, const QSize &size);
    void sweep();
};

// Returns the buffer for `owner`, left bound to its target, and uploads the data on first use.
// Later calls ignore `data` while the owner is the same object, so changed contents need a new
// owner object to reach the GPU.
QOpenGLBuffer *SceneRendererPrivate::bufferFor(const std::shared_ptr<const void> &owner, const void *data, int bytes,
                                               QOpenGLBuffer::Type type)
{
    Buffer &entry = buffers[owner.get()];
    // A key may be reused by a new object at the same address once the old one is gone.
    if (!entry.buffer || entry.owner.expired() || entry.owner.lock() != owner) {
        entry.buffer = std::make_unique<QOpenGLBuffer>(type);
        entry.buffer->create();
        entry.buffer->bind();
        entry.buffer->allocate(data, bytes);
        entry.owner = owner;
    } else {
        entry.buffer->bind();
    }
    entry.used = true;
    return entry.buffer.get();
}

// Returns the cached texture of an image, uploading it as straight-alpha RGBA on first use. It
// leaves binding to a unit, wrap modes and filters to the caller. Callers check that there is an
// image first.
QOpenGLTexture *SceneRendererPrivate::textureFor(const QImage &image)
{
    Texture &entry = textures[image.cacheKey()];
    if (!entry.texture) {
        // Rows go up as they are, so texture coordinate v = 0 is the image's top row.
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        auto texture = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
        texture->setFormat(QOpenGLTexture::RGBA8_UNorm);
        texture->setSize(rgba.width(), rgba.height());
        // The level count must be set before allocateStorage(), which fixes the layout. The full
        // chain of a 256 x 64 image has 9 levels, from 256 down to 1.
        texture->setMipLevels(texture->maximumMipLevels());
        texture->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
        QOpenGLPixelTransferOptions options;
        // At 4 bytes a pixel the rows of a QImage have no padding, which matches an alignment of
        // 4.
        options.setAlignment(4);
        texture->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, rgba.constBits(), &options);
        // The smaller levels are derived from level 0, so its pixels must be in place.
        texture->generateMipMaps();
        entry.texture = std::move(texture);
    }
    entry.idleFrames = 0;
    return entry.texture.get();
}

// Returns the latest build of a custom program that succeeded, compiling first if the sources
// changed. The result is null when no build has succeeded yet, and draw() then skips the item.
QOpenGLShaderProgram *SceneRendererPrivate::customProgram(const std::shared_ptr<Program> &program)
{
    CustomProgram &entry = programs[program.get()];
    // Also true for an entry just created by the lookup, whose owner is still empty.
    if (entry.owner.lock() != program) {
        entry = CustomProgram(); // a new program at an old address
        entry.owner = program;
    }
    if (entry.triedRevision != program->revision()) {
        // Recorded before compiling, so broken sources are tried once and not again on each draw.
        entry.triedRevision = program->revision();
        QString log;
        if (auto compiled = compile(program->vertexShader(), program->fragmentShader(), &log)) {
            entry.program = std::move(compiled);
        } else {
            qCWarning(lcSceneGraph).noquote() << "Shader program failed to build; keeping the last good one:\n" << log;
            // Runs in the middle of the draw loop. If the handler sets new sources, the revision
            // moves on and they are tried at the next draw that uses this program.
            if (const auto handler = program->errorHandler())
                handler(log);
        }
    }
    return entry.program.get();
}

// Picks the node to look from: the point of view if it carries a camera, otherwise the first
// camera found in the scene. Null means there is neither, and computeMatrices() uses a default
// view.
const Node *SceneRendererPrivate::cameraNode() const
{
    if (pointOfView && pointOfView->camera())
        return pointOfView.get();
    if (!scene)
        return nullptr;
    std::vector<const Node *> queue{scene->rootNode().get()};
    // Breadth first, so the camera nearest the root wins, and among siblings the earlier one. The
    // loop uses an index because push_back() may move the vector's storage.
    for (size_t i = 0; i < queue.size(); ++i) {
        if (queue[i]->camera())
            return queue[i];
        for (const auto &child : queue[i]->childNodes())
            queue.push_back(child.get());
    }
    return nullptr;
}

void SceneRendererPrivate::computeMatrices(const QSize &size)
{
    // 800 x 600 gives 1.333; a height of 0 falls back to 1 to avoid the division.
    const double aspect = size.height() > 0 ? double(size.width()) / double(size.height()) : 1.0;
    if (const Node *node = cameraNode()) {
        const QMatrix4x4 world = node->presentationWorldTransform();
        // The view matrix undoes the camera's placement: for an unrotated camera at (0, 0, 5) the
        // world origin ends up at (0, 0, -5).
        view = world.inverted();
        eye = world.map(QVector3D());
        projection = node->camera()->projectionTransform(aspect);
    } else {
        // Without a camera, look down -z from (0, 0, 10); the translation and `eye` must agree on
        // that point.
        view.setToIdentity();
        view.translate(0, 0, -10);
        eye = QVector3D(0, 0, 10);
        projection = Camera().projectionTransform(aspect);
    }
}

// Sets blending, depth and culling in full for each item, so nothing carries over from the item
// before. A null material means alpha blending when blended, depth test and depth writes on, and
// back faces culled.
void SceneRendererPrivate::applyState(const Material *material, bool blended)
{
    if (blended) {
        gl->glEnable(GL_BLEND);
        switch (material ? material->blendMode() : BlendMode::Alpha) {
        // Destination alpha accumulates as coverage, so read-back images are not un-premultiplied wrongly.
        case BlendMode::Alpha:
            // Source alpha 0.5 over destination alpha 0.5 leaves 0.5 + 0.5 * 0.5 = 0.75; the
            // colour factors would give only 0.5.
            gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case BlendMode::Add:
            // Adds the source colour scaled by its alpha: 1.0 at alpha 0.5 over 0.25 gives 0.75.
            // Destination alpha is left as it was.
            gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            break;
        case BlendMode::Multiply:
            // Source times destination, so 0.5 over 0.8 gives 0.4. Source alpha has no part in
            // this, and destination alpha stays.
            gl->glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ZERO, GL_ONE);
            break;
        }
    } else {
        gl->glDisable(GL_BLEND);
    }
    if (!material || material->readsFromDepthBuffer()) {
        gl->glEnable(GL_DEPTH_TEST);
        // Equal depth passes, so a surface drawn again at the same depth still shows.
        gl->glDepthFunc(GL_LEQUAL);
    } else {
        gl->glDisable(GL_DEPTH_TEST);
    }
    // With the depth test disabled GL writes no depth, whatever this mask says.
    gl->glDepthMask(!material || material->writesToDepthBuffer() ? GL_TRUE : GL_FALSE);
    if (material && material->isDoubleSided()) {
        gl->glDisable(GL_CULL_FACE);
    } else {
        gl->glEnable(GL_CULL_FACE);
        gl->glCullFace(GL_BACK);
    }
}

// Connects the geometry's streams to the fixed attribute locations of the bound program. Returns
// whether there is a colour stream, which draw() hands to the standard shader as u_useVertexColor.
bool SceneRendererPrivate::bindAttributes(QOpenGLShaderProgram &program, const Geometry &geometry)
{
    bool hasColor = false;
    for (const AttributeName &attribute : attributeNames) {
        const auto source = geometry.source(attribute.semantic, attribute.channel);
        if (!source || source->data.empty()) {
            // The constant value set below is read only while the attribute's array is disabled.
            gl->glDisableVertexAttribArray(attribute.location);
            // Missing streams read as white colour and zero elsewhere.
            const float value = attribute.location == ColorAttribute ? 1.0f : 0.0f;
            gl->glVertexAttrib4f(attribute.location, value, value, value, 1.0f);
            continue;
        }
        if (attribute.location == ColorAttribute)
            hasColor = true;
        // Must come before setAttributeBuffer(), which refers to whichever vertex buffer is bound
        // at that moment.
        bufferFor(source, source->data.data(), int(source->data.size() * sizeof(float)), QOpenGLBuffer::VertexBuffer);
        program.enableAttributeArray(attribute.location);
        program.setAttributeBuffer(attribute.location, GL_FLOAT, 0, source->components);
    }
    return hasColor;
}

// Uploads the material, opacity and eye uniforms of the standard program and binds its textures.
// draw() must have bound the program and set the matrices already; the lights come from render().
void SceneRendererPrivate::bindStandard(const DrawItem &item)
{
    static const SlotBinding slotBindings[] = {
        {"u_diffuse", &Material::diffuse, Qt::white},       {"u_ambient", &Material::ambient, Qt::black},
        {"u_specular", &Material::specular, Qt::black},     {"u_emission", &Material::emission, Qt::black},
        {"u_multiply", &Material::multiply, Qt::white},     {"u_normal", &Material::normal, Qt::black},
        {"u_reflective", &Material::reflective, Qt::black},
    };
    // One shared default material stands in for items that have none.
    static Material fallback;
    const Material &material = item.material ? *item.material : fallback;
    QOpenGLShaderProgram &program = *standard;
    int unit = 0;
    for (const SlotBinding &slot : slotBindings) {
        // With ambient locked to diffuse, the u_ambient uniforms are filled from the diffuse
        // property, image and transform included.
        const MaterialProperty &property = (slot.property == &Material::ambient && material.locksAmbientWithDiffuse())
                                               ? material.diffuse()
                                               : (material.*slot.property)();
        const QByteArray name(slot.name);
        const bool textured = property.hasImage();
        program.setUniformValue((name + ".color").constData(), property.presentationColor(slot.fallback));
        program.setUniformValue((name + ".textured").constData(), GLint(textured));
        program.setUniformValue((name + ".transform").constData(), property.contentsTransform());
        program.setUniformValue((name + ".intensity").constData(), property.presentationIntensity());
        if (textured) {
            QOpenGLTexture *texture = textureFor(property.image());
            texture->bind(GLuint(unit));
            // Wrap and filter modes belong to the texture object, which properties with the same
            // image share, so they are set again at each use.
            texture->setWrapMode(QOpenGLTexture::DirectionS, wrapOf(property.wrapS()));
            texture->setWrapMode(QOpenGLTexture::DirectionT, wrapOf(property.wrapT()));
            texture->setMinMagFilters(minificationOf(property.minificationFilter(), property.mipFilter()),
                                      property.magnificationFilter() == FilterMode::Nearest ? QOpenGLTexture::Nearest
                                                                                            : QOpenGLTexture::Linear);
        }
        // Every sampler gets its own unit even when unused, so no two sampler types share one.
        program.setUniformValue((name + "Texture").constData(), unit);
        ++unit;
    }
    program.setUniformValue("u_hasNormalMap", GLint(material.normal().hasImage()));
    program.setUniformValue("u_hasReflective", GLint(material.reflective().hasContents()));
    program.setUniformValue("u_hasMultiply", GLint(material.multiply().hasContents()));
    program.setUniformValue("u_lightingModel", int(material.lightingModel()));
    program.setUniformValue("u_shininess", material.shininess());
    // Material and node opacity multiply: 0.5 and 0.5 give 0.25.
    program.setUniformValue("u_alpha", material.transparency() * item.opacity);
    program.setUniformValue("u_eyePosition", eye);
    // The inverse transpose keeps normals perpendicular to their surface under uneven scaling. It
    // is taken from the world matrix, so the normals are in world space, like u_eyePosition.
    program.setUniformValue("u_normalMatrix", item.world.normalMatrix());
}

// Draws one item, either by calling the node's draw hook or by drawing one geometry element with
// the standard or a custom program.
void SceneRendererPrivate::draw(const DrawItem &item, const QSize &size)
{
    DrawContext context;
    context.node = item.node;
    context.model = item.world;
    context.view = view;
    context.projection = projection;
    context.viewportSize = size;
    context.gl = gl;
    applyState(item.material.get(), item.blended);
    // A negative element index marks a draw hook. It starts with the item's state applied and no
    // program bound, and must itself put back state that applyState() does not set, such as the
    // viewport.
    if (item.element < 0) {
        gl->glUseProgram(0);
        item.node->drawHook()(context);
        return;
    }
    const auto &element = item.geometry->elements()[size_t(item.element)];
    if (element->indices.empty())
        return;
    QOpenGLShaderProgram *program = standard.get();
    std::shared_ptr<Program> custom = item.material ? item.material->program() : nullptr;
    // Program holds its provider weakly; this reference keeps it alive from bindUniforms() to
    // unbindUniforms().
    std::shared_ptr<UniformProvider> provider;
    if (custom) {
        program = customProgram(custom);
        if (!program)
            return; // never compiled: nothing to draw with
        provider = custom->uniformProvider();
    }
    // setUniformValue() writes to the current program, so the bind comes first.
    program->bind();
    program->setUniformValue("u_model", item.world);
    program->setUniformValue("u_view", view);
    program->setUniformValue("u_projection", projection);
    const bool hasColor = bindAttributes(*program, *item.geometry);
    if (custom) {
        // Called after the matrices and attributes are set, so the provider can override those
        // uniforms.
        if (provider)
            provider->bindUniforms(*program, context);
    } else {
        program->setUniformValue("u_useVertexColor", GLint(hasColor));
        bindStandard(item);
    }
    // Has to be bound when glDrawElements() runs, whose null pointer then means offset 0 in this
    // buffer.
    bufferFor(element, element->indices.data(), int(element->indices.size() * sizeof(quint32)),
              QOpenGLBuffer::IndexBuffer);
    GLenum mode = GL_TRIANGLES;
    switch (element->primitive) {
    case PrimitiveType::Triangles:
        mode = GL_TRIANGLES;
        break;
    case PrimitiveType::TriangleStrip:
        mode = GL_TRIANGLE_STRIP;
        break;
    case PrimitiveType::Lines:
        mode = GL_LINES;
        break;
    case PrimitiveType::Points:
        mode = GL_POINTS;
        break;
    }
    gl->glDrawElements(mode, GLsizei(element->indices.size()), GL_UNSIGNED_INT, nullptr);
    if (custom && provider)
        provider->unbindUniforms(*program, context);
    // Leaves no bound buffer or enabled array from this table for the next item, which may be a
    // draw hook.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (const AttributeName &attribute : attributeNames)
        gl->glDisableVertexAttribArray(attribute.location);
}

// Trims the caches after a frame. Erasing an entry deletes GL objects, so the context must be
// current.
void SceneRendererPrivate::sweep()
{
    // Objects no frame drew any more (their owners may be gone) release their GL memory.
    for (auto it = buffers.begin(); it != buffers.end();) {
        // Both conditions are needed: geometry that is merely out of sight keeps its buffer while
        // its owner lives. An owner that dies in a frame that drew it is released by a later
        // sweep.
        if (!it->second.used && it->second.owner.expired())
            it = buffers.erase(it);
        else
            (it++)->second.used = false;
    }
    // Textures stay a while after their last use (a prepared texture may be drawn a little later).
    for (auto it = textures.begin(); it != textures.end();) {
        // A texture used in each frame swings between 0 and 1; an unused one goes at the 301st
        // sweep after its last use.
        if (++it->second.idleFrames > 300)
            it = textures.erase(it);
        else
            ++it;
    }
    for (auto it = programs.begin(); it != programs.end();) {
        if (it->second.owner.expired())
            it = programs.erase(it);
        else
            ++it;
    }
}

// Needs a current context to compile the standard program. Without one, or when the build fails,
// the object still exists, but isReady() is false and render() does nothing.
SceneRenderer::SceneRenderer() : d(std::make_unique<SceneRendererPrivate>())
{
    initSceneGraphResources();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context) {
        qCWarning(lcSceneGraph) << "SceneRenderer made without a current OpenGL context";
        return;
    }
    d->gl = context->functions();
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QString log;
    d->standard = compile(read(QStringLiteral(":/scenegraph/shaders/Standard.vert")),
                          read(QStringLiteral(":/scenegraph/shaders/Standard.frag")), &log);
    if (!d->standard)
        qCCritical(lcSceneGraph).noquote() << "The standard material program failed to build:\n" << log;
}

// Defaulted here because SceneRendererPrivate is complete only in this source file. The caches
// release GL objects, so the context must be current.
SceneRenderer::~SceneRenderer() = default;

std::shared_ptr<Scene> SceneRenderer::scene() const
{
    return d->scene;
}

void SceneRenderer::setScene(std::shared_ptr<Scene> scene)
{
    d->scene = std::move(scene);
}

std::shared_ptr<Node> SceneRenderer::pointOfView() const
{
    return d->pointOfView;
}

void SceneRenderer::setPointOfView(std::shared_ptr<Node> node)
{
    d->pointOfView = std::move(node);
}

bool SceneRenderer::isReady() const
{
    return d->gl && d->standard;
}

// The view of the last matrix computation, made by render() with a scene or by
// projectionTransform(); the identity before that.
QMatrix4x4 SceneRenderer::viewTransform() const
{
    return d->view;
}

// Although const, this recomputes the stored view, eye and projection for the given size, so
// viewTransform() is up to date afterwards.
QMatrix4x4 SceneRenderer::projectionTransform(const QSize &pixelSize) const
{
    d->computeMatrices(pixelSize);
    return d->projection;
}

// Uploads an image ahead of its first draw to spare that frame the work. The texture ages in
// sweep() like the others, so it should be drawn within 300 frames.
void SceneRenderer::prepareTexture(const QImage &image)
{
    if (d->gl && !image.isNull())
        d->textureFor(image);
}

// Draws into the framebuffer the caller has bound, covering pixelSize from its lower left corner.
// Without a scene it just clears to black.
void SceneRenderer::render(const QSize &pixelSize)
{
    if (!isReady())
        return;
    QOpenGLFunctions *gl = d->gl;
    // Runs before the scene is read, so the hook can still change the scene or the point of view
    // for this frame.
    if (willRender)
        willRender(*this);
    gl->glViewport(0, 0, pixelSize.width(), pixelSize.height());
    const QColor background = d->scene ? d->scene->background() : QColor(Qt::black);
    gl->glClearColor(background.redF(), background.greenF(), background.blueF(), background.alphaF());
    // glClear() obeys the depth mask, so depth writes must be on for the depth buffer to be
    // cleared.
    gl->glDepthMask(GL_TRUE);
    gl->glClearDepthf(1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (d->scene) {
        // Must precede the draw list, which is built from the new view matrix.
        d->computeMatrices(pixelSize);
        d->list = DrawList::build(*d->scene->rootNode(), d->view);

        // Lights: the ambient ones add up; up to four others are used.
        QVector3D ambient;
        QVector4D positions[4];
        QVector3D colors[4];
        QVector2D attenuations[4];
        int count = 0;
        for (const PlacedLight &placed : d->list.lights) {
            const Light &light = *placed.light;
            const QColor color = light.presentationColor();
            const QVector3D rgb(color.redF(), color.greenF(), color.blueF());
            if (light.type() == LightType::Ambient) {
                ambient += rgb;
                continue;
            }
            // Skips instead of stopping, so ambient lights later in the list still add up.
            if (count == 4)
                continue;
            // w tells the kinds apart: 0 for a directional light, where xyz points towards the
            // light, and 1 for one with a position.
            positions[count] = light.type() == LightType::Directional ? QVector4D(-placed.direction, 0.0f)
                                                                      : QVector4D(placed.position, 1.0f);
            colors[count] = rgb;
            attenuations[count] =
                QVector2D(light.presentationAttenuationStartDistance(), light.presentationAttenuationEndDistance());
            ++count;
        }
        // Uniform values stay with their program object, so setting the lights once per frame
        // holds even when custom programs are bound between standard draws.
        QOpenGLShaderProgram &standard = *d->standard;
        standard.bind();
        // Set when the scene has no lights at all; a single ambient light already clears it.
        standard.setUniformValue("u_unlit", GLint(d->list.lights.empty()));
        standard.setUniformValue("u_ambientLight", ambient);
        standard.setUniformValue("u_lightCount", count);
        // The whole arrays go up, with zeros in unused places; u_lightCount says how many are
        // filled.
        standard.setUniformValueArray("u_lightPosition", positions, 4);
        standard.setUniformValueArray("u_lightColor", colors, 4);
        standard.setUniformValueArray("u_lightAttenuation", attenuations, 4);

        for (const DrawItem &item : d->list.items)
            d->draw(item, pixelSize);
        d->list.items.clear(); // the items hold geometry and materials alive
        d->list.lights.clear();
    }
    // Leaves no program, blending or disabled depth writes behind for whatever uses the context
    // next.
    gl->glUseProgram(0);
    gl->glDisable(GL_BLEND);
    gl->glDepthMask(GL_TRUE);
    d->sweep();
    if (didRender)
        didRender(*this);
}

} // namespace scenegraph
