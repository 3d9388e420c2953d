/*
 * Joins a provider's checked shader texts to a program that materials can draw with. The first
 * material creates the program, subscribes it to the provider and stores only a weak reference;
 * later materials reuse it while one still holds it. Once the last holder lets go, the program and
 * its subscriptions end together, and the next request builds a new one.
 */
#include "TWSceneKitProgramController.h"

#include "TWSceneKitProgramProvider.h"

#include "Material.h"
#include "ObservationToken.h"
#include "Program.h"
#include "SystemLog.h"

namespace {
// A program together with its observations of the provider, so they last exactly as long as the program does.
struct ObservedProgram {
    scenegraph::Program program;
    std::shared_ptr<foundation::ObservationToken> vertexObservation;
    std::shared_ptr<foundation::ObservationToken> fragmentObservation;
};
} // namespace

TWSceneKitProgramController::TWSceneKitProgramController(std::shared_ptr<TWSceneKitProgramProvider> provider)
    : m_programProvider(std::move(provider))
{}

TWSceneKitProgramController::~TWSceneKitProgramController() = default;

std::shared_ptr<TWSceneKitProgramProvider> TWSceneKitProgramController::providerWithBasename(const QString &basename)
{
    return TWSceneKitProgramProvider::sharedProgramProviderWithBasename(basename);
}

std::shared_ptr<TWSceneKitProgramController>
TWSceneKitProgramController::initWithShaderBasename(const QString &basename)
{
    auto provider = providerWithBasename(basename);
    if (!provider)
        return nullptr;
    return std::shared_ptr<TWSceneKitProgramController>(new TWSceneKitProgramController(std::move(provider)));
}

QString TWSceneKitProgramController::shaderBasename() const
{
    return m_programProvider->shaderBasename();
}

std::shared_ptr<TWSceneKitProgramController> TWSceneKitProgramController::copy() const
{
    // Only the provider is shared: the new controller starts with an empty weak reference, so its
    // first material makes a separate program. This creates the base type, so a subclass has to
    // override it to keep its own type.
    return std::shared_ptr<TWSceneKitProgramController>(new TWSceneKitProgramController(m_programProvider));
}

std::shared_ptr<scenegraph::Material> TWSceneKitProgramController::createMaterialDoubleSided(bool doubleSided)
{
    std::shared_ptr<scenegraph::Program> program = m_weakProgram.lock();
    if (!program) {
        auto observed = std::make_shared<ObservedProgram>();
        // The pointer leads to the program but owns the whole ObservedProgram, so a material
        // holding the program also keeps the observations alive.
        program = std::shared_ptr<scenegraph::Program>(observed, &observed->program);
        // Needs the controller to be owned by a shared_ptr already, which is why the factories are
        // the way to create one.
        program->setUniformProvider(shared_from_this());
        // The handler is stored in the program itself, so a strong pointer to the program here
        // would keep it alive forever; the weak one to the controller likewise avoids extending
        // its life.
        program->setErrorHandler([weakSelf = weak_from_this(), raw = program.get()](const QString &error) {
            if (const auto self = weakSelf.lock())
                self->handleError(*raw, error);
        });
        // Either text changing sets both, so a pair is always built together.
        scenegraph::Program *target = &observed->program;
        TWSceneKitProgramProvider *provider = m_programProvider.get();
        const auto apply = [target, provider](const foundation::KeyValueChange &) {
            target->setShaders(provider->validatedVertexShaderString(), provider->validatedFragmentShaderString());
        };
        // The initial notice gives the new program its shaders at once, without waiting for an
        // edit.
        observed->vertexObservation = provider->observe(QStringLiteral("validatedVertexShaderString"),
                                                        foundation::KeyValueObservingOption::Initial, apply);
        observed->fragmentObservation = provider->observe(QStringLiteral("validatedFragmentShaderString"),
                                                          foundation::KeyValueObservingOption::Initial, apply);
        // Runs once per program, not once per material.
        bindSemanticsForProgram(*program);
        m_weakProgram = program;
    }
    auto material = std::make_shared<scenegraph::Material>();
    material->setProgram(program);
    material->setDoubleSided(doubleSided);
    return material;
}

void TWSceneKitProgramController::bindSemanticsForProgram(scenegraph::Program &program)
{
    (void)program;
}

void TWSceneKitProgramController::bindUniforms(QOpenGLShaderProgram &program, const scenegraph::DrawContext &context)
{
    (void)program;
    (void)context;
}

void TWSceneKitProgramController::handleError(const scenegraph::Program &program, const QString &error)
{
    (void)program;
    foundation::logToSystem(QStringLiteral("%1\n%2").arg(QLatin1String(Q_FUNC_INFO), error));
}
