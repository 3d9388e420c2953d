/*
 * Tests the settings of a projected shadow by the values its shaders would receive for them. Many
 * tests set a property and read back the matching uniform through valueForSymbol; the rest cover
 * access by key, copying, the sharing of one scene program among materials, and the geometry that
 * casts the shadow. The scene program points back to the shadow program as its uniform provider,
 * which ties the settings to what is drawn. The fixture makes a new shadow program for each of its
 * tests, so settings do not carry over.
 */
#include "TWSceneKitShadowProgram.h"
#include "TWSceneKitShadowProgramLightPositionDelegate.h"

#include "Geometry.h"
#include "Material.h"
#include "Program.h"

#include <QtOpenGL/QOpenGLShaderProgram>
#include <gtest/gtest.h>

#include <cmath>

namespace {
// Gives a position unlike those the tests set on the program itself, and records which program
// asked, so a test can tell both where the value came from and that the right object was passed.
class FixedLight : public TWSceneKitShadowProgramLightPositionDelegate {
public:
    QVector3D shadowProgramLightPosition(const TWSceneKitShadowProgram &shadowProgram) override
    {
        asked = &shadowProgram;
        return QVector3D(7, 8, 9);
    }
    const TWSceneKitShadowProgram *asked = nullptr;
};

// Fails the test when the symbol is unknown or its value has another type than T: the variant must
// hold exactly T, so a float uniform read as int is a failure, not a conversion. EXPECT is used
// because ASSERT cannot return from a function with a result; a default T is returned so that the
// caller can go on.
template <class T> T valueOf(const TWSceneKitShadowProgram &program, const char *symbol)
{
    const auto value = program.valueForSymbol(QLatin1String(symbol));
    EXPECT_TRUE(value) << symbol;
    EXPECT_TRUE(value && std::holds_alternative<T>(*value)) << symbol;
    return value && std::holds_alternative<T>(*value) ? std::get<T>(*value) : T();
}
} // namespace

class TWSceneKitShadowProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = TWSceneKitShadowProgram::init();
        ASSERT_TRUE(program) << "the shadow shaders ship with the program";
    }
    std::shared_ptr<TWSceneKitShadowProgram> program;
};

TEST_F(TWSceneKitShadowProgramTest, StartsWithUnboundedDrawBoxFullAlphaAndGamma)
{
    EXPECT_EQ(program->shaderBasename(), QStringLiteral("TWSceneKitShadowProgram"));
    EXPECT_EQ(valueOf<QVector4D>(*program, "u_normProjectionPlane"), QVector4D());
    EXPECT_EQ(valueOf<QVector4D>(*program, "u_normAdditionalClipPlane"), QVector4D());
    EXPECT_EQ(valueOf<float>(*program, "u_projectionPlaneOffset"), 0.0f);
    const QVector3D minimum = valueOf<QVector3D>(*program, "u_projectedShadowDrawMin");
    const QVector3D maximum = valueOf<QVector3D>(*program, "u_projectedShadowDrawMax");
    // The box runs from minus to plus infinity on each axis, so it cuts nothing off until limits
    // are set.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_TRUE(std::isinf(minimum[axis]) && minimum[axis] < 0);
        EXPECT_TRUE(std::isinf(maximum[axis]) && maximum[axis] > 0);
    }
    EXPECT_EQ(valueOf<int>(*program, "u_useAmbientProjection"), 0);
    EXPECT_EQ(valueOf<QVector4D>(*program, "u_lightPositionWithRadius"), QVector4D());
    EXPECT_EQ(valueOf<QVector2D>(*program, "u_xyDistanceMultiplier"), QVector2D(1, 1));
    EXPECT_EQ(valueOf<float>(*program, "u_shadowMaxAlpha"), 1.0f);
    EXPECT_FLOAT_EQ(valueOf<float>(*program, "u_shadowGamma"), 1.6f);
}

TEST_F(TWSceneKitShadowProgramTest, PlanesAreNormalisedKeepingTheirDistanceTerm)
{
    struct Case {
        QVector4D plane;
        QVector4D normalized;
    };
    // Only x, y and z are divided by the length of the normal; w is passed on. For (3, 0, 4, -10)
    // the length is √(9 + 16) = 5, which gives (0.6, 0, 0.8) and leaves -10, where scaling the
    // whole plane would give -2.
    const Case cases[] = {
        {QVector4D(0, 0, 2, 4), QVector4D(0, 0, 1, 4)},
        {QVector4D(3, 0, 4, -10), QVector4D(0.6f, 0, 0.8f, -10)},
        {QVector4D(0, -0.5f, 0, 1), QVector4D(0, -1, 0, 1)},
        // No normal: nothing to divide by, so the plane stays as it is rather than becoming NaN.
        {QVector4D(0, 0, 0, 3), QVector4D(0, 0, 0, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.plane.x() << ' ' << c.plane.y() << ' ' << c.plane.z() << ' '
                                        << c.plane.w());
        program->setProjectionPlane(c.plane);
        program->setAdditionalClipPlane(c.plane);
        // The plain getters return the plane as it was set; normalising shows only in the bound
        // values.
        EXPECT_EQ(program->projectionPlane(), c.plane);
        EXPECT_EQ(program->additionalClipPlane(), c.plane);
        for (const char *symbol : {"u_normProjectionPlane", "u_normAdditionalClipPlane"}) {
            const QVector4D bound = valueOf<QVector4D>(*program, symbol);
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(bound[i], c.normalized[i]) << symbol << ' ' << i;
        }
    }
}

TEST_F(TWSceneKitShadowProgramTest, SoftEdgeSwitchesTurnOffTheirAxis)
{
    struct Case {
        bool horizontal, vertical;
        QVector2D multiplier;
    };
    // Suppressing horizontal edges zeroes x and suppressing vertical ones zeroes y, each without
    // touching the other. The cases run on one program, so the third also shows that the
    // horizontal switch, set back to false, gives its 1 back.
    for (const Case &c :
         {Case{false, false, {1, 1}}, Case{true, false, {0, 1}}, Case{false, true, {1, 0}}, Case{true, true, {0, 0}}}) {
        program->setSuppressSoftHorizontalEdges(c.horizontal);
        program->setSuppressSoftVerticalEdges(c.vertical);
        EXPECT_EQ(valueOf<QVector2D>(*program, "u_xyDistanceMultiplier"), c.multiplier)
            << c.horizontal << ' ' << c.vertical;
    }
}

TEST_F(TWSceneKitShadowProgramTest, LightPositionComesFromTheDelegateWhileThereIsOne)
{
    program->setLightPosition(QVector3D(1, 2, 3));
    program->setLightRadius(0.25);
    // The light travels as one vector: position in x, y and z, radius in w.
    EXPECT_EQ(valueOf<QVector4D>(*program, "u_lightPositionWithRadius"), QVector4D(1, 2, 3, 0.25f));
    {
        const auto delegate = std::make_shared<FixedLight>();
        program->setLightPositionDelegate(delegate);
        EXPECT_EQ(valueOf<QVector4D>(*program, "u_lightPositionWithRadius"), QVector4D(7, 8, 9, 0.25f));
        EXPECT_EQ(delegate->asked, program.get());
    }
    // Held weakly: once the delegate is gone, the program's own position is used again.
    EXPECT_FALSE(program->lightPositionDelegate());
    EXPECT_EQ(valueOf<QVector4D>(*program, "u_lightPositionWithRadius"), QVector4D(1, 2, 3, 0.25f));
}

TEST_F(TWSceneKitShadowProgramTest, OtherSymbolsAreNotTheShadowsToBind)
{
    EXPECT_FALSE(program->valueForSymbol(QStringLiteral("u_model")));
    // Symbols are matched with regard to case: u_shadowMaxAlpha is known, this spelling is not.
    EXPECT_FALSE(program->valueForSymbol(QStringLiteral("u_shadowmaxalpha")));
    // Has no shaders and is never linked; it only fills the parameter, since an unknown symbol is
    // refused with false.
    QOpenGLShaderProgram unused;
    EXPECT_FALSE(program->bindValueForSymbol(QStringLiteral("u_tint"), 0, unused));
}

TEST_F(TWSceneKitShadowProgramTest, AppearanceSettingsAreReachableByKey)
{
    program->setValueForKey(0.4, QStringLiteral("shadowMaxAlpha"));
    program->setValueForKey(2.2, QStringLiteral("shadowGamma"));
    program->setValueForKey(1.5, QStringLiteral("lightRadius"));
    EXPECT_DOUBLE_EQ(program->shadowMaxAlpha(), 0.4);
    EXPECT_DOUBLE_EQ(program->shadowGamma(), 2.2);
    EXPECT_DOUBLE_EQ(program->lightRadius(), 1.5);
    // The setting is read back as a double but bound as a float, hence the float comparison here.
    EXPECT_FLOAT_EQ(valueOf<float>(*program, "u_shadowMaxAlpha"), 0.4f);
    EXPECT_EQ(program->valueForKey(QStringLiteral("shadowGamma")).toDouble(), 2.2);

    int changes = 0;
    const auto token =
        program->observe(QStringLiteral("shadowMaxAlpha"), {}, [&](const foundation::KeyValueChange &) { ++changes; });
    program->setShadowMaxAlpha(0.7);
    EXPECT_EQ(changes, 1);
}

TEST_F(TWSceneKitShadowProgramTest, CopyCarriesEverySettingButDrawsWithItsOwnProgram)
{
    const auto delegate = std::make_shared<FixedLight>();
    // The values differ from the starting ones, so a setting left out of the copy would show. Only
    // the horizontal switch is turned on, which also tells the two edge switches apart.
    program->setProjectionPlane(QVector4D(0, 0, 2, 4));
    program->setAdditionalClipPlane(QVector4D(0, 3, 0, 1));
    program->setProjectionPlaneOffset(0.05);
    program->setProjectedShadowDrawMin(QVector3D(-1, -2, -3));
    program->setProjectedShadowDrawMax(QVector3D(1, 2, 3));
    program->setUsesAmbientProjection(true);
    program->setLightPosition(QVector3D(4, 5, 6));
    program->setLightRadius(2);
    program->setLightPositionDelegate(delegate);
    program->setSuppressSoftHorizontalEdges(true);
    program->setShadowMaxAlpha(0.3);
    program->setShadowGamma(1.1);

    // The cast succeeds only if copy() makes an object of this class and not merely of a base.
    const auto copy = std::dynamic_pointer_cast<TWSceneKitShadowProgram>(program->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->projectionPlane(), QVector4D(0, 0, 2, 4));
    EXPECT_EQ(copy->normalizedProjectionPlane(), QVector4D(0, 0, 1, 4));
    EXPECT_EQ(copy->normalizedAdditionalClipPlane(), QVector4D(0, 1, 0, 1));
    EXPECT_DOUBLE_EQ(copy->projectionPlaneOffset(), 0.05);
    EXPECT_EQ(copy->projectedShadowDrawMin(), QVector3D(-1, -2, -3));
    EXPECT_EQ(copy->projectedShadowDrawMax(), QVector3D(1, 2, 3));
    EXPECT_TRUE(copy->usesAmbientProjection());
    EXPECT_EQ(copy->lightPosition(), QVector3D(4, 5, 6));
    EXPECT_DOUBLE_EQ(copy->lightRadius(), 2);
    EXPECT_EQ(copy->lightPositionDelegate(), delegate);
    EXPECT_TRUE(copy->suppressSoftHorizontalEdges());
    EXPECT_FALSE(copy->suppressSoftVerticalEdges());
    EXPECT_DOUBLE_EQ(copy->shadowMaxAlpha(), 0.3);
    EXPECT_DOUBLE_EQ(copy->shadowGamma(), 1.1);

    const auto original = program->createMaterialDoubleSided(true);
    const auto copied = copy->createMaterialDoubleSided(false);
    ASSERT_TRUE(original->program() && copied->program());
    // The copy needs a scene program of its own, made from the same shader texts, because a
    // program names one uniform provider and the two objects may hold different settings.
    EXPECT_NE(original->program(), copied->program());
    EXPECT_EQ(copied->program()->vertexShader(), original->program()->vertexShader());
    EXPECT_EQ(copied->program()->fragmentShader(), original->program()->fragmentShader());
    EXPECT_TRUE(original->isDoubleSided());
    EXPECT_FALSE(copied->isDoubleSided());
    // Changing the copy leaves the original alone.
    copy->setShadowGamma(3);
    EXPECT_DOUBLE_EQ(program->shadowGamma(), 1.1);
}

TEST_F(TWSceneKitShadowProgramTest, MaterialsShareOneTranslucentProgramWithTheShippedShaders)
{
    const auto first = program->createMaterialDoubleSided(false);
    const auto second = program->createMaterialDoubleSided(true);
    ASSERT_TRUE(first->program());
    // Being double-sided belongs to the material, so it does not split the shared program.
    EXPECT_EQ(first->program(), second->program());
    EXPECT_FALSE(first->program()->isOpaque());
    EXPECT_TRUE(first->program()->vertexShader().contains(QLatin1String("u_normProjectionPlane")));
    EXPECT_TRUE(first->program()->fragmentShader().contains(QLatin1String("u_shadowGamma")));
    EXPECT_EQ(first->program()->uniformProvider(), program);

    // The program lives while a material uses it; a new one is made after.
    const std::weak_ptr<scenegraph::Program> old = first->program();
    // Both materials must let go, since either alone keeps the program alive. The shadow program
    // still exists when the pointer expires, so it does not own the scene program.
    first->setProgram(nullptr);
    second->setProgram(nullptr);
    EXPECT_TRUE(old.expired());
    EXPECT_TRUE(program->createMaterialDoubleSided(false)->program());
}

TEST(TWSceneKitShadowCastingPlaneTest, UnitSquareCarriesSizeAndColourPerVertex)
{
    using scenegraph::Semantic;
    QMatrix4x4 transform;
    const auto plane =
        TWSceneKitShadowProgram::shadowCastingPlaneWithWidth(6, 9, QColor::fromRgbF(1, 0.5f, 0, 0.25f), &transform);
    ASSERT_TRUE(plane);
    QMatrix4x4 expectedTransform;
    // The size is handed back as a scale, so the caller must apply this transform to the node to
    // get a 6 by 9 plane.
    expectedTransform.scale(6, 9, 1);
    EXPECT_EQ(transform, expectedTransform);
    // The geometry itself stays a unit square.
    const scenegraph::BoundingBox box = plane->boundingBox();
    EXPECT_EQ(box.min, QVector3D(-0.5f, -0.5f, 0));
    EXPECT_EQ(box.max, QVector3D(0.5f, 0.5f, 0));

    std::vector<std::pair<Semantic, int>> order;
    for (const auto &source : plane->sources())
        order.emplace_back(source->semantic, source->channel);
    const std::vector<std::pair<Semantic, int>> expectedOrder = {{Semantic::Vertex, 0},
                                                                 {Semantic::Normal, 0},
                                                                 {Semantic::TexCoord, 0},
                                                                 {Semantic::TexCoord, 1},
                                                                 {Semantic::Color, 0}};
    // Compared as an ordered list, so a source in another place fails too. Texture channel 1 holds
    // the plane's size.
    EXPECT_EQ(order, expectedOrder);

    const int vertices = plane->source(Semantic::Vertex)->vertexCount();
    const auto sizes = plane->source(Semantic::TexCoord, 1);
    const auto colors = plane->source(Semantic::Color);
    // These counts must match before the loop, which indexes sizes and colours by vertex.
    ASSERT_EQ(sizes->vertexCount(), vertices);
    ASSERT_EQ(colors->vertexCount(), vertices);
    ASSERT_EQ(colors->components, 4);
    for (int i = 0; i < vertices; ++i) {
        // Two floats per vertex for the size and four for the colour: for vertex 1 the size is at
        // 2 and 3, green at 5 and alpha at 7.
        EXPECT_EQ(sizes->data[size_t(i) * 2], 6.0f);
        EXPECT_EQ(sizes->data[size_t(i) * 2 + 1], 9.0f);
        EXPECT_NEAR(colors->data[size_t(i) * 4 + 1], 0.5f, 0.01f);
        EXPECT_NEAR(colors->data[size_t(i) * 4 + 3], 0.25f, 0.01f);
    }

    // Every plane shares the template's positions and elements; the plain variant is black.
    const auto black = TWSceneKitShadowProgram::shadowCastingPlaneWithWidth(1, 2, nullptr);
    // Compares pointers, not contents: both planes refer to the very same source object, so
    // changing it in place would change both.
    EXPECT_EQ(black->source(Semantic::Vertex), plane->source(Semantic::Vertex));
    EXPECT_EQ(black->elements(), plane->elements());
    const auto blackColors = black->source(Semantic::Color);
    EXPECT_EQ(std::vector<float>(blackColors->data.begin(), blackColors->data.begin() + 4),
              (std::vector<float>{0, 0, 0, 1}));
}
