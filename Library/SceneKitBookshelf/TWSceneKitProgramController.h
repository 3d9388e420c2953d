#pragma once

#include "KeyValueObject.h"
#include "UniformProvider.h"

#include <QtCore/QString>

#include <memory>

namespace scenegraph {
class Material;
class Program;
} // namespace scenegraph
class TWSceneKitProgramProvider;

// Makes materials that draw with a custom program whose shaders are the validated texts of a basename's shader
// files, following every good edit of those files. All materials of one controller share one program, which lives
// while some material uses it; the controller is that program's uniform provider. Held by std::shared_ptr; main
// thread, but for the uniform calls, which come from the thread that renders.
class TWSceneKitProgramController : public foundation::KeyValueObject,
                                    public scenegraph::UniformProvider,
                                    public std::enable_shared_from_this<TWSceneKitProgramController> {
public:
    // Null when the basename's shader files cannot be read.
    static std::shared_ptr<TWSceneKitProgramController> initWithShaderBasename(const QString &basename);
    ~TWSceneKitProgramController() override;

    QString shaderBasename() const;

    // A new material drawn with this controller's program (made on first need).
    std::shared_ptr<scenegraph::Material> createMaterialDoubleSided(bool doubleSided);

    // A controller of the same class and basename, with a program of its own.
    virtual std::shared_ptr<TWSceneKitProgramController> copy() const;

    // Where the renderer reports that the program failed to build.
    void handleError(const scenegraph::Program &program, const QString &error);

    // Plain controllers set no uniforms of their own: the scene layer sets the matrices.
    void bindUniforms(QOpenGLShaderProgram &program, const scenegraph::DrawContext &context) override;

protected:
    explicit TWSceneKitProgramController(std::shared_ptr<TWSceneKitProgramProvider> provider);
    // The shared provider of the basename, or null (logged by the provider) when its files cannot be read.
    static std::shared_ptr<TWSceneKitProgramProvider> providerWithBasename(const QString &basename);

    // Settings of a new program. The scene layer binds the attributes (in_position, in_normal, in_color,
    // in_unitTexCoord, in_sizeTexCoord) and matrices (u_model, u_view, u_projection) by name for every program.
    virtual void bindSemanticsForProgram(scenegraph::Program &program);

    const std::shared_ptr<TWSceneKitProgramProvider> &programProvider() const { return m_programProvider; }

private:
    std::shared_ptr<TWSceneKitProgramProvider> m_programProvider;
    std::weak_ptr<scenegraph::Program> m_weakProgram;
};
