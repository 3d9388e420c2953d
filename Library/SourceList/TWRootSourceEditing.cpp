// The root source's editing mode: the animated transition into and out of it, and the editing popover beside the
// one selected row.
#include "TWRootSource.h"

#include "Dispatch.h"
#include "LibraryDocument.h"
#include "Popover.h"
#include "SystemLog.h"
#include "TWEditingPopoverViewController.h"
#include "TWMultiShelfSourceViewController.h"
#include "TWSourceListOutlineModel.h"
#include "TWSourceListOutlineView.h"

#include <QtCore/QVariantAnimation>

#include <cmath>

namespace {

// Visits a source before its children and follows childSources, so sources hidden in the current
// mode are reached as well.
void forEachSourceOfTree(TWSourceViewController *source, const std::function<void(TWSourceViewController *)> &visit)
{
    visit(source);
    for (const auto &child : source->childSources())
        forEachSourceOfTree(child.get(), visit);
}

} // namespace

void TWRootSource::setSourcesToSelectWhenLeavingEditingMode(const TWSourceList &sources)
{
    changeValueIfDifferent(QStringLiteral("sourcesToSelectWhenLeavingEditingMode"),
                           m_sourcesToSelectWhenLeavingEditingMode, sources);
}

void TWRootSource::setEditing(bool editing, bool suppressInitialEditingPopover)
{
    if (editing == m_editing)
        return;
    // A count of zero marks a call from outside. For example, the count goes from 0 to 1, the
    // editor calls setEditing(false) again, that nested call skips this branch and performs the
    // transition, and the count then returns to 0.
    if (!editing && m_editingTransitionCount == 0 && m_sourceForDisplay) {
        if (TWEditingPopoverViewController *controller = m_sourceForDisplay->editingPopoverViewController()) {
            // The editor commits and then acts as OK or Cancel, both of which leave editing mode through this
            // operation again, now counted as in transition.
            ++m_editingTransitionCount;
            controller->forceEndEditing();
            --m_editingTransitionCount;
            // An editor that did not end editing mode must not leave the list stuck in it.
            if (m_editing)
                performEditingTransition(false, false);
            return;
        }
    }
    performEditingTransition(editing, suppressInitialEditingPopover);
}

void TWRootSource::performEditingTransition(bool editing, bool suppressInitialEditingPopover)
{
    // While the count is above zero, repositionEditingPopover finds no source to edit, so
    // selection changes made on the way cannot open a popover.
    ++m_editingTransitionCount;
    if (editing && m_libraryDocument)
        m_libraryDocument->setSourceListCollapsed(false);
    beginRowUpdates();

    const double target = editing ? 1.0 : 0.0;
    // Reversing a half-finished transition takes half the time.
    const double duration = editingAnimationDuration() * std::abs(target - editingTransitionValue());

    // The count is already raised, so this call can do nothing but close an open popover.
    repositionEditingPopover();

    if (editing) {
        // Saved before the selection is touched below, because leaving editing mode may have to
        // fall back on it.
        setSourcesToSelectWhenLeavingEditingMode(m_selectedSources);
        // Must be set before the selection is cleared below, so that an empty selection is allowed
        // by then.
        m_allowsEmptySelection = true;
        m_allowsMultipleSelection = false;
        if (m_outlineView)
            m_outlineView->setSelectionMode(QAbstractItemView::SingleSelection);
        // The selection survives only when the popover is wanted and the displayed source names an
        // editor class. Otherwise editing starts with nothing selected.
        if (suppressInitialEditingPopover || !m_sourceForDisplay ||
            m_sourceForDisplay->editingPopoverViewControllerClass().isEmpty())
            setSelectedSources({});
    }

    // Every source re-arranges its visible children for the new mode; the rows follow through the row updates.
    changeValueForKey(QStringLiteral("editing"), [&] { m_editing = editing; });

    // Put off until this transition has returned, since it goes over the row views on screen. The
    // guard covers a root destroyed before then.
    QPointer<TWRootSource> guard(this);
    foundation::dispatchAsyncMain([guard] {
        if (guard)
            guard->applyWorkaroundForDisclosureCell();
    });

    if (!editing) {
        // The multi-shelf source stands for several selected rows, so it is exempt from the test
        // for being among the visible sources.
        const bool displayedIsGone =
            !m_sourceForDisplay ||
            (m_sourceForDisplay != m_multiShelfSource && !flattenedVisibleChildSources().contains(m_sourceForDisplay));
        if (displayedIsGone) {
            TWSourceList toSelect;
            // Walks the visible sources and not the saved list, which gives row order and drops
            // what is no longer visible. Saved shelves 3, 1 and 7 with 1, 2 and 3 visible give 1
            // and 3.
            for (const auto &source : flattenedVisibleChildSources())
                if (m_sourcesToSelectWhenLeavingEditingMode.contains(source))
                    toSelect.append(source);
            setSelectedSources(toSelect);
        }
        setSourcesToSelectWhenLeavingEditingMode({});
        // Drops the editors of the whole tree, so the next editing session does not take up an old
        // one. The popover was closed at the start, so none of them is on screen.
        forEachSourceOfTree(this, [](TWSourceViewController *source) { source->setEditingPopoverViewController({}); });
        m_allowsMultipleSelection = true;
        m_allowsEmptySelection = false;
        if (m_outlineView)
            m_outlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Comes after the flags are back, so that the empty request is handled under the rules of
        // normal mode.
        if (!m_sourceForDisplay)
            setSelectedSources({});
    }

    // The new animation starts from the value the old one left in the view, so a reversal shows no
    // jump. Stopped before its end, the old one emits no finished signal and so opens no popover.
    if (m_editingTransitionAnimation)
        m_editingTransitionAnimation->stop();
    const bool openPopoverWhenDone = editing && !suppressInitialEditingPopover;
    if (m_outlineView && duration > 0) {
        auto *animation = new QVariantAnimation(m_outlineView);
        animation->setStartValue(editingTransitionValue());
        animation->setEndValue(target);
        animation->setDuration(int(std::lround(duration * 1000)));
        QPointer<TWSourceListOutlineView> outlineView = m_outlineView;
        connect(animation, &QVariantAnimation::valueChanged, outlineView, [outlineView](const QVariant &value) {
            if (outlineView)
                outlineView->setEditingTransitionValue(value.toDouble());
        });
        if (openPopoverWhenDone)
            // The popover opens once the rows are in place.
            connect(animation, &QVariantAnimation::finished, this, [this] { repositionEditingPopover(); });
        m_editingTransitionAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        setEditingTransitionValue(target);
        // The count is still raised here, so a direct call would just close the popover; one turn
        // later it is down again.
        if (openPopoverWhenDone)
            foundation::dispatchAsyncMain([guard] {
                if (guard)
                    guard->repositionEditingPopover();
            });
    }

    endRowUpdates();
    // The scrolling waits until the row updates have ended, because it needs the rows in their new
    // places.
    if (m_outlineView && m_outlineView->selectionModel()) {
        const TWSourceList selected = sourcesOfSelectedRows();
        if (!selected.isEmpty())
            scrollSourceToVisible(selected.constFirst().get(), true);
    }
    // Must balance the increment at the top on every path, or the popover could not open any more.
    --m_editingTransitionCount;
}

double TWRootSource::editingTransitionValue() const
{
    // A running animation moves the view's value and not the member, so the view is the one to
    // read whenever there is one.
    return m_outlineView ? m_outlineView->editingTransitionValue() : m_editingTransitionValue;
}

void TWRootSource::setEditingTransitionValue(double value)
{
    m_editingTransitionValue = value;
    if (m_outlineView)
        m_outlineView->setEditingTransitionValue(value);
}

void TWRootSource::repositionEditingPopoverOnNextTurn()
{
    QPointer<TWRootSource> guard(this);
    foundation::dispatchAsyncMain([guard] {
        if (guard)
            guard->repositionEditingPopover();
    });
}

void TWRootSource::closeEditingPopover()
{
    if (!m_editingPopover)
        return;
    // The members are emptied before anything is called, so a nested call from popoverWillClose
    // returns at once. The local pointer destroys the popover at the end.
    std::unique_ptr<appkit::Popover> popover = std::move(m_editingPopover);
    const std::shared_ptr<TWEditingPopoverViewController> controller = m_editingPopoverController.lock();
    m_editingPopoverController.reset();
    if (controller)
        controller->popoverWillClose();
    popover->close();
    // The editor keeps its view for the next showing; the view goes when the editor goes.
    if (QWidget *content = popover->contentWidget()) {
        // Taken out of the popover first, since a widget that still had a Qt parent would be
        // deleted along with it.
        content->hide();
        content->setParent(nullptr);
        // The unique connection keeps repeated closings of the same editor from piling up
        // deletions.
        if (controller)
            connect(controller.get(), &QObject::destroyed, content, &QObject::deleteLater, Qt::UniqueConnection);
        else
            content->deleteLater();
    }
}

// Brings the popover into line with the current state: closes it when there is nothing to edit,
// replaces it for another editor, or moves it to the selected row. It can be called at any time
// for that reason.
void TWRootSource::repositionEditingPopover()
{
    TWSourceViewController *source = nullptr;
    if (m_editingTransitionCount == 0 && m_editing && m_selectedSources.size() == 1)
        source = m_selectedSources.constFirst().get();
    TWEditingPopoverViewController *controller =
        source ? source->createOrReturnEditingPopoverViewController() : nullptr;
    if (!controller || !m_outlineView) {
        closeEditingPopover();
        return;
    }
    // The same editor keeps its popover and is just placed again. An expired weak pointer yields
    // null and so counts as another editor.
    if (m_editingPopoverController.lock().get() != controller) {
        closeEditingPopover();
        m_popoverRetriesLeft = 1;
        m_editingPopover = std::make_unique<appkit::Popover>();
        m_editingPopover->setAnimates(false);
        m_editingPopover->setBehavior(appkit::Popover::Behavior::ApplicationDefined);
        controller->popoverWillShow();
        m_editingPopover->setContentWidget(controller->view());
        // Kept as a weak pointer, so the popover does not prolong the editor's life.
        // shared_from_this requires that a shared_ptr already owns the editor.
        m_editingPopoverController = controller->shared_from_this();
    }

    QWidget *viewport = m_outlineView->viewport();
    // Measured anew at each call, because scrolling moves the row. In a viewport 200 wide, a row
    // at 48 with height 24 gives x 2, y 48, width 196 and height 24.
    auto rowRect = [&] {
        const QRect visual = m_outlineView->visualRect(itemForSource(source));
        if (visual.isEmpty())
            return QRect();
        // The whole width of the row, inset by 2 points on each side.
        return QRect(0, visual.top(), viewport->width(), visual.height()).adjusted(2, 0, -2, 0);
    };
    // Success means that the popover is up at exactly the rectangle asked for, in a visible list.
    // Being shown at an old place does not count.
    auto shown = [&](const QRect &rect) {
        return !rect.isEmpty() && m_outlineView->isVisible() && m_editingPopover->isShown() &&
               m_editingPopover->positioningRect() == rect;
    };
    QRect rect = rowRect();
    if (!rect.isEmpty())
        m_editingPopover->show(rect, viewport, Qt::RightEdge);
    if (shown(rect)) {
        m_popoverRetriesLeft = 1;
        return;
    }
    // The row may be scrolled out of sight. Scrolling without animation puts it in its final place
    // before it is measured again.
    scrollSourceToVisible(source, false);
    rect = rowRect();
    if (!rect.isEmpty())
        m_editingPopover->show(rect, viewport, Qt::RightEdge);
    if (shown(rect)) {
        m_popoverRetriesLeft = 1;
        return;
    }
    // One retry on the next turn; after that the list's own geometry and visibility changes try again, so a row
    // that cannot be shown (a hidden window) does not spin the event loop.
    if (m_popoverRetriesLeft <= 0 || m_popoverRetryScheduled)
        return;
    foundation::logToSystem(
        QStringLiteral("%1 Popover didn't show. Retrying next event cycle...").arg(QLatin1String(Q_FUNC_INFO)));
    // The budget starts at 1 and is 0 when the retry runs, so a second failure returns above. A
    // success or a new editor sets it back to 1.
    --m_popoverRetriesLeft;
    m_popoverRetryScheduled = true;
    QPointer<TWRootSource> guard(this);
    foundation::dispatchAsyncMain([guard] {
        if (!guard)
            return;
        // Cleared before the call, so that a retry can be scheduled again once the budget allows
        // it.
        guard->m_popoverRetryScheduled = false;
        guard->repositionEditingPopover();
    });
}
