/*
 * Turns two watched shader files into a pair of texts that observers can rely on to belong
 * together. Each change in either file leads to updateValidatedShaderStrings(), which compiles and
 * links both current texts in a temporary GL context and publishes them only if that does not
 * fail. Providers are found through a weak cache by basename, so controllers of the same basename
 * share one set of files and one validation.
 */
#include "TWSceneKitProgramProvider.h"

#include "BookshelfShaderResources.h"
#include "TWSceneKitShaderSourceFile.h"

#include "Bundle.h"
#include "KeyValuePropertyTable.h"
#include "ObservationToken.h"
#include "SystemLog.h"

#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>
#include <QtOpenGL/QOpenGLShader>
#include <QtOpenGL/QOpenGLShaderProgram>

namespace {
// Unchecked is kept apart from Failed because its texts are still published, while failed ones are
// dropped.
enum class Validation { Built, Failed, Unchecked };

// Makes a context of the views' kind current for the call, then puts back whatever was current.
class ThrowAwayContext {
public:
    ThrowAwayContext() : m_previous(QOpenGLContext::currentContext())
    {
        if (m_previous)
            m_previousSurface = m_previous->surface();
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setDepthBufferSize(24);
        m_surface.setFormat(format);
        m_surface.create();
        m_context.setFormat(format);
        // Each step depends on the one before, and the first failure leaves m_current false, which
        // validate() reports as Unchecked.
        m_current = m_surface.isValid() && m_context.create() && m_context.makeCurrent(&m_surface);
    }
    ~ThrowAwayContext()
    {
        if (m_current)
            m_context.doneCurrent();
        // Restoring the caller's context matters because validation can run in the middle of other
        // GL work, which would otherwise go on with no current context.
        if (m_previous && m_previousSurface)
            m_previous->makeCurrent(m_previousSurface);
    }
    bool isCurrent() const { return m_current; }

private:
    QOpenGLContext *m_previous;
    QSurface *m_previousSurface = nullptr;
    // Declared before the context, so the context is destroyed first and never outlives the
    // surface it was current on.
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    bool m_current = false;
};

void logLog(const QString &prefix, const QString &log)
{
    foundation::logToSystem(prefix + log);
}

QUrl fileInFolder(const QUrl &folder, const QString &name)
{
    QUrl file = folder;
    // Plain joining, so the folder's path must end in a slash: "/Shaders/Bookshelf/" and "a.vs"
    // give "/Shaders/Bookshelf/a.vs".
    file.setPath(folder.path() + name);
    return file;
}

Validation validate(const QString &basename, const QString &vertex, const QString &fragment)
{
    // Declared first so that it is destroyed last: the shaders and the program below must release
    // their GL objects while this context is still current.
    ThrowAwayContext context;
    if (!context.isCurrent())
        return Validation::Unchecked;
    QOpenGLShader vertexShader(QOpenGLShader::Vertex);
    if (!vertexShader.compileSourceCode(vertex)) {
        logLog(QStringLiteral("%1.vs: ").arg(basename), vertexShader.log());
        return Validation::Failed;
    }
    QOpenGLShader fragmentShader(QOpenGLShader::Fragment);
    if (!fragmentShader.compileSourceCode(fragment)) {
        logLog(QStringLiteral("%1.fs: ").arg(basename), fragmentShader.log());
        return Validation::Failed;
    }
    QOpenGLShaderProgram program;
    program.addShader(&vertexShader);
    program.addShader(&fragmentShader);
    if (!program.link()) {
        logLog(QStringLiteral("%1: Vertex + fragment shader link error: ").arg(basename), program.log());
        return Validation::Failed;
    }
    return Validation::Built;
}
} // namespace

TWSceneKitProgramProvider::~TWSceneKitProgramProvider() = default;

std::shared_ptr<TWSceneKitProgramProvider>
TWSceneKitProgramProvider::sharedProgramProviderWithBasename(const QString &basename)
{
    // Held weakly: a provider lives while controllers hold it and is made again after the last one goes.
    static QHash<QString, std::weak_ptr<TWSceneKitProgramProvider>> providers;
    if (auto provider = providers.value(basename).lock())
        return provider;
    auto provider = initWithShaderBasename(basename);
    // A failure is not remembered, so a later call tries the files again. Inserting also replaces
    // the expired entry of an earlier provider.
    if (provider)
        providers.insert(basename, provider);
    return provider;
}

QUrl TWSceneKitProgramProvider::enclosingShaderDirectoryURL()
{
    const QDir folder(foundation::Bundle::main().resourcePath() + QStringLiteral("/Shaders/Bookshelf"));
    // The choice is made for the folder as a whole: if it exists but lacks one of the files, the
    // built-in copy is not used instead.
    if (folder.exists())
        return QUrl::fromLocalFile(folder.absolutePath() + QLatin1Char('/'));
    QUrl builtIn;
    builtIn.setScheme(QStringLiteral("qrc"));
    // The first character is dropped because TWSceneKitShaderSourceFile puts the ":" back in front
    // of a qrc URL's path when it reads the file.
    builtIn.setPath(bookshelf::builtInShaderFolder().mid(1) + QLatin1Char('/'));
    return builtIn;
}

std::shared_ptr<TWSceneKitProgramProvider> TWSceneKitProgramProvider::initWithShaderBasename(const QString &basename)
{
    if (basename.isEmpty())
        return nullptr;
    std::shared_ptr<TWSceneKitProgramProvider> provider(new TWSceneKitProgramProvider);
    provider->m_shaderBasename = basename;
    const QUrl folder = enclosingShaderDirectoryURL();
    provider->m_vertexShaderSourceFile =
        TWSceneKitShaderSourceFile::initWithURL(fileInFolder(folder, basename + QStringLiteral(".vs")));
    provider->m_fragmentShaderSourceFile =
        TWSceneKitShaderSourceFile::initWithURL(fileInFolder(folder, basename + QStringLiteral(".fs")));
    if (!provider->m_vertexShaderSourceFile || !provider->m_fragmentShaderSourceFile)
        return nullptr;
    // A raw pointer, because the provider owns the files and the observations; a shared_ptr in the
    // callback would form a cycle and keep the provider alive forever.
    TWSceneKitProgramProvider *raw = provider.get();
    const auto revalidate = [raw](const foundation::KeyValueChange &) { raw->updateValidatedShaderStrings(); };
    provider->m_vertexObservation =
        provider->m_vertexShaderSourceFile->observe(QStringLiteral("shaderString"), {}, revalidate);
    provider->m_fragmentObservation =
        provider->m_fragmentShaderSourceFile->observe(QStringLiteral("shaderString"), {}, revalidate);
    // The observations above ask for no initial notice, so the first validation is started here.
    // If it fails, the provider is still returned, with null texts, and a later good edit fills
    // them in.
    provider->updateValidatedShaderStrings();
    return provider;
}

const foundation::KeyValuePropertyTable *TWSceneKitProgramProvider::keyValueProperties() const
{
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(KeyValueObject::keyValueProperties())
            .property(QStringLiteral("shaderBasename"), &TWSceneKitProgramProvider::shaderBasename)
            .property(QStringLiteral("validatedVertexShaderString"),
                      &TWSceneKitProgramProvider::validatedVertexShaderString)
            .property(QStringLiteral("validatedFragmentShaderString"),
                      &TWSceneKitProgramProvider::validatedFragmentShaderString);
    return &table;
}

void TWSceneKitProgramProvider::updateValidatedShaderStrings()
{
    const QString vertex = m_vertexShaderSourceFile->shaderString();
    const QString fragment = m_fragmentShaderSourceFile->shaderString();
    // Saves a GL context and a compile when nothing differs from the published pair, for instance
    // after a bad edit is undone.
    if (vertex == m_validatedVertexShaderString && fragment == m_validatedFragmentShaderString)
        return;
    switch (validate(m_shaderBasename, vertex, fragment)) {
    case Validation::Failed:
        // Keeps the last good pair. If a varying is renamed in both files, saving the first one
        // fails to link and changes nothing; saving the second makes the pair link, and both are
        // published together.
        return;
    case Validation::Unchecked:
        // Without GL nothing is drawn either; the renderer checks the texts again when it builds them.
        foundation::logToSystem(QStringLiteral("%1: no OpenGL context to check the shaders with; using them unchecked")
                                    .arg(m_shaderBasename));
        break;
    case Validation::Built:
        break;
    }
    const QString vertexKey = QStringLiteral("validatedVertexShaderString");
    const QString fragmentKey = QStringLiteral("validatedFragmentShaderString");
    // Both keys are announced before either text is stored and completed only after both are, so
    // an observer of one key that reads both never sees a mixed pair. Both are announced even if
    // only one text changed.
    willChangeValueForKey(vertexKey);
    willChangeValueForKey(fragmentKey);
    m_validatedVertexShaderString = vertex;
    m_validatedFragmentShaderString = fragment;
    didChangeValueForKey(fragmentKey);
    didChangeValueForKey(vertexKey);
}
