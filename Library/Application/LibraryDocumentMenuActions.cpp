// The main menu's commands that the library document takes, and their validation.

#include "LibraryDocument.h"

#include "KeyValueCoding.h"
#include "BKStringExtensions.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWAbstractRightPaneViewController.h"
#include "TWCustomAttributesSheetWindowController.h"
#include "TWDocumentWindowController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryWindow.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWRootSource.h"
#include "TWShelfSourceViewController.h"
#include "TWTitlebarAccessoryViewController.h"
#include "TWUserShelvesHeaderSource.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <QtGui/QAction>
#include <QtWidgets/QLineEdit>

namespace {

// Shown, and not inside anything hidden.
bool isReallyVisible(const QWidget *widget)
{
    // Tests isHidden() up the parent chain rather than isVisible(), so a widget counts as hidden
    // when it or an ancestor, its window included, is hidden.
    for (const QWidget *ancestor = widget; ancestor; ancestor = ancestor->parentWidget())
        if (ancestor->isHidden())
            return false;
    // A null widget skips the loop and ends here as not visible, so callers may pass the result of
    // a lookup unchecked.
    return widget != nullptr;
}

// Keeps the order of the media and drops those that are not abstract media, so the result can be
// shorter than the input or empty.
QList<std::shared_ptr<TWManagedAbstractMedium>> abstractMedia(const TWMediaList &media)
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> result;
    for (const auto &medium : media)
        if (auto abstract = std::dynamic_pointer_cast<TWManagedAbstractMedium>(medium))
            result.append(std::move(abstract));
    return result;
}

} // namespace

// The new item takes its type from the displayed source's filter and is placed on the shelves
// selected in the source list. With no displayed source or an empty filter, the "type" key is
// still passed, but with an invalid value.
void LibraryDocument::createNewItemManually(QObject *sender)
{
    const auto reason =
        TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeNewEmpty, QString(), *m_context);
    const QString filter = m_displayedSource ? m_displayedSource->filterMediaType() : QString();
    const QVariantMap attributes{{QStringLiteral("type"), filter.isEmpty() ? QVariant() : QVariant(filter)}};
    const auto medium = createPhysicalMediumWithAttributeDictionary(
        attributes, m_rootSource->selectedYourShelfManagedObjectsInLibrary(), reason);
    // So the views' fetches see the new item before it is revealed.
    m_context->processPendingChanges();
    if (!medium)
        return;
    revealMedia({medium}, true);
    // The displayed source is read after the reveal, so the popover belongs to whichever source is
    // showing by then. When that is not a shelf, or there is none, the item is revealed without a
    // popover.
    if (auto *shelf = dynamic_cast<TWShelfSourceViewController *>(m_displayedSource.get()))
        shelf->showDetailsPopover(sender);
}

void LibraryDocument::activateSearchDisplayingInformativeText(QObject *sender)
{
    selectSearchField(sender);
}

// Gives up silently under the same conditions that validateUserInterfaceItem uses to disable the
// command, because activateSearchDisplayingInformativeText and other direct callers do not pass
// through validation. Keep the two tests alike.
void LibraryDocument::selectSearchField(QObject *)
{
    if (!m_windowController)
        return;
    QLineEdit *field = m_windowController->outlets().titlebarAccessoryViewController->searchField();
    if (!isReallyVisible(field))
        return;
    m_windowController->window()->makeFirstResponder(field);
    m_windowController->window()->activateWindow();
}

void LibraryDocument::toggleSourceListExpanded(QObject *)
{
    setSourceListCollapsed(!sourceListCollapsed());
}

void LibraryDocument::toggleRightPaneExpanded(QObject *)
{
    setRightPaneCollapsed(!rightPaneCollapsed());
}

void LibraryDocument::showCustomAttributesSheet(QObject *)
{
    TWCustomAttributesSheetWindowController::newRunningModalSheetForLibraryDocument(this);
}

void LibraryDocument::selectYourShelfGhostSource(QObject *)
{
    if (m_rootSource && m_rootSource->userShelvesHeaderSource())
        selectGhostSource(m_rootSource->userShelvesHeaderSource()->yourShelfGhostedAddSource());
}

// Runs in up to three stages: open the list in editing mode, scroll to the row, select it. Stages
// that need no animation are run at once instead of through a timer.
void LibraryDocument::selectGhostSource(TWSourceViewController *ghostSource)
{
    if (!ghostSource || !m_rootSource)
        return;
    // Each step waits for the animation of the one before (the list opening into editing mode, then the scroll),
    // so the entry's editor opens beside a row that has come to rest. Waiting on timers, not in a nested event
    // loop, keeps the window answering meanwhile.
    const int animationMilliseconds = qRound(TWRootSource::editingAnimationDuration() * 1000);
    // The timers can fire after the source has been destroyed, so the lambdas hold it weakly and
    // each one checks it again, together with the root source, before use.
    const QPointer<TWSourceViewController> ghost(ghostSource);
    const auto selectGhost = [this, ghost] {
        if (ghost && m_rootSource)
            m_rootSource->selectSource(ghost);
    };
    const auto scrollThenSelect = [this, ghost, selectGhost, animationMilliseconds] {
        if (!ghost || !m_rootSource)
            return;
        // A true result is taken to mean that a scroll has started and needs waiting for;
        // otherwise the row is already in place and is selected immediately.
        if (m_rootSource->scrollSourceToVisible(ghost, true))
            QTimer::singleShot(animationMilliseconds, this, selectGhost);
        else
            selectGhost();
    };
    if (m_rootSource->isEditing()) {
        scrollThenSelect();
        return;
    }
    // The list is uncollapsed before editing begins, so the editing animation plays in a visible
    // list. Passing this as the timer's context drops the pending call if the document is
    // destroyed first.
    setSourceListCollapsed(false);
    m_rootSource->setEditing(true, true);
    QTimer::singleShot(animationMilliseconds, this, scrollThenSelect);
}

// Answers whether a command is enabled and, on the way, rewrites the titles of the commands that
// toggle something. A title names what choosing the command will do, so a collapsed list reads
// "Show". Actions not handled here go to the base document.
bool LibraryDocument::validateUserInterfaceItem(appkit::UserInterfaceItem &item)
{
    using foundation::localizedString;
    // Only menu items are retitled; a toolbar button or other sender with the same action is
    // validated but keeps its own title.
    const bool isMenuItem = qobject_cast<QAction *>(item.sender.data()) != nullptr;
    const auto setTitle = [&](const QString &title) {
        if (isMenuItem)
            item.title = title;
    };
    if (item.action == "printDocument")
        return !mediaOnVisibleSource().isEmpty();
    if (item.action == "selectSearchField")
        return m_windowController &&
               isReallyVisible(m_windowController->outlets().titlebarAccessoryViewController->searchField());
    if (item.action == "toggleSourceListExpanded") {
        setTitle(localizedString(sourceListCollapsed() ? QStringLiteral("Show Shelves List")
                                                       : QStringLiteral("Hide Shelves List")));
        return true;
    }
    if (item.action == "toggleRightPaneExpanded") {
        // Without a pane, or with an untitled one, there is no name to put into the format, so a
        // fixed title is used. The command is enabled only when a pane controller exists, whatever
        // its title.
        const QString paneTitle = m_rightPaneViewController ? m_rightPaneViewController->title() : QString();
        if (paneTitle.isEmpty())
            setTitle(localizedString(QStringLiteral("Show Right Sidebar")));
        else
            setTitle(foundation::stringWithFormat(
                localizedString(rightPaneCollapsed() ? QStringLiteral("Show %@ Sidebar") : QStringLiteral("Hide %@ Sidebar")),
                QVariantList{paneTitle}));
        return m_rightPaneViewController != nullptr;
    }
    if (item.action == "toggleDetachedDetailsWindow") {
        // An existing window controller means the window can be closed. Otherwise the title is
        // built from the media types in the current selection, so it changes with the selection.
        if (m_detachedDetailsWindowController)
            setTitle(localizedString(QStringLiteral("Close Details Window")));
        else
            setTitle(foundation::stringWithFormat(
                localizedString(QStringLiteral("Show %@ Details Window")),
                QVariantList{BK::iCapitalizedString(TWManagedPhysicalMedium::localizedPluralNamesForMediaTypesRepresentedInMedia(
                    abstractMedia(selectedMedia()), 1))}));
        return true;
    }
    return appkit::Document::validateUserInterfaceItem(item);
}
