// The root source's row updates: every change of the visible tree becomes per-parent row removals, insertions and
// moves of the outline model, animated as one batch; undo and redo are batched as a whole.
#include "TWRootSource.h"

#include "Dispatch.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "TWSourceDiffableTreeNode.h"
#include "TWSourceListOutlineModel.h"
#include "TWSourceListOutlineView.h"

namespace {

const QString visibleSourceTitlesDidChange = QStringLiteral("TWRootFlattenedVisibleSourceTitlesDidChange");

} // namespace

void TWRootSource::setFlattenedVisibleChildSources(const TWSourceList &sources)
{
    for (const auto &token : std::as_const(m_visibleTitleObservers))
        token->invalidate();
    m_visibleTitleObservers.clear();

    TWSourceViewController::setFlattenedVisibleChildSources(sources);
    const std::shared_ptr<TWSourceDiffableTreeNode> snapshot =
        TWSourceDiffableTreeNode::snapshotOfVisibleSourceHierarchy(this);
    unsigned animation = TWRowAnimation::Ordinary;
    if (m_editingTransitionCount > 0)
        animation = m_editing ? TWRowAnimation::EnteringEditing : TWRowAnimation::LeavingEditing;

    // While the rows are still the old ones, so a selected source about to vanish still has its row.
    updateSelectionForChangedVisibleChildSourcesTree();
    setSelectedSources(m_selectedSources);

    beginRowUpdates();
    m_outlineModel->updateToSnapshot(snapshot, animation);
    endRowUpdates();

    observeVisibleTitles();

    // Rows may have moved under the popover.
    repositionEditingPopoverOnNextTurn();
}

void TWRootSource::observeVisibleTitles()
{
    QPointer<TWRootSource> guard(this);
    for (const auto &source : flattenedVisibleChildSources()) {
        TWSourceViewController *observed = source.get();
        m_visibleTitleObservers.append(
            source->observe(QStringLiteral("title"), foundation::KeyValueObservingOption::Initial,
                            [guard, observed](const foundation::KeyValueChange &) {
                                if (!guard)
                                    return;
                                guard->m_outlineModel->sourceDataDidChange(observed);
                                foundation::NotificationCenter::defaultCenter().postNotification(
                                    visibleSourceTitlesDidChange, guard.data());
                            }));
    }
}

void TWRootSource::beginRowUpdates()
{
    // The outline view follows the model's brackets.
    m_outlineModel->beginUpdates();
}

void TWRootSource::endRowUpdates()
{
    m_outlineModel->endUpdates();
    if (m_outlineModel->nestedUpdatesCount() > 0 || !m_outlineView)
        return;
    // Rows that had to wait for their insertion are selected once the batch is complete.
    const TWSourceList selected = sourcesOfSelectedRows();
    QSet<TWSourceViewController *> shown, wanted;
    for (const auto &source : selected)
        shown.insert(source.get());
    for (const auto &source : std::as_const(m_selectedSources))
        wanted.insert(source.get());
    if (shown != wanted)
        selectRowsOfSources(m_selectedSources);
}
