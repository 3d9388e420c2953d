// The bookshelf scene's selection, keyboard moves, scrolling items into view, picking, and the item kept steady on
// screen across a relayout.

#include "TWSceneKitBookshelfScene.h"

#include "TWSceneKitBookshelfScenePrivate.h"

#include "Beeper.h"
#include "TWSceneKitBookshelfSceneViewInterface.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitShelfFullOfBooksProxy.h"
#include "TWSceneKitWoodBox.h"
#include "TWSceneKitWoodPlane.h"
#include "Transaction.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Stands for "no position". NaN is unequal even to itself, so results have to be tested with
// std::isnan.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Drops negative indexes, sorts, and removes duplicates: {5, -1, 2, 5} becomes {2, 5}. Sorting
// comes before std::unique, which removes only adjacent equals.
TWSceneKitBookshelfScene::IndexSet normalized(TWSceneKitBookshelfScene::IndexSet indexes)
{
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(), [](int index) { return index < 0; }), indexes.end());
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

// Both sets must be sorted, as std::set_difference requires: {1, 2, 3} without {2, 4} is {1, 3}.
TWSceneKitBookshelfScene::IndexSet difference(const TWSceneKitBookshelfScene::IndexSet &a,
                                              const TWSceneKitBookshelfScene::IndexSet &b)
{
    TWSceneKitBookshelfScene::IndexSet result;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
    return result;
}

// Origin edges inclusive, far edges exclusive.
bool layoutRectContains(const QRectF &rect, const QPointF &point)
{
    // A point on the edge shared by two neighbours therefore belongs to one of them: x = 3 lies in
    // the range 3 to 5, not in 1 to 3.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

// The camera height to fall back on when no number is at hand: where the camera is, else the top of the bookcase.
double currentPointOfViewY(const TWSceneKitBookshelfSceneViewInterface &view)
{
    const double y = view.pointOfViewY();
    return std::isnan(y) ? 0.0 : y;
}

} // namespace

// ---- Selection -----------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfScene::setSelectionIndexes(const IndexSet &indexes)
{
    const IndexSet selection = normalized(indexes);
    // An unchanged selection announces no change.
    if (selection == m_selectionIndexes)
        return;
    // The indexes ascend, so the first one past the last item ends the loop. Such indexes stay in
    // the stored selection but have no node to mark.
    const auto show = [this](const IndexSet &changed, bool selected) {
        for (const int index : changed) {
            if (std::size_t(index) >= m_mediumNodes.size())
                break;
            m_mediumNodes[std::size_t(index)]->setSelected(selected);
        }
    };
    // Only nodes whose state differs are touched: going from {2, 3} to {3, 4} deselects 2 and
    // selects 4. Both differences need the old selection, so the member is replaced afterwards.
    show(difference(m_selectionIndexes, selection), false);
    show(difference(selection, m_selectionIndexes), true);
    changeValueForKey(QStringLiteral("selectionIndexes"), [&] { m_selectionIndexes = selection; });
}

// With a bound selection the new rows go to the bound object and the member isn't set here;
// otherwise setSelectionIndexes() sets it directly. Callers that need the outcome have to read
// m_selectionIndexes afterwards.
void TWSceneKitBookshelfScene::selectMediaAtIndexes(const IndexSet &indexes, bool byExtendingSelection)
{
    // Any new selection forgets the column kept for up and down moves; _moveUpOrDown() puts its
    // own value back after this call.
    m_upDownMovementHorizontalSelectionError = 0.0;
    IndexSet selection = normalized(indexes);
    if (byExtendingSelection) {
        // Extending {2, 3} by {6} gives {2, 3, 6}, which is then filled up to 2 through 6.
        selection = normalized(selection + m_selectionIndexes);
        if (!selection.isEmpty()) {
            // An extended selection is always one run of items.
            const int first = selection.first(), last = selection.last();
            selection.clear();
            for (int index = first; index <= last; ++index)
                selection.append(index);
        }
    }
    const Private::Binding &binding = d->selectionBinding;
    if (binding.isBound()) {
        QVariantList rows;
        for (const int index : selection)
            rows.append(index);
        binding.object->setValueForKeyPath(rows, binding.keyPath);
    } else {
        setSelectionIndexes(selection);
    }
}

void TWSceneKitBookshelfScene::selectAndScrollToTarget(const IndexSet &target, bool extendSelection, bool scrollToFirst)
{
    // A copy, because the selection may change during the next call. If it hasn't, the move had no
    // effect and beeps.
    const IndexSet before = m_selectionIndexes;
    selectMediaAtIndexes(target, extendSelection);
    if (m_selectionIndexes == before)
        appkit::Beeper::beep();
    // Scrolls to an end of the selection as it now stands, not to the requested target, since a
    // bound object may have settled on something else.
    if (!m_selectionIndexes.isEmpty())
        scrollMediaAtIndexesToVisible({scrollToFirst ? m_selectionIndexes.first() : m_selectionIndexes.last()});
}

// Steps from the selection's outer end: with {3, 4, 5} selected, left aims at 2 and right at 6. At
// the first item, left aims at 0 again, so a lone selected item stays put and beeps. With nothing
// selected, left starts from the last item and right from the first.
void TWSceneKitBookshelfScene::_moveLeftOrRight(bool left, bool extendSelection)
{
    const int count = int(m_mediumNodes.size());
    IndexSet target;
    if (!m_selectionIndexes.isEmpty()) {
        const int index = left ? m_selectionIndexes.first() - 1 : m_selectionIndexes.last() + 1;
        // std::clamp needs a lower bound no greater than the upper, which fails for an empty
        // bookshelf.
        if (count > 0)
            target = {std::clamp(index, 0, count - 1)};
    } else if (count > 0) {
        target = {left ? count - 1 : 0};
    }
    selectAndScrollToTarget(target, extendSelection, left);
}

// Goes to the first or last item on the shelf of the selection's outer end. With nothing selected
// it goes to the first or last item of the whole bookshelf.
void TWSceneKitBookshelfScene::_moveToLeftOrRightEndOfLine(bool left, bool extendSelection)
{
    const int count = int(m_mediumNodes.size());
    IndexSet target;
    if (!m_selectionIndexes.isEmpty()) {
        const int index = left ? m_selectionIndexes.first() : m_selectionIndexes.last();
        // An index past the last item leaves the target empty, which clears the selection unless
        // it is being extended.
        if (index < count) {
            const auto &mediumNode = m_mediumNodes[std::size_t(index)];
            target = {index};
            // The shelf number is used only with a valid layout; until then the target stays the
            // item itself.
            if (_mediumNodeHasValidLayout(mediumNode.get())) {
                const auto &shelfNodes = m_shelfFullOfBooksProxies[mediumNode->shelfNumberFromTop()]->mediumNodes();
                const auto &end = left ? shelfNodes.front() : shelfNodes.back();
                target = {int(end->indexInMediumNodes())};
            }
        }
    } else if (count > 0) {
        target = {left ? 0 : count - 1};
    }
    selectAndScrollToTarget(target, extendSelection, left);
}

// Moves to the item on the next shelf whose position is nearest the column where the vertical
// movement began. The leftover distance is remembered, so that several moves in a row don't drift
// sideways.
void TWSceneKitBookshelfScene::_moveUpOrDown(bool up, bool extendSelection)
{
    const int count = int(m_mediumNodes.size());
    IndexSet target;
    // Kept as it is when no move between shelves takes place.
    double error = m_upDownMovementHorizontalSelectionError;
    if (!m_selectionIndexes.isEmpty()) {
        const int index = up ? m_selectionIndexes.first() : m_selectionIndexes.last();
        const auto mediumNode = index < count ? m_mediumNodes[std::size_t(index)] : nullptr;
        if (!_mediumNodeHasValidLayout(mediumNode.get())) {
            if (mediumNode)
                target = {index}; // no layout to move in yet
        } else {
            const unsigned shelf = mediumNode->shelfNumberFromTop();
            const unsigned lastShelf = unsigned(m_shelfFullOfBooksProxies.size() - 1);
            // There is no shelf below the last, so moving down goes to the very last item; moving
            // up from the top shelf goes to the first. Both forget the column.
            if (!up && shelf == lastShelf) {
                target = {count - 1};
                error = 0.0;
            } else if (up && shelf == 0) {
                target = {0};
                error = 0.0;
            } else {
                // Starting at x = 10 with the nearest item above at 8, the error becomes 2. The
                // next move then aims at 8 + 2 = 10 again, not at 8.
                const double aim = mediumNode->layoutPositionX() + m_upDownMovementHorizontalSelectionError;
                const auto &neighbours = m_shelfFullOfBooksProxies[up ? shelf - 1 : shelf + 1]->mediumNodes();
                const TWSceneKitMediumNode *nearest = nullptr;
                // The comparison is strict, so of two items equally near the earlier one on the
                // shelf wins.
                for (const auto &neighbour : neighbours)
                    if (!nearest ||
                        std::abs(neighbour->layoutPositionX() - aim) < std::abs(nearest->layoutPositionX() - aim))
                        nearest = neighbour.get();
                // An empty neighbouring shelf gives no nearest item, and the target stays empty.
                if (nearest) {
                    target = {int(nearest->indexInMediumNodes())};
                    error = aim - nearest->layoutPositionX();
                }
            }
        }
    } else if (count > 0) {
        target = {up ? count - 1 : 0};
    }
    // Unlike the other moves this one doesn't use selectAndScrollToTarget(), because the error has
    // to be stored right after selecting.
    const IndexSet before = m_selectionIndexes;
    selectMediaAtIndexes(target, extendSelection);
    // Selecting resets the error, so the one this move leaves is stored afterwards.
    m_upDownMovementHorizontalSelectionError = error;
    if (m_selectionIndexes == before)
        appkit::Beeper::beep();
    if (!m_selectionIndexes.isEmpty())
        scrollMediaAtIndexesToVisible({up ? m_selectionIndexes.first() : m_selectionIndexes.last()});
}

// The public moves fix the direction and whether the selection is extended. They take no
// arguments, so that the command table can hold them all as one type of member pointer.
void TWSceneKitBookshelfScene::moveLeft()
{
    _moveLeftOrRight(true, false);
}
void TWSceneKitBookshelfScene::moveRight()
{
    _moveLeftOrRight(false, false);
}
void TWSceneKitBookshelfScene::moveLeftAndModifySelection()
{
    _moveLeftOrRight(true, true);
}
void TWSceneKitBookshelfScene::moveRightAndModifySelection()
{
    _moveLeftOrRight(false, true);
}
void TWSceneKitBookshelfScene::moveToLeftEndOfLine()
{
    _moveToLeftOrRightEndOfLine(true, false);
}
void TWSceneKitBookshelfScene::moveToRightEndOfLine()
{
    _moveToLeftOrRightEndOfLine(false, false);
}
void TWSceneKitBookshelfScene::moveToLeftEndOfLineAndModifySelection()
{
    _moveToLeftOrRightEndOfLine(true, true);
}
void TWSceneKitBookshelfScene::moveToRightEndOfLineAndModifySelection()
{
    _moveToLeftOrRightEndOfLine(false, true);
}
void TWSceneKitBookshelfScene::moveUp()
{
    _moveUpOrDown(true, false);
}
void TWSceneKitBookshelfScene::moveDown()
{
    _moveUpOrDown(false, false);
}
void TWSceneKitBookshelfScene::moveUpAndModifySelection()
{
    _moveUpOrDown(true, true);
}
void TWSceneKitBookshelfScene::moveDownAndModifySelection()
{
    _moveUpOrDown(false, true);
}

// Passes on the whole selection, where the moves pass only one end. The camera shifts just as far
// as scrollMediaAtIndexesToVisible() finds necessary.
void TWSceneKitBookshelfScene::centerSelectionInVisibleArea()
{
    if (!m_selectionIndexes.isEmpty())
        scrollMediaAtIndexesToVisible(m_selectionIndexes);
}

namespace {
using Command = void (TWSceneKitBookshelfScene::*)();
// Built on first use and shared by respondsToCommand() and performCommand(), so the two agree on
// what exists. The keys include the trailing colon: "moveLeft" alone isn't found.
const std::map<QString, Command> &commands()
{
    static const std::map<QString, Command> table{
        {QStringLiteral("moveLeft:"), &TWSceneKitBookshelfScene::moveLeft},
        {QStringLiteral("moveRight:"), &TWSceneKitBookshelfScene::moveRight},
        {QStringLiteral("moveLeftAndModifySelection:"), &TWSceneKitBookshelfScene::moveLeftAndModifySelection},
        {QStringLiteral("moveRightAndModifySelection:"), &TWSceneKitBookshelfScene::moveRightAndModifySelection},
        {QStringLiteral("moveToLeftEndOfLine:"), &TWSceneKitBookshelfScene::moveToLeftEndOfLine},
        {QStringLiteral("moveToRightEndOfLine:"), &TWSceneKitBookshelfScene::moveToRightEndOfLine},
        {QStringLiteral("moveToLeftEndOfLineAndModifySelection:"),
         &TWSceneKitBookshelfScene::moveToLeftEndOfLineAndModifySelection},
        {QStringLiteral("moveToRightEndOfLineAndModifySelection:"),
         &TWSceneKitBookshelfScene::moveToRightEndOfLineAndModifySelection},
        {QStringLiteral("moveUp:"), &TWSceneKitBookshelfScene::moveUp},
        {QStringLiteral("moveDown:"), &TWSceneKitBookshelfScene::moveDown},
        {QStringLiteral("moveUpAndModifySelection:"), &TWSceneKitBookshelfScene::moveUpAndModifySelection},
        {QStringLiteral("moveDownAndModifySelection:"), &TWSceneKitBookshelfScene::moveDownAndModifySelection},
        {QStringLiteral("centerSelectionInVisibleArea:"), &TWSceneKitBookshelfScene::centerSelectionInVisibleArea},
    };
    return table;
}
} // namespace

bool TWSceneKitBookshelfScene::respondsToCommand(const QString &selector) const
{
    return commands().count(selector) != 0;
}

// True means that the command exists and was run, even if it could only beep.
bool TWSceneKitBookshelfScene::performCommand(const QString &selector)
{
    const auto found = commands().find(selector);
    if (found == commands().end())
        return false;
    (this->*(found->second))();
    return true;
}

// ---- Scrolling into view -------------------------------------------------------------------------------------------

std::set<unsigned> TWSceneKitBookshelfScene::shelfNumbersOfMediumNodes(const MediumNodeList &mediumNodes) const
{
    // Nodes without a valid layout are left out, and several nodes on one shelf count once.
    std::set<unsigned> shelves;
    for (const auto &mediumNode : mediumNodes)
        if (_mediumNodeHasValidLayout(mediumNode.get()))
            shelves.insert(mediumNode->shelfNumberFromTop());
    return shelves;
}

void TWSceneKitBookshelfScene::scrollMediaAtIndexesToVisible(const IndexSet &indexes)
{
    MediumNodeList mediumNodes;
    // Normalizing first removes negative indexes, which would turn into huge values when cast to
    // an unsigned type.
    for (const int index : normalized(indexes))
        if (std::size_t(index) < m_mediumNodes.size())
            mediumNodes.push_back(m_mediumNodes[std::size_t(index)]);
    if (mediumNodes.empty())
        return;
    // Shelf positions are about to change, so the request waits for
    // restorePointOfViewAfterLayout(). It holds weak references to nodes, not indexes, and a later
    // request replaces an earlier one.
    if (m_needsRedoHorizontalGeometryAndLayoutBooks) {
        m_mediumNodesToScrollToVisibleAfterLayout.assign(mediumNodes.begin(), mediumNodes.end());
        m_hasMediumNodesToScrollToVisibleAfterLayout = true;
        return;
    }
    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    const double y = _pointOfViewYToViewShelfProxiesAtIndexes(shelfNumbersOfMediumNodes(mediumNodes));
    if (view && !std::isnan(y) && y != view->constrainedPointOfViewY())
        view->setConstrainedPointOfViewY(y);
}

// Finds the camera height nearest the present one at which the given shelves are in view. NaN
// means that there is no view, no usable shelf or no finite visible height.
double TWSceneKitBookshelfScene::_pointOfViewYToViewShelfProxiesAtIndexes(const std::set<unsigned> &shelfIndexes) const
{
    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    if (!view)
        return notANumber;
    // y grows upwards, so the highest top is the maximum and the lowest bottom the minimum. If no
    // index is usable, top stays infinite and the test below catches it.
    double top = -std::numeric_limits<double>::infinity(), bottom = std::numeric_limits<double>::infinity();
    for (const unsigned index : shelfIndexes) {
        if (index >= m_shelfFullOfBooksProxies.size())
            continue;
        top = std::max(top, m_shelfFullOfBooksProxies[index]->topOfEntireShelf());
        bottom = std::min(bottom, m_shelfFullOfBooksProxies[index]->bottomOfEntireShelf());
    }
    const double visibleHeight = visibleHeightOfBookshelfInSceneView();
    if (!std::isfinite(top) || !std::isfinite(visibleHeight))
        return notANumber;
    // 20 view points, in inches.
    const double frameHeight = view->frameSize().height();
    // A frame 800 points high showing 40 in has 20 points to the inch, so the margin is 1 in.
    const double margin = frameHeight > 0 ? 20.0 / (frameHeight / visibleHeight) : 0.0;
    top += margin;
    bottom -= margin;
    double y = currentPointOfViewY(*view);
    // With 40 in visible and the camera at -50, the view ends at -30. A top of -19, margin
    // included, lies above that, so y becomes -19 - 20 = -39.
    const double half = visibleHeight / 2.0;
    if (y + half < top)
        y = top - half;
    // A shelf taller than the view shows its bottom edge.
    if (bottom < y - half)
        y = bottom + half;
    return y;
}

// ---- Picking -------------------------------------------------------------------------------------------------------

unsigned TWSceneKitBookshelfScene::indexOfMediumNodeAtPoint(const QPointF &point) const
{
    // While a layout is pending, the rectangles may no longer match what the shelves will hold.
    if (m_needsRedoHorizontalGeometryAndLayoutBooks)
        return NotFound;
    // Only the shelf closest to the point is searched, so the cost doesn't grow with the whole
    // bookshelf.
    const unsigned shelf = _closestShelfIndexToYPosition(point.y());
    if (shelf == NotFound)
        return NotFound;
    for (const auto &mediumNode : m_shelfFullOfBooksProxies[shelf]->mediumNodes())
        if (layoutRectContains(layoutRectOfMediumNode(mediumNode.get()), point))
            return mediumNode->indexInMediumNodes();
    return NotFound;
}

TWSceneKitBookshelfScene::IndexSet
TWSceneKitBookshelfScene::indexesOfMediumNodesIntersectingRect(const QRectF &rect) const
{
    // y grows upwards: the rectangle's bottom() is its highest edge.
    const unsigned topShelf = _closestShelfIndexToYPosition(rect.bottom());
    // Shelves are numbered from the top, so the higher edge gives the lower number. A rectangle
    // from -30 to -20 has top() at -30 and bottom() at -20.
    const unsigned bottomShelf = _closestShelfIndexToYPosition(rect.top());
    IndexSet indexes;
    // Qt lets an empty rectangle inside another intersect it; an empty band selects nothing.
    if (topShelf == NotFound || bottomShelf == NotFound || rect.isEmpty())
        return indexes;
    for (unsigned shelf = topShelf; shelf <= bottomShelf; ++shelf)
        for (const auto &mediumNode : m_shelfFullOfBooksProxies[shelf]->mediumNodes())
            if (layoutRectOfMediumNode(mediumNode.get()).intersects(rect))
                indexes.append(int(mediumNode->indexInMediumNodes()));
    return normalized(indexes);
}

// ---- The item of interest ------------------------------------------------------------------------------------------

void TWSceneKitBookshelfScene::lockMediumNodeOfInterestDuringRelayout(
    const std::shared_ptr<TWSceneKitMediumNode> &mediumNode)
{
    // A new lock cancels an unlock that was still waiting for the layout.
    m_deferredUnlockMediumNodeOfInterest = false;
    // Without a node given, an item already locked stays the item of interest; a given node
    // replaces it.
    if (m_relayoutMediumNodeOfInterest && !mediumNode)
        return;
    const auto candidate = mediumNode ? mediumNode : _defaultMediumNodeOfInterestDuringRelayout();
    // An item without a layout has no place to keep, and any earlier lock remains untouched.
    if (!_mediumNodeHasValidLayout(candidate.get()))
        return;
    m_relayoutMediumNodeOfInterest = candidate;
    // Holding the shelf itself keeps its plank height readable even if the layout drops it from
    // the list.
    m_relayoutInitialShelfOfInterest = m_shelfFullOfBooksProxies[candidate->shelfNumberFromTop()];
    m_relayoutPointOfViewBehavior = Undecided;
    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    // These values record the view before the layout, and restorePointOfViewAfterLayout() measures
    // against them. Without a view the offset is NaN, which that method replaces with the camera's
    // present height.
    m_relayoutInitialViewFrameSize = view ? view->frameSize() : QSizeF();
    m_relayoutInitialPointOfViewZ = view ? view->pointOfViewZ() : notANumber;
    m_relayoutInitialVisibleHeight = visibleHeightOfBookshelfInSceneView();
    m_relayoutPlankOffset =
        view ? m_relayoutInitialShelfOfInterest->yOffsetOfTopOfPlank() - view->pointOfViewY() : notANumber;
}

// Unlocking before the pending layout is done, or while the shelf width is locked, would lose the
// item before the camera could be placed by it. The request is therefore only noted.
void TWSceneKitBookshelfScene::unlockMediumNodeOfInterestDuringRelayout()
{
    if (m_needsRedoHorizontalGeometryAndLayoutBooks || isShelfInnerLayoutWidthLocked())
        m_deferredUnlockMediumNodeOfInterest = true;
    else
        _unlockMediumNodeOfInterestDuringRelayout_nodefer();
}

void TWSceneKitBookshelfScene::_unlockMediumNodeOfInterestDuringRelayout_nodefer()
{
    m_deferredUnlockMediumNodeOfInterest = false;
    m_relayoutMediumNodeOfInterest.reset();
    m_relayoutInitialShelfOfInterest.reset();
    m_relayoutVisibleShelfOfInterest.reset();
    m_relayoutPreviousVisibleShelfOfInterest.reset();
    m_relayoutPointOfViewBehavior = Undecided;
    m_relayoutInitialPointOfViewZ = notANumber;
    m_relayoutInitialVisibleHeight = notANumber;
    m_relayoutPlankOffset = notANumber;
}

// Picks an item when the caller names none: the first or last one near the ends of the bookcase,
// otherwise the first on the shelf under the mouse or near the top of the view.
std::shared_ptr<TWSceneKitMediumNode> TWSceneKitBookshelfScene::_defaultMediumNodeOfInterestDuringRelayout() const
{
    const auto &proxies = m_shelfFullOfBooksProxies;
    const auto firstOfFirstShelf = [&]() -> std::shared_ptr<TWSceneKitMediumNode> {
        if (proxies.empty() || proxies.front()->mediumNodes().empty())
            return nullptr;
        return proxies.front()->mediumNodes().front();
    };
    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    if (!view)
        return firstOfFirstShelf();

    // With a height of 200, a proportion of 0.01 gives 2 and picks the first item; 0.99 gives 198,
    // above 196, and picks the last.
    const double scrolled = view->proportionScrolledThroughDocument() * m_height;
    if (scrolled < 4.0)
        return firstOfFirstShelf();
    if (scrolled > m_height - 4.0) {
        // Searched from the bottom up, since the lowest shelves may be empty.
        for (auto it = proxies.rbegin(); it != proxies.rend(); ++it)
            if (!(*it)->mediumNodes().empty())
                return (*it)->mediumNodes().back();
        return nullptr;
    }

    const double y = currentPointOfViewY(*view);
    const double visibleHeight = visibleHeightOfBookshelfInSceneView();
    const QRectF bounds = view->bounds();
    const std::optional<QPointF> mouse = view->currentMouseLocationInView();
    // Only the mouse's height matters; its x isn't checked. Without a mouse in range, a view 40 in
    // high aims at y + 17, while one of 4 in would aim below its centre and so takes y.
    double target;
    if (mouse && bounds.height() > 0 && mouse->y() >= bounds.top() && mouse->y() <= bounds.bottom()) {
        // The scene height under the mouse; widget y runs downwards.
        const double fromBottom = bounds.bottom() - mouse->y();
        // 200 of 800 points from the bottom, with 40 in visible and the camera at -50: 0.25 * 40 -
        // 70 = -60.
        target = (fromBottom / bounds.height()) * visibleHeight + (y - visibleHeight / 2.0);
    } else {
        // 3 in below the top of the view, but not below its centre.
        target = std::max(y + visibleHeight / 2.0 - 3.0, y);
    }
    unsigned shelf = _closestShelfIndexToYPosition(target);
    if (shelf == NotFound || proxies[shelf]->mediumNodes().empty())
        return firstOfFirstShelf();
    return proxies[shelf]->mediumNodes().front();
}

// Runs once the shelves have their new positions. It places the camera so that the item of
// interest appears where it was when locked, unless a scroll request is waiting, and then shifts
// the wood grain along.
void TWSceneKitBookshelfScene::restorePointOfViewAfterLayout()
{
    // Taken before the reset below. The first layout after locking has no earlier result and uses
    // the shelf recorded by the lock.
    m_relayoutPreviousVisibleShelfOfInterest =
        m_relayoutVisibleShelfOfInterest ? m_relayoutVisibleShelfOfInterest : m_relayoutInitialShelfOfInterest;
    m_relayoutVisibleShelfOfInterest.reset();
    if (_mediumNodeHasValidLayout(m_relayoutMediumNodeOfInterest.get()))
        m_relayoutVisibleShelfOfInterest =
            m_shelfFullOfBooksProxies[m_relayoutMediumNodeOfInterest->shelfNumberFromTop()];

    double scrollTarget = notANumber;
    if (m_hasMediumNodesToScrollToVisibleAfterLayout) {
        MediumNodeList waiting;
        for (const auto &weakNode : m_mediumNodesToScrollToVisibleAfterLayout)
            if (auto mediumNode = weakNode.lock())
                waiting.push_back(std::move(mediumNode));
        // The list is cleared whatever the result, so a waiting request is tried only once.
        scrollTarget = _pointOfViewYToViewShelfProxiesAtIndexes(shelfNumbersOfMediumNodes(waiting));
        m_mediumNodesToScrollToVisibleAfterLayout.clear();
        m_hasMediumNodesToScrollToVisibleAfterLayout = false;
    }

    TWSceneKitBookshelfSceneViewInterface *view = sceneView();
    if (!view)
        return;
    const auto &shelf = m_relayoutVisibleShelfOfInterest;
    // With no shelf to hold steady, the grain stays as it is too.
    if (!shelf) {
        view->setConstrainedPointOfViewY(std::isnan(scrollTarget) ? currentPointOfViewY(*view) : scrollTarget);
        return;
    }

    const double visibleHeight = visibleHeightOfBookshelfInSceneView();
    // Measured from the values at locking, not from the last layout, so repeated relayouts during
    // a resize don't add up small errors.
    const double visibleHeightChange = visibleHeight - m_relayoutInitialVisibleHeight;
    // Once decided, the behaviour lasts until the lock is released or renewed. A changed frame
    // keeps the top edge; an unchanged frame with a different camera distance is a zoom and keeps
    // proportions. If neither changed but the visible height did, the question stays open for the
    // next layout.
    if (m_relayoutPointOfViewBehavior == Undecided) {
        if (visibleHeightChange == 0)
            m_relayoutPointOfViewBehavior = KeepTopEdge;
        else if (view->frameSize() == m_relayoutInitialViewFrameSize)
            m_relayoutPointOfViewBehavior =
                view->pointOfViewZ() != m_relayoutInitialPointOfViewZ ? KeepProportionalPosition : Undecided;
        else
            m_relayoutPointOfViewBehavior = KeepTopEdge;
    }

    // With the plank at -30 and the camera at -25, the offset was -5. If the plank is now at -44,
    // the camera goes to -39 and the plank is again 5 below it.
    const double plankPlacedAsBefore = shelf->yOffsetOfTopOfPlank() - m_relayoutPlankOffset;
    double y;
    if (m_relayoutPointOfViewBehavior == KeepTopEdge) {
        // If the visible height grows from 40 to 50, y becomes -39 - 5 = -44. The top edge is then
        // at -19, 25 above the plank as before.
        y = plankPlacedAsBefore - visibleHeightChange / 2.0;
    } else if (m_relayoutPointOfViewBehavior == KeepProportionalPosition) {
        // If the visible height shrinks from 40 to 20, y becomes -39 - 2.5 = -41.5. The plank is
        // then 2.5 below the centre, a quarter of half the view, just as 5 was of 20.
        y = plankPlacedAsBefore - (visibleHeight / m_relayoutInitialVisibleHeight - 1.0) * m_relayoutPlankOffset;
        // Zooming in can push the shelf past an edge, so the camera is pulled back to it. The
        // bottom is tested last and wins when the shelf is taller than the view.
        if (visibleHeightChange != 0) {
            const double half = visibleHeight / 2.0;
            if (y + half < shelf->topOfEntireShelf())
                y = shelf->topOfEntireShelf() - half;
            if (shelf->bottomOfEntireShelf() < y - half)
                y = shelf->bottomOfEntireShelf() + half;
        }
    } else {
        y = view->pointOfViewY();
    }
    if (std::isnan(y))
        y = currentPointOfViewY(*view); // nothing was on screen to keep in place
    // A waiting request to show items outranks keeping the old place.
    view->setConstrainedPointOfViewY(std::isnan(scrollTarget) ? y : scrollTarget);

    // The grain moves with the shelf of interest.
    if (m_relayoutPreviousVisibleShelfOfInterest) {
        // Measured from the previous layout, not from the lock, because earlier shifts are already
        // in the texture offsets. A plank moving from -30 to -44 adds -14.
        const double shift =
            shelf->yOffsetOfTopOfPlank() - m_relayoutPreviousVisibleShelfOfInterest->yOffsetOfTopOfPlank();
        if (shift != 0) {
            // Both offsets change in one transaction with actions disabled, so the grain jumps
            // together with the shelf and doesn't glide after it.
            scenegraph::Transaction::begin();
            scenegraph::Transaction::setDisableActions(true);
            m_shelfBackPlane->setWoodTextureYOffset(m_shelfBackPlane->woodTextureYOffset() + shift);
            m_sideFrameBox->setWoodTextureYOffset(m_sideFrameBox->woodTextureYOffset() + shift);
            scenegraph::Transaction::commit();
        }
    }
}
