/*
 * Checks how shader texts travel from files on disk to the programs that materials draw with. Each
 * test runs with a temporary resource folder that SetUp puts in place of the bundle's own; most
 * write shader files there, build controllers by basename and look at the provider, the materials
 * and the captured log. Controllers of the same basename meet in one shared provider, which lives
 * only as long as something holds it. The last test drives a single source file object by hand.
 * Two tests need shaders compiled and are skipped off the xcb platform.
 */
#include "TWSceneKitProgramProvider.h"
#include "TWSceneKitProgramController.h"
#include "TWSceneKitShaderSourceFile.h"

#include "Bundle.h"
#include "LogCapture.h"
#include "Material.h"
#include "Program.h"
#include "VirtualDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {
const char goodVertex[] = R"(#version 120
attribute vec3 in_position;
uniform mat4 u_model;
uniform mat4 u_view;
uniform mat4 u_projection;
void main() { gl_Position = u_projection * u_view * u_model * vec4(in_position, 1.0); }
)";
const char goodFragment[] = R"(#version 120
void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 0.5); }
)";
// Differs from goodFragment only in its alpha, 0.25 against 0.5, so it is valid but its text can
// be told apart after a reload.
const char otherFragment[] = R"(#version 120
void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 0.25); }
)";
// No comma stands between 0.0 and 0.25, which is a syntax error, so this text can be read but not
// compiled.
const char brokenFragment[] = R"(#version 120
void main() { gl_FragColor = vec4(0.0, 0.0, 0.0 0.25); }
)";
} // namespace

// Shader files of a test basename in a resource folder of its own.
class TWSceneKitProgramProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Saved before setResourcePath replaces it below, since TearDown puts this path back for
        // the tests that follow in the same process.
        previousResources = foundation::Bundle::main().resourcePath();
        shaders = QDir(folder.path()).filePath(QStringLiteral("Shaders/Bookshelf"));
        ASSERT_TRUE(QDir().mkpath(shaders));
        foundation::Bundle::main().setResourcePath(folder.path());
    }
    void TearDown() override { foundation::Bundle::main().setResourcePath(previousResources); }

    // The file is closed when it goes out of scope, so the text is on disk once this returns. A
    // failed ASSERT_TRUE leaves only this helper; the calling test is marked as failed but runs
    // on.
    void write(const QString &name, const QByteArray &text)
    {
        QFile file(QDir(shaders).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    void writePair(const QString &basename, const QByteArray &vertex, const QByteArray &fragment)
    {
        write(basename + QStringLiteral(".vs"), vertex);
        write(basename + QStringLiteral(".fs"), fragment);
    }
    static bool hasGL() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

    QTemporaryDir folder;
    QString previousResources;
    QString shaders;
};

TEST_F(TWSceneKitProgramProviderTest, ShaderFolderIsTheResourcesOwn)
{
    EXPECT_EQ(TWSceneKitProgramProvider::enclosingShaderDirectoryURL(),
              QUrl::fromLocalFile(shaders + QLatin1Char('/')));
}

TEST_F(TWSceneKitProgramProviderTest, ControllersOfOneBasenameShareOneProviderWhileAnyLives)
{
    writePair(QStringLiteral("Shared"), goodVertex, goodFragment);
    auto first = TWSceneKitProgramController::initWithShaderBasename(QStringLiteral("Shared"));
    auto second = TWSceneKitProgramController::initWithShaderBasename(QStringLiteral("Shared"));
    ASSERT_TRUE(first && second);
    // first and second already hold the provider, so this lookup finds the live one instead of
    // making another.
    const auto provider = TWSceneKitProgramProvider::sharedProgramProviderWithBasename(QStringLiteral("Shared"));
    EXPECT_EQ(provider->shaderBasename(), QStringLiteral("Shared"));
    EXPECT_EQ(provider->validatedVertexShaderString(), QLatin1String(goodVertex));
    EXPECT_EQ(provider->validatedFragmentShaderString(), QLatin1String(goodFragment));
    EXPECT_EQ(TWSceneKitProgramProvider::sharedProgramProviderWithBasename(QStringLiteral("Shared")), provider);

    // Materials of one controller share its program; another controller has its own on the same texts.
    const auto a = first->createMaterialDoubleSided(false);
    const auto b = first->createMaterialDoubleSided(false);
    const auto c = second->createMaterialDoubleSided(false);
    EXPECT_EQ(a->program(), b->program());
    EXPECT_NE(a->program(), c->program());
    EXPECT_EQ(c->program()->fragmentShader(), QLatin1String(goodFragment));
    EXPECT_TRUE(a->program()->isOpaque());
}

TEST_F(TWSceneKitProgramProviderTest, ProviderIsMadeAgainAfterTheLastHolderGoes)
{
    writePair(QStringLiteral("Again"), goodVertex, goodFragment);
    // The returned shared pointer is a temporary that dies at the end of this statement. Nothing
    // else holds the provider, so the weak pointer has already expired on the next line.
    std::weak_ptr<TWSceneKitProgramProvider> old =
        TWSceneKitProgramProvider::sharedProgramProviderWithBasename(QStringLiteral("Again"));
    EXPECT_TRUE(old.expired());
    auto controller = TWSceneKitProgramController::initWithShaderBasename(QStringLiteral("Again"));
    ASSERT_TRUE(controller);
    // Here the controller keeps the provider alive, so the weak pointer outlasts the temporary;
    // resetting the controller then drops the last hold.
    old = TWSceneKitProgramProvider::sharedProgramProviderWithBasename(QStringLiteral("Again"));
    EXPECT_FALSE(old.expired());
    controller.reset();
    EXPECT_TRUE(old.expired());
}

TEST_F(TWSceneKitProgramProviderTest, MissingOrUnreadableFilesMakeNoController)
{
    // The bytes FF and FE occur in no valid UTF-8 text, so this file exists and opens but cannot
    // be decoded as such.
    writePair(QStringLiteral("Invalid"), goodVertex, QByteArray("void main() {}\xff\xfe"));
    write(QStringLiteral("OnlyVertex.vs"), goodVertex);
    for (const QString basename :
         {QStringLiteral("OnlyVertex"), QStringLiteral("Nothing"), QStringLiteral("Invalid")}) {
        SCOPED_TRACE(basename.toStdString());
        // A fresh capture per basename, so that the message logged for one cannot satisfy the
        // check for the next.
        const LogCapture log;
        EXPECT_FALSE(TWSceneKitProgramController::initWithShaderBasename(basename));
        EXPECT_TRUE(log.contains(QStringLiteral("Unable to read shader at")));
    }
    EXPECT_FALSE(TWSceneKitProgramController::initWithShaderBasename(QString()));
}

TEST_F(TWSceneKitProgramProviderTest, BrokenEditKeepsTheLastGoodPairAndAFixReloads)
{
    if (!hasGL())
        BRAMBLY_SKIP_WITHOUT_DISPLAY("No X display: shaders cannot be compiled to check them");
    writePair(QStringLiteral("Live"), goodVertex, goodFragment);
    const auto controller = TWSceneKitProgramController::initWithShaderBasename(QStringLiteral("Live"));
    ASSERT_TRUE(controller);
    const auto material = controller->createMaterialDoubleSided(false);
    const auto program = material->program();
    ASSERT_EQ(program->fragmentShader(), QLatin1String(goodFragment));

    {
        const LogCapture log;
        write(QStringLiteral("Live.fs"), brokenFragment);
        // qWaitFor keeps the event loop running while it polls, which lets the change on disk be
        // noticed; it gives up after 5000 ms. Waiting for the logged error also makes sure the
        // broken text has been tried before the program is checked below.
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("Live.fs: ")); }, 5000))
            << "the compile error is logged";
    }
    EXPECT_EQ(program->vertexShader(), QLatin1String(goodVertex));
    EXPECT_EQ(program->fragmentShader(), QLatin1String(goodFragment));

    // The program is the same object as before the edits: a good text reaches materials already
    // made, with no new controller or material.
    write(QStringLiteral("Live.fs"), otherFragment);
    EXPECT_TRUE(QTest::qWaitFor([&] { return program->fragmentShader() == QLatin1String(otherFragment); }, 5000));
    EXPECT_EQ(program->vertexShader(), QLatin1String(goodVertex));
}

TEST_F(TWSceneKitProgramProviderTest, FirstPairThatDoesNotLinkLeavesTheProgramWithoutShaders)
{
    if (!hasGL())
        BRAMBLY_SKIP_WITHOUT_DISPLAY("No X display: shaders cannot be compiled to check them");
    // Each compiles alone, but the fragment shader reads a varying the vertex shader never writes.
    const char readsVarying[] = "#version 120\nvarying vec4 v_missing;\nvoid main() { gl_FragColor = v_missing; }\n";
    // Without a main function this still compiles as a vertex shader; the pair fails only when it
    // is linked.
    const char noMain[] = "#version 120\nattribute vec3 in_position;\n";
    writePair(QStringLiteral("Unlinked"), noMain, readsVarying);
    const LogCapture log;
    const auto controller = TWSceneKitProgramController::initWithShaderBasename(QStringLiteral("Unlinked"));
    ASSERT_TRUE(controller) << "readable files make a controller";
    EXPECT_TRUE(log.contains(QStringLiteral("Unlinked: Vertex + fragment shader link error: ")));
    const auto program = controller->createMaterialDoubleSided(false)->program();
    EXPECT_TRUE(program->vertexShader().isEmpty());
    EXPECT_TRUE(program->fragmentShader().isEmpty());
}

TEST_F(TWSceneKitProgramProviderTest, SourceFileTellsObserversOnlyOfNewText)
{
    write(QStringLiteral("Plain.vs"), "one");
    const auto file = TWSceneKitShaderSourceFile::initWithURL(QUrl::fromLocalFile(QDir(shaders).filePath("Plain.vs")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->shaderString(), QStringLiteral("one"));
    // Counts notifications: updating while the file still says "one" must leave this at 0, and
    // going from "one" to "two" must raise it to exactly 1.
    int changes = 0;
    const auto token =
        file->observe(QStringLiteral("shaderString"), {}, [&](const foundation::KeyValueChange &) { ++changes; });
    file->updateShaderString();
    EXPECT_EQ(changes, 0);
    write(QStringLiteral("Plain.vs"), "two");
    file->updateShaderString();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(file->shaderString(), QStringLiteral("two"));

    // A file that goes away keeps its last text.
    QFile::remove(QDir(shaders).filePath("Plain.vs"));
    const LogCapture log;
    file->updateShaderString();
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to read shader at")));
    EXPECT_EQ(file->shaderString(), QStringLiteral("two"));
}
