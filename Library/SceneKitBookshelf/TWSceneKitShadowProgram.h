#pragma once

#include "TWSceneKitProgramController.h"

#include <QtGui/QColor>
#include <QtGui/QMatrix4x4>
#include <QtGui/QVector2D>
#include <QtGui/QVector3D>
#include <QtGui/QVector4D>

#include <mutex>
#include <optional>
#include <variant>

namespace scenegraph {
class Geometry;
}
class TWSceneKitShadowProgramLightPositionDelegate;

// The program of the bookshelf's soft shadows: flat shadow-casting planes whose shaders (the
// "TWSceneKitShadowProgram" shader files) darken what lies behind or below them, projected from a light with a
// radius onto a plane, faded by a maximum alpha and a gamma. This object holds those settings and hands them to the
// shaders at each draw. Settings may change on the main thread while another thread renders: each is read and
// written whole. The appearance parameters set shadowMaxAlpha, shadowGamma and lightRadius by key-value coding.
class TWSceneKitShadowProgram : public TWSceneKitProgramController {
public:
    // With the shader files named after this class.
    static std::shared_ptr<TWSceneKitShadowProgram> init();
    static std::shared_ptr<TWSceneKitShadowProgram> initWithShaderBasename(const QString &basename);

    // A plane (a, b, c, d); setting it also sets the normalised one.
    QVector4D projectionPlane() const;
    void setProjectionPlane(const QVector4D &plane);
    QVector4D normalizedProjectionPlane() const;
    void setNormalizedProjectionPlane(const QVector4D &plane);
    QVector4D additionalClipPlane() const;
    void setAdditionalClipPlane(const QVector4D &plane);
    QVector4D normalizedAdditionalClipPlane() const;
    void setNormalizedAdditionalClipPlane(const QVector4D &plane);
    double projectionPlaneOffset() const;
    void setProjectionPlaneOffset(double offset);
    // The box outside which no shadow is drawn; unbounded at first.
    QVector3D projectedShadowDrawMin() const;
    void setProjectedShadowDrawMin(const QVector3D &minimum);
    QVector3D projectedShadowDrawMax() const;
    void setProjectedShadowDrawMax(const QVector3D &maximum);
    bool usesAmbientProjection() const;
    void setUsesAmbientProjection(bool ambient);
    // Used when no delegate supplies the position.
    QVector3D lightPosition() const;
    void setLightPosition(const QVector3D &position);
    double lightRadius() const;
    void setLightRadius(double radius);
    std::shared_ptr<TWSceneKitShadowProgramLightPositionDelegate> lightPositionDelegate() const;
    // Held weakly.
    void setLightPositionDelegate(const std::shared_ptr<TWSceneKitShadowProgramLightPositionDelegate> &delegate);
    bool suppressSoftHorizontalEdges() const;
    void setSuppressSoftHorizontalEdges(bool suppress);
    bool suppressSoftVerticalEdges() const;
    void setSuppressSoftVerticalEdges(bool suppress);
    double shadowMaxAlpha() const;
    void setShadowMaxAlpha(double alpha);
    double shadowGamma() const;
    void setShadowGamma(double gamma);

    // The first three components divided by the length of (a, b, c), d kept; a plane without a normal is kept.
    static QVector4D normalizedPlane(const QVector4D &plane);

    // A unit square (it shows the shadow of a width × height caster) carrying the caster's size as texture
    // channel 1 and the colour as a colour per vertex. The node showing it must be scaled by the required node
    // transform, a scale by (width, height, 1).
    static std::shared_ptr<scenegraph::Geometry>
    shadowCastingPlaneWithWidth(double width, double height, const QColor &color, QMatrix4x4 *requiredNodeTransform);
    // The same in black.
    static std::shared_ptr<scenegraph::Geometry> shadowCastingPlaneWithWidth(double width, double height,
                                                                             QMatrix4x4 *requiredNodeTransform);

    // The value the shaders get for one of the shadow uniforms (u_normProjectionPlane, u_lightPositionWithRadius,
    // ...); nothing for any other symbol. Asks the delegate for the light position when there is one.
    using UniformValue = std::variant<float, int, QVector2D, QVector3D, QVector4D>;
    std::optional<UniformValue> valueForSymbol(const QString &symbol) const;

    // Sets one uniform of the bound program; false for symbols that are not the shadow's. Binding
    // u_normProjectionPlane saves the depth-write state and turns depth writes off until it is unbound.
    bool bindValueForSymbol(const QString &symbol, int location, QOpenGLShaderProgram &program);
    void unbindValueForSymbol(const QString &symbol);

    std::shared_ptr<TWSceneKitProgramController> copy() const override;
    void bindUniforms(QOpenGLShaderProgram &program, const scenegraph::DrawContext &context) override;
    void unbindUniforms(QOpenGLShaderProgram &program, const scenegraph::DrawContext &context) override;

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;
    // Shadows blend over what is behind them.
    void bindSemanticsForProgram(scenegraph::Program &program) override;

private:
    explicit TWSceneKitShadowProgram(std::shared_ptr<TWSceneKitProgramProvider> provider);

    struct Settings {
        QVector4D projectionPlane;
        QVector4D normalizedProjectionPlane;
        QVector4D additionalClipPlane;
        QVector4D normalizedAdditionalClipPlane;
        double projectionPlaneOffset = 0.0;
        QVector3D projectedShadowDrawMin;
        QVector3D projectedShadowDrawMax;
        bool usesAmbientProjection = false;
        QVector3D lightPosition;
        double lightRadius = 0.0;
        std::weak_ptr<TWSceneKitShadowProgramLightPositionDelegate> lightPositionDelegate;
        bool suppressSoftHorizontalEdges = false;
        bool suppressSoftVerticalEdges = false;
        double shadowMaxAlpha = 1.0;
        double shadowGamma = 1.6;
    };
    Settings settings() const;
    template <class T> T read(T Settings::*member) const;
    template <class T, class U> void write(const char *key, T Settings::*member, const U &value);

    mutable std::mutex m_mutex;
    Settings m_settings;
    // Depth writes as they were before u_normProjectionPlane was bound (the rendering thread's).
    std::optional<bool> m_savedDepthWrites;
};
