/*
 * Shows the wood finishes as planks in a small 3D scene and writes the clicked plank's finish to
 * the edited source. The first showing queues the building of the scene, which then stays for the
 * life of the process and is attached to each popover as it shows. A click only sets the source's
 * woodTexturePackage value; the observer made in popoverWillShow() sees the change and moves the
 * highlight. The highlight animates materials of the shared scene, so it must be taken off when a
 * popover closes or is destroyed.
 */
#include "TWShelfEditingPopoverViewController.h"

#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "TWSceneKitWoodBox.h"
#include "TWSceneKitWoodGrainParameters.h"
#include "TWSceneKitWoodPickingView.h"
#include "TWSceneKitWoodTexturePackage.h"

#include "Camera.h"
#include "Dispatch.h"
#include "KeyValueChange.h"
#include "Light.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "Node.h"
#include "ObservationToken.h"
#include "Scene.h"
#include "SceneGraph/Animation.h"
#include "StringTable.h"
#include "TWSourceViewController.h"
#include "TWViewControllerDelegatingView.h"
#include "Transaction.h"

#include <QtCore/QEvent>
#include <QtGui/QPalette>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <numbers>

namespace {

const QString WoodTexturePackageKey = QStringLiteral("woodTexturePackage");
const QString ThrobKey = QStringLiteral("throb");
const QString DimKey = QStringLiteral("dim");
// Counts in the face order used for plankFaces: front 0, right 1, back 2, left 3, top 4, bottom 5.
constexpr size_t TopFaceIndex = 4;
constexpr int PlankColumns = 3;

// Made once, shared by every popover and never released: one scene, one camera, one prototype plank.
struct SharedPlankScene {
    std::shared_ptr<scenegraph::Scene> scene;
    std::shared_ptr<scenegraph::Node> cameraNode;
    // Set by the first request and never cleared, so a popover shown before the build has run
    // joins the waiting list without queueing a second build.
    bool buildScheduled = false;
    // Popovers shown before the scheduled build ran; they get the scene when it is made.
    std::vector<QPointer<TWShelfEditingPopoverViewController>> waiting;
    std::shared_ptr<TWSceneKitWoodBox> plankPrototype;
    TWWoodGrainParametersList plankFaces;
};

// Only the pointer is static, so no destructor of the scene runs at process exit, when objects it
// relies on may already be gone.
SharedPlankScene &shared()
{
    static auto *const scene = new SharedPlankScene;
    return *scene;
}

// Inside a transaction whose changes do not animate.
template <class Change> void withoutImplicitAnimations(Change &&change)
{
    scenegraph::Transaction::begin();
    scenegraph::Transaction::setDisableActions(true);
    change();
    scenegraph::Transaction::commit();
}

// Fills in the prototype plank and its six face descriptions, which _addPlanksToScene() copies for
// each finish.
void makePlankPrototype()
{
    SharedPlankScene &state = shared();
    // The loop below appends, so a second run would leave twelve face entries instead of six.
    if (state.plankPrototype)
        return;
    state.plankPrototype = std::make_shared<TWSceneKitWoodBox>(48.0f, 1.25f, 6.0f, 0.0f);
    const QSizeF noStretch(1.0, 1.0);
    // Rotations are in radians: the right and left faces turn their grain by pi / 2, about 1.571,
    // and the other four keep it unturned.
    const double quarterTurn = std::numbers::pi / 2.0;
    // Front, right, back, left, top, bottom; only the front reflects.
    for (const auto &[rotation, reflectiveIntensity] : std::initializer_list<std::pair<double, unsigned>>{
             {0.0, 3}, {quarterTurn, 0}, {0.0, 0}, {quarterTurn, 0}, {0.0, 0}, {0.0, 0}})
        state.plankFaces.push_back(TWSceneKitWoodGrainParameters::woodGrainParametersWithGrainRotation(
            rotation, noStretch, reflectiveIntensity, false, false));
}

// Gives null for a node without a wood box. The root node's children also include the camera node
// and the node of the lights, so code that walks them relies on this to pick out the planks.
std::shared_ptr<TWSceneKitWoodBox> plankOf(const scenegraph::Node &node)
{
    return std::dynamic_pointer_cast<TWSceneKitWoodBox>(node.geometry());
}

} // namespace

void TWShelfEditingPopoverViewController::registerPopoverClass()
{
    TWEditingPopoverViewController::registerPopoverClass(
        className(),
        [](TWSourceViewController *source) -> std::shared_ptr<TWEditingPopoverViewController> {
            return std::make_shared<TWShelfEditingPopoverViewController>(source);
        },
        &TWShelfEditingPopoverViewController::title);
}

TWShelfEditingPopoverViewController::TWShelfEditingPopoverViewController(TWSourceViewController *sourceViewController)
    : TWEditingPopoverViewController(sourceViewController)
{}

// Also covers a popover destroyed while it still shows. The animations sit on a material of the
// shared scene and would run on without their owner, and the scene view would keep a delegate that
// no longer exists.
TWShelfEditingPopoverViewController::~TWShelfEditingPopoverViewController()
{
    _tearDownThrobbing();
    if (m_woodTextureKeyValueObserver)
        m_woodTextureKeyValueObserver->invalidate();
    if (m_sceneView)
        m_sceneView->setWoodDelegate(nullptr);
}

std::shared_ptr<scenegraph::Scene> TWShelfEditingPopoverViewController::sharedScene()
{
    return shared().scene;
}

std::shared_ptr<scenegraph::Node> TWShelfEditingPopoverViewController::sharedCameraNode()
{
    return shared().cameraNode;
}

// Builds the title, the plank view and the button in code. When rendering is not possible
// m_sceneView stays null, which is why the other methods test it before use.
QWidget *TWShelfEditingPopoverViewController::loadView()
{
    auto *view = new TWViewControllerDelegatingView;
    view->setViewController(this);
    view->setObjectName(className());

    auto *title = new QLabel;
    title->setObjectName(QStringLiteral("titleLabel"));
    // Without OpenGL the popover shows the title and the button only.
    if (TWSceneKitWoodPickingView::canRender()) {
        m_sceneView = new TWSceneKitWoodPickingView;
        m_sceneView->setObjectName(QStringLiteral("sceneView"));
        m_sceneView->setAccessibleName(foundation::localizedString(QStringLiteral("Wood")));
        // Wide and low: the fixed camera frames the right ends of the planks, stepping down to the right.
        m_sceneView->setFixedSize(448, 140);
        m_sceneView->setWoodDelegate(this);
    }
    auto *ok = new QPushButton(foundation::localizedString(QStringLiteral("OK")));
    ok->setDefault(true);
    // The local variable hides the method of the same name, hence this->ok. Naming this as the
    // context object ends the connection together with the controller.
    QObject::connect(ok, &QPushButton::clicked, this, [this, ok] { this->ok(ok); });

    auto *layout = new QVBoxLayout(view);
    layout->addWidget(title);
    if (m_sceneView)
        layout->addWidget(m_sceneView);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    return view;
}

// The shared scene is still null if no popover has led to its building yet. The view then starts
// without one, and attachSharedScene() supplies it later.
void TWShelfEditingPopoverViewController::awakeFromNib()
{
    if (m_sceneView)
        withoutImplicitAnimations([this] {
            m_sceneView->setScene(shared().scene);
            m_sceneView->setPointOfView(shared().cameraNode);
        });
    if (auto *title = view()->findChild<QLabel *>(QStringLiteral("titleLabel")))
        title->setText(sourceViewController() ? sourceViewController()->title() : QString());
    // The view's bindings read the source again.
    willChangeValueForKey(QStringLiteral("sourceViewController"));
    didChangeValueForKey(QStringLiteral("sourceViewController"));
}

// Reached from popoverWillShow() when the scene already exists, and otherwise from
// buildSharedSceneForAppearance() for the popovers that had to wait.
void TWShelfEditingPopoverViewController::attachSharedScene()
{
    if (!m_sceneView)
        return;
    withoutImplicitAnimations([this] {
        m_sceneView->setScene(shared().scene);
        m_sceneView->setPointOfView(shared().cameraNode);
    });
    // Undoes the hide() of popoverWillClose() when the same controller shows again.
    m_sceneView->show();
    _doSomeThrobbingOnSelection();
}

TWSceneKitWoodPickingView *TWShelfEditingPopoverViewController::sceneView() const
{
    return m_sceneView;
}

// Attaches the shared scene or waits for it, then sets up the two sources of later updates: the
// event filter for palette changes and the observer for the finish. popoverWillClose() undoes the
// attachment and the observer, while the filter stays.
void TWShelfEditingPopoverViewController::popoverWillShow()
{
    TWEditingPopoverViewController::popoverWillShow();
    QWidget *content = view();
    SharedPlankScene &state = shared();
    if (state.scene) {
        attachSharedScene();
    } else {
        state.waiting.emplace_back(this);
        if (!state.buildScheduled) {
            state.buildScheduled = true;
            // Copied by value because the queued block may run after this popover and its view are
            // gone.
            const QPalette appearance = content->palette();
            foundation::dispatchAsyncMain([appearance] { buildSharedSceneForAppearance(appearance); });
        }
    }

    // One watcher per controller, however often it shows.
    if (!m_observesAppearance) {
        m_observesAppearance = true;
        // The filter stays installed after closing; effectiveAppearanceDidChange() ignores palette
        // changes while the scene is detached.
        content->installEventFilter(this);
    }

    // The block runs on a later turn, when the popover may be gone, so it holds only a weak
    // pointer. Two showings may each queue a block before the first runs; the test for an existing
    // observer keeps the second from adding another.
    const QPointer<TWShelfEditingPopoverViewController> weakSelf(this);
    foundation::dispatchAsyncMain([weakSelf] {
        if (!weakSelf || weakSelf->m_woodTextureKeyValueObserver)
            return;
        // The Initial option calls the handler at registration, so the plank of the present finish
        // is highlighted without waiting for a change.
        weakSelf->m_woodTextureKeyValueObserver = weakSelf->observe(
            QStringLiteral("sourceViewController.") + WoodTexturePackageKey,
            foundation::KeyValueObservingOption::Initial, [weakSelf](const foundation::KeyValueChange &) {
                if (weakSelf)
                    weakSelf->_doSomeThrobbingOnSelection();
            });
    });
}

// Makes the scene on the first run and then attaches it to the popovers that asked for it in the
// meantime. Those that were destroyed or have lost their source are passed over.
void TWShelfEditingPopoverViewController::buildSharedSceneForAppearance(const QPalette &appearance)
{
    SharedPlankScene &state = shared();
    if (!state.scene) {
        auto scene = std::make_shared<scenegraph::Scene>();
        auto cameraNode = std::make_shared<scenegraph::Node>();
        withoutImplicitAnimations([&] {
            _addPlanksToScene(*scene, appearance);
            _addLightsToScene(*scene);
            auto camera = std::make_shared<scenegraph::Camera>();
            camera->setYFov(8.71582564013065);
            camera->setZNear(1.0);
            camera->setZFar(200.0);
            cameraNode->setCamera(camera);
            // Rows of a transform that maps row vectors, so each row is a column here.
            const QMatrix4x4 rows(0.788158117980992f, -0.145330869199347f, -0.598068323453453f, 0.0f,
                                  -0.366681746460008f, 0.669564182037351f, -0.645932119456597f, 0.0f,
                                  0.494319004159964f, 0.728397380960706f, 0.474432268649474f, 0.0f, 91.8886070737669f,
                                  77.8801109082523f, 33.3604352210994f, 1.0f);
            // After transposing, the fourth row, about (91.9, 77.9, 33.4), becomes the last
            // column, where QMatrix4x4 keeps the translation. Without this the camera's position
            // would land in the bottom row and its rotation would be inverted.
            cameraNode->setTransform(rows.transposed());
            scene->rootNode()->addChildNode(cameraNode);
        });
        // Stored only once planks, lights and camera are in place, so sharedScene() answers null
        // until the scene is complete.
        state.scene = scene;
        state.cameraNode = cameraNode;
    }
    // The list is emptied before the loop, so a popover that joined it during an attachment would
    // not disturb the iteration.
    const auto waiting = std::exchange(state.waiting, {});
    for (const QPointer<TWShelfEditingPopoverViewController> &popover : waiting)
        if (popover && popover->sourceViewController())
            popover->attachSharedScene();
}

// Adds one copy of the prototype for each finish name, dressed in the package's variant for the
// given palette. The place of a plank follows from the index of its name in the sorted list.
void TWShelfEditingPopoverViewController::_addPlanksToScene(scenegraph::Scene &scene, const QPalette &appearance,
                                                            const QString &woodDirectory)
{
    makePlankPrototype();
    const SharedPlankScene &state = shared();
    const QStringList names =
        TWSceneKitWoodTexturePackage::woodTexturePackagePersistentNamesSortedByLocalizedName(woodDirectory);
    // Column by column: all of column 0 first.
    for (int column = 0; column < PlankColumns; ++column) {
        // With seven names, column 0 takes 0, 3 and 6, column 1 takes 1 and 4, and column 2 takes
        // 2 and 5.
        for (qsizetype k = column; k < names.size(); k += PlankColumns) {
            const auto package =
                TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(names.at(k), woodDirectory);
            // A name without a package leaves its place empty. The planks after it do not move up,
            // because positions come from k and not from a count of planks.
            if (!package)
                continue;
            // Each finish gets its own copy, since setting the package on the prototype itself
            // would put one finish on every plank.
            auto plank = std::static_pointer_cast<TWSceneKitWoodBox>(state.plankPrototype->copy());
            plank->setWoodGrainParametersByFace(state.plankFaces);
            plank->setWoodTexturePackage(package->packageForAppearance(appearance));
            auto node = std::make_shared<scenegraph::Node>(plank);
            // Integer division gives the row. For k = 7 in column 1 the row is 2, which puts the
            // plank at x = 4.7 * 2 - 2 = 7.4, y = -3.2 and z = -8.48 - 6.3 = -14.78.
            const float row = float(k / PlankColumns);
            node->setPosition(QVector3D(4.7f * row - 2.0f, -1.6f * row, -4.24f * row - 6.3f * float(column)));
            scene.rootNode()->addChildNode(node);
        }
    }
}

// Reads the lighting values from a named resource and hangs one ambient and two directional light
// nodes under a common parent.
void TWShelfEditingPopoverViewController::_addLightsToScene(scenegraph::Scene &scene)
{
    TWSceneKitLightingAndAppearanceParameters appearance;
    appearance.readParametersFromResourceName(QStringLiteral("TWSceneKitShelfEditingPopoverAppearanceParameters"));

    auto lights = std::make_shared<scenegraph::Node>();
    auto ambientNode = std::make_shared<scenegraph::Node>();
    auto ambient = std::make_shared<scenegraph::Light>(scenegraph::LightType::Ambient);
    appearance.applyToAmbientLight(ambient);
    ambientNode->setLight(ambient);
    lights->addChildNode(ambientNode);

    // Both nodes carry the same light object, so its settings are applied once and hold for left
    // and right alike.
    auto forward = std::make_shared<scenegraph::Light>(scenegraph::LightType::Directional);
    appearance.applyToForwardLight(forward);
    auto left = std::make_shared<scenegraph::Node>();
    auto right = std::make_shared<scenegraph::Node>();
    left->setLight(forward);
    right->setLight(forward);
    appearance.applyToForwardLightLeftNode(left, right);
    lights->addChildNode(left);
    lights->addChildNode(right);
    scene.rootNode()->addChildNode(lights);
}

// Reads the finish from the source through key-value coding, so any kind of source can be asked.
// The result is null without a source, for a source that does not know the key, and for a name
// that has no package.
std::shared_ptr<TWSceneKitWoodTexturePackage> TWShelfEditingPopoverViewController::editedWoodTexturePackage() const
{
    TWSourceViewController *source = sourceViewController();
    if (!source)
        return nullptr;
    QVariant value;
    try {
        value = source->valueForKey(WoodTexturePackageKey);
    } catch (const foundation::KeyValueCodingException &) {
        return nullptr; // a source without a finish
    }
    // User shelves answer the finish by its persistent name.
    if (value.typeId() == QMetaType::QString)
        return TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(value.toString());
    // A variant that holds neither a name nor a package gives a null pointer here.
    return value.value<std::shared_ptr<TWSceneKitWoodTexturePackage>>();
}

// Nothing here keeps the material alive once the method returns, so the pointer is for immediate
// use and must not be stored.
scenegraph::MaterialProperty *TWShelfEditingPopoverViewController::throbbingEmissionMaterialProperty() const
{
    const auto material = m_throbbingMaterial.lock();
    return material ? &material->emission() : nullptr;
}

scenegraph::MaterialProperty *TWShelfEditingPopoverViewController::dimmingDiffuseMaterialProperty() const
{
    const auto material = m_throbbingMaterial.lock();
    return material ? &material->diffuse() : nullptr;
}

// Looks for the plank with the edited finish and animates its top face. Finishes are matched by
// persistent name, because the plank may hold the light or dark variant while the source answers
// with another package object.
void TWShelfEditingPopoverViewController::_doSomeThrobbingOnSelection()
{
    const auto scene = shared().scene;
    const auto current = editedWoodTexturePackage();
    if (!scene || !current)
        return;
    for (const std::shared_ptr<scenegraph::Node> &child : scene->rootNode()->childNodes()) {
        const auto plank = plankOf(*child);
        if (!plank || !plank->woodTexturePackage() ||
            plank->woodTexturePackage()->persistentName() != current->persistentName())
            continue;
        const auto &materials = plank->materials();
        if (materials.size() <= TopFaceIndex)
            continue;
        const std::shared_ptr<scenegraph::Material> &top = materials[TopFaceIndex];
        // Both tests are needed. Popovers share the planks, so another one may have removed the
        // animation from the very material this controller remembers, and then it has to start
        // again.
        if (m_throbbingMaterial.lock() == top && top->emission().animation(ThrobKey))
            return;
        // Must come before m_throbbingMaterial is overwritten; afterwards the old material could
        // no longer be found and would throb on.
        _tearDownThrobbing();

        // The Active group gives the same highlight colour whether or not the popover's window has
        // the focus.
        const QColor selectedTextBackground =
            (m_sceneView ? m_sceneView->palette() : QPalette()).color(QPalette::Active, QPalette::Highlight);
        // Both animations get the same timing, reversal and endless repetition, which keeps them
        // in step.
        const auto configure = [](const std::shared_ptr<scenegraph::Animation> &animation) {
            animation->timingFunction = scenegraph::TimingFunction::EaseOut;
            animation->autoreverses = true;
            animation->repeatCount = scenegraph::Animation::repeatForever;
            return animation;
        };
        // Emission goes from the highlight colour to black while the diffuse intensity rises from
        // 0 to 1. The face thus fades from the plain highlight colour to its lit wood and back.
        top->emission().addAnimation(configure(scenegraph::Animation::basic(
                                         QStringLiteral("contents"), selectedTextBackground, QColor(Qt::black), 0.75)),
                                     ThrobKey);
        top->diffuse().addAnimation(
            configure(scenegraph::Animation::basic(QStringLiteral("intensity"), 0.0, 1.0, 0.75)), DimKey);
        // Held weakly because the material belongs to the plank and goes away when the plank's
        // package is replaced.
        m_throbbingMaterial = top;
        return;
    }
}

// May be called when nothing throbs or when the material is already gone; the lock then gives null
// and only the pointer is reset.
void TWShelfEditingPopoverViewController::_tearDownThrobbing()
{
    if (const auto material = m_throbbingMaterial.lock()) {
        material->emission().removeAnimation(ThrobKey);
        material->diffuse().removeAnimation(DimKey);
    }
    m_throbbingMaterial.reset();
}

// Turns a click into a new value on the source and leaves the highlight to the observer. A null
// node, a node without a plank and a controller without a source all change nothing.
void TWShelfEditingPopoverViewController::woodNodeWasClicked(const std::shared_ptr<scenegraph::Node> &node)
{
    const auto plank = node ? plankOf(*node) : nullptr;
    const auto package = plank ? plank->woodTexturePackage() : nullptr;
    TWSourceViewController *source = sourceViewController();
    if (!package || !source)
        return;
    // The light and dark variants of one finish are the same finish to the shelf, which stores only its name.
    const auto current = editedWoodTexturePackage();
    // Without this test, picking the plank of the present finish would write to the shelf although
    // nothing changes.
    if (current && (current == package || current->persistentName() == package->persistentName()))
        return;
    source->setValueForKey(QVariant::fromValue(package), WoodTexturePackageKey);
}

// Reacts to the palette change and still passes the event to the base class, so that other
// handling goes on.
bool TWShelfEditingPopoverViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view() && event->type() == QEvent::PaletteChange)
        effectiveAppearanceDidChange();
    return TWEditingPopoverViewController::eventFilter(watched, event);
}

// Gives every plank the variant of its finish that suits the new palette. The planks are shared,
// so the change reaches each popover that has the scene attached.
void TWShelfEditingPopoverViewController::effectiveAppearanceDidChange()
{
    const auto scene = shared().scene;
    // Only a showing popover has the shared scene in its view.
    if (!scene || !m_sceneView || m_sceneView->scene() != scene)
        return;
    const QPalette appearance = view()->palette();
    withoutImplicitAnimations([&] {
        for (const std::shared_ptr<scenegraph::Node> &child : scene->rootNode()->childNodes()) {
            if (const auto plank = plankOf(*child); plank && plank->woodTexturePackage())
                plank->setWoodTexturePackage(plank->woodTexturePackage()->packageForAppearance(appearance));
        }
    });
    // The planks' materials were made anew, so the old highlight is gone with them.
    _tearDownThrobbing();
    // Starts again on the new top material, since the source's finish has not changed and its
    // observer will not call.
    _doSomeThrobbingOnSelection();
}

// Puts the controller back into a state from which popoverWillShow() can run again. The scene
// itself stays alive in shared().
void TWShelfEditingPopoverViewController::popoverWillClose()
{
    _tearDownThrobbing();
    if (m_woodTextureKeyValueObserver) {
        // The reset matters as much as the invalidation: popoverWillShow() makes a new observer
        // only when the member is null.
        m_woodTextureKeyValueObserver->invalidate();
        m_woodTextureKeyValueObserver.reset();
    }
    if (m_sceneView) {
        // Detaching the scene also marks this popover as not showing, which
        // effectiveAppearanceDidChange() tests.
        withoutImplicitAnimations([this] {
            m_sceneView->setPointOfView(nullptr);
            m_sceneView->setScene(nullptr);
        });
        // Hidden rather than taken out of the view: the view keeps its place for the next showing.
        m_sceneView->hide();
    }
    // A popover closed before the queued build has run must leave the list, or the build would
    // attach the scene and start the throbbing for a popover that is no longer open.
    std::erase(shared().waiting, QPointer<TWShelfEditingPopoverViewController>(this));
    TWEditingPopoverViewController::popoverWillClose();
}
