// The root source's selection: which sources may be selected, what replaces an empty selection, how the user's
// clicks are filtered, what is displayed, and scrolling a source into view.
#include "TWRootSource.h"

#include "SystemLog.h"
#include "TWClipView_ScrollToAnimate.h"
#include "TWManagedYourShelf.h"
#include "TWMultiShelfSourceViewController.h"
#include "TWShelfSourceViewController.h"
#include "TWSourceListOutlineModel.h"
#include "TWSourceListOutlineView.h"
#include "TWSourceListSelectionModel.h"

#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace {

// A null source is no shelf, because qobject_cast hands null back as null. The check of
// m_sourceForDisplay below leans on this when nothing is displayed.
bool isShelfSource(const TWSourceViewController *source)
{
    return qobject_cast<const TWShelfSourceViewController *>(source) != nullptr;
}

// Lets two selections be compared without regard to order: the chosen sources keep the order of
// the proposal, while the selected rows are read from top to bottom.
QSet<const TWSourceViewController *> sourceSet(const TWSourceList &sources)
{
    QSet<const TWSourceViewController *> set;
    for (const auto &source : sources)
        set.insert(source.get());
    return set;
}

} // namespace

// The rule depends on the mode: while editing, a source needs a popover class, otherwise it needs
// a view. Null is accepted and refused as a choice, so the result of a lookup can be passed in
// unchecked.
bool TWRootSource::isSelectable(const TWSourceViewController *source) const
{
    if (!source)
        return false;
    return m_editing ? !source->editingPopoverViewControllerClass().isEmpty() : source->hasView();
}

// The common path for clicks, program changes and tree updates. It filters the proposal, finds a
// substitute if an empty result is refused, stores the value, then brings the rows and the
// displayed source into line with it.
void TWRootSource::setSelectedSources(const TWSourceList &proposal)
{
    TWSourceList chosen;
    for (const auto &source : proposal)
        if (isSelectable(source.get()) && !chosen.contains(source))
            chosen.append(source);

    // Without an outline view nothing can show an empty selection, so one is always refused.
    const bool emptyRefused = !m_outlineView || !m_allowsEmptySelection;
    if (chosen.isEmpty() && emptyRefused) {
        // The neighbourhood of the last selection is tried before the first selectable source from
        // the top, so the selection stays near where it was.
        TWSourceViewController *found = nearbySelectableSource();
        if (!found)
            found = defaultSelectableSource();
        // The default search can end at a source that is not selectable, so its result is tested
        // again before use.
        if (isSelectable(found))
            chosen.append(found->shared_from_this());
    }

    changeValueIfDifferent(QStringLiteral("selectedSources"), m_selectedSources, chosen);
    // Has to follow the change above, because it derives the remembered index paths from
    // m_selectedSources.
    updateSelectionForChangedVisibleChildSourcesTree();

    // Rows are touched only if they differ from the choice. A chosen source without a row keeps
    // the two sets unequal; endRowUpdates compares them again when the outermost batch closes.
    if (m_outlineView && sourceSet(chosen) != sourceSet(sourcesOfSelectedRows()))
        selectRowsOfSources(chosen);

    if (chosen.size() >= 2) {
        // This call creates the multi-shelf source on first use, so m_multiShelfSource is set when
        // it is displayed two lines on. Its subshelves are filled in before it is shown.
        TWMultiShelfSourceViewController *multiShelf = multiShelfSource();
        multiShelf->setSubshelves(selectedShelfSources());
        setSourceForDisplay(m_multiShelfSource);
        return;
    }
    if (chosen.isEmpty() && emptyRefused)
        foundation::logToSystem(
            QStringLiteral("mild warning condition -- no selection even though we should have one"));
    // Read before the next call replaces m_sourceForDisplay. The subshelves are emptied only after
    // the display has moved to another source. With an empty choice, value(0) yields a null
    // pointer and nothing is displayed.
    const bool multiShelfWasDisplayed = m_multiShelfSource && m_sourceForDisplay == m_multiShelfSource;
    setSourceForDisplay(chosen.value(0));
    if (multiShelfWasDisplayed)
        clearMultiShelfSubshelves();
}

// Null proposes an empty selection, which setSelectedSources may still replace with a substitute.
void TWRootSource::selectSource(TWSourceViewController *source)
{
    setSelectedSources(source ? TWSourceList{source->shared_from_this()} : TWSourceList{});
}

// Growing a selection from two shelves to three keeps the same multi-shelf source, so it returns
// early here and "sourceForDisplay" is not announced; only the subshelves have changed.
void TWRootSource::setSourceForDisplay(const std::shared_ptr<TWSourceViewController> &source)
{
    if (source == m_sourceForDisplay)
        return;
    changeValueForKey(QStringLiteral("sourceForDisplay"), [&] { m_sourceForDisplay = source; });
    repositionEditingPopover();
}

TWSourceList TWRootSource::selectedShelfSources() const
{
    TWSourceList shelves;
    for (const auto &source : m_selectedSources)
        if (isShelfSource(source.get()))
            shelves.append(source);
    return shelves;
}

// Works from the displayed source, not from m_selectedSources, and gives an empty list if that is
// null or no shelf.
QList<std::shared_ptr<TWManagedYourShelf>> TWRootSource::selectedYourShelfManagedObjectsInLibrary() const
{
    QList<std::shared_ptr<TWManagedYourShelf>> shelves;
    if (!isShelfSource(m_sourceForDisplay.get()))
        return shelves;
    for (const auto &shelf : m_sourceForDisplay->yourShelfManagedObjects())
        if (shelf && shelf->isInUsersPersonalLibrary())
            shelves.append(shelf);
    return shelves;
}

// Remembers where the selection sits in the visible tree, for nearbySelectableSource to use later.
// An empty selection forgets the paths. If only some of the sources are still visible, just their
// paths are kept.
void TWRootSource::updateSelectionForChangedVisibleChildSourcesTree()
{
    if (m_selectedSources.isEmpty()) {
        m_lastSelectedIndexPaths.clear();
        return;
    }
    QList<QList<int>> paths;
    for (const auto &source : std::as_const(m_selectedSources))
        if (const std::optional<QList<int>> path = source->visibleIndexPath())
            paths.append(*path);
    // A selection whose sources all vanished keeps the older paths: they say where to look for a replacement.
    if (!paths.isEmpty())
        m_lastSelectedIndexPaths = paths;
}

// Searches around each remembered path, from its own level upwards. For path 0,3 whose parent now
// has three children, the index is clamped to 2 and positions 2, 1 and 0 are tried; if none is
// selectable, the search goes on one level up with path 0.
TWSourceViewController *TWRootSource::nearbySelectableSource() const
{
    for (QList<int> path : m_lastSelectedIndexPaths) {
        while (!path.isEmpty()) {
            // Shortening the path first leaves the parent's path for the lookup. It also means
            // that each "continue" below moves up a level, so the loop ends.
            const int index = path.takeLast();
            const TWSourceViewController *parent = visibleChildSourceAtIndexPath(path);
            if (!parent)
                continue;
            const TWSourceList &children = parent->visibleChildSources();
            const int count = int(children.size());
            if (count == 0)
                continue;
            // The old index may lie past the end after removals. Going backwards from it first
            // prefers the source itself or one above it; those below are tried only when these
            // fail.
            const int start = std::min(index, count - 1);
            for (int position = start; position >= 0; --position)
                if (isSelectable(children.at(position).get()))
                    return children.at(position).get();
            for (int position = start + 1; position < count; ++position)
                if (isSelectable(children.at(position).get()))
                    return children.at(position).get();
        }
    }
    return nullptr;
}

// Follows the first visible child down from the root until a source is selectable or has no
// visible children. In the second case it returns an unselectable source, so the caller must
// check.
TWSourceViewController *TWRootSource::defaultSelectableSource() const
{
    const TWSourceViewController *current = this;
    while (!isSelectable(current) && !current->visibleChildSources().isEmpty())
        current = current->visibleChildSources().constFirst().get();
    return const_cast<TWSourceViewController *>(current);
}

TWSourceList TWRootSource::sourcesOfSelectedRows() const
{
    TWSourceList sources;
    if (!m_outlineView || !m_outlineView->selectionModel())
        return sources;
    // Qt gives selected rows in no promised order, so they are sorted by their place in the list.
    // Rows without a source are dropped.
    QModelIndexList rows = m_outlineView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex &a, const QModelIndex &b) {
        return m_outlineView->rowForIndex(a) < m_outlineView->rowForIndex(b);
    });
    for (const QModelIndex &row : std::as_const(rows))
        if (TWSourceViewController *source = m_outlineModel->sourceForIndex(row))
            sources.append(source->shared_from_this());
    return sources;
}

// Needs m_outlineView to be set; the callers check it. Sources without a row are skipped, and the
// rest replace the whole row selection.
void TWRootSource::selectRowsOfSources(const TWSourceList &sources)
{
    QItemSelectionModel *selectionModel = m_outlineView->selectionModel();
    if (!selectionModel)
        return;
    QItemSelection selection;
    QModelIndex first;
    for (const auto &source : sources) {
        const QModelIndex item = itemForSource(source.get());
        if (!item.isValid())
            continue; // no row for it (yet)
        // A row inside a collapsed parent is not shown, so all its ancestors are opened.
        for (QModelIndex ancestor = item.parent(); ancestor.isValid(); ancestor = ancestor.parent())
            m_outlineView->expand(ancestor);
        selection.select(item, item);
        if (!first.isValid())
            first = item;
    }
    auto *filtered = qobject_cast<TWSourceListSelectionModel *>(selectionModel);
    // Keeps outlineViewSelectionDidChange from feeding this change back into setSelectedSources.
    // The filter meant for clicks is bypassed as well. Both must be undone on the way out, or
    // later clicks would be ignored or left unfiltered.
    ++m_silenceSelectionCallbackCount;
    if (filtered)
        filtered->beginBypassingFilter();
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without altering the selection just made. If no source had
    // a row, first is invalid and there is no current index.
    selectionModel->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    if (filtered)
        filtered->endBypassingFilter();
    --m_silenceSelectionCallbackCount;
}

void TWRootSource::outlineViewSelectionDidChange()
{
    if (m_silenceSelectionCallbackCount > 0)
        return;
    setSelectedSources(sourcesOfSelectedRows());
}

int TWRootSource::numberOfRows() const
{
    if (m_outlineView)
        return m_outlineView->numberOfRows();
    return int(flattenedVisibleChildSources().size());
}

// Turns the rows a click would select into the rows allowed. An empty optional comes back only
// while editing, when the proposal is not exactly one selectable row.
std::optional<QModelIndexList>
TWRootSource::selectionIndexesForProposedSelection(const QModelIndexList &proposedRows) const
{
    if (numberOfRows() <= 2)
        return proposedRows;
    if (proposedRows.isEmpty() && m_allowsEmptySelection)
        return proposedRows;
    if (m_editing) {
        if (proposedRows.size() == 1 && isSelectable(m_outlineModel->sourceForIndex(proposedRows.constFirst())))
            return proposedRows;
        return std::nullopt;
    }

    // Sorted by row so that the "first" non-shelf below is the topmost one and the answer runs
    // from top to bottom.
    QModelIndexList proposed = proposedRows;
    if (m_outlineView)
        std::sort(proposed.begin(), proposed.end(), [this](const QModelIndex &a, const QModelIndex &b) {
            return m_outlineView->rowForIndex(a) < m_outlineView->rowForIndex(b);
        });
    QList<TWSourceViewController *> candidates;
    QList<TWSourceViewController *> newCandidates;
    int shelves = 0;
    int newShelves = 0;
    for (const QModelIndex &row : std::as_const(proposed)) {
        TWSourceViewController *source = m_outlineModel->sourceForIndex(row);
        if (!source || !source->hasView())
            continue;
        candidates.append(source);
        const bool shelf = isShelfSource(source);
        shelves += shelf;
        if (!m_selectedSources.contains(source->shared_from_this())) {
            newCandidates.append(source);
            newShelves += shelf;
        }
    }
    // Several shelves (friends included) may be selected together, nothing else.
    if (candidates.size() >= 2 && shelves < candidates.size()) {
        // What was newly added decides a mixed choice. With shelf A selected, adding non-shelf L
        // gives newShelves 0 and one new candidate, so only L stays. With L selected, adding shelf
        // B gives newShelves 1, so L is dropped and B stays. Removing rows from a mixed choice
        // adds nothing new and keeps the shelves.
        if (newShelves == 0 && (!newCandidates.isEmpty() || shelves == 0)) {
            auto firstNonShelf = [](const QList<TWSourceViewController *> &sources) -> TWSourceViewController * {
                for (TWSourceViewController *source : sources)
                    if (!isShelfSource(source))
                        return source;
                return nullptr;
            };
            TWSourceViewController *kept = firstNonShelf(newCandidates);
            if (!kept)
                kept = firstNonShelf(candidates);
            candidates = {kept};
        } else {
            // This branch is reached only with at least one shelf among the candidates, so the
            // list cannot become empty.
            candidates.removeIf([](TWSourceViewController *source) { return !isShelfSource(source); });
        }
    }
    QModelIndexList answer;
    if (!candidates.isEmpty()) {
        for (const QModelIndex &row : std::as_const(proposed))
            if (candidates.contains(m_outlineModel->sourceForIndex(row)))
                answer.append(row);
        return answer;
    }
    // Only headers were proposed: the selection stays as it is.
    for (const auto &source : m_selectedSources)
        if (const QModelIndex item = itemForSource(source.get()); item.isValid())
            answer.append(item);
    return answer;
}

// Returns true only if a scroll was made or started; a row that is already fully in view gives
// false.
bool TWRootSource::scrollSourceToVisible(TWSourceViewController *source, bool animate)
{
    if (!m_outlineView)
        return false;
    const QModelIndex item = itemForSource(source);
    const QRect rowRect = item.isValid() ? m_outlineView->visualRect(item) : QRect();
    const int rows = numberOfRows();
    if (rowRect.isEmpty() || rows <= 1)
        return false;
    QScrollBar *scrollBar = m_outlineView->verticalScrollBar();
    const int visibleTop = scrollBar->value();
    const int clipHeight = m_outlineView->viewport()->height();
    const QRect lastRowRect = m_outlineView->visualRect(m_outlineView->indexAtRow(rows - 1));
    // visualRect is relative to the viewport, so adding the scroll value gives positions within
    // the list. QRect's bottom is the last pixel inside, hence the 1.
    const int listHeight = visibleTop + lastRowRect.bottom() + 1;
    if (clipHeight >= listHeight)
        return false;
    const int rowTop = visibleTop + rowRect.top();
    const int rowBottom = visibleTop + rowRect.bottom() + 1;
    // Scrolls no further than needed. With a clip height of 200 at the top of the list, a row from
    // 230 to 250 gives min(230, 50) = 50. For a row taller than the viewport, the minimum picks
    // its top.
    int y = 0;
    if (rowTop < visibleTop)
        y = rowTop;
    else if (rowBottom > visibleTop + clipHeight)
        y = std::min(rowTop, rowBottom - clipHeight);
    else
        return false;
    if (!animate) {
        scrollBar->setValue(y);
        return true;
    }
    // The clip view's scroll animation: same duration and curve, on the list's scroll bar.
    auto *animation = new QPropertyAnimation(scrollBar, "value", scrollBar);
    animation->setDuration(TWClipView_ScrollToAnimate::scrollAnimationDuration());
    animation->setEasingCurve(TWClipView_ScrollToAnimate::scrollAnimationCurve());
    // No start value is set, so the animation begins at the scroll bar's current value.
    animation->setEndValue(y);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

TWMultiShelfSourceViewController *TWRootSource::multiShelfSource()
{
    if (!m_multiShelfSource)
        m_multiShelfSource = std::make_shared<TWMultiShelfSourceViewController>(rootShelfManagedObject());
    return m_multiShelfSource.get();
}

// Tests the member instead of calling multiShelfSource(), which would create the object just to
// empty it.
void TWRootSource::clearMultiShelfSubshelves()
{
    if (m_multiShelfSource)
        m_multiShelfSource->setSubshelves({});
}
