#pragma once

#include "../DataModel/DataModelTestSupport.h"
#include "Camera.h"
#include "Node.h"
#include "TWManagedAbstractMedium.h"
#include "TWSceneKitAmbientOcclusionNode.h"
#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitBookshelfSceneViewInterface.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "WoodTestSupport.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <cmath>
#include <vector>

// A bookshelf scene on a fake view, with a finish of known sizes and items of chosen sizes.
namespace bookshelf_scene_test_support {

// The view side of the scene: a camera node the tests move, and records of what the scene asked for.
class FakeSceneView : public QObject, public TWSceneKitBookshelfSceneViewInterface {
public:
    FakeSceneView()
    {
        m_pointOfView = std::make_shared<scenegraph::Node>();
        m_pointOfView->setCamera(std::make_shared<scenegraph::Camera>());
        m_pointOfView->camera()->setYFov(30.0);
        m_pointOfView->setPosition(QVector3D(0, 0, 60));
    }

    QObject *asQObject() override { return this; }
    void setBookshelfScene(const std::shared_ptr<TWSceneKitBookshelfScene> &scene) override { m_scene = scene; }

    std::shared_ptr<scenegraph::Node> bookshelfPointOfView() const override { return m_pointOfView; }
    double pointOfViewY() const override { return m_pointOfViewYIsSet ? m_pointOfView->position().y() : NAN; }
    double pointOfViewZ() const override { return m_pointOfView->position().z(); }
    double constrainedPointOfViewY() const override { return pointOfViewY(); }
    // Like the real view, moving the camera asks for the shelves in view at once.
    void setConstrainedPointOfViewY(double y) override
    {
        constrainedPointOfViewYCalls.push_back(y);
        setCamera(y, pointOfViewZ());
        if (const auto scene = m_scene.lock())
            scene->createGeometryVisibleInPointOfView(m_pointOfView);
    }
    double proportionScrolledThroughDocument() const override { return proportionScrolled; }
    void setDummyDocumentHeight(double height) override { dummyDocumentHeight = height; }
    bool inhibitAnimation() const override { return inhibitsAnimation; }

    QSizeF frameSize() const override { return size; }
    QRectF bounds() const override { return QRectF(QPointF(), size); }
    bool isInWindow() const override { return true; }
    std::optional<QPointF> currentMouseLocationInView() const override { return mouse; }
    // Points per inch at the front plane, as the view's projection gives them near the centre.
    QRectF convertSceneRectFromMediumPlane(const QRectF &rect) const override
    {
        const double scale = size.height() / m_scene.lock()->visibleHeightOfBookshelfInSceneView();
        return QRectF(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale);
    }
    QRectF convertRectToBacking(const QRectF &rect) const override
    {
        return QRectF(rect.topLeft() * backingScale, rect.size() * backingScale);
    }

    void setNeedsLayoutForBookshelfScene() override { ++layoutRequests; }
    void woodTexturePackageDidChange() override { ++woodChanges; }
    // Completes at once, unless the test holds the completions back.
    void prepareObjects(const QList<QImage> &images, std::function<void(bool)> completion) override
    {
        preparedImages += images;
        if (holdsPreparations)
            heldPreparations.push_back(std::move(completion));
        else
            completion(true);
    }
    std::shared_ptr<TWSceneKitShadowProgramLightPositionDelegate> shadowProgramLightPositionDelegate() override
    {
        return nullptr;
    }
    TWSceneKitLightingAndAppearanceParametersShelfView *lightingAndAppearanceShelfView() override { return nullptr; }

    // Moves the camera; a y of not-a-number forgets the height, as before a view's first layout.
    void setCamera(double y, double z)
    {
        m_pointOfViewYIsSet = !std::isnan(y);
        m_pointOfView->setPosition(QVector3D(0, m_pointOfViewYIsSet ? float(y) : 0.0f, float(z)));
    }
    // The layout pass of a real view: the pending layout, then the shelves in view.
    void layout()
    {
        const auto scene = m_scene.lock();
        if (scene->needsRedoHorizontalGeometryAndLayoutBooks())
            scene->redoHorizontalGeometryAndLayoutBooks();
        scene->createGeometryVisibleInPointOfView(m_pointOfView);
    }

    QSizeF size{800, 600};
    double proportionScrolled = 0.0;
    double dummyDocumentHeight = 0.0;
    double backingScale = 1.0;
    bool inhibitsAnimation = false;
    std::optional<QPointF> mouse;
    int layoutRequests = 0;
    int woodChanges = 0;
    QList<QImage> preparedImages;
    bool holdsPreparations = false;
    std::vector<std::function<void(bool)>> heldPreparations;
    std::vector<double> constrainedPointOfViewYCalls;

private:
    std::shared_ptr<scenegraph::Node> m_pointOfView;
    bool m_pointOfViewYIsSet = false;
    std::weak_ptr<TWSceneKitBookshelfScene> m_scene;
};

// The finish sizes the layout tests count with; a flat finish shows no planks.
inline QVariantMap finishSettings(bool planks = true)
{
    return {{"frameSideDepthInInches", 12.0},
            {"frameSideWidthInInches", 0.75},
            {"frameTopHeightInInches", 2.5},
            {"frameBottomHeightInInches", 3.5},
            {"frameBottomInsetInInches", 0.5},
            {"plankDepthInInches", 11.0},
            {"plankHeightInInches", planks ? 0.75 : 0.0},
            {"sideInsetInInches", 0.25},
            {"booksMarginToSidesInInches", 1.0},
            {"minimumNumberOfShelves", 2.5},
            {"minimumShelfHeightWithoutPlank", 9.0},
            {"minimumShelfHeadroomOverBooks", 1.0},
            {"snapToEveryShelfHeightWithoutPlank", 2.0},
            {"wallDistanceFromBackPlaneInInches", 0.5}};
}

class SceneFixture {
public:
    explicit SceneFixture(const QVariantMap &settings = finishSettings())
    {
        woodPackage = package(QStringLiteral("Oak"), settings);
        scene = TWSceneKitBookshelfScene::initWithSceneView(&view, woodPackage, nullptr);
    }

    // A finish in the fixture's own wood folder.
    std::shared_ptr<TWSceneKitWoodTexturePackage> package(const QString &name, const QVariantMap &settings)
    {
        const QString base = name + QStringLiteral("/wood-001_") + name.toLower() + QStringLiteral("-1");
        woodFolder.writePropertyList(base + QStringLiteral(".plist"), settings);
        const QString image = woodFolder.writeGreyImage(base + QStringLiteral("_d.png"), {8, 8}, 110);
        return std::make_shared<TWSceneKitWoodTexturePackage>(QUrl::fromLocalFile(image), woodFolder.path());
    }

    // An item node shown at exactly (width, height, depth) inches.
    std::shared_ptr<TWSceneKitMediumNode> item(double width, double height, double depth = 1.0)
    {
        const auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(
            library.insert(QStringLiteral("PhysicalMedium"), {{"type", "Book"},
                                                              {"explicitPhysicalFormat", "softcover book"},
                                                              {"boxWidthInInches", width},
                                                              {"boxHeightInInches", height},
                                                              {"boxLengthInInches", depth}}));
        auto node = foundation::makeOwned<TWSceneKitMediumNode>(medium);
        node->setRealWorldDimensions(QVector3D(float(width), float(height), float(depth)));
        node->setScaleToReduceDimensionsForDisplay(QVector3D(1, 1, 1));
        return node;
    }
    TWSceneKitBookshelfScene::MediumNodeList items(const std::vector<double> &widths, double height = 8.0)
    {
        TWSceneKitBookshelfScene::MediumNodeList nodes;
        for (const double width : widths)
            nodes.push_back(item(width, height));
        return nodes;
    }

    // Sets the width so that the inner layout width is `innerWidth` (side insets 0.25 and margins 1 each side).
    void layOut(const TWSceneKitBookshelfScene::MediumNodeList &nodes, double innerWidth)
    {
        scene->setMediumNodes(nodes);
        scene->setWidth(innerWidth + 2.5);
        scene->redoHorizontalGeometryAndLayoutBooks();
    }

    TemporaryLibrary library;
    wood_test_support::WoodFolder woodFolder;
    FakeSceneView view;
    std::shared_ptr<TWSceneKitWoodTexturePackage> woodPackage;
    std::shared_ptr<TWSceneKitBookshelfScene> scene;
};

} // namespace bookshelf_scene_test_support
