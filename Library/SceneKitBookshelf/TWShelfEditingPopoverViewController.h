#pragma once

#include "TWEditingPopoverViewController.h"
#include "TWSceneKitWoodPickingViewDelegate.h"

#include <QtCore/QPointer>

class QPalette;
class TWSceneKitWoodPickingView;
class TWSceneKitWoodTexturePackage;
namespace foundation {
class ObservationToken;
}
namespace scenegraph {
class Material;
class MaterialProperty;
class Node;
class Scene;
} // namespace scenegraph

// The editing popover of the built-in shelves: a small scene with one wooden plank per wood finish, in which the
// plank of the shelf's finish throbs and a click (or a drag across the planks) gives the shelf another finish at
// once. One plank scene, camera and set of lights serve every popover of the process; a popover attaches them
// while it shows. Main thread only.
class TWShelfEditingPopoverViewController : public TWEditingPopoverViewController,
                                            public TWSceneKitWoodPickingViewDelegate {
    Q_OBJECT
public:
    static QString className() { return QStringLiteral("TWShelfEditingPopoverViewController"); }
    // Makes the class known to the editing popovers by its name; once is enough, more do no harm.
    static void registerPopoverClass();

    explicit TWShelfEditingPopoverViewController(TWSourceViewController *sourceViewController);
    ~TWShelfEditingPopoverViewController() override;

    // The plank view; made with the view.
    TWSceneKitWoodPickingView *sceneView() const;

    void popoverWillShow() override;
    void popoverWillClose() override;
    void woodNodeWasClicked(const std::shared_ptr<scenegraph::Node> &node) override;

    // Starts the highlight on the plank of the edited shelf's finish (nothing when it already runs there), or
    // stops it.
    void _doSomeThrobbingOnSelection();
    void _tearDownThrobbing();
    // The highlighted top face's emission and diffuse slots; null when nothing throbs.
    scenegraph::MaterialProperty *throbbingEmissionMaterialProperty() const;
    scenegraph::MaterialProperty *dimmingDiffuseMaterialProperty() const;

    // One plank per finish of the wood folder (the application's by default) in the variant for `appearance`,
    // laid out in three columns; and the lights of the popover's own appearance resource.
    static void _addPlanksToScene(scenegraph::Scene &scene, const QPalette &appearance,
                                  const QString &woodDirectory = {});
    static void _addLightsToScene(scenegraph::Scene &scene);
    // The shared scene and camera node; null until the first popover has shown.
    static std::shared_ptr<scenegraph::Scene> sharedScene();
    static std::shared_ptr<scenegraph::Node> sharedCameraNode();

protected:
    QWidget *loadView() override;
    void awakeFromNib() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void buildSharedSceneForAppearance(const QPalette &appearance);
    void attachSharedScene();
    void effectiveAppearanceDidChange();
    std::shared_ptr<TWSceneKitWoodTexturePackage> editedWoodTexturePackage() const;

    QPointer<TWSceneKitWoodPickingView> m_sceneView;
    // The top-face material whose emission and diffuse slots carry "throb" and "dim".
    std::weak_ptr<scenegraph::Material> m_throbbingMaterial;
    std::shared_ptr<foundation::ObservationToken> m_woodTextureKeyValueObserver;
    bool m_observesAppearance = false;
};
