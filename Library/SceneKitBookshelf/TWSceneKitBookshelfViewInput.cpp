// Clicks, the rubber band, leaning towards the pointer, pinching, keys and the commands of the bookshelf view.

#include "TWSceneKitBookshelfView.h"

#include "Material.h"
#include "MaterialProperty.h"
#include "Node.h"
#include "PlaneGeometry.h"
#include "ResponderChain.h"
#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitBookshelfViewDelegate.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "Transaction.h"
#include "UserDefaults.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Every property change made while an object of this class lives goes into one transaction, and
// the destructor commits it on early returns too. Scopes are kept small so that the commit falls
// at a chosen point.
class AnimatedChanges {
public:
    explicit AnimatedChanges(double duration)
    {
        scenegraph::Transaction::begin();
        // A duration of 0 switches implicit animation off, so the changes show at once; callers
        // use it for whatever must follow the hand without lag.
        if (duration > 0)
            scenegraph::Transaction::setAnimationDuration(duration);
        else
            scenegraph::Transaction::setDisableActions(true);
    }
    ~AnimatedChanges() { scenegraph::Transaction::commit(); }
    // A copy would run a second commit for a single begin, so copying is ruled out.
    AnimatedChanges(const AnimatedChanges &) = delete;
    AnimatedChanges &operator=(const AnimatedChanges &) = delete;
};

// Callers take NaN in either coordinate as the sign that a view point has no place in the medium
// plane. An infinite coordinate still passes.
bool isNumberPoint(const QPointF &point)
{
    return !std::isnan(point.x()) && !std::isnan(point.y());
}

// Sorting has to come before std::unique, which drops only neighbouring duplicates: {5, 2} and {2,
// 3} become {2, 2, 3, 5} and then {2, 3, 5}. The first list is taken by value, so the caller's
// copy is untouched.
QList<int> sortedUnion(QList<int> indexes, const QList<int> &more)
{
    indexes.append(more);
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

// The commands the view answers itself; everything else a key stands for is the scene's or nobody's.
const QByteArrayList &viewCommands()
{
    // doCommandBySelector looks selectors up here with their colon and then invokes a method by
    // name, so each entry needs an invokable method of this view taking a QObject pointer.
    static const QByteArrayList commands = {
        "scrollPageUp:", "scrollPageDown:",  "scrollToBeginningOfDocument:", "scrollToEndOfDocument:",
        "selectAll:",    "toggleCrownText:", "quickLookPreviewItems:",       "insertText:",
    };
    return commands;
}

} // namespace

// ---- Clicked item --------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfView::setupClickedMediumNodeForPoint(const QPointF &point)
{
    // Clearing first means that a miss, a NaN point or an absent scene leaves null, which
    // mousePressEvent reads as a press beside the items.
    m_clickedMediumNode.reset();
    if (m_bookshelfScene) {
        const QPointF scenePoint = convertViewPointToScenePointInMediumPlane(point);
        const unsigned index = isNumberPoint(scenePoint) ? m_bookshelfScene->indexOfMediumNodeAtPoint(scenePoint)
                                                         : TWSceneKitBookshelfScene::NotFound;
        if (index != TWSceneKitBookshelfScene::NotFound && index < m_bookshelfScene->mediumNodes().size())
            m_clickedMediumNode = m_bookshelfScene->mediumNodes()[index];
    }
    // Long enough for a context menu to be built or the details to be anchored, no longer.
    QTimer::singleShot(0, this, [this] { m_clickedMediumNode.reset(); });
}

// The call passes the window and this view but no item, so m_clickedMediumNode must be set
// beforehand, as both callers here do.
void TWSceneKitBookshelfView::showDetailsPopover()
{
    appkit::ResponderChain::sendAction("showDetailsPopover:", window(), this);
}

// ---- Mouse
// -----------------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        SceneView::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends this event in place of the second press, so the first press has already dealt with
    // the selection. Clearing the tracking keeps a move with the button still down from starting a
    // drag.
    m_tracking = Tracking::None;
    setupClickedMediumNodeForPoint(event->position());
    showDetailsPopover();
}

void TWSceneKitBookshelfView::mousePressEvent(QMouseEvent *event)
{
    // Past this test the scene is known to exist; selectClickedItem and beginRubberBand rely on
    // that and do not check again.
    if (event->button() != Qt::LeftButton || !m_bookshelfScene) {
        SceneView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF location = event->position();
    setupClickedMediumNodeForPoint(location);
    // The press is kept twice: in view coordinates to measure the drag distance, and in screen
    // coordinates as the point handed to the drag.
    m_mouseDownLocation = location;
    m_mouseDownScreenLocation = event->globalPosition().toPoint();
    if (m_clickedMediumNode) {
        selectClickedItem(m_clickedMediumNode->indexInMediumNodes(), event->modifiers());
        // A Control-click can deselect the last selected item: with {4} selected, Control-clicking
        // 4 leaves nothing, so there is nothing to drag and no drag is awaited.
        m_tracking = m_bookshelfScene->selectionIndexes().isEmpty() ? Tracking::None : Tracking::WaitingForDrag;
        return;
    }
    beginRubberBand(location, event->modifiers());
}

// Control is tested first, so Control with Shift toggles as well. With {2, 5} selected,
// Control-clicking 3 gives {2, 3, 5}, and Control-clicking 5 gives {2}. Only Shift passes true to
// the scene, with the clicked index alone instead of a union worked out here.
void TWSceneKitBookshelfView::selectClickedItem(unsigned index, Qt::KeyboardModifiers modifiers)
{
    const int item = int(index);
    QList<int> selection = m_bookshelfScene->selectionIndexes();
    if (modifiers & Qt::ControlModifier) {
        if (selection.contains(item))
            selection.removeAll(item);
        else
            selection = sortedUnion(selection, {item});
        m_bookshelfScene->selectMediaAtIndexes(selection, false);
    } else if (modifiers & Qt::ShiftModifier) {
        m_bookshelfScene->selectMediaAtIndexes({item}, true);
    } else if (!selection.contains(item)) {
        // A click on a selected item keeps the selection, which may be about to be dragged.
        m_bookshelfScene->selectMediaAtIndexes({item}, false);
    }
}

void TWSceneKitBookshelfView::mouseMoveEvent(QMouseEvent *event)
{
    if (cursor().shape() == Qt::BlankCursor)
        unsetCursor();
    const QPointF location = event->position();
    switch (m_tracking) {
    case Tracking::WaitingForDrag:
        // A move without the left button means the release never reached this view. The pending
        // drag is dropped, and the break lets the move count as hovering.
        if (!(event->buttons() & Qt::LeftButton)) {
            m_tracking = Tracking::None;
            break;
        }
        // The distance is the straight line from the press. Tracking is cleared before the drag
        // begins, so moves arriving during or after it cannot start a second one, and the drag
        // starts from the press location, not from where the threshold was crossed.
        if (QLineF(location, m_mouseDownLocation).length() >= DragThreshold) {
            m_tracking = Tracking::None;
            beginDraggingSelectedItems(m_mouseDownScreenLocation);
        }
        return;
    case Tracking::RubberBand:
        trackRubberBand(location);
        return;
    case Tracking::None:
        break;
    }
    // Items lean only while no button is held.
    if (event->buttons() == Qt::NoButton)
        updateMouseoverMediumNodeWithLocationInView(location);
}

void TWSceneKitBookshelfView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tracking == Tracking::RubberBand)
        endRubberBand();
    // This also ends a plain click, which was still waiting for a drag that never came.
    m_tracking = Tracking::None;
    SceneView::mouseReleaseEvent(event);
}

void TWSceneKitBookshelfView::leaveEvent(QEvent *event)
{
    clearMouseoverMediumNode();
    SceneView::leaveEvent(event);
}

// ---- Rubber band
// -----------------------------------------------------------------------------------------------------

QList<int> TWSceneKitBookshelfView::selectionIndexes() const
{
    return m_bookshelfScene ? m_bookshelfScene->selectionIndexes() : QList<int>();
}

void TWSceneKitBookshelfView::setSelectionIndexes(const QList<int> &indexes)
{
    if (m_bookshelfScene)
        m_bookshelfScene->selectMediaAtIndexes(indexes, false);
}

// The rectangle is in scene coordinates of the medium plane, as trackRubberBand builds it, not in
// view pixels.
QList<int> TWSceneKitBookshelfView::indexesOfItemsIntersectingRubberBandRect(const QRectF &rect) const
{
    return m_bookshelfScene ? m_bookshelfScene->indexesOfMediumNodesIntersectingRect(rect) : QList<int>();
}

void TWSceneKitBookshelfView::beginRubberBand(const QPointF &point, Qt::KeyboardModifiers modifiers)
{
    // The start is kept in scene coordinates, so this corner stays on the same spot of the shelf
    // even if the point of view moves during the drag.
    m_rubberBandStart = convertViewPointToScenePointInMediumPlane(point);
    if (!isNumberPoint(m_rubberBandStart))
        return;
    const bool extending = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    // trackRubberBand adds the band's items to this saved selection on each move. It is empty
    // without Shift or Control, and the current selection is then cleared at once.
    m_selectionBeforeRubberBand = extending ? m_bookshelfScene->selectionIndexes() : QList<int>();
    if (!extending)
        setSelectionIndexes({});

    auto material = std::make_shared<scenegraph::Material>();
    material->setDoubleSided(true);
    // The band is translucent; writing depth would let it hide things drawn after it.
    material->setWritesToDepthBuffer(false);
    const auto &wood = m_bookshelfScene->woodTexturePackage();
    // Light wood gets a gray band. Dark wood, or no wood package at all, gets white through
    // emission, which shows whatever the lighting.
    if (wood && wood->averageLightnessOfWood() > 0.5) {
        material->diffuse().setColor(Qt::gray);
    } else {
        material->diffuse().clearContents();
        material->emission().setColor(Qt::white);
    }
    material->setTransparency(0.3f);
    // With sides of 1, the node's scale is the band's width and height directly. The scale starts
    // at 0, so nothing shows until the first move.
    auto plane = std::make_shared<scenegraph::PlaneGeometry>(1.0f, 1.0f);
    plane->setFirstMaterial(material);
    m_rubberBandNode = std::make_shared<scenegraph::Node>(plane);
    m_rubberBandNode->setName(QStringLiteral("rubberBand"));
    m_rubberBandNode->setScale(QVector3D(0, 0, 1));
    m_bookshelfScene->rootNode()->addChildNode(m_rubberBandNode);
    m_tracking = Tracking::RubberBand;
}

void TWSceneKitBookshelfView::trackRubberBand(const QPointF &point)
{
    const QPointF end = convertViewPointToScenePointInMediumPlane(point);
    // The scene or the band can be gone by the time a move arrives, and a point off the plane
    // gives NaN; in each case the band and the selection stay as they were.
    if (!m_bookshelfScene || !m_rubberBandNode || !isNumberPoint(end))
        return;
    // Dragging left or down gives a negative width or height, which normalizing turns round: from
    // (3, 5) to (1, 2) becomes the rectangle at (1, 2) with size 2 by 3.
    const QRectF band = QRectF(m_rubberBandStart, end).normalized();
    // The union starts from the saved selection, not the current one, so items the band leaves are
    // dropped again. With {1} saved, a band over 3 and 4 selects {1, 3, 4}; shrunk to 3 alone, it
    // selects {1, 3}.
    setSelectionIndexes(sortedUnion(m_selectionBeforeRubberBand, indexesOfItemsIntersectingRubberBandRect(band)));
    AnimatedChanges still(0);
    // The plane is placed by its centre, and 0.01 in front of the covers so that they do not hide
    // it.
    m_rubberBandNode->setPosition(QVector3D(float(band.center().x()), float(band.center().y()),
                                            float(m_bookshelfScene->mediumFrontPlaneZ() + 0.01)));
    m_rubberBandNode->setScale(QVector3D(float(band.width()), float(band.height()), 1.0f));
    update();
}

// Only the drawn band goes; the selection it made stays, and resetting m_tracking is left to
// mouseReleaseEvent.
void TWSceneKitBookshelfView::endRubberBand()
{
    if (m_rubberBandNode)
        m_rubberBandNode->removeFromParentNode();
    m_rubberBandNode.reset();
    update();
}

// ---- Leaning towards the pointer
// -------------------------------------------------------------------------------------

void TWSceneKitBookshelfView::updateMouseoverMediumNodeWithLocationInView(const QPointF &location)
{
    // The 3-D mouse handlers pass the pointer's current location, which can lie outside the view,
    // so the bounds are tested here.
    if (!rect().contains(location.toPoint()) || !m_bookshelfScene) {
        clearMouseoverMediumNode();
        return;
    }
    // A pending layout has to be done first, or the hit test and the layout rectangle below would
    // use old positions.
    layoutBookshelfScene();
    const QPointF point = convertViewPointToScenePointInMediumPlane(location);
    const unsigned index =
        isNumberPoint(point) ? m_bookshelfScene->indexOfMediumNodeAtPoint(point) : TWSceneKitBookshelfScene::NotFound;
    if (index == TWSceneKitBookshelfScene::NotFound || index >= m_bookshelfScene->mediumNodes().size()) {
        clearMouseoverMediumNode();
        return;
    }
    const std::shared_ptr<TWSceneKitMediumNode> node = m_bookshelfScene->mediumNodes()[index];
    const QRectF layoutRect = m_bookshelfScene->layoutRectOfMediumNode(node.get());
    // An empty rectangle would make the divisions below divide by zero.
    if (layoutRect.isEmpty())
        return;
    const double halfWidth = layoutRect.width() / 2;
    const auto &wood = m_bookshelfScene->woodTexturePackage();
    double horizontal = 0.025, vertical = 0.025;
    if (wood && wood->planksAreVisible() != 0) {
        // The sine's argument may not exceed 1, so half widths below 1 use a fixed angle. A half
        // width of 2 gives asin(0.5), about 0.52 radians; 0.8 gives 1.25, which is too large, so
        // pi / 4 is used.
        horizontal = 1.0 / halfWidth > 1.0 ? std::numbers::pi / 4 : std::asin(1.0 / halfWidth);
        vertical = 0.1;
    }
    {
        AnimatedChanges leaning(0.1);
        // The offset from the centre is divided by half the side, giving -1 to 1 across the item,
        // and then scales the largest angle. With half width 2 and limit 0.52, a pointer 1 to the
        // right of the centre gives 0.26. The vertical angle has its sign reversed.
        node->setHorizontalRotationForLookingAtCursor((point.x() - layoutRect.center().x()) / halfWidth * horizontal);
        node->setVerticalRotationForLookingAtCursor(-(point.y() - layoutRect.center().y()) / (layoutRect.height() / 2) *
                                                    vertical);
    }
    // Without this comparison, each move over the same item would straighten it again. A newly
    // reached item is stored only after the former one has been sent back upright.
    if (node != m_mouseoverMediumNode) {
        clearMouseoverMediumNode();
        m_mouseoverMediumNode = node;
    }
    // The connection is made at the first hover and kept, so further moves do not add more of
    // them.
    if (!m_clearMouseoverOnApplicationInactive) {
        m_clearMouseoverOnApplicationInactive =
            connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    return;
                clearMouseoverMediumNode();
                disconnect(m_clearMouseoverOnApplicationInactive);
                // An empty handle makes the test above succeed again, so the next hover after the
                // application returns connects anew.
                m_clearMouseoverOnApplicationInactive = {};
            });
    }
    update();
}

void TWSceneKitBookshelfView::clearMouseoverMediumNode()
{
    // With no leaning item there is nothing to do, so callers may call this freely.
    if (!m_mouseoverMediumNode)
        return;
    {
        // Straightening takes 0.5 s against 0.1 s for leaning, so an item follows the pointer
        // quickly and settles back slowly.
        AnimatedChanges straightening(0.5);
        m_mouseoverMediumNode->setHorizontalRotationForLookingAtCursor(0);
        m_mouseoverMediumNode->setVerticalRotationForLookingAtCursor(0);
    }
    m_mouseoverMediumNode.reset();
    update();
}

// ---- Pinch and the 3-D mouse
// -----------------------------------------------------------------------------------------

void TWSceneKitBookshelfView::magnify(double magnification, const QPointF &location)
{
    if (!m_bookshelfScene)
        return;
    clearMouseoverMediumNode();
    // The item under the pinch, or null beside the items, is handed to the scene before the zoom
    // changes and released afterwards.
    setupClickedMediumNodeForPoint(location);
    m_bookshelfScene->lockMediumNodeOfInterestDuringRelayout(m_clickedMediumNode);
    {
        ++m_isInsideGesture;
        AnimatedChanges still(0);
        // Half the gesture's value is added, so a magnification of 0.2 raises the zoom by 0.1. The
        // transaction commits at the closing brace, after the gesture counter has dropped and
        // before the item is unlocked.
        setNormalizedZoom(m_normalizedZoom + magnification * 0.5);
        --m_isInsideGesture;
    }
    m_bookshelfScene->unlockMediumNodeOfInterestDuringRelayout();
}

void TWSceneKitBookshelfView::threeDMouseDidMoveWithTransform(const QMatrix4x4 &transform)
{
    {
        AnimatedChanges still(0);
        // Each motion is multiplied onto the present pivot, so movements add up until a button
        // resets them.
        m_pointOfViewNode->setPivot(m_pointOfViewNode->pivot() * transform.inverted());
    }
    repaint();
    // The viewpoint has moved under a resting pointer, so hovering is worked out again once
    // control is back in the event loop. Passing this view as context cancels the call if the view
    // is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (const std::optional<QPointF> location = currentMouseLocationInView())
            updateMouseoverMediumNodeWithLocationInView(*location);
    });
}

void TWSceneKitBookshelfView::threeDMouseButtonStateDidChange(quint16 buttons)
{
    // Either of the two lowest bits resets the view: 0x1, 0x2 and 0x3 do, while 0x4, or 0 when
    // everything is released, does nothing.
    if (!(buttons & 0x3))
        return;
    {
        AnimatedChanges still(0);
        // A default QMatrix4x4 is the identity, which undoes all the accumulated 3-D mouse motion.
        m_pointOfViewNode->setPivot(QMatrix4x4());
    }
    repaint();
    if (const std::optional<QPointF> location = currentMouseLocationInView())
        updateMouseoverMediumNodeWithLocationInView(*location);
}

bool TWSceneKitBookshelfView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        layoutBookshelfScene();
        return true;
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value(), gesture->position());
            return true;
        }
        // Gestures other than zooming go on to the base class.
        break;
    }
    case QEvent::ContextMenu:
        // The shelf builds the menu for the item under the pointer.
        setupClickedMediumNodeForPoint(static_cast<QContextMenuEvent *>(event)->pos());
        // The base class must still deliver the event, and does so while m_clickedMediumNode is
        // set.
        break;
    default:
        break;
    }
    return SceneView::event(event);
}

// ---- Keys and commands
// -----------------------------------------------------------------------------------------------

QByteArray TWSceneKitBookshelfView::commandSelectorForKeyEvent(const QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll))
        return "selectAll:";
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const auto extending = [shift](const char *selector) {
        QByteArray command(selector);
        // The insertion goes before the final colon: "moveLeft:" has 9 characters, so inserting at
        // 8 gives "moveLeftAndModifySelection:".
        if (shift)
            command.insert(command.size() - 1, "AndModifySelection");
        return command;
    };
    switch (event->key()) {
    case Qt::Key_Left:
        return extending(control ? "moveToLeftEndOfLine:" : "moveLeft:");
    case Qt::Key_Right:
        return extending(control ? "moveToRightEndOfLine:" : "moveRight:");
    case Qt::Key_Up:
        // Control with Up or Down scrolls whether or not Shift is held, unlike Left and Right,
        // where Shift still extends the selection.
        return control ? QByteArray("scrollToBeginningOfDocument:") : extending("moveUp:");
    case Qt::Key_Down:
        return control ? QByteArray("scrollToEndOfDocument:") : extending("moveDown:");
    case Qt::Key_Home:
        return "scrollToBeginningOfDocument:";
    case Qt::Key_End:
        return "scrollToEndOfDocument:";
    case Qt::Key_PageUp:
        return "scrollPageUp:";
    case Qt::Key_PageDown:
        return "scrollPageDown:";
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return "insertNewline:";
    case Qt::Key_Tab:
        return "insertTab:";
    case Qt::Key_Backtab:
        return "insertBacktab:";
    case Qt::Key_Escape:
        return "cancelOperation:";
    case Qt::Key_Backspace:
        return "deleteBackward:";
    case Qt::Key_Delete:
        return "deleteForward:";
    default:
        // An empty selector tells keyPressEvent that the key stands for no command.
        return {};
    }
}

void TWSceneKitBookshelfView::keyPressEvent(QKeyEvent *event)
{
    // Space is taken before the scene, the delegate or the base class can see it.
    if (event->text().startsWith(QLatin1Char(' '))) {
        quickLookPreviewItems(this);
        return;
    }
    // doCommandBySelector sets this flag when the scene or the view takes the command. If it stays
    // false, the delegate is asked next and the base class last; a Tab that the scene does not
    // answer goes that way.
    m_keyEventWasHandled = false;
    const QByteArray selector = commandSelectorForKeyEvent(event);
    if (!selector.isEmpty())
        doCommandBySelector(selector);
    // Text goes to insertText, which leaves the key unhandled.
    if (!m_keyEventWasHandled && m_delegate && m_delegate->bookshelfViewKeyDown(this, event))
        return;
    if (!m_keyEventWasHandled)
        SceneView::keyPressEvent(event);
}

void TWSceneKitBookshelfView::doCommandBySelector(const QByteArray &selector)
{
    // The scene is asked first, so it can take over even a command listed in viewCommands.
    if (m_bookshelfScene && m_bookshelfScene->respondsToCommand(QString::fromLatin1(selector))) {
        m_bookshelfScene->performCommand(QString::fromLatin1(selector));
        // The pointer would hide the item the keys moved to; it comes back with the next mouse move.
        setCursor(Qt::BlankCursor);
        m_keyEventWasHandled = true;
        return;
    }
    if (viewCommands().contains(selector)) {
        m_keyEventWasHandled = true;
        QMetaObject::invokeMethod(this, appkit::ResponderChain::methodName(selector).constData(),
                                  Q_ARG(QObject *, this));
    } else if (selector == "cancel:" || selector == "cancelOperation:") {
        // Cancelling does nothing here but counts as handled, so an Escape the scene leaves alone
        // reaches neither the delegate nor the base class.
        m_keyEventWasHandled = true;
    }
}

void TWSceneKitBookshelfView::insertText(QObject *sender)
{
    Q_UNUSED(sender);
}

void TWSceneKitBookshelfView::quickLookPreviewItems(QObject *sender)
{
    if (m_bookshelfScene && !m_bookshelfScene->selectionIndexes().isEmpty()) {
        const int first = m_bookshelfScene->selectionIndexes().constFirst();
        // The sign is tested before the cast, since a negative index would become a huge size_t.
        if (first >= 0 && size_t(first) < m_bookshelfScene->mediumNodes().size()) {
            // showDetailsPopover takes its item from this member, so the first selected item
            // stands in for a clicked one and is cleared straight afterwards.
            m_clickedMediumNode = m_bookshelfScene->mediumNodes()[size_t(first)];
            showDetailsPopover();
            m_clickedMediumNode.reset();
            return;
        }
    }
    // The search begins at the parent because this view has the same method and would otherwise
    // call itself. The nearest ancestor that responds gets the call, and with none nothing
    // happens.
    for (QWidget *responder = parentWidget(); responder; responder = responder->parentWidget()) {
        if (appkit::ResponderChain::respondsToAction(responder, "quickLookPreviewItems:")) {
            QMetaObject::invokeMethod(responder, "quickLookPreviewItems", Q_ARG(QObject *, sender));
            return;
        }
    }
}

void TWSceneKitBookshelfView::scrollPageUp(QObject *sender)
{
    Q_UNUSED(sender);
    scrollByPage(-1);
}

void TWSceneKitBookshelfView::scrollPageDown(QObject *sender)
{
    Q_UNUSED(sender);
    scrollByPage(1);
}

void TWSceneKitBookshelfView::scrollToBeginningOfDocument(QObject *sender)
{
    Q_UNUSED(sender);
    // Scene y grows upwards, so the beginning is plus infinity and the end minus infinity; no
    // shelf height has to be known here.
    setConstrainedPointOfViewY(std::numeric_limits<double>::infinity());
}

void TWSceneKitBookshelfView::scrollToEndOfDocument(QObject *sender)
{
    Q_UNUSED(sender);
    setConstrainedPointOfViewY(-std::numeric_limits<double>::infinity());
}

void TWSceneKitBookshelfView::selectAll(QObject *sender)
{
    Q_UNUSED(sender);
    if (!m_bookshelfScene)
        return;
    // Three items give {0, 1, 2}; an empty shelf gives an empty selection.
    QList<int> every;
    for (size_t index = 0; index < m_bookshelfScene->mediumNodes().size(); ++index)
        every.append(int(index));
    m_bookshelfScene->selectMediaAtIndexes(every, false);
}

void TWSceneKitBookshelfView::toggleCrownText(QObject *sender)
{
    Q_UNUSED(sender);
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    // Only the stored setting changes here; validateUserInterfaceItem reads the same key for the
    // menu's check mark.
    defaults.setBoolForKey(!defaults.boolForKey(ShowCrownTextDefaultsKey), ShowCrownTextDefaultsKey);
}

bool TWSceneKitBookshelfView::validateUserInterfaceItem(appkit::UserInterfaceItem &item)
{
    const QByteArray action = appkit::ResponderChain::methodName(item.action);
    // methodName has removed the colon, hence the bare name. Other actions are valid when this
    // view has a method for them.
    if (action == "toggleCrownText") {
        item.state =
            foundation::UserDefaults::standard().boolForKey(ShowCrownTextDefaultsKey) ? Qt::Checked : Qt::Unchecked;
        return true;
    }
    return appkit::ResponderChain::respondsToAction(this, action);
}
