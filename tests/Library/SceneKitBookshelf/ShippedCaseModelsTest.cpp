/*
 * Checks the shipped models of the disc and game cases against the classes that load them, then
 * draws two of them. One list of class objects drives the loops over part names, sizes and drawing
 * order, and the same list is compared with the model files on disk, so a model whose class is not
 * listed shows up there. The drawing fixture needs an X display and a usable OpenGL context. It
 * renders a case with a plain cover into a small picture, and the test judges single pixels of it.
 */
#include "BookAndBoxTestSupport.h"
#include "Bundle.h"
#include "Camera.h"
#include "Geometry.h"
#include "Light.h"
#include "Material.h"
#include "Node.h"
#include "OffscreenRenderer.h"
#include "Scene.h"
#include "TWExpectImageNamed.h"
#include "TWNormalMap.h"
#include "TWSceneKitBluRay4KGeometryNode.h"
#include "TWSceneKitBluRayAudioGeometryNode.h"
#include "TWSceneKitBluRayGeometryNode.h"
#include "TWSceneKitCDJewelCaseDAEGeometryNode.h"
#include "TWSceneKitDVDGeometryNode.h"
#include "TWSceneKitHDDVDGeometryNode.h"
#include "TWSceneKitMediumGeometryNodeClassRegistry.h"
#include "TWSceneKitNintendo3DSGeometryNode.h"
#include "TWSceneKitNintendoDSGeometryNode.h"
#include "TWSceneKitNintendoWiiGeometryNode.h"
#include "TWSceneKitNintendoWiiUGeometryNode.h"
#include "TWSceneKitSonyPS3GeometryNode.h"
#include "TWSceneKitSonyPS4GeometryNode.h"
#include "TWSceneKitSonyPSPGeometryNode.h"
#include "TWSceneKitSonyPSVitaGeometryNode.h"
#include "TWSceneKitXbox360GeometryNode.h"
#include "TWSceneKitXbox360KinectGeometryNode.h"
#include "TWSceneKitXboxGeometryNode.h"
#include "TWSceneKitXboxOneGeometryNode.h"
#include "VirtualDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

#include <algorithm>

using scenegraph::Node;

namespace {

// The class objects themselves, not copies, because the registry test compares their addresses. A
// new case class has to be added here to take part in the loops below.
std::vector<const TWSceneKitAbstractDAEGeometryNodeClass *> caseClasses()
{
    // Eighteen entries, the same number that the count of case formats expects further down.
    return {&TWSceneKitCDJewelCaseDAEGeometryNode::classObject(),
            &TWSceneKitBluRayAudioGeometryNode::classObject(),
            &TWSceneKitDVDGeometryNode::classObject(),
            &TWSceneKitHDDVDGeometryNode::classObject(),
            &TWSceneKitBluRayGeometryNode::classObject(),
            &TWSceneKitBluRay4KGeometryNode::classObject(),
            &TWSceneKitNintendoDSGeometryNode::classObject(),
            &TWSceneKitNintendoWiiGeometryNode::classObject(),
            &TWSceneKitNintendo3DSGeometryNode::classObject(),
            &TWSceneKitNintendoWiiUGeometryNode::classObject(),
            &TWSceneKitSonyPSPGeometryNode::classObject(),
            &TWSceneKitSonyPS3GeometryNode::classObject(),
            &TWSceneKitSonyPS4GeometryNode::classObject(),
            &TWSceneKitSonyPSVitaGeometryNode::classObject(),
            &TWSceneKitXboxGeometryNode::classObject(),
            &TWSceneKitXbox360GeometryNode::classObject(),
            &TWSceneKitXbox360KinectGeometryNode::classObject(),
            &TWSceneKitXboxOneGeometryNode::classObject()};
}

// Collects each part name that the class refers to: the cover, the parts tinted with the cover's
// colour or a darker one, and the parts with their own reflective intensity. A name in two of
// these sources appears twice and is merely checked twice.
QStringList namedParts(const TWSceneKitAbstractDAEGeometryNodeClass &modelClass)
{
    QStringList names{modelClass.coverNodeName()};
    names += modelClass.nodeNamesForConstantCoverColorMaterialAndDefaultReflectiveIntensity();
    names += modelClass.nodeNamesForConstantCoverDarkerColorMaterialAndDefaultReflectiveIntensity();
    // The map's keys are the part names; the intensities play no role in this check.
    for (const auto &[name, intensity] : modelClass.reflectiveIntensityByNodeName())
        names += name;
    return names;
}

} // namespace

TEST(ShippedCaseModelsTest, EveryCaseClassIsRegisteredAndItsModelHasEveryNamedPart)
{
    // The trace adds the class name to each failure, which would otherwise not tell which of the
    // models is at fault.
    for (const TWSceneKitAbstractDAEGeometryNodeClass *modelClass : caseClasses()) {
        SCOPED_TRACE(modelClass->className().toStdString());
        // Pointer equality: the registry must return this very class object under its name, not
        // just some class of the same kind.
        EXPECT_EQ(TWSceneKitMediumGeometryNodeClassRegistry::classNamed(modelClass->className()), modelClass);
        const std::shared_ptr<Node> root = modelClass->loadTemplateNode();
        ASSERT_TRUE(root);
        for (const QString &name : namedParts(*modelClass)) {
            const std::shared_ptr<Node> part = root->childNodeWithName(name);
            // An assertion rather than an expectation, as the next line dereferences the part and
            // its geometry. One missing part therefore ends the test, and the remaining classes
            // are not looked at.
            ASSERT_TRUE(part && part->geometry()) << name.toStdString();
            EXPECT_TRUE(part->geometry()->firstMaterial()) << name.toStdString();
        }
        // The printed cover draws with the opaque parts.
        EXPECT_EQ(root->childNodeWithName(modelClass->coverNodeName())->renderingOrder(), 0);

        // A case a few inches across, thinner than it is wide, with the cover on its front.
        const QVector3D size = modelClass->modelDimensionsInInches();
        // Here x is the width, y the height and z the thickness, in inches. The bounds are loose,
        // but they catch a model in the wrong unit: a case 5 inches wide would measure 127 in
        // millimetres and its height would break the limit of 8.
        EXPECT_GT(size.x(), 4.0f);
        EXPECT_LT(size.y(), 8.0f);
        EXPECT_GT(size.z(), 0.3f);
        EXPECT_LT(size.z(), 0.6f);
        const QRectF front = modelClass->_frontOfMediumGeometryRectInInches();
        const QRectF cover = modelClass->_coverRectInInches();
        // The front is widened by a ten-thousandth of an inch on each side, so that a cover ending
        // exactly at the edge does not fail through rounding.
        EXPECT_TRUE(front.adjusted(-1e-4, -1e-4, 1e-4, 1e-4).contains(cover));
        // The cover has to fill more than four fifths of the front. On a front of 5 by 7 inches,
        // 35 square inches, that means more than 28.
        EXPECT_GT(cover.width() * cover.height(), 0.8 * front.width() * front.height());
        QVector3D min, max;
        // Inside the model the thickness runs along y and the front faces negative y, while the
        // dimensions above give the thickness as z. For a case 0.5 inches thick the front lies at
        // -0.25, so the cover has to reach beyond -0.15.
        TWSceneKitAbstractDAEGeometryNodeClass::getParentRelativeBoundingBox(
            &min, &max, root->childNodeWithName(modelClass->coverNodeName()).get());
        EXPECT_LT(min.y(), -size.z() / 2 + 0.1f);
    }
}

TEST(ShippedCaseModelsTest, ClearPlasticDrawsLastFromBackToFront)
{
    // Clear parts blend with what is already drawn behind them, so they must come after the opaque
    // parts, and among themselves the rearmost must come first.
    for (const TWSceneKitAbstractDAEGeometryNodeClass *modelClass : caseClasses()) {
        SCOPED_TRACE(modelClass->className().toStdString());
        const std::shared_ptr<Node> root = modelClass->_templateNode();
        ASSERT_TRUE(root);
        std::vector<std::pair<int, float>> clearParts; // rendering order, front of the part
        for (const std::shared_ptr<Node> &part : root->childNodes()) {
            // A value of 1 means opaque here. The comparison with 0.99 leaves room for rounding in
            // the stored number.
            const float transparency = part->geometry()->firstMaterial()->transparency();
            if (transparency > 0.99f) {
                EXPECT_EQ(part->renderingOrder(), 0) << part->name().toStdString();
                continue;
            }
            QVector3D min, max;
            TWSceneKitAbstractDAEGeometryNodeClass::getParentRelativeBoundingBox(&min, &max, part.get());
            // The smallest y is the foremost point of the part, since the front faces negative y.
            clearParts.emplace_back(part->renderingOrder(), min.y());
        }
        // Pairs sort by rendering order first, which puts the parts in the sequence in which they
        // are drawn.
        std::sort(clearParts.begin(), clearParts.end());
        for (std::size_t i = 0; i < clearParts.size(); ++i) {
            // The orders must run 500, 501, 502 and so on without a gap or a duplicate. Parts
            // whose fronts lie at 0.2, 0.0 and -0.25 would get them in just that sequence.
            EXPECT_EQ(clearParts[i].first, 500 + int(i));
            // Equal fronts are allowed; a later part must not lie further back than the one before
            // it.
            if (i > 0)
                EXPECT_LE(clearParts[i].second, clearParts[i - 1].second);
        }
        // Cases with a sleeve or a lid have clear plastic.
        const bool hasSleeve = std::any_of(
            modelClass->reflectiveIntensityByNodeName().begin(), modelClass->reflectiveIntensityByNodeName().end(),
            [](const auto &entry) { return entry.first.endsWith(QLatin1String("_front")); });
        // Works both ways: a model with a part ending in "_front" needs at least one clear part,
        // and a model without such a part must have none.
        EXPECT_EQ(!clearParts.empty(), hasSleeve);
    }
}

TEST(ShippedCaseModelsTest, EveryModelFileBelongsToACaseClass)
{
    QStringList basenames;
    for (const TWSceneKitAbstractDAEGeometryNodeClass *modelClass : caseClasses())
        basenames += modelClass->daeBasename();
    // Both lists are sorted because neither the order of the classes nor that of the folder
    // matters. Duplicates stay in, so two classes sharing one model file would also fail the
    // comparison.
    basenames.sort();
    QStringList files;
    const QDir folder(foundation::Bundle::main().resourcePath() + QStringLiteral("/Bookshelf/Models"));
    for (const QFileInfo &file : folder.entryInfoList({QStringLiteral("*.mesh")}, QDir::Files))
        files += file.completeBaseName();
    files.sort();
    EXPECT_EQ(files, basenames);
}

// Goes from the physical formats to the classes, the opposite direction to the other loops, and so
// does not depend on caseClasses().
TEST(ShippedCaseModelsTest, CaseFormatsTakeTheirModelsSize)
{
    int caseFormats = 0;
    for (const QString &format : TWSceneKitMediumGeometryNode::availablePhysicalFormats()) {
        // The cast yields null for formats drawn by other kinds of geometry, which are skipped.
        const auto *modelClass = dynamic_cast<const TWSceneKitAbstractDAEGeometryNodeClass *>(
            TWSceneKitMediumGeometryNode::mediumGeometryNodeSubclassForPhysicalFormat(format));
        if (!modelClass)
            continue;
        SCOPED_TRACE(format.toStdString());
        ++caseFormats;
        EXPECT_EQ(TWSceneKitMediumGeometryNode::defaultRealWorldDimensionsInInchesForPhysicalFormat(format),
                  modelClass->modelDimensionsInInches());
    }
    // Without this count the test would pass even if the cast failed for each format and nothing
    // had been compared.
    EXPECT_EQ(caseFormats, 18);
}

TEST(ShippedCaseModelsTest, ThePlasticBumpImageIsGreyAndRipples)
{
    const QImage bumps = TWExpectImageNamed::imageNamed(QStringLiteral("Bookshelf/bluray_wavy_plastic_normal"), true);
    ASSERT_FALSE(bumps.isNull());
    // Both start at the opposite end of the range, so the first sample sets them. An image of a
    // single grey would end with a difference of 0.
    int lightest = 0, darkest = 255;
    // Every seventh pixel in both directions is enough to judge the tone and keeps the loop short.
    for (int y = 0; y < bumps.height(); y += 7) {
        for (int x = 0; x < bumps.width(); x += 7) {
            const QColor colour = bumps.pixelColor(x, y);
            ASSERT_EQ(colour.red(), colour.green());
            ASSERT_EQ(colour.red(), colour.blue());
            lightest = std::max(lightest, colour.red());
            darkest = std::min(darkest, colour.red());
        }
    }
    EXPECT_GT(lightest - darkest, 100);
    // Opposite edges meet, so the map repeats without a seam.
    int seam = 0;
    // Compares the first and last pixel of each row and keeps the largest difference, so one row
    // that is 16 levels apart is enough to fail.
    for (int y = 0; y < bumps.height(); ++y)
        seam = std::max(seam, std::abs(qGray(bumps.pixel(0, y)) - qGray(bumps.pixel(bumps.width() - 1, y))));
    EXPECT_LT(seam, 16);
}

// ---- Drawing ----------------------------------------------------------------------------------------------------

namespace {

// Width and height of the rendered picture in pixels. With a view 8 inches high this makes 12
// pixels to the inch.
constexpr int side = 96;

class CaseRenderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two separate conditions: the platform has to be xcb, and even then the context may turn
        // out unusable, which shows only after the renderer is built.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No X display (Xvfb missing): OpenGL rendering is not tested");
        renderer = std::make_unique<scenegraph::OffscreenRenderer>(QSize(side, side));
        if (!renderer->isValid())
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No usable OpenGL context");
    }

    // The case with a plain cover of `colour`, seen straight from the front in an orthographic view 8 in high.
    QImage photograph(const TWSceneKitMediumGeometryNodeClass &modelClass, const QColor &colour)
    {
        auto itemNode = foundation::makeOwned<TWSceneKitMediumNode>(items.insertItem({{"type", "Movie"}}));
        // The fixture keeps the item's node, so it is still there after this function returns.
        items.itemNodes.push_back(itemNode);
        const std::shared_ptr<TWSceneKitMediumGeometryNode> node =
            modelClass.mediumGeometryNodeWithMediumNode(*itemNode);
        QImage cover(40, 40, QImage::Format_RGB32);
        cover.fill(colour);
        node->applyPlainCoverImage(graphics::Image::create(cover), true);

        auto scene = std::make_shared<scenegraph::Scene>();
        // White lets the test tell the surroundings from the case by an exact comparison.
        scene->setBackground(Qt::white);
        scene->rootNode()->addChildNode(node);
        auto ambient = std::make_shared<scenegraph::Light>();
        // Ambient light is the only light in the scene, so the brightness of a face does not
        // depend on its angle.
        ambient->setType(scenegraph::LightType::Ambient);
        ambient->setColor(QColor(180, 180, 180));
        auto ambientNode = std::make_shared<Node>();
        ambientNode->setLight(ambient);
        scene->rootNode()->addChildNode(ambientNode);
        auto camera = std::make_shared<scenegraph::Camera>();
        camera->setUsesOrthographicProjection(true);
        // The scale is half the height of the view, hence 4 for 8 inches.
        camera->setOrthographicScale(4.0);
        auto cameraNode = std::make_shared<Node>();
        cameraNode->setCamera(camera);
        // In an orthographic view the distance does not change the size; the camera only has to
        // stand in front of the case.
        cameraNode->setPosition(QVector3D(0, 0, 20));
        scene->rootNode()->addChildNode(cameraNode);
        return renderer->render(scene, cameraNode);
    }

    std::unique_ptr<scenegraph::OffscreenRenderer> renderer;
    BookAndBoxItems items;
};

bool reddish(const QColor &colour)
{
    // Compares channels with each other instead of with a fixed colour, as light and plastic alter
    // the shade. The cover's 220, 30, 30 leads by 190, which leaves room for dimming, while white
    // leads by 0 and fails.
    return colour.red() > colour.green() + 60 && colour.red() > colour.blue() + 60;
}

} // namespace

TEST_F(CaseRenderingTest, TheCoverShowsThroughTheClearPlasticAndTheBackgroundAroundTheCase)
{
    // The casts give both pointers one common type, without which the braced list could not be
    // deduced.
    for (const TWSceneKitMediumGeometryNodeClass *modelClass :
         {static_cast<const TWSceneKitMediumGeometryNodeClass *>(&TWSceneKitCDJewelCaseDAEGeometryNode::classObject()),
          static_cast<const TWSceneKitMediumGeometryNodeClass *>(&TWSceneKitBluRayGeometryNode::classObject())}) {
        SCOPED_TRACE(modelClass->className().toStdString());
        const QImage image = photograph(*modelClass, QColor(220, 30, 30));
        ASSERT_FALSE(image.isNull());
        // Both cases are under 6 in high in an 8 in view; both covers lie right of the middle.
        EXPECT_TRUE(reddish(image.pixelColor(side / 2 + 4, side / 2)))
            << image.pixelColor(side / 2 + 4, side / 2).name().toStdString();
        // Row 2 lies 46 pixels above the middle, about 3.8 inches, and a case under 6 inches high
        // reaches at most 3. The row tested at the bottom is 45 pixels below the middle.
        EXPECT_EQ(image.pixelColor(side / 2, 2), QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(side / 2, side - 3), QColor(Qt::white));
    }
}
