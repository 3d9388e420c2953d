// The covers style: the shelf's items on a 3-D bookshelf. The scene is made once per shelf; while the style shows,
// one item node per item of the shelf (by UUID) follows the shelf's content, and the scene follows the arranged
// items, the selection, the wood, the wall colour and the crown lettering.

#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "BKStringExtensions.h"
#include "Camera.h"
#include "ClipView.h"
#include "Exception.h"
#include "KeyValueCoding.h"
#include "ManagedObjectContext.h"
#include "Node.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "ScrollView.h"
#include "StringTable.h"
#include "SystemLog.h"
#include "TWExpectImageNamed.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedShelf.h"
#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitBookshelfView.h"
#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "UserDefaults.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMimeData>
#include <QtCore/QSysInfo>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>

#include <cmath>

namespace {

// The slider works in whole steps; the zoom runs from 0 to 1.
constexpr int zoomSliderSteps = 1000;
// Geometry nearer to the camera than the first distance or farther than the second is not drawn,
// so the bookshelf has to stay between the two.
constexpr double cameraNearClippingPlane = 3.0;   // inches
constexpr double cameraFarClippingPlane = 1200.0; // inches

QString uuidOfValue(const QVariant &value, std::shared_ptr<TWManagedAbstractMedium> *medium)
{
    *medium = foundation::sharedObjectInValueAs<TWManagedAbstractMedium>(value);
    // A value that holds no medium gives a null pointer and an empty string; callers can tell this
    // case by the pointer.
    return *medium ? (*medium)->uuidString() : QString();
}

} // namespace

// ---- The shelf's finish, wall and crown
// ------------------------------------------------------------------------------

std::shared_ptr<TWSceneKitWoodTexturePackage> TWShelfSourceViewController::woodTexturePackage() const
{
    const std::shared_ptr<TWManagedShelf> shelf = shelfManagedObject();
    // A missing shelf asks for the package with an empty name. The result may be null, and the
    // code that uses it here tests for that.
    auto package = TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(shelf ? shelf->woodPartialPath()
                                                                                            : QString());
    // The variant depends on the view's palette, so without a view the package is returned as it
    // was found.
    if (package && m_sceneView)
        package = package->packageForAppearance(m_sceneView->palette());
    return package;
}

QColor TWShelfSourceViewController::wallColor() const
{
    const std::shared_ptr<TWManagedShelf> shelf = shelfManagedObject();
    return shelf ? shelf->wallColor() : QColor(Qt::white);
}

QString TWShelfSourceViewController::sceneKitBookshelfCrownString() const
{
    // With the default switched off the string is empty, and the same setter that writes the crown
    // also clears it.
    if (!foundation::UserDefaults::standard().boolForKey(TWSceneKitBookshelfShowCrownTextDefaultsKey))
        return {};
    const QString type = filterMediaType();
    // The kind is named only when the filter picks one out of several. On a shelf with a single
    // kind the name would tell nothing new, so the title is used.
    if (!type.isEmpty() && mediaTypesAvailable().size() > 1)
        return BK::iCapitalizedString(TWManagedPhysicalMedium::localizedPluralNameForMediaType(type));
    return title();
}

// ---- Style switch
// ----------------------------------------------------------------------------------------------------

void TWShelfSourceViewController::awakeSceneKitBookshelf()
{
    // Runs once. Without a view it returns before the flag is set, so a later call can still do
    // the work.
    if (m_sceneKitBookshelfAwake || !m_sceneView)
        return;
    m_sceneKitBookshelfAwake = true;

    const std::shared_ptr<TWSceneKitWoodTexturePackage> wood = woodTexturePackage();
    m_sceneKitAppearance = std::make_shared<TWSceneKitLightingAndAppearanceParameters>();
    // A missing wood package gives an empty resource name, and a failure to read that is handled
    // by the catch below like any other.
    const QString lightingFile = wood ? wood->lightingAndAppearanceParametersFile() : QString();
    try {
        m_sceneKitAppearance->readParametersFromResourceName(lightingFile);
    } catch (const foundation::Exception &exception) {
        // A finish naming lighting that does not ship must not take the window down: the default lighting will do.
        foundation::logToSystem(QStringLiteral("ERROR: the lighting \"%1\" of the bookshelf could not be read (%2); "
                                               "using the default lighting")
                                    .arg(lightingFile, exception.reason()));
        m_sceneKitAppearance->readParametersFromResourceName();
    }

    m_sceneView->setBookshelfViewDelegate(this);
    m_sceneView->willRender = [this](scenegraph::SceneView &) { sceneKitBookshelfWillRender(); };
    // The callback is set on this view alone, which is what makes the downcast valid. The view
    // finishes its own work for the frame before the queued callbacks run.
    m_sceneView->didRender = [this](scenegraph::SceneView &view) {
        static_cast<TWSceneKitBookshelfView &>(view).bookshelfSceneDidRender();
        sceneKitBookshelfDidRender();
    };
    m_sceneView->setSceneKitAppearance(m_sceneKitAppearance);
    m_sceneKitAppearance->applyToShelfView(m_sceneView);
    // Made after the appearance has been read and applied, as the scene takes both the view and
    // the parameters. The observers below need the scene in turn.
    m_bookshelfScene = TWSceneKitBookshelfScene::initWithSceneView(m_sceneView, wood, m_sceneKitAppearance);

    // The Initial option calls the block during registration, so the scene must exist by now, or
    // the crown would stay without text until the next change.
    m_crownStringObserver =
        observe(QStringLiteral("sceneKitBookshelfCrownString"), foundation::KeyValueObservingOption::Initial,
                [this](const foundation::KeyValueChange &) {
                    if (m_bookshelfScene)
                        m_bookshelfScene->setCrownString(sceneKitBookshelfCrownString());
                });
    // Works like the crown observer: the first call paints the present colour and later ones
    // follow the shelf.
    m_wallColorObserver = observe(QStringLiteral("wallColor"), foundation::KeyValueObservingOption::Initial,
                                  [this](const foundation::KeyValueChange &) {
                                      if (m_bookshelfScene)
                                          m_bookshelfScene->setWallColor(wallColor());
                                  });
    // The crown default belongs to the whole application.
    connect(&foundation::UserDefaults::standard(), &foundation::UserDefaults::changed, this,
            [this](const QString &key) {
                if (key == TWSceneKitBookshelfShowCrownTextDefaultsKey && m_bookshelfScene)
                    m_bookshelfScene->setCrownString(sceneKitBookshelfCrownString());
            });
    TWSceneKitBookshelfScene::setSharedReflectiveContents(
        TWExpectImageNamed::imageNamed(QStringLiteral("spheremap"), true));
}

void TWShelfSourceViewController::sceneKitBookshelfViewDidBecomeVisible()
{
    appkit::ArrayController *controller = shelfMediaArrayController();
    // All three are needed; returning before the table goes live leaves the refresh methods idle.
    if (!m_bookshelfScene || !m_sceneView || !controller)
        return;
    m_bookshelfScene->bindWoodTexturePackage(this, QStringLiteral("woodTexturePackage"));
    if (const std::shared_ptr<scenegraph::Node> pointOfView = m_sceneView->bookshelfPointOfView()) {
        // The clipping planes are set before the camera is adjusted and the geometry on screen is
        // created.
        pointOfView->camera()->setZNear(cameraNearClippingPlane);
        pointOfView->camera()->setZFar(cameraFarClippingPlane);
    }
    m_sceneView->adjustCameraAndCreateOnscreenBookshelfGeometryWithOldFrameSize(QSizeF(0, 0));

    m_sceneKitMediumNodesByUUID.clear();
    m_sceneKitMediumNodesByUUID.reserve(m_media.size());
    // Has to be set before the observers are added: their initial calls run at once and return
    // without doing anything while the table is not live.
    m_sceneKitMediumNodeTableIsLive = true;
    m_shelfMediaArrayControllerContentObserver =
        controller->observe(QStringLiteral("content"), foundation::KeyValueObservingOption::Initial,
                            [this](const foundation::KeyValueChange &) { refreshMediumNodesForShelfContent(); });
    // The node table is refreshed here as well, because the arranged items may be reported before
    // the content. An item without a node would otherwise be missing from the scene.
    m_shelfMediaArrayControllerArrangedObjectsObserver =
        controller->observe(QStringLiteral("arrangedObjects"), foundation::KeyValueObservingOption::Initial,
                            [this](const foundation::KeyValueChange &) {
                                refreshMediumNodesForShelfContent();
                                giveSceneArrangedMediumNodes();
                            });

    if (coredata::ManagedObjectContext *context = managedObjectContext()) {
        m_managedObjectContextObjectsDidChangeNotificationObserver =
            foundation::NotificationCenter::defaultCenter().addObserver(
                coredata::ManagedObjectContextObjectsDidChangeNotification, context,
                [this](const foundation::Notification &notification) {
                    if (!m_bookshelfScene)
                        return;
                    TWSceneKitBookshelfScene::MediumNodeList changed;
                    // Inserted and updated objects can concern a cover on show. Items that leave
                    // the shelf are dealt with by the content observer, which rebuilds the table.
                    for (const QString &key : {coredata::InsertedObjectsKey, coredata::UpdatedObjectsKey}) {
                        for (const QVariant &value : foundation::collectionElements(notification.userInfo.value(key))) {
                            std::shared_ptr<TWManagedAbstractMedium> medium;
                            const QString uuid = uuidOfValue(value, &medium);
                            // The context reports objects of the whole library, so those with no
                            // node on this shelf are passed over. An object named under both keys
                            // is added once.
                            if (const auto node = m_sceneKitMediumNodesByUUID.value(uuid))
                                if (std::find(changed.begin(), changed.end(), node) == changed.end())
                                    changed.push_back(node);
                        }
                    }
                    if (!changed.empty())
                        m_bookshelfScene->managedObjectsChangedForMediumNodes(changed);
                });
    }
    // The list and the rest of the window share the selection.
    m_bookshelfScene->bindSelectionIndexes(controller, QStringLiteral("selectionIndexes"));
}

void TWShelfSourceViewController::sceneKitBookshelfViewDidResignVisible()
{
    // The table is emptied and marked as not live before the observers go, so a call still
    // arriving finds nothing to do. The scene itself is kept for the next time the style shows.
    m_sceneKitMediumNodesByUUID.clear();
    m_sceneKitMediumNodeTableIsLive = false;
    if (m_bookshelfScene) {
        m_bookshelfScene->unbindWoodTexturePackage();
        m_bookshelfScene->unbindSelectionIndexes();
    }
    // Both tokens are invalidated and then released; becoming visible again makes new ones.
    for (auto *observer :
         {&m_shelfMediaArrayControllerContentObserver, &m_shelfMediaArrayControllerArrangedObjectsObserver}) {
        if (*observer)
            (*observer)->invalidate();
        observer->reset();
    }
    if (m_managedObjectContextObjectsDidChangeNotificationObserver)
        foundation::NotificationCenter::defaultCenter().removeObserver(
            m_managedObjectContextObjectsDidChangeNotificationObserver);
    // Zero stands for no observer, as the test above shows, so a second call removes nothing.
    m_managedObjectContextObjectsDidChangeNotificationObserver = 0;
    if (m_sceneView)
        m_sceneView->clearMouseoverMediumNode();
}

void TWShelfSourceViewController::refreshMediumNodesForShelfContent()
{
    appkit::ArrayController *controller = shelfMediaArrayController();
    if (!controller || !m_sceneKitMediumNodeTableIsLive)
        return;
    // Uses the content and not the arranged items: an item hidden by the filter keeps its node,
    // and clearing the filter need not build it again.
    const QVariantList content = controller->content();
    QHash<QString, std::shared_ptr<TWSceneKitMediumNode>> nodes;
    nodes.reserve(content.size());
    // Items that stay keep their nodes and the geometry built for them.
    for (const QVariant &value : content) {
        std::shared_ptr<TWManagedAbstractMedium> medium;
        const QString uuid = uuidOfValue(value, &medium);
        // Values without a medium are skipped, and of items sharing a UUID the first one supplies
        // the node.
        if (!medium || nodes.contains(uuid))
            continue;
        // Looked up in the old table, which therefore has to stay whole until the loop is done.
        // With nodes for A and B and a content of B and C, B keeps its node, C gets a new one and
        // A is dropped.
        std::shared_ptr<TWSceneKitMediumNode> node = m_sceneKitMediumNodesByUUID.value(uuid);
        if (!node)
            node = foundation::makeOwned<TWSceneKitMediumNode>(medium);
        nodes.insert(uuid, node);
    }
    // Replacing the table in one step releases its hold on the nodes of items that have left the
    // shelf.
    m_sceneKitMediumNodesByUUID = std::move(nodes);
}

void TWShelfSourceViewController::giveSceneArrangedMediumNodes()
{
    appkit::ArrayController *controller = shelfMediaArrayController();
    if (!controller || !m_bookshelfScene || !m_sceneKitMediumNodeTableIsLive)
        return;
    // Built in the controller's arranged order, since the scene shares its selection indexes. The
    // two agree as long as every arranged item has a node, which the refresh before this call
    // provides.
    TWSceneKitBookshelfScene::MediumNodeList arranged;
    arranged.reserve(size_t(controller->arrangedObjects().size()));
    for (const QVariant &value : controller->arrangedObjects()) {
        std::shared_ptr<TWManagedAbstractMedium> medium;
        const QString uuid = uuidOfValue(value, &medium);
        const std::shared_ptr<TWSceneKitMediumNode> node = m_sceneKitMediumNodesByUUID.value(uuid);
        if (!node)
            continue;
        node->setShowsLoanStatus(true);
        arranged.push_back(node);
    }
    // The lists hold pointers, so they are equal only for the same nodes in the same order. The
    // scene is then spared from taking the same list again.
    if (arranged != m_bookshelfScene->mediumNodes())
        m_bookshelfScene->setMediumNodes(arranged);
}

// ---- Frames
// ----------------------------------------------------------------------------------------------------------

void TWShelfSourceViewController::scheduleDidRenderCallbackOnMainThread(std::function<void()> callback)
{
    // An empty function would throw when called after the frame, so it is turned away here.
    if (!callback)
        return;
    // The mutex lets other threads add work. Nothing here asks for a frame, so a caller who needs
    // one soon has to request an update, as flashSelectedSceneKitMediumNodes does.
    const std::lock_guard<std::mutex> lock(m_didRenderCallbacksMutex);
    m_didRenderCallbacks.push_back(std::move(callback));
}

void TWShelfSourceViewController::sceneKitBookshelfWillRender()
{
    // A width of zero or less means that the wireframe is off, and the OpenGL state is then left
    // alone.
    if (m_sceneViewWireframeLineWidthInPixels <= 0 || !m_sceneView)
        return;
    QOpenGLContext *context = m_sceneView->context();
    if (!context)
        return;
    using PolygonMode = void (*)(GLenum, GLenum);
    // OpenGL ES has no glPolygonMode, so the function is looked up at run time and may be null;
    // the lines then stay filled surfaces.
    const auto polygonMode = reinterpret_cast<PolygonMode>(context->getProcAddress("glPolygonMode"));
    QOpenGLFunctions *functions = context->functions();
    // Reads off errors left by earlier calls. The loop after the line width does the same for the
    // calls made here, since some contexts refuse certain modes or widths, and later checks should
    // not meet those errors.
    while (functions->glGetError() != GL_NO_ERROR) {
    }
    if (polygonMode)
        polygonMode(GL_FRONT_AND_BACK, 0x1B01 /* GL_LINE */);
    functions->glLineWidth(GLfloat(m_sceneViewWireframeLineWidthInPixels));
    while (functions->glGetError() != GL_NO_ERROR) {
    }
}

void TWShelfSourceViewController::sceneKitBookshelfDidRender()
{
    // Counted before the callbacks run, so they already see the new number. The benchmark waits
    // for this count to change.
    ++m_renderedFrameCount;
    std::vector<std::function<void()>> callbacks;
    {
        const std::lock_guard<std::mutex> lock(m_didRenderCallbacksMutex);
        // The queue is emptied under the lock but run outside it. A callback that schedules
        // another one would otherwise lock a mutex its own thread already holds; as it is, the new
        // one waits for the next frame.
        callbacks.swap(m_didRenderCallbacks);
    }
    if (callbacks.empty())
        return;
    // The frame is drawn on the main thread here, so the work runs at once, after the frame.
    for (const auto &callback : callbacks)
        callback();
}

void TWShelfSourceViewController::flashSelectedSceneKitMediumNodes()
{
    if (m_shelfSourceViewStyle != CoversViewStyle || !m_bookshelfScene || !m_sceneView)
        return;
    // The callback waits for a frame and must not keep the scene alive until then, so it holds a
    // weak pointer and does nothing if the scene has gone.
    const std::weak_ptr<TWSceneKitBookshelfScene> weakScene = m_bookshelfScene;
    scheduleDidRenderCallbackOnMainThread([weakScene] {
        const auto scene = weakScene.lock();
        if (!scene)
            return;
        // Selection and nodes are read when the callback runs, not when it was scheduled, so the
        // index is checked against the list as it is then.
        for (int index : scene->selectionIndexes())
            if (index >= 0 && size_t(index) < scene->mediumNodes().size())
                scene->mediumNodes()[size_t(index)]->flashSelectionIndicator();
    });
    // Without this request an idle view might draw no frame, and the callback would stay in the
    // queue.
    m_sceneView->update();
}

QRectF TWShelfSourceViewController::sceneViewRectForMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium) const
{
    if (!medium || !m_sceneView || !m_bookshelfScene)
        return {};
    // The table is filled only while the covers show, so in the other styles the result is an
    // empty rectangle.
    const std::shared_ptr<TWSceneKitMediumNode> node = m_sceneKitMediumNodesByUUID.value(medium->uuidString());
    if (!node)
        return {};
    return m_sceneView->convertSceneRectFromMediumPlane(m_bookshelfScene->layoutRectOfMediumNode(node.get()));
}

// ---- Zoom
// ------------------------------------------------------------------------------------------------------------

void TWShelfSourceViewController::configureZoomSliderForSceneKitBookshelf(QSlider *slider)
{
    if (!slider || !m_sceneView)
        return;
    // Every valueChanged connection of the slider is cut before its range and value are set.
    // Setting them would otherwise move the zoom, and configuring the slider twice would connect
    // it twice.
    QObject::disconnect(slider, &QSlider::valueChanged, nullptr, nullptr);
    slider->setRange(0, zoomSliderSteps);
    slider->setSingleStep(zoomSliderSteps / 20);
    slider->setPageStep(zoomSliderSteps / 10);
    slider->setTickPosition(QSlider::NoTicks);
    // A zoom of 0.25 puts the slider at 250, rounded to the nearest step; a single step of 50
    // changes the zoom by 0.05 and a page step of 100 by 0.1.
    slider->setValue(int(std::lround(m_sceneView->normalizedZoom() * zoomSliderSteps)));
    const QPointer<TWSceneKitBookshelfView> view = m_sceneView;
    // The slider may outlive the view, so the view is held by a guarded pointer. A value of 250 is
    // turned back into a zoom of 0.25.
    connect(slider, &QSlider::valueChanged, this, [view](int value) {
        if (view)
            view->setNormalizedZoom(double(value) / zoomSliderSteps);
    });
}

// ---- What the view leaves to the shelf
// -------------------------------------------------------------------------------

bool TWShelfSourceViewController::bookshelfViewKeyDown(TWSceneKitBookshelfView *view, QKeyEvent *event)
{
    Q_UNUSED(view);
    const QString characters = event->text();
    // Keys without text, such as a modifier pressed alone, are not for selecting by title; false
    // reports them as not handled here.
    if (characters.isEmpty())
        return false;
    const QChar first = characters.front();
    // Leaves out the private use characters in which AppKit delivers arrow and function keys, and
    // control characters such as Escape. Letters, digits, punctuation and the space go on.
    if ((first.unicode() >= 0xF700 && first.unicode() <= 0xF8FF) || !first.isPrint())
        return false;
    QAbstractItemView *table = mediaTableView();
    if (!table)
        return false;
    // The table and the covers work on the same controller, so comparing its selection before and
    // after shows whether the key found another item.
    const QList<int> selectionBefore = shelfMediaSelectionIndexes();
    // The hidden list selects by title on the same controller.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->nativeScanCode(), event->nativeVirtualKey(),
                   event->nativeModifiers(), event->text(), event->isAutoRepeat(), ushort(event->count()));
    // sendEvent returns only after the table has handled the event, so the selection read next
    // already includes its effect.
    QCoreApplication::sendEvent(table, &copy);
    const QList<int> selectionAfter = shelfMediaSelectionIndexes();
    if (selectionAfter != selectionBefore)
        scrollMediaAtIndexesToVisible(selectionAfter);
    // The key counts as handled even when no other item was selected.
    return true;
}

QStringList TWShelfSourceViewController::namesOfPromisedFilesDroppedAtDestination(const QUrl &destination)
{
    // Items travel as themselves (their own types and files made on demand); nothing is promised by name.
    Q_UNUSED(destination);
    return {};
}

appkit::DragOperation TWShelfSourceViewController::updateSceneKitDropTarget(const QDropEvent *info)
{
    // Stays null when there is no event, no image or another style, and the code below then takes
    // the decoration off. Exit and drop use this by passing null.
    std::shared_ptr<TWSceneKitMediumNode> target;
    // An image dropped on an item becomes its cover.
    if (info && info->mimeData()->hasImage() && m_sceneView && m_bookshelfScene &&
        m_shelfSourceViewStyle == CoversViewStyle) {
        const QPointF point = m_sceneView->convertViewPointToScenePointInMediumPlane(info->position());
        const unsigned index = m_bookshelfScene->indexOfMediumNodeAtPoint(point);
        // An index outside the list means that the point is on no item, and the target stays null.
        if (index < m_bookshelfScene->mediumNodes().size())
            target = m_bookshelfScene->mediumNodes()[index];
    }
    // The decoration moves only when the target changes, so dragging within one cover asks for no
    // new frame. The old node is cleared before the new one is marked, so at most one shows it.
    if (target != m_sceneKitDropTargetNode) {
        if (m_sceneKitDropTargetNode)
            m_sceneKitDropTargetNode->setShowDropToReplaceCoverDecoration(false);
        if (target)
            target->setShowDropToReplaceCoverDecoration(true);
        m_sceneKitDropTargetNode = target;
        if (m_sceneView)
            m_sceneView->update();
    }
    // Copy is offered only over an item; everywhere else the drop is refused.
    return target ? appkit::DragOperation::Copy : appkit::DragOperation::None;
}

appkit::DragOperation TWShelfSourceViewController::mediaAreaDraggingEntered(QDragEnterEvent *info)
{
    return updateSceneKitDropTarget(info);
}

appkit::DragOperation TWShelfSourceViewController::mediaAreaDraggingUpdated(QDragMoveEvent *info)
{
    return updateSceneKitDropTarget(info);
}

void TWShelfSourceViewController::mediaAreaDraggingExited(QDragLeaveEvent *info)
{
    Q_UNUSED(info);
    updateSceneKitDropTarget(nullptr);
}

bool TWShelfSourceViewController::mediaAreaPerformDragOperation(QDropEvent *info)
{
    // Kept in a local pointer first, because clearing the decoration on the next line resets the
    // member and the target would be lost.
    const std::shared_ptr<TWSceneKitMediumNode> target = m_sceneKitDropTargetNode;
    updateSceneKitDropTarget(nullptr);
    const QImage image = qvariant_cast<QImage>(info->mimeData()->imageData());
    // The image is also null when the dropped data cannot be turned into one; the cover then stays
    // as it was.
    if (!target || image.isNull())
        return false;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Whatever its source format, the image is encoded again as JPEG at quality 90. If that fails,
    // the drop is reported as not done and the cover is not touched.
    if (!image.save(&buffer, "JPEG", 90))
        return false;
    target->abstractMedium()->setPlainCoverImageData(data);
    return true;
}

appkit::DragOperations TWShelfSourceViewController::draggingSessionSourceOperationMask(bool withinApplication)
{
    // Linking is offered only inside the application; outside it an item can be copied or deleted.
    if (withinApplication)
        return appkit::DragOperation::Copy | appkit::DragOperation::Link | appkit::DragOperation::Delete;
    return appkit::DragOperation::Copy | appkit::DragOperation::Delete;
}

// ---- Debugging aids
// --------------------------------------------------------------------------------------------------

void TWShelfSourceViewController::addSceneKitBookshelfDebugItemsToMenu(QMenu *menu)
{
    // The items appear only when nothing is selected, so the menu for selected media stays free of
    // them.
    if (!menu || !shelfMediaSelectionIndexes().isEmpty())
        return;
    const QList<QAction *> actions = menu->actions();
    // Tests the last action so that two separators never follow each other.
    if (actions.isEmpty() || !actions.constLast()->isSeparator())
        menu->addSeparator();
    menu->addAction(foundation::localizedString(QStringLiteral("Run Benchmark")), this,
                    [this] { runSceneKitBookshelfBenchmark(); });
    QAction *wireframe = menu->addAction(foundation::localizedString(QStringLiteral("Wireframe")), this,
                                         [this] { toggleSceneViewWireframe(); });
    wireframe->setCheckable(true);
    wireframe->setChecked(m_sceneViewWireframeLineWidthInPixels > 0);
}

void TWShelfSourceViewController::toggleSceneViewWireframe()
{
    // The width doubles as the on and off switch: from 0 it becomes the device pixel ratio, for
    // example 2 on a display with doubled pixels, which is one logical pixel. Switching again, or
    // having no view, sets it to 0.
    m_sceneViewWireframeLineWidthInPixels =
        m_sceneViewWireframeLineWidthInPixels <= 0 && m_sceneView ? m_sceneView->devicePixelRatioF() : 0.0;
    if (m_sceneView)
        m_sceneView->update();
}

void TWShelfSourceViewController::runSceneKitBookshelfBenchmark()
{
    appkit::ScrollView *scrollView = m_sceneView ? m_sceneView->pseudoEnclosingScrollView() : nullptr;
    appkit::ClipView *clip = scrollView ? scrollView->contentView() : nullptr;
    if (!clip)
        return;
    const auto log = [](const QString &line) { foundation::logToSystem(line); };
    log(QStringLiteral("Running benchmark..."));
    // In device pixels, as the drawing cost depends on them: a view of 800 x 600 at a ratio of 2
    // is logged as 1600 x 1200.
    const QSizeF pixels = m_sceneView->size() * m_sceneView->devicePixelRatioF();
    log(QStringLiteral("Machine: %1. Current code version: %2. Scene view pixel size: %3 x %4.")
            .arg(QSysInfo::prettyProductName(), QStringLiteral("[unknown]"))
            .arg(pixels.width())
            .arg(pixels.height()));
    const auto waitForFrame = [this] {
        // The count is read before the update is asked for, so that a frame drawn at once is not
        // missed.
        const quint64 before = renderedFrameCount();
        m_sceneView->update();
        QElapsedTimer guard;
        guard.start();
        // Frames are drawn from the event loop, so events are processed until the count moves. The
        // limit of 2000 milliseconds keeps a view that draws nothing, such as a hidden one, from
        // holding up the run for good.
        while (renderedFrameCount() == before && guard.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const auto report = [&log](quint64 frames, qint64 milliseconds) {
        // For 120 frames in 2000 milliseconds the line reads 2.00s and 60.0fps; a time of zero
        // gives 0.0 instead of a division by zero.
        const double seconds = milliseconds / 1000.0;
        log(QStringLiteral("Rendered %1 frames in %2s: %3fps")
                .arg(frames)
                .arg(seconds, 0, 'f', 2)
                .arg(seconds > 0 ? frames / seconds : 0.0, 0, 'f', 1));
    };
    const QRectF document = clip->documentViewFrame();
    log(QStringLiteral("-- Scrolling document in 100 steps --"));
    QElapsedTimer timer;
    timer.start();
    quint64 start = renderedFrameCount();
    for (int step = 0; step < 100; ++step) {
        // Only the part that does not fit in the clip is scrolled through. With a document height
        // of 1100 and a clip height of 100, step 50 lies 500 below the top and the last step, 99,
        // lies at 990.
        clip->scrollToPoint(QPointF(document.x(), document.y() + (document.height() - clip->height()) * step / 100.0));
        scrollView->reflectScrolledClipView(clip);
        waitForFrame();
    }
    report(renderedFrameCount() - start, timer.elapsed());
    log(QStringLiteral("-- Wiggling for 5 seconds --"));
    // Time and frame count are both taken anew, so the second report leaves out the scrolling.
    timer.restart();
    start = renderedFrameCount();
    // Bounded by time and not by steps. The clock is read between frames, so the last wait may run
    // past the five seconds, and the report uses the time really taken.
    for (int step = 0; timer.elapsed() < 5000; ++step) {
        // Even steps go 5 below the document's origin and odd ones 5 above, so the view has moved
        // before each frame it is asked to draw.
        clip->setBoundsOrigin(QPointF(document.x(), document.y() + (step % 2 == 0 ? 5 : -5)));
        scrollView->reflectScrolledClipView(clip);
        waitForFrame();
    }
    report(renderedFrameCount() - start, timer.elapsed());
}
