#include "TWShelfEditingPopoverViewController.h"

#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "TWSceneKitWoodBox.h"
#include "TWSceneKitWoodPickingView.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "WoodTestSupport.h"

#include "Camera.h"
#include "Light.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "Node.h"
#include "Scene.h"
#include "SceneGraph/Animation.h"
#include "TWSourceViewController.h"
#include "VirtualDisplay.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPalette>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

using Package = std::shared_ptr<TWSceneKitWoodTexturePackage>;
using Popover = TWShelfEditingPopoverViewController;

namespace {

// A shelf source that only has a finish; it counts and remembers what the popover sets.
class WoodSource : public TWSourceViewController {
public:
    // The package may be null as long as nobody asks the popover to show or set a finish.
    explicit WoodSource(Package package) : TWSourceViewController(nullptr, nullptr), m_package(std::move(package))
    {
        setTitle(QStringLiteral("Everything"));
    }
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override { return QStringLiteral("Wood"); }

    // Answers the one key that the popover reads and leaves the others to the base class.
    QVariant valueForKey(const QString &key) const override
    {
        if (key == u"woodTexturePackage")
            return QVariant::fromValue(m_package);
        return TWSourceViewController::valueForKey(key);
    }
    // The way in for changes made by the popover. It passes through setPackage(), so observers are
    // told, and then notes the name. Tests that call setPackage() directly leave namesSet alone,
    // which is how they tell the popover's own changes from those made elsewhere. The value has to
    // hold a package, since its name is read right away.
    void setValueForKey(const QVariant &value, const QString &key) override
    {
        if (key != u"woodTexturePackage")
            return TWSourceViewController::setValueForKey(value, key);
        setPackage(value.value<Package>());
        namesSet.append(m_package->persistentName());
    }
    // A change made elsewhere, as from the wood menu.
    void setPackage(Package package)
    {
        // The assignment runs inside changeValueForKey(), so that observers of the key are told.
        // Assigning the member directly would leave the highlight on the old plank.
        changeValueForKey(QStringLiteral("woodTexturePackage"), [&] { m_package = std::move(package); });
    }
    const Package &package() const { return m_package; }

    // Names in the order in which the popover set them, repeats included.
    QStringList namesSet;

private:
    Package m_package;
};

// Null for a node without geometry or with another kind of geometry, so it also serves as the test
// for "is this a plank".
std::shared_ptr<TWSceneKitWoodBox> plankOf(const scenegraph::Node &node)
{
    return std::dynamic_pointer_cast<TWSceneKitWoodBox>(node.geometry());
}

// Looks at direct children of the root only and keeps their order, which the layout test relies
// on.
std::vector<std::shared_ptr<scenegraph::Node>> planksOf(const scenegraph::Scene &scene)
{
    std::vector<std::shared_ptr<scenegraph::Node>> planks;
    for (const auto &child : scene.rootNode()->childNodes())
        if (plankOf(*child))
            planks.push_back(child);
    return planks;
}

// The node has to be a plank; anything else would dereference null.
QString finishOf(const scenegraph::Node &node)
{
    return plankOf(node)->woodTexturePackage()->persistentName();
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::WindowText, Qt::white);
    return palette;
}

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    palette.setColor(QPalette::WindowText, Qt::black);
    return palette;
}

} // namespace

TEST(TWShelfEditingPopoverViewController, PlanksStandInThreeColumnsColumnByColumn)
{
    wood_test_support::WoodFolder folder;
    // Two digits with a leading zero, "Flat—00" to "Flat—09", make the order by name the same as
    // the order by number.
    for (int i = 0; i < 10; ++i)
        folder.writePropertyList(QStringLiteral("Flat—%1/Flat—%1.plist").arg(i, 2, 10, QLatin1Char('0')),
                                 QVariantMap{{QStringLiteral("flatRed"), i / 10.0}});
    const QStringList names =
        TWSceneKitWoodTexturePackage::woodTexturePackagePersistentNamesSortedByLocalizedName(folder.path());
    ASSERT_EQ(names.size(), 10);

    scenegraph::Scene scene;
    // The scene starts empty, so whatever planksOf() finds was put there by this call.
    Popover::_addPlanksToScene(scene, lightPalette(), folder.path());
    const auto planks = planksOf(scene);
    ASSERT_EQ(planks.size(), 10u);
    // Ten finishes fill rows of three by index, k / 3 being the row and k % 3 the column, but the
    // nodes are added a column at a time: 0, 3, 6, 9, then 1, 4, 7, then 2, 5, 8.
    const std::vector<int> order = {0, 3, 6, 9, 1, 4, 7, 2, 5, 8};
    for (size_t i = 0; i < planks.size(); ++i) {
        const int k = order[i];
        const float row = float(k / 3), column = float(k % 3);
        SCOPED_TRACE(k);
        EXPECT_EQ(finishOf(*planks[i]), names.at(k));
        // For k = 7 the row is 2 and the column 1: x = 4.7 × 2 - 2 = 7.4, y = -3.2 and z = -8.48 -
        // 6.3 = -14.78. The vectors are compared exactly, so the expected value is worked out in
        // float.
        EXPECT_EQ(planks[i]->position(), QVector3D(4.7f * row - 2.0f, -1.6f * row, -4.24f * row - 6.3f * column));
        const auto plank = plankOf(*planks[i]);
        EXPECT_EQ(plank->width(), 48.0f);
        EXPECT_EQ(plank->height(), 1.25f);
        EXPECT_EQ(plank->length(), 6.0f);
        EXPECT_FALSE(plank->woodTexturePackage()->isDarkAppearance());
        const auto &faces = plank->woodGrainParametersByFace();
        ASSERT_EQ(faces.size(), 6u);
        // Face 0 alone reflects, and faces 1 and 3 have their grain turned by a quarter. Bumps and
        // mirror cuts are off on all six.
        for (size_t face = 0; face < 6; ++face) {
            EXPECT_EQ(faces[face]->reflectiveContentsIntensity(), face == 0 ? 3u : 0u);
            EXPECT_DOUBLE_EQ(faces[face]->grainRotation(), face == 1 || face == 3 ? M_PI / 2 : 0.0);
            EXPECT_FALSE(faces[face]->useBumpMap());
            EXPECT_FALSE(faces[face]->isMirrorCut());
        }
    }
    // Column 0 holds 0, 3, 6, 9: four planks at the same x offset per row, none further back than the column.
    EXPECT_EQ(std::count_if(planks.begin(), planks.end(),
                            [](const auto &node) {
                                // Gets the row back from x and takes its share out of z; what is
                                // left is the column offset. For k = 6 that is -8.48 + 8.48 = 0,
                                // which counts; for k = 7 it is -6.3, which does not.
                                const QVector3D p = node->position();
                                const float row = (p.x() + 2.0f) / 4.7f;
                                return std::abs(p.z() + 4.24f * row) < 1e-3f;
                            }),
              4);

    // A second scene, because adding to the first would mix light and dark planks.
    scenegraph::Scene dark;
    Popover::_addPlanksToScene(dark, darkPalette(), folder.path());
    for (const auto &node : planksOf(dark))
        EXPECT_TRUE(plankOf(*node)->woodTexturePackage()->isDarkAppearance());
}

TEST(TWShelfEditingPopoverViewController, LightsComeFromThePopoverResource)
{
    // Reads the resource that the popover is expected to use, so the test follows its values
    // instead of fixing them here.
    TWSceneKitLightingAndAppearanceParameters expected;
    expected.readParametersFromResourceName(QStringLiteral("TWSceneKitShelfEditingPopoverAppearanceParameters"));
    scenegraph::Scene scene;
    Popover::_addLightsToScene(scene);
    // The lights hang under a single group node: first the ambient one, then the two forward
    // nodes.
    ASSERT_EQ(scene.rootNode()->childNodes().size(), 1u);
    const auto &lights = scene.rootNode()->childNodes().front()->childNodes();
    ASSERT_EQ(lights.size(), 3u);
    ASSERT_TRUE(lights[0]->light());
    EXPECT_EQ(lights[0]->light()->type(), scenegraph::LightType::Ambient);
    EXPECT_NEAR(lights[0]->light()->color().redF(), expected.ambientLight_intensity(), 1e-4); // 16 bits a channel
    ASSERT_TRUE(lights[1]->light());
    // The two nodes hold the same light object, so a change of colour or brightness reaches both;
    // they differ in direction alone.
    EXPECT_EQ(lights[1]->light(), lights[2]->light()) << "one light on both forward nodes";
    EXPECT_EQ(lights[1]->light()->type(), scenegraph::LightType::Directional);
    // The forward intensity is divided by the square root of two because two nodes shine with it;
    // the hue variance is then taken off the green channel.
    EXPECT_NEAR(lights[1]->light()->color().greenF(),
                expected.forwardLight_intensity() / std::sqrt(2.0) - expected.forwardLight_hueVariance(), 1e-4);
    // The left node turns one way, the right the other.
    const QVector3D leftAim = lights[1]->transform().map(QVector3D(0, 0, -1));
    const QVector3D rightAim = lights[2]->transform().map(QVector3D(0, 0, -1));
    EXPECT_NEAR(leftAim.x(), -rightAim.x(), 1e-5);
    EXPECT_NEAR(leftAim.y(), rightAim.y(), 1e-5);
    EXPECT_LT(leftAim.x(), 0.0f);
}

// The popover on screen with the application's finishes, drawn by Mesa under the tests' virtual display.
class TWShelfEditingPopoverViewControllerShowingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here also skips the test body, but TearDown() still runs and finds no popover.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No X display (Xvfb missing): OpenGL picking is not tested");
        names = TWSceneKitWoodTexturePackage::woodTexturePackagePersistentNamesSortedByLocalizedName();
        // The tests use names up to index 3.
        ASSERT_GE(names.size(), 4);
        source =
            std::make_unique<WoodSource>(TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(names.at(0))
                                             ->packageForAppearance(lightPalette()));
        // The popover gets a bare pointer, so the source has to outlive it.
        popover = std::make_shared<Popover>(source.get());
        content = popover->view();
        // The palette is set before the popover is told to show, so the planks start out in their
        // light variants whatever the desktop uses.
        content->setPalette(lightPalette());
        popover->popoverWillShow();
        content->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content, 20000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return popover->sceneView()->scene() && popover->sceneView()->renderer(); }, 20000));
        // Waits for a drawn frame before the view is hit-tested. The count is looked at first
        // because wait() wants a further signal and would miss a frame that has already been
        // swapped.
        QSignalSpy swapped(popover->sceneView(), &QOpenGLWidget::frameSwapped);
        popover->sceneView()->update();
        ASSERT_TRUE(swapped.count() > 0 || swapped.wait(20000));
        // The wood observer starts on the next turn of the loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return popover->throbbingEmissionMaterialProperty() != nullptr; }, 5000));
        mapPlanks();
    }
    void TearDown() override
    {
        // Stops the highlight and lets go of the shared scene, which lives on into the next test.
        // The popover is null when SetUp() skipped.
        if (popover)
            popover->popoverWillClose();
        popover.reset();
    }

    // A point of the view over each plank (the one nearest the middle of its visible part) and one over nothing.
    void mapPlanks()
    {
        TWSceneKitWoodPickingView *view = popover->sceneView();
        // Points of the view by finish, on a grid of three pixels. A finish whose plank is hidden
        // or out of view gets no entry.
        std::map<QString, std::vector<QPointF>> hits;
        for (int y = 2; y < view->height(); y += 3) {
            for (int x = 2; x < view->width(); x += 3) {
                const QPointF point(x, y);
                const auto found = view->hitTest(point);
                // The last miss wins. If nothing is missed, the point stays at (-1, -1), which the
                // drag test checks for.
                if (found.empty())
                    emptyPoint = point;
                else if (plankOf(*found.front().node))
                    hits[finishOf(*found.front().node)].push_back(point);
            }
        }
        // The mean of the points may fall on another plank that covers part of this one, so the
        // nearest real hit is taken instead: with hits at x = 2, 5 and 20 the mean is 9 and the
        // choice is 5. An entry exists only once a point has been added, so the division and the
        // search have something to work on.
        for (const auto &[name, points] : hits) {
            QPointF middle;
            for (const QPointF &p : points)
                middle += p;
            middle /= double(points.size());
            pointOver[name] = *std::min_element(points.begin(), points.end(), [&](QPointF a, QPointF b) {
                return QLineF(a, middle).length() < QLineF(b, middle).length();
            });
        }
    }

    // Finds the finish by address: the popover's emission property has to be that of material 4,
    // the top face, on one of the planks. An empty result means that nothing throbs, or that the
    // wrong face does.
    QString highlightedFinish() const
    {
        const scenegraph::MaterialProperty *emission = popover->throbbingEmissionMaterialProperty();
        if (!emission || !emission->animation(QStringLiteral("throb")))
            return {};
        for (const auto &node : planksOf(*Popover::sharedScene()))
            if (&plankOf(*node)->materials().at(4)->emission() == emission)
                return finishOf(*node);
        return {};
    }

    // Sent directly, so the popover has dealt with the event when this returns and the result can
    // be checked at once. The buttons are those held after the event, hence none for a release.
    void sendMouse(QEvent::Type type, QPointF point, Qt::MouseButtons buttons)
    {
        QWidget *view = popover->sceneView();
        QMouseEvent event(type, point, view->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    QStringList names;
    std::unique_ptr<WoodSource> source;
    // Declared after the source, so that it would be destroyed first even without the reset in
    // TearDown().
    std::shared_ptr<Popover> popover;
    QWidget *content = nullptr;
    std::map<QString, QPointF> pointOver;
    QPointF emptyPoint{-1, -1};
};

TEST_F(TWShelfEditingPopoverViewControllerShowingTest, SharesOneSceneWithTheFixedCamera)
{
    const auto scene = Popover::sharedScene();
    ASSERT_TRUE(scene);
    EXPECT_EQ(popover->sceneView()->scene(), scene);
    EXPECT_EQ(popover->sceneView()->pointOfView(), Popover::sharedCameraNode());
    // One plank for each finish, however many popovers earlier tests have shown; a second build
    // into the shared scene would double the number.
    EXPECT_EQ(planksOf(*scene).size(), size_t(names.size()));
    const auto camera = Popover::sharedCameraNode()->camera();
    ASSERT_TRUE(camera);
    EXPECT_DOUBLE_EQ(camera->yFov(), 8.71582564013065);
    EXPECT_EQ(camera->zNear(), 1.0);
    EXPECT_EQ(camera->zFar(), 200.0);
    // Column 3 holds the camera's position. The entries (2, 0) and (0, 2) differ, so the two
    // together would reveal a transposed matrix.
    const QMatrix4x4 transform = Popover::sharedCameraNode()->transform();
    EXPECT_NEAR(transform(0, 3), 91.8886070737669, 1e-4);
    EXPECT_NEAR(transform(1, 3), 77.8801109082523, 1e-4);
    EXPECT_NEAR(transform(2, 3), 33.3604352210994, 1e-4);
    EXPECT_NEAR(transform(2, 0), -0.598068323453453, 1e-6);
    EXPECT_NEAR(transform(0, 2), 0.494319004159964, 1e-6);

    // A second popover attaches the same scene and builds nothing new.
    WoodSource other(source->package());
    auto second = std::make_shared<Popover>(&other);
    second->popoverWillShow();
    EXPECT_EQ(second->sceneView()->scene(), scene);
    // Closing takes the scene from this popover's view alone; the shared one stays for others.
    second->popoverWillClose();
    EXPECT_FALSE(second->sceneView()->scene());
    EXPECT_EQ(Popover::sharedScene(), scene);
    // Every plank is in view, so every finish can be picked.
    EXPECT_EQ(pointOver.size(), size_t(names.size()));
}

TEST_F(TWShelfEditingPopoverViewControllerShowingTest, CurrentFinishThrobsOnItsTopFace)
{
    EXPECT_EQ(highlightedFinish(), names.at(0));
    // The two animations work against each other. The emission goes from the highlight colour to
    // black while the diffuse intensity goes from 0 to 1, so the wood comes back as the glow
    // fades.
    const auto throb = popover->throbbingEmissionMaterialProperty()->animation(QStringLiteral("throb"));
    const auto dim = popover->dimmingDiffuseMaterialProperty()->animation(QStringLiteral("dim"));
    ASSERT_TRUE(throb && dim);
    EXPECT_EQ(throb->keyPath, QStringLiteral("contents"));
    EXPECT_EQ(throb->toValue.value<QColor>(), QColor(Qt::black));
    EXPECT_EQ(throb->fromValue.value<QColor>(), content->palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(dim->keyPath, QStringLiteral("intensity"));
    EXPECT_EQ(dim->fromValue.toDouble(), 0.0);
    EXPECT_EQ(dim->toValue.toDouble(), 1.0);
    // Both need the same timing to stay in step: 0.75 seconds out and the same back make a beat of
    // 1.5 seconds, without end.
    for (const auto &animation : {throb, dim}) {
        EXPECT_EQ(animation->duration, 0.75);
        EXPECT_TRUE(animation->autoreverses);
        EXPECT_EQ(animation->repeatCount, scenegraph::Animation::repeatForever);
        EXPECT_EQ(animation->timingFunction, scenegraph::TimingFunction::EaseOut);
    }
    // Asking again leaves the running highlight alone.
    popover->_doSomeThrobbingOnSelection();
    // The same animation object, so the throb was not started afresh, which would show as a jump.
    EXPECT_EQ(popover->throbbingEmissionMaterialProperty()->animation(QStringLiteral("throb")), throb);
}

TEST_F(TWShelfEditingPopoverViewControllerShowingTest, ClickSetsTheFinishAndMovesTheHighlight)
{
    // Checked first, because the square brackets below would quietly add a point at (0, 0) for a
    // missing name.
    ASSERT_TRUE(pointOver.count(names.at(0)) && pointOver.count(names.at(2)));
    QTest::mouseClick(popover->sceneView(), Qt::LeftButton, {}, pointOver[names.at(0)].toPoint());
    EXPECT_TRUE(source->namesSet.isEmpty()) << "the current finish is not set again";

    QTest::mouseClick(popover->sceneView(), Qt::LeftButton, {}, pointOver[names.at(2)].toPoint());
    EXPECT_EQ(source->namesSet, QStringList{names.at(2)});
    // The click does not have to move the highlight itself; the source announces its new finish
    // and the highlight follows.
    EXPECT_EQ(highlightedFinish(), names.at(2));
    // The plank clicked before is now the current one, so a second click must not set it again.
    QTest::mouseClick(popover->sceneView(), Qt::LeftButton, {}, pointOver[names.at(2)].toPoint());
    EXPECT_EQ(source->namesSet.size(), 1);
}

TEST_F(TWShelfEditingPopoverViewControllerShowingTest, DragAcrossTwoPlanksSetsBothInTurn)
{
    ASSERT_GE(emptyPoint.x(), 0.0) << "no empty space in view";
    const QPointF first = pointOver.at(names.at(1));
    const QPointF second = pointOver.at(names.at(3));
    // A press on nothing sets no finish but still begins the drag, so the planks reached later
    // count.
    sendMouse(QEvent::MouseButtonPress, emptyPoint, Qt::LeftButton);
    EXPECT_TRUE(source->namesSet.isEmpty());
    sendMouse(QEvent::MouseMove, first, Qt::LeftButton);
    // Still on the same plank, one pixel along; it must not be set a second time.
    sendMouse(QEvent::MouseMove, first + QPointF(1, 0), Qt::LeftButton);
    sendMouse(QEvent::MouseMove, second, Qt::LeftButton);
    // The release is not tested, wherever it happens.
    sendMouse(QEvent::MouseButtonRelease, pointOver.at(names.at(0)), Qt::NoButton);
    // The plank under the release is missing from the list, and the two that were crossed stand in
    // the order of the drag.
    EXPECT_EQ(source->namesSet, QStringList({names.at(1), names.at(3)}));
    EXPECT_EQ(source->package()->persistentName(), names.at(3));
    // Moving without the button picks nothing.
    sendMouse(QEvent::MouseMove, first, Qt::NoButton);
    EXPECT_EQ(source->namesSet.size(), 2);
}

TEST_F(TWShelfEditingPopoverViewControllerShowingTest, WoodChangedElsewhereMovesTheHighlight)
{
    // Goes round setValueForKey(), so namesSet stays empty unless the popover writes the finish
    // back, which it must not do when it merely follows.
    source->setPackage(TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(names.at(3)));
    EXPECT_EQ(highlightedFinish(), names.at(3));
    EXPECT_TRUE(source->namesSet.isEmpty());
}

TEST_F(TWShelfEditingPopoverViewControllerShowingTest, AppearanceChangeSwapsEveryPlankAndKeepsTheHighlight)
{
    // The palette change reaches the popover during this call, so the planks can be checked
    // straight away.
    content->setPalette(darkPalette());
    for (const auto &node : planksOf(*Popover::sharedScene()))
        EXPECT_TRUE(plankOf(*node)->woodTexturePackage()->isDarkAppearance()) << finishOf(*node).toStdString();
    // The source still holds the light package while the planks show dark ones. The highlight is
    // found all the same, because both variants go by one persistent name.
    EXPECT_EQ(highlightedFinish(), names.at(0));

    // The way back is tested as well, and it leaves the shared scene in light variants.
    content->setPalette(lightPalette());
    for (const auto &node : planksOf(*Popover::sharedScene()))
        EXPECT_FALSE(plankOf(*node)->woodTexturePackage()->isDarkAppearance()) << finishOf(*node).toStdString();
    EXPECT_EQ(highlightedFinish(), names.at(0));
}

TEST_F(TWShelfEditingPopoverViewControllerShowingTest, ClosingStopsTheHighlightAndDetachesTheScene)
{
    // Taken before closing, as the popover forgets it then. The property belongs to a plank in the
    // shared scene, so the pointer stays good and can show that the animation is gone.
    scenegraph::MaterialProperty *emission = popover->throbbingEmissionMaterialProperty();
    ASSERT_TRUE(emission);
    popover->popoverWillClose();
    EXPECT_FALSE(emission->animation(QStringLiteral("throb")));
    EXPECT_FALSE(popover->throbbingEmissionMaterialProperty());
    EXPECT_FALSE(popover->sceneView()->scene());
    EXPECT_FALSE(popover->sceneView()->pointOfView());
    // No longer following the shelf's wood.
    source->setPackage(TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(names.at(2)));
    EXPECT_FALSE(popover->throbbingEmissionMaterialProperty());

    // Shown again, it follows again.
    popover->popoverWillShow();
    EXPECT_EQ(popover->sceneView()->scene(), Popover::sharedScene());
    // Following starts on a later turn of the event loop, so the highlight is waited for. It lands
    // on the finish set while the popover was closed, which means that the current value is read
    // afresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !highlightedFinish().isEmpty(); }, 5000));
    EXPECT_EQ(highlightedFinish(), names.at(2));
}

TEST(TWShelfEditingPopoverViewController, IsMadeByItsRegisteredName)
{
    // Registration comes first, since the factory looks the class up by name.
    Popover::registerPopoverClass();
    // No finish is needed, because the popover is made but not shown.
    WoodSource source(nullptr);
    const auto made = TWEditingPopoverViewController::popoverWithClassName(Popover::className(), &source);
    // The factory returns the base type; the cast gives null if it made nothing or made another
    // class.
    EXPECT_TRUE(std::dynamic_pointer_cast<Popover>(made));
}
