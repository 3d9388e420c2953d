// The source shown in the library window, the collections of items the other parts ask for, and revealing items.

#include "LibraryDocument.h"

#include "BKKeyValueObserver.h"
#include "Dispatch.h"
#include "KeyValueCoding.h"
#include "LibraryDocumentSearchHelper.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWDocumentWindowController.h"
#include "TWEditShieldView.h"
#include "TWFriendsHeaderSource.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryWindow.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWRootSource.h"
#include "TWShelfSourceViewController.h"
#include "TWSourceListOutlineView.h"
#include "TWTitlebarAccessoryViewController.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>

namespace {

// Compares by object identity, not by content.
bool containsMedium(const TWMediaList &media, const coredata::ManagedObject *medium)
{
    return std::any_of(media.cbegin(), media.cend(), [medium](const auto &member) { return member.get() == medium; });
}

bool isKeyEvent(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease;
}

} // namespace

// Replaces the shown source in a fixed order: the old source hears that it will resign, the new
// one that it will become visible, then the panes are swapped, and only then do both get their
// "did" calls. Keyboard focus is settled last. A null source is allowed and empties the panes.
void LibraryDocument::setDisplayedSource(std::shared_ptr<TWSourceViewController> source)
{
    if (source == m_displayedSource)
        return;
    // A source without a view is accepted only while the source list is being edited; otherwise
    // the current source stays displayed and only a log line is written.
    if (source && !source->hasView() && !(m_rootSource && m_rootSource->isEditing())) {
        foundation::logToSystem(QStringLiteral("WARNING: We were asked to select a source that doesn't have a view "
                                               "outside of EDIT mode. We should make sure this doesn't happen"));
        return;
    }
    const std::shared_ptr<TWSourceViewController> oldSource = m_displayedSource;
    if (oldSource)
        oldSource->viewWillResignVisible();
    // The observer belongs to the old source. It has to go before the swap, or a late change in
    // that source could replace the right pane of the new one.
    if (m_rightPaneViewControllerClassObserver)
        m_rightPaneViewControllerClassObserver->invalidate();
    m_rightPaneViewControllerClassObserver.reset();

    if (source) {
        // The result is dropped; the call makes sure the view has been asked for before the source
        // is told that it will become visible.
        source->view();
        source->viewWillBecomeVisible();
        // The remembered media type is carried over to the new source if that source accepts it,
        // else the source's broadest type is used. The filter is set only when it differs from the
        // one in place.
        const QString remembered = lastUnforcedFilterMediaType();
        const QString filter =
            source->validateFilterMediaType(remembered) ? remembered : source->mostInclusiveFilterMediaType();
        const QString current = source->filterMediaType();
        if (!(filter.isNull() && current.isNull()) && filter != current)
            source->setFilterMediaType(filter);
    }

    // The member and all three panes change inside the block, so the change is announced around
    // the whole swap and not halfway through it.
    changeValueForKey(QStringLiteral("displayedSource"), [&] {
        m_displayedSource = source;
        setRightPaneViewController(source ? rightPaneViewControllerForClass(source->rightPaneViewControllerClass())
                                          : nullptr);
        if (m_windowController) {
            const TWLibraryWindowOutlets &outlets = m_windowController->outlets();
            TWDocumentWindowController::setContentOfContainer(outlets.sourceContentViewContainer, source ? source->view() : nullptr);
            TWDocumentWindowController::setContentOfContainer(outlets.sourceBaseboardViewContainer, source ? source->baseboardView() : nullptr);
            // Raised again after the new content view is in place, so that the shield stays on top
            // of it.
            if (outlets.sourceContentEditShieldView)
                outlets.sourceContentEditShieldView->raise();
        }
    });

    // While the source is displayed, a change of its right pane class swaps the right pane at
    // once. The callback reads the class from the displayed source, not from a captured one.
    if (source)
        m_rightPaneViewControllerClassObserver = BKKeyValueObserver::observerWithKeyPath(
            QStringLiteral("rightPaneViewControllerClass"), *source, *this,
            [](const foundation::KeyValueChange *, foundation::LifetimeOwner *owner, BKKeyValueObserver &) {
                auto *document = static_cast<LibraryDocument *>(owner);
                if (document->m_displayedSource)
                    document->setRightPaneViewController(document->rightPaneViewControllerForClass(
                        document->m_displayedSource->rightPaneViewControllerClass()));
            });

    if (oldSource)
        oldSource->viewDidResignVisible();
    if (source)
        source->viewDidBecomeVisible();

    if (!m_windowController)
        return;
    TWLibraryWindow *window = m_windowController->window();
    QLineEdit *searchField = m_windowController->outlets().titlebarAccessoryViewController->searchField();
    // While the search popover is open the focus goes to the search field, so that a source change
    // caused by a search does not take the keyboard away from it.
    if (m_searchHelper && m_searchHelper->popoverIsVisible() && searchField->focusPolicy() != Qt::NoFocus) {
        window->makeFirstResponder(searchField);
        return;
    }
    if (!source || m_rootSource->isEditing())
        return;
    // Arrowing through the source list keeps the focus there.
    if (window->firstResponder() == m_rootSource->sourceListOutlineView() && isKeyEvent(TWLibraryWindow::currentEventType()))
        return;
    // Focus moves in a later turn of the main queue, when the document may be gone, editing may
    // have begun or another source may be displayed, so each of these is checked again. The weak
    // pointer keeps the waiting block from holding the source alive.
    const QPointer<LibraryDocument> guard(this);
    const std::weak_ptr<TWSourceViewController> weakSource = source;
    foundation::dispatchAsyncMain([guard, weakSource] {
        const auto shown = weakSource.lock();
        if (!guard || !shown || guard->m_rootSource->isEditing() || guard->m_displayedSource != shown ||
            !guard->m_windowController)
            return;
        QWidget *responder = shown->defaultFirstResponder();
        if (responder && responder->focusPolicy() != Qt::NoFocus)
            guard->m_windowController->window()->makeFirstResponder(responder);
    });
}

TWMediaList LibraryDocument::mediaOnVisibleSource() const
{
    return m_displayedSource ? m_displayedSource->media() : TWMediaList();
}

TWMediaList LibraryDocument::selectedMedia() const
{
    return m_displayedSource ? m_displayedSource->selectedMedia() : TWMediaList();
}

TWMediaList LibraryDocument::media() const
{
    return m_library ? m_library->ownedMedia() : TWMediaList();
}

TWMediaList LibraryDocument::physicalMedia() const
{
    TWMediaList physical;
    for (const auto &medium : media())
        if (std::dynamic_pointer_cast<TWManagedPhysicalMedium>(medium))
            physical.append(medium);
    return physical;
}

// An empty code gives no value at all, while a code that matches nothing gives an empty list.
// Callers have to test for both, as openURLs() does.
std::optional<TWMediaList> LibraryDocument::ownedPhysicalMediaMatchingNumericIdentifierString(const QString &code) const
{
    if (code.isEmpty())
        return std::nullopt;
    TWMediaList matching;
    for (const auto &medium : physicalMedia())
        if (std::static_pointer_cast<TWManagedPhysicalMedium>(medium)->matchesNumericIdentifierString(code))
            matching.append(medium);
    return matching;
}

// Selects the items in the displayed source if it shows them all. Otherwise it looks for a small
// set of sources that together contain them, selects those, and then selects the items in whatever
// source is displayed by then. An empty list returns early; all_of would be true for it.
void LibraryDocument::revealMedia(const TWMediaList &media, bool makeSourceFirstResponder)
{
    Q_UNUSED(makeSourceFirstResponder); // the source's own focus rules apply either way
    if (media.isEmpty() || !m_rootSource)
        return;
    m_rootSource->setEditing(false);
    if (m_displayedSource) {
        const TWMediaList shown = m_displayedSource->media();
        if (std::all_of(media.cbegin(), media.cend(),
                        [&](const auto &medium) { return containsMedium(shown, medium.get()); })) {
            m_displayedSource->selectAndScrollToMedia(media);
            return;
        }
    }
    // The order decides which source wins: all owned items, then the wishlist, then the iTunes
    // items, then friends that have any items.
    TWLibraryHeaderSource *library = m_rootSource->libraryHeaderSource();
    QList<TWSourceViewController *> candidates{library->allOwnedItemsSource(), library->wishlistSource(),
                                               library->iTunesItemsSource()};
    for (const auto &friendSource : m_rootSource->friendsHeaderSource()->childSources())
        if (!friendSource->media().isEmpty())
            candidates.append(friendSource.get());

    // Each candidate takes the items it contains off the remaining list and is kept only if it
    // took at least one. For A, B and C with A and B owned and C on the wishlist, the first pass
    // leaves C and the second leaves nothing, so two sources are kept and the others are not asked
    // for their media. An item present in two sources counts for the earlier one.
    TWMediaList remaining = media;
    QList<TWSourceViewController *> kept;
    for (TWSourceViewController *candidate : std::as_const(candidates)) {
        if (remaining.isEmpty())
            break;
        const TWMediaList candidateMedia = candidate->media();
        const qsizetype before = remaining.size();
        remaining.removeIf([&](const auto &medium) { return containsMedium(candidateMedia, medium.get()); });
        if (remaining.size() < before)
            kept.append(candidate);
    }
    // Missing items are only logged, by count; the ones that were found are still revealed.
    if (!remaining.isEmpty())
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("%s Not all media found on sources; remaining:\n%@"),
            {QStringLiteral("-[LibraryDocument revealMedia:makeSourceFirstResponder:]"),
             QVariant::fromValue(remaining.size())}));
    if (kept.isEmpty()) {
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("%s no sources found containing media:\n%@"),
            {QStringLiteral("-[LibraryDocument revealMedia:makeSourceFirstResponder:]"),
             QVariant::fromValue(media.size())}));
        return;
    }
    if (kept.size() == 1) {
        m_rootSource->selectSource(kept.constFirst());
    } else {
        // A single kept source is selected whatever its type, but a joint selection takes shelf
        // sources only.
        TWSourceList shelves;
        for (TWSourceViewController *source : std::as_const(kept))
            if (dynamic_cast<TWShelfSourceViewController *>(source))
                shelves.append(source->shared_from_this());
        m_rootSource->setSelectedSources(shelves);
    }
    if (m_displayedSource)
        m_displayedSource->selectAndScrollToMedia(media);
}
