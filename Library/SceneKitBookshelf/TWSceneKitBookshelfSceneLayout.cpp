// The bookshelf scene's distribution of items over shelves, its layout rectangles and the width lock.

#include "TWSceneKitBookshelfScene.h"

#include "JQWorkManager.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedITunesCollection.h"
#include "TWSceneKitBookshelfSceneViewInterface.h"
#include "TWSceneKitMediumGeometryNode.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitShelfFullOfBooksProxy.h"
#include "TWSceneKitWoodBox.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "Transaction.h"

#include <cmath>

namespace {

// Gaps between items on a shelf: at least this much while filling, at most the wider one when spreading out.
constexpr double minimumGapBetweenItems = 1.5;
// Spare width beyond this gap goes in equal parts to the two ends of the row, so a sparsely filled
// shelf stays grouped around its centre.
constexpr double maximumGapBetweenItems = 3.0;

} // namespace

// ---- Items ---------------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfScene::setMediumNodes(const MediumNodeList &mediumNodes)
{
    // Entries must not be null, since each is dereferenced below. The shelves of the previous
    // layout stay in place until the layout marked here runs, so shelf numbers may lag behind the
    // new indexes for a while.
    m_mediumNodes = mediumNodes;
    rebuildMediumNodeIndex();
    const std::set<int> selected(m_selectionIndexes.begin(), m_selectionIndexes.end());
    for (unsigned i = 0; i < m_mediumNodes.size(); ++i) {
        m_mediumNodes[i]->setIndexInMediumNodes(i);
        m_mediumNodes[i]->setSelected(selected.count(int(i)) != 0);
    }
    // The recorded item may not be in the new list, so it is dropped at once, not kept until the
    // pending layout has run.
    _unlockMediumNodeOfInterestDuringRelayout_nodefer();
    setNeedsRedoHorizontalGeometryAndLayoutBooks(true);
}

// Nodes without a medium get no entry and so cannot be found by UUID. When two nodes share a UUID,
// the later index replaces the earlier one.
void TWSceneKitBookshelfScene::rebuildMediumNodeIndex()
{
    m_mediumNodeIndexByMediumUUID.clear();
    m_mediumNodeIndexByMediumUUID.reserve(qsizetype(m_mediumNodes.size()));
    for (unsigned i = 0; i < m_mediumNodes.size(); ++i)
        if (const auto &medium = m_mediumNodes[i]->abstractMedium())
            m_mediumNodeIndexByMediumUUID.insert(medium->uuidString(), i);
}

unsigned TWSceneKitBookshelfScene::indexOfMedumNodeWithManagedMediumUUID(const QString &uuidString) const
{
    return m_mediumNodeIndexByMediumUUID.value(uuidString, NotFound);
}

bool TWSceneKitBookshelfScene::mediumNodeIsAffectedByChanges(const TWSceneKitMediumNode &mediumNode) const
{
    const auto &medium = mediumNode.abstractMedium();
    if (!medium)
        return false;
    // Built once, on the first call, and shared by later calls. It joins the properties that can
    // change an item's size with those that can change its geometry; other edits are ignored.
    static const QSet<QString> relevantKeys =
        TWSceneKitMediumGeometryNode::abstractMediumModeledPropertyNamesAffectingPhysicalFormat() |
        TWSceneKitMediumGeometryNode::abstractMediumModeledPropertyNamesAffectingGeometry();
    const QVariantMap changes = medium->changedValuesForCurrentEvent();
    for (auto it = changes.keyBegin(); it != changes.keyEnd(); ++it)
        if (relevantKeys.contains(*it))
            return true;
    // A collection also counts as affected when its associatedURL changes, whether or not that key
    // is in the sets above.
    return dynamic_cast<const TWManagedITunesCollection *>(medium.get()) &&
           changes.contains(QStringLiteral("associatedURL"));
}

void TWSceneKitBookshelfScene::managedObjectsChangedForMediumNodes(const MediumNodeList &mediumNodes)
{
    for (const auto &mediumNode : mediumNodes) {
        if (!mediumNode || !mediumNodeIsAffectedByChanges(*mediumNode))
            continue;
        // The old size has to be read before the recomputation. A cover edit that leaves the size
        // alone thus refreshes the item without causing a relayout.
        const QVector3D dimensionsBefore = mediumNode->realWorldDimensions();
        mediumNode->recomputeDimensions();
        if (mediumNode->realWorldDimensions() != dimensionsBefore)
            setNeedsRedoHorizontalGeometryAndLayoutBooks(true);
        if (!mediumNode->mediumGeometryChildNode())
            continue;
        // A node attached to the scene graph gets its new cover right away. A detached one just
        // gives up its geometry child, which avoids cover work for an item that is not displayed.
        if (mediumNode->parent())
            refreshCoverOfChangedMediumNode(*mediumNode);
        else
            mediumNode->purgeMediumGeometryChildNode();
    }
}

void TWSceneKitBookshelfScene::refreshCoverOfChangedMediumNode(TWSceneKitMediumNode &mediumNode)
{
    // Held by its own shared pointer, because handleChangeInMedium() may replace the child while
    // the old one is still needed for the preloader and the list of full-quality covers.
    const auto oldChild = mediumNode.mediumGeometryChildNode();
    const bool hadFullQualityCover =
        m_fullQualityCoverPreloader && m_fullQualityCoverPreloader->noteWorkItemNeedsReprocessing(oldChild);
    const auto &medium = mediumNode.abstractMedium();
    if (hadFullQualityCover) {
        removeFullQualityCoverGeometryNode(oldChild.get());
        // Read before the medium change is handled, as the comparison below needs the crop from
        // before the edit.
        const QRectF oldCropRect = oldChild->atomicNormalizedCoverImageCropRect();
        mediumNode.handleChangeInMedium();
        const auto newChild = mediumNode.mediumGeometryChildNode();
        const bool sameCrop = newChild && newChild->atomicNormalizedCoverImageCropRect() == oldCropRect;
        // An existing full cover is reused only if the crop is unchanged. That path returns early,
        // so the item does not drop to the tiny cover and back.
        const graphics::ImageRef existingCover = sameCrop ? medium->concurrentCopyExistingPlainCoverCGImage() : nullptr;
        if (existingCover) {
            mediumNode.applyPlainCoverImage(existingCover, true);
            addFullQualityCoverGeometryNode(newChild);
            return;
        }
    } else {
        mediumNode.handleChangeInMedium();
    }
    // Reached when there was no full-quality cover or it could not be reused: the tiny cover fills
    // in until the scheduled preload chooses what to load.
    mediumNode.applyPlainCoverImage(medium->plainTinyCoverCGImage(), false);
    schedulePreloadOfVisibleFullQualityCovers();
}

// ---- Width and height ----------------------------------------------------------------------------------------------

void TWSceneKitBookshelfScene::setWidth(double width)
{
    // The comparison is with the stored width, so small steps add up: from 40.000, a call with
    // 40.006 is ignored but a later 40.012 is taken.
    if (std::abs(width - m_width) < 0.01)
        return;
    changeValueForKey(QStringLiteral("width"), [&] { m_width = width; });
    setNeedsRedoHorizontalGeometryAndLayoutBooks(true);
}

void TWSceneKitBookshelfScene::setHeight(double height)
{
    if (std::abs(height - m_height) < 0.01)
        return;
    changeValueForKey(QStringLiteral("height"), [&] { m_height = height; });
    // Only the vertical sizing is redone. Marking a layout here would make each layout that
    // changes the height request another, because _layoutBooksWithWidth() ends by calling this
    // method.
    _redoVerticalGeometry();
}

double TWSceneKitBookshelfScene::shelfInnerLayoutWidth() const
{
    if (!m_woodTexturePackage)
        return m_width;
    // With a width of 40, an inset of 1 and a margin of 0.5, this gives 40 - 2 - 1 = 37.
    return m_width - 2.0 * m_woodTexturePackage->sideInsetInInches() -
           2.0 * m_woodTexturePackage->booksMarginToSidesInInches();
}

void TWSceneKitBookshelfScene::lockShelfInnerLayoutWidth()
{
    // Only the outermost lock takes the width; nested locks keep the value already frozen.
    if (m_fullLayoutInhibit++ == 0)
        m_shelfInnerLayoutWidthFrozenDuringLiveResizeHysteresis = shelfInnerLayoutWidth();
}

void TWSceneKitBookshelfScene::unlockShelfInnerLayoutWidth()
{
    if (m_fullLayoutInhibit <= 0)
        return; // an unbalanced unlock changes nothing
    if (--m_fullLayoutInhibit == 0) {
        // If the width changed while locked, a layout is marked, and a deferred unlock of the item
        // of interest then waits for that layout to end. Otherwise the deferred unlock can run
        // now. The frozen width is cleared only after this comparison.
        if (shelfInnerLayoutWidth() != m_shelfInnerLayoutWidthFrozenDuringLiveResizeHysteresis)
            setNeedsRedoHorizontalGeometryAndLayoutBooks(true);
        else if (m_deferredUnlockMediumNodeOfInterest)
            _unlockMediumNodeOfInterestDuringRelayout_nodefer();
        m_shelfInnerLayoutWidthFrozenDuringLiveResizeHysteresis = 0.0;
    }
}

// ---- Layout --------------------------------------------------------------------------------------------------------

void TWSceneKitBookshelfScene::setNeedsRedoHorizontalGeometryAndLayoutBooks(bool needs)
{
    m_needsRedoHorizontalGeometryAndLayoutBooks = needs;
    if (needs)
        if (TWSceneKitBookshelfSceneViewInterface *view = sceneView())
            view->setNeedsLayoutForBookshelfScene();
}

void TWSceneKitBookshelfScene::redoHorizontalGeometryAndLayoutBooks()
{
    scenegraph::Transaction::begin();
    // True when no caller has recorded an item of interest yet. It must be recorded before the
    // shelves are replaced, and this method then also releases it at the end.
    const bool recordedNodeOfInterest = !m_relayoutInitialShelfOfInterest;
    if (recordedNodeOfInterest)
        lockMediumNodeOfInterestDuringRelayout(nullptr);

    // The inner transaction moves frame and items without implicit actions. It is committed before
    // the camera is restored, so that step runs under the outer transaction's own settings.
    scenegraph::Transaction::begin();
    scenegraph::Transaction::setDisableActions(true);
    _redoHorizontalGeometry();
    const bool useFrozenWidth = isShelfInnerLayoutWidthLocked() && planksAreVisible();
    _layoutBooksWithWidth(useFrozenWidth ? m_shelfInnerLayoutWidthFrozenDuringLiveResizeHysteresis
                                         : shelfInnerLayoutWidth());
    scenegraph::Transaction::commit();

    restorePointOfViewAfterLayout();

    // The layout flag may still be set here, in which case the unlock is only deferred. That is
    // why the flag is cleared below and the deferred unlock is then carried out, unless a width
    // lock still holds it back.
    if (recordedNodeOfInterest)
        unlockMediumNodeOfInterestDuringRelayout();
    scenegraph::Transaction::commit();
    m_needsRedoHorizontalGeometryAndLayoutBooks = false;
    if (m_deferredUnlockMediumNodeOfInterest && !isShelfInnerLayoutWidthLocked())
        _unlockMediumNodeOfInterestDuringRelayout_nodefer();
}

void TWSceneKitBookshelfScene::_layoutBooksWithWidth(double width)
{
    if (!m_woodTexturePackage)
        return;
    const TWSceneKitWoodTexturePackage &wood = *m_woodTexturePackage;
    const double minimumHeight = wood.minimumShelfHeightWithoutPlank();
    const double snap = wood.snapToEveryShelfHeightWithoutPlank();
    const double plankHeight = wood.plankHeightInInches();
    const auto self = shared_from_this();

    ShelfProxyList proxies;
    // Kept outside the loop so that empty shelves added to reach the minimum number repeat the
    // height of the last filled shelf, or the minimum height when there are no items.
    double shelfHeight = minimumHeight;
    double y = -crownBoxHeight();
    std::size_t start = 0;
    const std::size_t count = m_mediumNodes.size();
    while (start < count || wood.minimumNumberOfShelves() > double(proxies.size())) {
        // Fill one shelf; its first item always goes on, so the layout makes progress.
        double x = 0.0, sumOfWidths = 0.0, tallest = 0.0;
        std::size_t n = 0;
        for (std::size_t i = start; i < count; ++i) {
            const QVector3D size = m_mediumNodes[i]->displayDimensions();
            const double gap = n == 0 ? 0.0 : minimumGapBetweenItems;
            // For a width of 20 and items 8, 8 and 3 wide, the second ends at 17.5; the third
            // would end at 22, so it starts the next shelf.
            if (n > 0 && x + gap + size.x() > width)
                break;
            x += gap + size.x();
            ++n;
            sumOfWidths += size.x();
            tallest = std::max(tallest, double(size.y()));
        }
        if (n > 0) {
            tallest += wood.minimumShelfHeadroomOverBooks();
            shelfHeight = minimumHeight;
            if (tallest > shelfHeight) {
                // Rounds up to whole snap steps above the minimum: with minimum 10, snap 1 and
                // 11.3 needed, the height is 10 + ceil(1.3) = 12. Without a positive snap the
                // needed height is used as it is.
                shelfHeight = snap > 0 ? minimumHeight + snap * std::ceil((tallest - minimumHeight) / snap) : tallest;
            }
        }
        // Now y is the top of this shelf's plank. Subtracting the plank height at the end of the
        // pass makes it the top of the next shelf.
        y -= shelfHeight;

        auto proxy = std::make_shared<TWSceneKitShelfFullOfBooksProxy>();
        proxy->setBookshelfScene(self);
        proxy->setMediumNodes(MediumNodeList(m_mediumNodes.begin() + std::ptrdiff_t(start),
                                             m_mediumNodes.begin() + std::ptrdiff_t(start + n)));
        proxy->setYOffsetOfTopOfPlank(y);
        proxy->setHeightWithoutPlank(shelfHeight);
        proxy->setPlankHeight(plankHeight);
        proxy->setShelfNumberFromTop(unsigned(proxies.size()));

        // Spread the items to fill the width, but never more than the widest gap apart; then centre the row.
        const double spare = width - sumOfWidths;
        // Three items 6 wide in a width of 30 leave 12 spare: 6 per gap is capped at 3, and the
        // remaining 6 puts 3 at each end. A lone item wider than the shelf gets a negative left
        // and overhangs both sides equally.
        const double gap = n < 2 ? 0.0 : std::min(spare / double(n - 1), maximumGapBetweenItems);
        double left = (spare - double(n == 0 ? 0 : n - 1) * gap) * 0.5;
        for (const auto &mediumNode : proxy->mediumNodes()) {
            const double itemWidth = mediumNode->displayDimensions().x();
            mediumNode->setShelfNumberFromTop(proxy->shelfNumberFromTop());
            mediumNode->setLayoutPositionX(left + itemWidth / 2.0);
            left += itemWidth + gap;
        }

        proxies.push_back(std::move(proxy));
        y -= plankHeight;
        start += n;
    }
    m_shelfFullOfBooksProxies = std::move(proxies);

    // Here y is the negative depth of the last plank's underside, so subtracting it adds the
    // depth: a bottom of 4 and y of -70 give 74.
    const double totalHeight = wood.frameBottomHeightInInches() - y;
    if (TWSceneKitBookshelfSceneViewInterface *view = sceneView()) {
        const double visibleHeight = visibleHeightOfBookshelfInSceneView();
        // Converts inches to view points: 600 points showing 30 inches make 20 per inch, so 74
        // inches become 1480.
        if (std::isfinite(visibleHeight) && visibleHeight > 0)
            view->setDummyDocumentHeight(view->frameSize().height() / visibleHeight * totalHeight);
    }
    setHeight(totalHeight);
}

unsigned TWSceneKitBookshelfScene::_closestShelfIndexToYPosition(double y) const
{
    const auto &proxies = m_shelfFullOfBooksProxies;
    if (proxies.empty())
        return NotFound;
    // A height exactly on a boundary belongs to the shelf above it, here as in the bisection.
    if (y >= proxies.front()->bottomOfEntireShelf())
        return 0;
    const unsigned last = unsigned(proxies.size() - 1);
    if (y < proxies.back()->bottomOfEntireShelf())
        return last;
    // Shelves run downwards: bisect for the one whose span [bottom, top) holds y.
    unsigned low = 0, high = last;
    // Finds the first shelf whose bottom is not above y, relying on bottoms that descend with the
    // index. For bottoms -12, -24, -36 and y = -15, high drops to 1, low rises to 1, and shelf 1
    // is returned.
    while (low < high) {
        const unsigned middle = low + (high - low) / 2;
        if (y >= proxies[middle]->bottomOfEntireShelf())
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

bool TWSceneKitBookshelfScene::_mediumNodeHasValidLayout(const TWSceneKitMediumNode *mediumNode) const
{
    if (!mediumNode)
        return false;
    const unsigned index = mediumNode->indexInMediumNodes();
    // The index alone is not enough: a node from an earlier list may carry a number that now
    // belongs to another node, so the pointers must match too.
    if (index >= m_mediumNodes.size() || m_mediumNodes[index].get() != mediumNode)
        return false;
    const unsigned shelf = mediumNode->shelfNumberFromTop();
    // Shelf numbers can be stale while a layout is pending, hence the check that the shelf really
    // holds the node.
    return shelf < m_shelfFullOfBooksProxies.size() && m_shelfFullOfBooksProxies[shelf]->containsMediumNode(mediumNode);
}

QRectF TWSceneKitBookshelfScene::layoutRectOfMediumNode(const TWSceneKitMediumNode *mediumNode) const
{
    return _mediumNodeHasValidLayout(mediumNode) ? _layoutRectOfValidatedMediumNode(*mediumNode) : QRectF();
}

QRectF TWSceneKitBookshelfScene::_layoutRectOfValidatedMediumNode(const TWSceneKitMediumNode &mediumNode) const
{
    // The caller must have validated the node, since its shelf number is used as an index
    // unchecked.
    const QVector3D size = mediumNode.displayDimensions();
    const auto &proxy = m_shelfFullOfBooksProxies[mediumNode.shelfNumberFromTop()];
    // Layout positions count from the left end of the inner width to the item's centre; this
    // shifts them to the centre line and then to the left edge. With inner width 37, position 6
    // and size 6, x is 6 - 18.5 - 3 = -15.5. As y points up, the rectangle's top() is the item's
    // lower edge.
    return QRectF(mediumNode.layoutPositionX() - shelfInnerLayoutWidth() / 2.0 - size.x() / 2.0,
                  proxy->yOffsetOfTopOfPlank() + mediumNode.baselineZ(), size.x(), size.y());
}
