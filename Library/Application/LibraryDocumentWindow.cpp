// The library window: its wiring, the side panes, the right-hand pane, the detached details window, the favourite
// sources in the View menu and the clock alert.

#include "LibraryDocument.h"

#include "BKKeyValueObserver.h"
#include "Dispatch.h"
#include "MenuValidation.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWAbstractRightPaneViewController.h"
#include "TWBlockAnimation.h"
#include "TWDetachedDetailsWindowController.h"
#include "TWDetailsViewController.h"
#include "LibraryDocumentSearchHelper.h"
#include "TWDocumentWindowController.h"
#include "TWEditShieldView.h"
#include "TWFavoriteSourcesView.h"
#include "TWLibraryWindow.h"
#include "TWMediaSearchQuery.h"
#include "TWPrimarySplitView.h"
#include "TWRootSource.h"
#include "TWSourceListOutlineView.h"
#include "TWStoreVersionGate.h"
#include "TWTitlebarAccessoryViewController.h"
#include "Workspace.h"

#include <QtCore/QEvent>
#include <QtGui/QAction>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace {

// The View menu's tag in the main menu.
constexpr int viewMenuTag = 65;
// The online lookup's error for a request the catalogue thinks expired: the computer's clock is off.
constexpr int expiredRequestErrorCode = 402;
constexpr double paneAnimationDuration = 0.25;

// Divider indexes are not pane indexes: divider 0 borders the left pane, which is pane 0 in
// sizes(), and divider 1 borders the right pane, which is pane 2.
QWidget *paneAtDivider(const TWLibraryWindowOutlets &outlets, int divider)
{
    return divider == 0 ? outlets.primarySplitLeftSubview : outlets.primarySplitRightSubview;
}




} // namespace

// Does nothing on a second call. The controller must be stored before windowControllerDidLoadNib()
// runs, because the wiring reads its outlets through m_windowController. The saved state is only
// put aside here; windowDidShowFirstTime() applies it once the split view has a real width.
void LibraryDocument::makeWindowControllers()
{
    if (m_windowController)
        return;
    m_windowController = std::make_unique<TWDocumentWindowController>(this);
    addWindow(m_windowController->window());
    windowControllerDidLoadNib();
    m_pendingRestorableState = savedRestorableState();
}

// Runs from eventFilter() on the window's first show event. It closes both panes, then either
// restores the saved state or opens the source list.
void LibraryDocument::windowDidShowFirstTime()
{
    TWPrimarySplitView *split = m_windowController->outlets().primarySplitView;
    // The arguments are position, then divider index. Position 0 closes the left pane, and a
    // position equal to panesWidth() pushes divider 1 to the far right and closes the right pane.
    split->setPositionOfDividerAtIndex(0, 0);
    split->setPositionOfDividerAtIndex(split->panesWidth(), 1);
    splitViewDidResizeSubviews();
    if (!m_pendingRestorableState.isEmpty()) {
        // The exchange empties the member, so the state is applied once. The early return keeps
        // the first-start default below from changing the restored panes.
        restoreStateWithCoder(std::exchange(m_pendingRestorableState, {}));
        return;
    }
    // A first start shows the shelves beside the Library, whose welcome view offers the first steps (the scan pane
    // among them); after the first source.
    foundation::dispatchAsyncMain([guard = QPointer<LibraryDocument>(this)] {
        // The block runs from the main queue after the show event has been handled, so the
        // document or its window controller may be gone by then.
        if (!guard || !guard->m_windowController)
            return;
        guard->setSourceListCollapsed(false);
    });
}

QWidget *LibraryDocument::windowForSheet() const
{
    return m_windowController ? m_windowController->window() : appkit::Document::windowForSheet();
}

// Wires the window to the document. The outlets must exist already, since several observers below
// run their action while they are being registered. The hasLoadedNib change comes last, so whoever
// waits for it finds the window wired.
void LibraryDocument::windowControllerDidLoadNib()
{
    const TWLibraryWindowOutlets &outlets = m_windowController->outlets();
    outlets.primarySplitView->setDelegate(this);
    outlets.titlebarAccessoryViewController->setLibraryDocument(this);
    outlets.titlebarAccessoryViewController->favoriteSourcesView()->setRootSource(m_rootSource.get());
    outlets.sourceContentEditShieldView->setLibraryDocument(this);
    // The search helper takes up the search field once the window is wired (hasLoadedNib below).

    // Both side panes start closed; the saved window state, the scan pane and the user open them. The split view
    // has its real width only once the window is shown, so the dividers are placed then.
    m_windowController->window()->installEventFilter(this);
    // This signal covers handles dragged by the user. Code that places a divider calls
    // splitViewDidResizeSubviews() itself afterwards.
    connect(outlets.primarySplitView, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(); });
    outlets.primarySplitView->installEventFilter(this);

    // Initial runs the action at once, which gives the button its first style. The button shows
    // its text while the source list is closed and shrinks to its icon while the list is open.
    m_windowObservers.push_back(BKKeyValueObserver::observerWithKeyPath(
        QStringLiteral("sourceListCollapsed"), *this, *this, foundation::KeyValueObservingOption::Initial,
        [](const foundation::KeyValueChange *, foundation::LifetimeOwner *owner, BKKeyValueObserver &) {
            auto *document = static_cast<LibraryDocument *>(owner);
            QToolButton *button = document->m_windowController->outlets().sourceListBaseboardButton;
            button->setToolButtonStyle(document->sourceListCollapsed() ? Qt::ToolButtonTextBesideIcon
                                                                       : Qt::ToolButtonIconOnly);
        }));

    m_rootSource->setSourceListOutlineView(outlets.sourceListOutlineView);
    addFavoriteSourcesToMainMenu();

    // Registered without Initial, so nothing is displayed during the wiring; the posted block
    // below fires the action for the first time.
    m_sourceForDisplayObserver = BKKeyValueObserver::observerWithKeyPath(
        QStringLiteral("sourceForDisplay"), *m_rootSource, *this,
        [](const foundation::KeyValueChange *, foundation::LifetimeOwner *owner, BKKeyValueObserver &) {
            auto *document = static_cast<LibraryDocument *>(owner);
            document->setDisplayedSource(document->m_rootSource->sharedSourceForDisplay());
        });
    const QPointer<LibraryDocument> guard(this);
    // Posted so that the first source is displayed after makeWindowControllers() has returned. The
    // action reads the source from m_rootSource and ignores the change object, which is why a null
    // change will do.
    foundation::dispatchAsyncMain([guard] {
        if (guard && guard->m_sourceForDisplayObserver)
            static_cast<BKKeyValueObserver &>(*guard->m_sourceForDisplayObserver)
                .fireActionWithObject(guard->m_rootSource.get(), nullptr);
    });
    // The action needs no details of the change: a different selection just marks the saved window
    // state as out of date.
    m_windowObservers.push_back(BKKeyValueObserver::observerWithKeyPath(
        QStringLiteral("selectedSources"), *m_rootSource, *this, foundation::KeyValueObservingOption::Initial,
        [](const foundation::KeyValueChange *, foundation::LifetimeOwner *owner, BKKeyValueObserver &) {
            static_cast<LibraryDocument *>(owner)->invalidateRestorableState();
        }));

    splitViewDidResizeSubviews();
    changeValueIfDifferent(QStringLiteral("hasLoadedNib"), m_hasLoadedNib, true);
}

// Keeps one menu item per favourite source button at the top of the View menu, rebuilt whenever
// the buttons change. The menu is found by its tag, so its title doesn't matter. Without such a
// menu this logs a message and leaves the rest of the wiring untouched.
void LibraryDocument::addFavoriteSourcesToMainMenu()
{
    QAction *viewItem = nullptr;
    for (QAction *item : m_windowController->window()->menuBar()->actions())
        if (appkit::MenuValidation::tag(item) == viewMenuTag)
            viewItem = item;
    QMenu *viewMenu = viewItem ? viewItem->menu() : nullptr;
    if (!viewMenu) {
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("%s Unable to find \"View\" menu to insert favorite sources"),
            {QStringLiteral("-[LibraryDocument _addFavoriteSourcesToMainMenu]")}));
        return;
    }
    // Starts at 1 so the first pass also removes the menu's placeholder item.
    auto insertedCount = std::make_shared<int>(1);
    // Like the count above, this list is shared with the observer's action and lives on between
    // its runs, so each rebuild can undo what the previous one set up.
    auto itemObservers = std::make_shared<std::vector<std::shared_ptr<BKAutoInvalidation>>>();
    TWFavoriteSourcesView *favorites = m_windowController->outlets().titlebarAccessoryViewController->favoriteSourcesView();
    m_windowObservers.push_back(BKKeyValueObserver::observerWithKeyPath(
        QStringLiteral("sourceItemButtons"), *favorites, *this, foundation::KeyValueObservingOption::Initial,
        [viewMenu = QPointer<QMenu>(viewMenu), favorites, insertedCount, itemObservers](
            const foundation::KeyValueChange *, foundation::LifetimeOwner *owner, BKKeyValueObserver &) {
            // The menu belongs to the window and can be destroyed before the observer is.
            if (!viewMenu)
                return;
            // The old observers stop before their items are deleted below, because their update
            // functions hold plain pointers to those items.
            for (const auto &observer : *itemObservers)
                observer->invalidate();
            itemObservers->clear();
            // Deletes from the top as many items as the last pass inserted, which relies on the
            // favourites staying first in the menu. Deleting an action also takes it out of the
            // menu. The count always ends at 0, even if the menu runs empty first.
            for (; *insertedCount > 0; --*insertedCount)
                if (!viewMenu->actions().isEmpty())
                    delete viewMenu->actions().constFirst();
            for (TWFavoriteSourceButton *button : favorites->sourceItemButtons()) {
                auto *item = new QAction(viewMenu);
                // The count is still the number of items inserted before this one: the first
                // favourite gets 0 + 4, so Ctrl+4, and the second gets Ctrl+5.
                item->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(*insertedCount + 4)));
                // With the button as the context object, the connection ends when the button is
                // destroyed.
                QObject::connect(item, &QAction::triggered, button, [button] { button->performClick(); });
                // Inserts before the action now at that index, which keeps the buttons' order. In
                // a menu of A and B, the first item goes before A at index 0, and the second
                // before A again, now at index 1. Past the end, value() gives null and
                // insertAction() appends. The count must be raised after this line, not before.
                viewMenu->insertAction(viewMenu->actions().value(*insertedCount), item);
                ++*insertedCount;
                const QPointer<QAction> guard(item);
                // Ties one property of the item to a key of the button. Initial fills the property
                // in at once and later changes repeat the update. The guard is tested first
                // because update holds a plain pointer to the item.
                const auto follow = [&](const QString &key, std::function<void()> update) {
                    itemObservers->push_back(BKKeyValueObserver::observerWithKeyPath(
                        key, *button, *owner, foundation::KeyValueObservingOption::Initial,
                        [guard, update](const foundation::KeyValueChange *, foundation::LifetimeOwner *,
                                        BKKeyValueObserver &) {
                            if (guard)
                                update();
                        }));
                };
                follow(QStringLiteral("title"), [item, button] { item->setText(button->representedSource()->title()); });
                // The item is checkable only while its button is checked, so choosing an unchecked
                // favourite doesn't tick the item by itself; the tick follows the button's state.
                follow(QStringLiteral("state"), [item, button] {
                    item->setCheckable(button->isChecked());
                    item->setChecked(button->isChecked());
                });
                follow(QStringLiteral("image"), [item, button] { item->setIcon(button->icon()); });
            }
        }));
}

// The side panes

bool LibraryDocument::sourceListCollapsed() const
{
    // The answer comes from the actual width, not from a stored flag, so it holds however the
    // divider was moved. Without a window the pane counts as collapsed, and value() gives 0 for an
    // index that doesn't exist.
    const auto *outlets = m_windowController ? &m_windowController->outlets() : nullptr;
    return !outlets || outlets->primarySplitView->sizes().value(0) == 0;
}

bool LibraryDocument::rightPaneCollapsed() const
{
    const auto *outlets = m_windowController ? &m_windowController->outlets() : nullptr;
    return !outlets || outlets->primarySplitView->sizes().value(2) == 0;
}

void LibraryDocument::setSourceListCollapsed(bool collapsed)
{
    setPaneCollapsed(0, collapsed);
}

void LibraryDocument::setRightPaneCollapsed(bool collapsed)
{
    setPaneCollapsed(1, collapsed);
}

// Slides one pane open or shut and returns when the slide is over. Nothing happens without a
// window, during another slide, or when the pane is already in the wanted state.
void LibraryDocument::setPaneCollapsed(int divider, bool collapsed)
{
    // One slide at a time: a toggle that arrives while a pane slides (the slide serves events) is dropped.
    if (!m_windowController || m_animatingPane ||
        (divider == 0 ? sourceListCollapsed() : rightPaneCollapsed()) == collapsed)
        return;
    const TWLibraryWindowOutlets &outlets = m_windowController->outlets();
    QWidget *pane = paneAtDivider(outlets, divider);
    const double lastWidth = divider == 0 ? m_lastSourceListVisibleWidth : m_lastRightPaneVisibleWidth;
    // Opening starts from 1 and not 0, because a width of 0 reads as collapsed.
    const double start = collapsed ? pane->width() : 1.0;
    // Must be worked out before the minimum width is lowered below. With a minimum of 150 and a
    // last width of 220 the pane opens to 220; with no last width (0) it opens to 150.
    const double end = collapsed ? 0.0 : std::max<double>(pane->minimumWidth(), lastWidth);

    // The pane's minimum width gives way while it slides, and comes back at the end.
    const int minimumWidth = pane->minimumWidth();
    // With its usual minimum the splitter would not let the pane take the small widths of the
    // slide.
    pane->setMinimumWidth(1);
    TWBlockAnimation animation(paneAnimationDuration, appkit::Animation::AnimationCurve::Linear);
    animation.setAnimationBlockingMode(appkit::Animation::AnimationBlockingMode::Blocking);
    TWPrimarySplitView *split = outlets.primarySplitView;
    // Capturing by reference is fine because the blocking animation ends before these locals do.
    animation.setProgressCallback([&](float progress, float) {
        // A straight blend of both ends: closing from 200, a progress of 0.25 gives 200 * 0.75 + 0
        // = 150.
        const int width = static_cast<int>(std::lround(start * (1 - progress) + end * progress));
        // Positions count from the left edge, so the right pane's width is taken from the total:
        // with 1000 in all and a pane of 150, divider 1 goes to 850.
        split->setPositionOfDividerAtIndex(divider == 0 ? width : split->panesWidth() - width, divider);
        splitViewDidResizeSubviews();
    });
    // The widths on the way are no widths to come back to.
    m_animatingPane = true;
    animation.startAnimation();
    m_animatingPane = false;
    // The minimum comes back before the final placement, so the pane settles under its normal
    // limits.
    pane->setMinimumWidth(minimumWidth);
    const int endWidth = static_cast<int>(std::lround(end));
    // Sets the exact end position, whatever the last progress step was. The flag is already
    // cleared, so the splitViewDidResizeSubviews() call below records an opened pane's final width
    // as the one to return to.
    split->setPositionOfDividerAtIndex(divider == 0 ? endWidth : split->panesWidth() - endWidth, divider);
    splitViewDidResizeSubviews();
}

// Watches the window for its first show and the split view for resizes. It swallows nothing
// itself: the base class decides the result for each event.
bool LibraryDocument::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is checked first: while the window is destroyed its children's removal still passes here, and
    // the half-destroyed window must not be looked at as a library window.
    if (event->type() == QEvent::Show && !m_windowWasShown && m_windowController &&
        watched == m_windowController->window()) {
        // Set before the call, so a further show event arriving while the call runs can't start it
        // again.
        m_windowWasShown = true;
        windowDidShowFirstTime();
    }
    // A filter sees the event before the split view handles it, so sizes() would still give the
    // old widths here. The update is posted to run after the new layout.
    if (event->type() == QEvent::Resize && m_windowController &&
        watched == m_windowController->outlets().primarySplitView)
        foundation::dispatchAsyncMain([guard = QPointer<LibraryDocument>(this)] {
            if (guard)
                guard->splitViewDidResizeSubviews();
        });
    return appkit::Document::eventFilter(watched, event);
}

// Brings everything that depends on the pane widths up to date: the baseboard, the titlebar inset,
// the remembered widths and the observers of both collapsed keys. It has to run after any divider
// move, including each step of a slide.
void LibraryDocument::splitViewDidResizeSubviews()
{
    if (!m_windowController)
        return;
    // Both collapsed values are computed from the widths and have no setter that could announce a
    // change, so this method does it, on each run and even if neither value has changed.
    willChangeValueForKey(QStringLiteral("sourceListCollapsed"));
    willChangeValueForKey(QStringLiteral("rightPaneCollapsed"));
    const TWLibraryWindowOutlets &outlets = m_windowController->outlets();
    // The source list can't be closed by dragging while its sources are being edited.
    outlets.primarySplitView->setCollapsible(0, !m_rootSource->isEditing());
    const bool sourceListIsCollapsed = sourceListCollapsed();
    outlets.leftPaneBaseboardDividerView->setHidden(sourceListIsCollapsed);
    outlets.leftPaneBaseboardTopDividerView->setHidden(sourceListIsCollapsed);
    const int leftWidth = outlets.primarySplitView->sizes().value(0);
    const int rightWidth = outlets.primarySplitView->sizes().value(2);
    outlets.leftPaneBaseboardViewContainer->setMinimumWidth(leftWidth);
    outlets.titlebarAccessoryViewController->setShelfStyleLeftInset(leftWidth);
    outlets.rightPaneBaseboardViewContainer->setFixedWidth(rightWidth);
    // Refreshed before the change is announced, so observers of rightPaneCollapsed find the
    // controller's isVisible() up to date.
    if (m_rightPaneViewController)
        m_rightPaneViewController->visibilityMightHaveChanged();
    didChangeValueForKey(QStringLiteral("rightPaneCollapsed"));
    didChangeValueForKey(QStringLiteral("sourceListCollapsed"));
    // A closed pane keeps the width it had when last open.
    const QList<int> widths = outlets.primarySplitView->sizes();
    // A closed pane has width 0 and is skipped: one last seen at 220 keeps 220, and
    // setPaneCollapsed() opens it to that width again.
    if (!m_animatingPane && widths.value(0) > 0)
        m_lastSourceListVisibleWidth = widths.value(0);
    if (!m_animatingPane && widths.value(2) > 0)
        m_lastRightPaneVisibleWidth = widths.value(2);
    // Remembers per pane class whether it was open; setRightPaneViewController() looks this up
    // when that class is shown again.
    if (m_rightPaneViewController)
        m_rightPaneIsExpandedByClassName.insert(m_rightPaneViewController->className(), !rightPaneCollapsed());
    invalidateRestorableState();
}

// The right-hand pane

TWAbstractRightPaneViewController *LibraryDocument::rightPaneViewControllerForClass(const QString &className)
{
    if (className.isEmpty())
        return nullptr;
    // Creates an empty entry for a new name. An unknown name leaves the entry null, so the factory
    // is asked again next time. The map keeps ownership and callers get a plain pointer.
    auto &controller = m_rightPaneViewControllersByClassName[className];
    if (!controller)
        controller = TWAbstractRightPaneViewController::makeForClassName(className, this);
    return controller.get();
}

// Swaps the content of the right pane and jumps, without a slide, to the open or closed state
// remembered for the new controller's class. A null controller closes the pane. Before the window
// exists, the controller is only noted.
void LibraryDocument::setRightPaneViewController(TWAbstractRightPaneViewController *controller)
{
    if (controller == m_rightPaneViewController)
        return;
    TWAbstractRightPaneViewController *previous = m_rightPaneViewController;
    m_rightPaneViewController = controller;
    if (!m_windowController)
        return;
    const TWLibraryWindowOutlets &outlets = m_windowController->outlets();
    const bool collapsed = rightPaneCollapsed();
    // Read before the divider moves, because splitViewDidResizeSubviews() overwrites the entry for
    // the new controller. A class with no entry yet gives false, so its pane starts closed.
    const bool wanted = controller && m_rightPaneIsExpandedByClassName.value(controller->className()).toBool();
    TWPrimarySplitView *split = outlets.primarySplitView;
    if (!collapsed && !wanted) {
        split->setPositionOfDividerAtIndex(split->panesWidth(), 1);
    } else if (collapsed && wanted) {
        split->setPositionOfDividerAtIndex(
            split->panesWidth() - std::max<int>(outlets.primarySplitRightSubview->minimumWidth(),
                                                static_cast<int>(m_lastRightPaneVisibleWidth)),
            1);
    }
    TWDocumentWindowController::setContentOfContainer(outlets.rightPaneViewContainer, controller ? controller->view() : nullptr);
    TWDocumentWindowController::setContentOfContainer(outlets.rightPaneBaseboardViewContainer, controller ? controller->baseboardView() : nullptr);
    // Called after the swap because a controller reads its visibility from its own view, which has
    // to be in its new place first.
    if (previous)
        previous->visibilityMightHaveChanged();
    if (controller)
        controller->visibilityMightHaveChanged();
    // Stores the resulting state under the new controller's class and tells the observers.
    splitViewDidResizeSubviews();
}

// The detached details window

TWDetachedDetailsWindowController *LibraryDocument::detachedDetailsWindowController() const
{
    return m_detachedDetailsWindowController.get();
}

// Closes the details window if there is one and otherwise makes it. Closing doesn't clear the
// member here; the windowWillClose handler does that later.
void LibraryDocument::toggleDetachedDetailsWindow(QObject *)
{
    if (m_detachedDetailsWindowController) {
        m_detachedDetailsWindowController->close();
        return;
    }
    if (!m_windowController)
        return;
    QWidget *center = m_windowController->outlets().primarySplitCenterSubview;
    // Pane coordinates are turned into screen coordinates, as the new window is placed on the
    // screen and not inside the library window.
    const QRect centerOnScreen(center->mapToGlobal(QPoint(0, 0)), center->size());
    const QPoint anchor(centerOnScreen.right(), centerOnScreen.center().y());
    // Grows an empty rectangle at the middle of the centre pane's right edge to 300 by 400,
    // centred on that point: an anchor at (900, 500) gives a top left corner of (750, 300).
    const QRect contentRect = QRect(anchor, QSize(0, 0)).adjusted(-150, -200, 150, 200);
    auto controller = std::make_unique<TWDetachedDetailsWindowController>(
        new TWDetailsViewController(this), contentRect.size(), m_windowController->window());
    controller->setFrameUsingAutosaveName(contentRect, QStringLiteral("TWDetailsWindow"));
    // Ownership passes to the setter, which also shows the window; the frame is therefore set
    // beforehand.
    setDetachedDetailsWindowController(controller.release());
}

// Takes ownership of the controller. Passing the current one again must do nothing, since the
// steps below would close it.
void LibraryDocument::setDetachedDetailsWindowController(TWDetachedDetailsWindowController *controller)
{
    if (controller == m_detachedDetailsWindowController.get())
        return;
    // Closes the old window while its controller is still alive; the reset below destroys that
    // controller.
    if (m_detachedDetailsWindowController)
        m_detachedDetailsWindowController->close();
    m_detachedDetailsWindowController.reset(controller);
    if (!controller)
        return;
    controller->showWindow();
    connect(controller, &TWDetachedDetailsWindowController::windowWillClose, this, [this, controller] {
        // Cleared once the close is over, not from inside the window's close handling.
        foundation::dispatchAsyncMain([guard = QPointer<LibraryDocument>(this), controller] {
            // Another controller may have taken the place by the time this runs. The comparison
            // keeps a late close of the old window from destroying the new one; the pointer is
            // compared, never followed.
            if (guard && guard->m_detachedDetailsWindowController.get() == controller)
                guard->m_detachedDetailsWindowController.reset();
        });
    });
}

// The clock alert

foundation::Error LibraryDocument::willPresentError(const foundation::Error &error)
{
    // Errors from another domain or with another code go to the base class unchanged.
    if (error.domain() != TWErrorDomain || error.code() != expiredRequestErrorCode)
        return appkit::Document::willPresentError(error);
    if (!m_showedExpiredRequestAlertOnceThisSession) {
        // Set before posting, so a burst of such errors queues one alert and not several.
        m_showedExpiredRequestAlertOnceThisSession = true;
        foundation::dispatchAsyncMain([guard = QPointer<LibraryDocument>(this)] {
            if (guard)
                guard->showClockAlert();
        });
    }
    // The empty error replaces the expired-request error on repeats too, when no alert is posted.
    return {};
}

QMessageBox *LibraryDocument::clockAlert() const
{
    return m_clockAlert;
}

// Shows the alert without waiting for an answer: open() returns at once, so the alert lives on the
// heap and deletes itself when closed.
void LibraryDocument::showClockAlert()
{
    using foundation::localizedString;
    auto *alert = new QMessageBox(QMessageBox::Warning, localizedString(QStringLiteral("Check Your Computer's Clock")),
                                  localizedString(QStringLiteral("Check Your Computer's Clock")));
    alert->setInformativeText(localizedString(QStringLiteral(
        "Brambly Library can't fetch item descriptions from Amazon because your computer is returning a very "
        "different time than expected. Please check your system settings and set your time automatically.")));
    QPushButton *checkTime = alert->addButton(localizedString(QStringLiteral("Check Time")), QMessageBox::AcceptRole);
    alert->addButton(localizedString(QStringLiteral("Don't Check")), QMessageBox::RejectRole);
    alert->setDefaultButton(checkTime);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_clockAlert = alert;
    // Compares with the button itself, so the other button just closes the alert. The alert is the
    // context object, so the connection lasts no longer than the alert.
    connect(alert, &QMessageBox::buttonClicked, alert, [checkTime](QAbstractButton *button) {
        if (button == checkTime)
            appkit::openDateAndTimeSettings();
    });
    alert->open();
}

// Drags over the window and source editing

QStringList LibraryDocument::libraryDocumentDragTypes() const
{
    return libraryDocumentDragTypeList();
}

void LibraryDocument::rootSourceStartTrackingDrag(const QDropEvent &)
{
    // The source list shows no drag feedback before its rows take drops.
}

void LibraryDocument::rootSourceStopTrackingDrag() {}

void LibraryDocument::displayedSourceForceEndEditing()
{
    // No source has an editing popover yet; leaving the editing mode is all there is to end.
    if (m_rootSource)
        m_rootSource->setEditing(false);
}
