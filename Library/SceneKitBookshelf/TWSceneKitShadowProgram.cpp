/*
 * Keeps the settings of a projected shadow in one mutex-guarded struct and turns them into shader
 * uniforms at each draw. Setters go through one helper that announces the change by key, while the
 * drawing side copies the whole struct and works on the copy without the lock. bindUniforms walks
 * a fixed list of uniform names, looks up each value and sets it. One of those names also switches
 * depth writes off, so each bindUniforms needs its unbindUniforms before the next bind. The code
 * also builds the caster geometry, a unit square whose vertices carry the real size and colour.
 */
#include "TWSceneKitShadowProgram.h"

#include "TWSceneKitProgramProvider.h"
#include "TWSceneKitShadowProgramLightPositionDelegate.h"

#include "Geometry.h"
#include "KeyValuePropertyTable.h"
#include "PlaneGeometry.h"
#include "Program.h"

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtOpenGL/QOpenGLShaderProgram>

#include <limits>

namespace {
// Named once because three places must agree on it: the symbol list, the value lookup and the
// depth-write switch in bind and unbind.
const char normProjectionPlaneSymbol[] = "u_normProjectionPlane";

// The names that bindUniforms and unbindUniforms walk. A new uniform needs an entry here and a
// branch in valueForSymbol; with the entry alone, bindValueForSymbol returns false and sets
// nothing.
const char *const shadowSymbols[] = {
    "u_projectionPlaneOffset", normProjectionPlaneSymbol, "u_normAdditionalClipPlane", "u_lightPositionWithRadius",
    "u_shadowMaxAlpha",        "u_shadowGamma",           "u_projectedShadowDrawMin",  "u_projectedShadowDrawMax",
    "u_xyDistanceMultiplier",  "u_useAmbientProjection",
};

// The unit square every shadow plane shares: its sources and elements, taken once from a 1 × 1 plane.
struct PlaneTemplate {
    std::vector<std::shared_ptr<const scenegraph::GeometrySource>> sources;
    std::vector<std::shared_ptr<const scenegraph::GeometryElement>> elements;
    // Stays 0 if the plane has no vertex source; the per-vertex sizes and colours are then empty
    // too.
    int vertexCount = 0;
};

// Built on the first call and shared from then on. C++ runs the initialiser of a local static once
// even when threads race to it, and the result is const, so it needs no lock.
const PlaneTemplate &planeTemplate()
{
    static const PlaneTemplate shared = [] {
        PlaneTemplate result;
        const scenegraph::PlaneGeometry plane(1.0f, 1.0f);
        result.sources = plane.sources();
        result.elements = plane.elements();
        if (const auto vertices = plane.source(scenegraph::Semantic::Vertex))
            result.vertexCount = vertices->vertexCount();
        return result;
    }();
    return shared;
}

// Adds the template's sources of one semantic in their own order, as shared pointers, so no vertex
// data is copied. A semantic the template lacks adds nothing.
void append(std::vector<std::shared_ptr<const scenegraph::GeometrySource>> &to, const PlaneTemplate &from,
            scenegraph::Semantic semantic)
{
    for (const auto &source : from.sources)
        if (source->semantic == semantic)
            to.push_back(source);
}

// Null when the calling thread has no current OpenGL context; callers then leave the depth state
// alone.
QOpenGLFunctions *currentFunctions()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}
} // namespace

TWSceneKitShadowProgram::TWSceneKitShadowProgram(std::shared_ptr<TWSceneKitProgramProvider> provider)
    : TWSceneKitProgramController(std::move(provider))
{
    // A default QVector3D is (0, 0, 0), which would shrink the drawing box to a single point.
    // Infinite bounds leave each axis open until a caller narrows it. Nobody else can see the
    // object yet, so this writes without the lock or a change notice.
    const float infinity = std::numeric_limits<float>::infinity();
    m_settings.projectedShadowDrawMin = QVector3D(-infinity, -infinity, -infinity);
    m_settings.projectedShadowDrawMax = QVector3D(infinity, infinity, infinity);
}

std::shared_ptr<TWSceneKitShadowProgram> TWSceneKitShadowProgram::init()
{
    return initWithShaderBasename(QStringLiteral("TWSceneKitShadowProgram"));
}

// Null when no provider can be had for the basename, so callers must check the result.
std::shared_ptr<TWSceneKitShadowProgram> TWSceneKitShadowProgram::initWithShaderBasename(const QString &basename)
{
    auto provider = providerWithBasename(basename);
    if (!provider)
        return nullptr;
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<TWSceneKitShadowProgram>(new TWSceneKitShadowProgram(std::move(provider)));
}

// Shares the shader provider and takes the settings as one snapshot under the lock. The weak
// delegate reference comes along, so the copy asks the same delegate for its light position. The
// saved depth-write state stays behind, as it belongs to a bind in progress on this object.
std::shared_ptr<TWSceneKitProgramController> TWSceneKitShadowProgram::copy() const
{
    std::shared_ptr<TWSceneKitShadowProgram> result(new TWSceneKitShadowProgram(programProvider()));
    result->m_settings = settings();
    return result;
}

const foundation::KeyValuePropertyTable *TWSceneKitShadowProgram::keyValueProperties() const
{
    using P = TWSceneKitShadowProgram;
    // Extends a copy of the base class's table, once for all instances. Each key must be spelled
    // as in the matching write() call, which announces changes under that string. Values set by
    // key pass through the same setters, so setting "projectionPlane" by key also updates the
    // normalised plane. The light position delegate has no key.
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(TWSceneKitProgramController::keyValueProperties())
            .property(QStringLiteral("projectionPlane"), &P::projectionPlane, &P::setProjectionPlane)
            .property(QStringLiteral("normalizedProjectionPlane"), &P::normalizedProjectionPlane,
                      &P::setNormalizedProjectionPlane)
            .property(QStringLiteral("additionalClipPlane"), &P::additionalClipPlane, &P::setAdditionalClipPlane)
            .property(QStringLiteral("normalizedAdditionalClipPlane"), &P::normalizedAdditionalClipPlane,
                      &P::setNormalizedAdditionalClipPlane)
            .property(QStringLiteral("projectionPlaneOffset"), &P::projectionPlaneOffset, &P::setProjectionPlaneOffset)
            .property(QStringLiteral("projectedShadowDrawMin"), &P::projectedShadowDrawMin,
                      &P::setProjectedShadowDrawMin)
            .property(QStringLiteral("projectedShadowDrawMax"), &P::projectedShadowDrawMax,
                      &P::setProjectedShadowDrawMax)
            .property(QStringLiteral("usesAmbientProjection"), &P::usesAmbientProjection, &P::setUsesAmbientProjection)
            .property(QStringLiteral("lightPosition"), &P::lightPosition, &P::setLightPosition)
            .property(QStringLiteral("lightRadius"), &P::lightRadius, &P::setLightRadius)
            .property(QStringLiteral("suppressSoftHorizontalEdges"), &P::suppressSoftHorizontalEdges,
                      &P::setSuppressSoftHorizontalEdges)
            .property(QStringLiteral("suppressSoftVerticalEdges"), &P::suppressSoftVerticalEdges,
                      &P::setSuppressSoftVerticalEdges)
            .property(QStringLiteral("shadowMaxAlpha"), &P::shadowMaxAlpha, &P::setShadowMaxAlpha)
            .property(QStringLiteral("shadowGamma"), &P::shadowGamma, &P::setShadowGamma);
    return &table;
}

// Copies everything under one lock, so the values belong together, and lets the caller use them
// after the lock is released.
TWSceneKitShadowProgram::Settings TWSceneKitShadowProgram::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

// Returns a copy made under the lock, so a reader cannot see, say, a QVector4D with only two
// components updated.
template <class T> T TWSceneKitShadowProgram::read(T Settings::*member) const
{
    std::lock_guard lock(m_mutex);
    return m_settings.*member;
}

template <class T, class U> void TWSceneKitShadowProgram::write(const char *key, T Settings::*member, const U &value)
{
    // The lock covers just the assignment inside the callback, not the rest of changeValueForKey.
    // The mutex is not recursive: an observer that called a getter while it was held would
    // deadlock.
    changeValueForKey(QLatin1String(key), [&] {
        std::lock_guard lock(m_mutex);
        m_settings.*member = value;
    });
}

QVector4D TWSceneKitShadowProgram::normalizedPlane(const QVector4D &plane)
{
    // The length comes from (a, b, c) alone. For (0, 3, 4, 10) it is 5, giving (0, 0.6, 0.8, 10).
    const float length = plane.toVector3D().length();
    if (length == 0.0f)
        return plane; // no direction to keep
    return QVector4D(plane.toVector3D() / length, plane.w());
}

QVector4D TWSceneKitShadowProgram::projectionPlane() const
{
    return read(&Settings::projectionPlane);
}

void TWSceneKitShadowProgram::setProjectionPlane(const QVector4D &plane)
{
    write("projectionPlane", &Settings::projectionPlane, plane);
    // The shaders get the normalised plane, not the raw one, so it must follow each change. This
    // overwrites a normalised plane set directly before. The two writes lock separately and each
    // announces its own key.
    setNormalizedProjectionPlane(normalizedPlane(plane));
}

QVector4D TWSceneKitShadowProgram::normalizedProjectionPlane() const
{
    return read(&Settings::normalizedProjectionPlane);
}

void TWSceneKitShadowProgram::setNormalizedProjectionPlane(const QVector4D &plane)
{
    write("normalizedProjectionPlane", &Settings::normalizedProjectionPlane, plane);
}

QVector4D TWSceneKitShadowProgram::additionalClipPlane() const
{
    return read(&Settings::additionalClipPlane);
}

void TWSceneKitShadowProgram::setAdditionalClipPlane(const QVector4D &plane)
{
    write("additionalClipPlane", &Settings::additionalClipPlane, plane);
    // As with the projection plane, only the normalised form reaches the shaders, and a value set
    // directly before is replaced.
    setNormalizedAdditionalClipPlane(normalizedPlane(plane));
}

QVector4D TWSceneKitShadowProgram::normalizedAdditionalClipPlane() const
{
    return read(&Settings::normalizedAdditionalClipPlane);
}

void TWSceneKitShadowProgram::setNormalizedAdditionalClipPlane(const QVector4D &plane)
{
    write("normalizedAdditionalClipPlane", &Settings::normalizedAdditionalClipPlane, plane);
}

double TWSceneKitShadowProgram::projectionPlaneOffset() const
{
    return read(&Settings::projectionPlaneOffset);
}

void TWSceneKitShadowProgram::setProjectionPlaneOffset(double offset)
{
    write("projectionPlaneOffset", &Settings::projectionPlaneOffset, offset);
}

QVector3D TWSceneKitShadowProgram::projectedShadowDrawMin() const
{
    return read(&Settings::projectedShadowDrawMin);
}

void TWSceneKitShadowProgram::setProjectedShadowDrawMin(const QVector3D &minimum)
{
    write("projectedShadowDrawMin", &Settings::projectedShadowDrawMin, minimum);
}

QVector3D TWSceneKitShadowProgram::projectedShadowDrawMax() const
{
    return read(&Settings::projectedShadowDrawMax);
}

void TWSceneKitShadowProgram::setProjectedShadowDrawMax(const QVector3D &maximum)
{
    write("projectedShadowDrawMax", &Settings::projectedShadowDrawMax, maximum);
}

bool TWSceneKitShadowProgram::usesAmbientProjection() const
{
    return read(&Settings::usesAmbientProjection);
}

void TWSceneKitShadowProgram::setUsesAmbientProjection(bool ambient)
{
    write("usesAmbientProjection", &Settings::usesAmbientProjection, ambient);
}

QVector3D TWSceneKitShadowProgram::lightPosition() const
{
    return read(&Settings::lightPosition);
}

void TWSceneKitShadowProgram::setLightPosition(const QVector3D &position)
{
    write("lightPosition", &Settings::lightPosition, position);
}

double TWSceneKitShadowProgram::lightRadius() const
{
    return read(&Settings::lightRadius);
}

void TWSceneKitShadowProgram::setLightRadius(double radius)
{
    write("lightRadius", &Settings::lightRadius, radius);
}

std::shared_ptr<TWSceneKitShadowProgramLightPositionDelegate> TWSceneKitShadowProgram::lightPositionDelegate() const
{
    // Null when no delegate was set or when it has since been destroyed. The caller's reference
    // keeps it alive while in use.
    return read(&Settings::lightPositionDelegate).lock();
}

void TWSceneKitShadowProgram::setLightPositionDelegate(
    const std::shared_ptr<TWSceneKitShadowProgramLightPositionDelegate> &delegate)
{
    // Written directly, not through write(), so observers hear nothing of a new delegate.
    std::lock_guard lock(m_mutex);
    m_settings.lightPositionDelegate = delegate;
}

bool TWSceneKitShadowProgram::suppressSoftHorizontalEdges() const
{
    return read(&Settings::suppressSoftHorizontalEdges);
}

void TWSceneKitShadowProgram::setSuppressSoftHorizontalEdges(bool suppress)
{
    write("suppressSoftHorizontalEdges", &Settings::suppressSoftHorizontalEdges, suppress);
}

bool TWSceneKitShadowProgram::suppressSoftVerticalEdges() const
{
    return read(&Settings::suppressSoftVerticalEdges);
}

void TWSceneKitShadowProgram::setSuppressSoftVerticalEdges(bool suppress)
{
    write("suppressSoftVerticalEdges", &Settings::suppressSoftVerticalEdges, suppress);
}

double TWSceneKitShadowProgram::shadowMaxAlpha() const
{
    return read(&Settings::shadowMaxAlpha);
}

void TWSceneKitShadowProgram::setShadowMaxAlpha(double alpha)
{
    write("shadowMaxAlpha", &Settings::shadowMaxAlpha, alpha);
}

double TWSceneKitShadowProgram::shadowGamma() const
{
    return read(&Settings::shadowGamma);
}

void TWSceneKitShadowProgram::setShadowGamma(double gamma)
{
    write("shadowGamma", &Settings::shadowGamma, gamma);
}

std::shared_ptr<scenegraph::Geometry>
TWSceneKitShadowProgram::shadowCastingPlaneWithWidth(double width, double height, const QColor &color,
                                                     QMatrix4x4 *requiredNodeTransform)
{
    using scenegraph::GeometrySource;
    using scenegraph::Semantic;
    // Only sizes and colours are made per call. With four vertices, a 2 × 3 caster gets 8 size
    // floats (2, 3 repeated) and 16 colour floats.
    const PlaneTemplate &shared = planeTemplate();
    const size_t count = size_t(shared.vertexCount);
    std::vector<float> sizes;
    sizes.reserve(count * 2);
    std::vector<float> colors;
    colors.reserve(count * 4);
    // Converted once here, so a colour given as HSV or CMYK is not converted again for each
    // component of each vertex.
    const QColor rgb = color.toRgb();
    for (size_t i = 0; i < count; ++i) {
        sizes.insert(sizes.end(), {float(width), float(height)});
        colors.insert(colors.end(), {float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()), float(rgb.alphaF())});
    }
    std::vector<std::shared_ptr<const GeometrySource>> sources;
    append(sources, shared, Semantic::Vertex);
    append(sources, shared, Semantic::Normal);
    append(sources, shared, Semantic::TexCoord);
    // The same width and height at every vertex, so interpolation across the square leaves them
    // unchanged.
    sources.push_back(GeometrySource::make(Semantic::TexCoord, 2, std::move(sizes), 1));
    append(sources, shared, Semantic::Color);
    sources.push_back(GeometrySource::make(Semantic::Color, 4, std::move(colors)));
    // The transform is optional; a caller passing null must scale the node itself.
    if (requiredNodeTransform) {
        // The geometry stays a unit square; the node carries the size, and the shader reads it from channel 1.
        requiredNodeTransform->setToIdentity();
        requiredNodeTransform->scale(float(width), float(height), 1.0f);
    }
    // The shared elements still fit, because the vertices keep the template's count and order.
    return std::make_shared<scenegraph::Geometry>(std::move(sources), shared.elements);
}

std::shared_ptr<scenegraph::Geometry>
TWSceneKitShadowProgram::shadowCastingPlaneWithWidth(double width, double height, QMatrix4x4 *requiredNodeTransform)
{
    return shadowCastingPlaneWithWidth(width, height, Qt::black, requiredNodeTransform);
}

void TWSceneKitShadowProgram::bindSemanticsForProgram(scenegraph::Program &program)
{
    program.setOpaque(false);
}

std::optional<TWSceneKitShadowProgram::UniformValue>
TWSceneKitShadowProgram::valueForSymbol(const QString &symbol) const
{
    // Works on a snapshot, so the lock is free when the delegate is called below and the delegate
    // may read this program's settings.
    const Settings s = settings();
    // The settings are doubles but UniformValue has no double, hence the casts to float here and
    // below.
    if (symbol == QLatin1String("u_projectionPlaneOffset"))
        return float(s.projectionPlaneOffset);
    if (symbol == QLatin1String(normProjectionPlaneSymbol))
        return s.normalizedProjectionPlane;
    if (symbol == QLatin1String("u_normAdditionalClipPlane"))
        return s.normalizedAdditionalClipPlane;
    if (symbol == QLatin1String("u_lightPositionWithRadius")) {
        const auto delegate = s.lightPositionDelegate.lock();
        // A delegate that has been destroyed counts as none, and the stored position is used. The
        // radius is the stored one either way.
        const QVector3D position = delegate ? delegate->shadowProgramLightPosition(*this) : s.lightPosition;
        return QVector4D(position, float(s.lightRadius));
    }
    if (symbol == QLatin1String("u_shadowMaxAlpha"))
        return float(s.shadowMaxAlpha);
    if (symbol == QLatin1String("u_shadowGamma"))
        return float(s.shadowGamma);
    if (symbol == QLatin1String("u_projectedShadowDrawMin"))
        return s.projectedShadowDrawMin;
    if (symbol == QLatin1String("u_projectedShadowDrawMax"))
        return s.projectedShadowDrawMax;
    // Each suppressed direction zeroes one component: suppressing only horizontal soft edges gives
    // (0, 1), suppressing neither gives (1, 1).
    if (symbol == QLatin1String("u_xyDistanceMultiplier"))
        return QVector2D(s.suppressSoftHorizontalEdges ? 0.0f : 1.0f, s.suppressSoftVerticalEdges ? 0.0f : 1.0f);
    if (symbol == QLatin1String("u_useAmbientProjection"))
        return int(s.usesAmbientProjection ? 1 : 0);
    return std::nullopt;
}

bool TWSceneKitShadowProgram::bindValueForSymbol(const QString &symbol, int location, QOpenGLShaderProgram &program)
{
    const std::optional<UniformValue> value = valueForSymbol(symbol);
    if (!value)
        return false;
    if (symbol == QLatin1String(normProjectionPlaneSymbol)) {
        // Projected shadows lie on other surfaces: they must not hide what is drawn after them.
        if (QOpenGLFunctions *gl = currentFunctions()) {
            GLboolean depthWrites = GL_TRUE;
            gl->glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
            // A second bind before the unbind would save the already disabled state, and depth
            // writes would then stay off.
            m_savedDepthWrites = depthWrites == GL_TRUE;
            gl->glDepthMask(GL_FALSE);
        }
    }
    // The type held in the variant picks the setUniformValue overload, so it must match the
    // uniform's type in the shader.
    std::visit([&](const auto &typed) { program.setUniformValue(location, typed); }, *value);
    return true;
}

void TWSceneKitShadowProgram::unbindValueForSymbol(const QString &symbol)
{
    // Does nothing unless a bind saved a state, so unbinding symbols that were never bound is
    // harmless.
    if (symbol != QLatin1String(normProjectionPlaneSymbol) || !m_savedDepthWrites)
        return;
    if (QOpenGLFunctions *gl = currentFunctions())
        gl->glDepthMask(*m_savedDepthWrites ? GL_TRUE : GL_FALSE);
    // Cleared even without a current context, so a stale state is not restored later.
    m_savedDepthWrites.reset();
}

void TWSceneKitShadowProgram::bindUniforms(QOpenGLShaderProgram &program, const scenegraph::DrawContext &context)
{
    (void)context;
    // Only the uniforms the shaders use, as a program's own uniforms are bound.
    for (const char *symbol : shadowSymbols) {
        const int location = program.uniformLocation(symbol);
        // The location is -1 for a name the linked program does not use. If u_normProjectionPlane
        // is unused, it is not bound and depth writes stay as they were.
        if (location >= 0)
            bindValueForSymbol(QLatin1String(symbol), location, program);
    }
}

void TWSceneKitShadowProgram::unbindUniforms(QOpenGLShaderProgram &program, const scenegraph::DrawContext &context)
{
    (void)program;
    (void)context;
    // Goes through all names without checking locations; only the one that saved state has
    // anything to undo.
    for (const char *symbol : shadowSymbols)
        unbindValueForSymbol(QLatin1String(symbol));
}
