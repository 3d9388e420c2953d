/*
 * Builds the source tree's four headers, connects the tree to an outline view and takes those
 * connections down again. Setting the view installs the menu, the model and a filtered selection
 * model, then fills in the rows and starts listening for undo, size, sheet and view events. Those
 * events open and close row updates, end editing mode or move the editing popover. Lookups between
 * sources, indexes and rows go through the outline model, with the invalid index standing for the
 * root.
 */
#include "TWRootSource.h"

#include "LibraryDocument.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "Popover.h"
#include "SheetPresenter.h"
#include "TWEditingPopoverViewController.h"
#include "TWFriendsHeaderSource.h"
#include "TWLibraryHeaderSource.h"
#include "TWManagedLibrary.h"
#include "TWManagedYourShelf.h"
#include "TWMultiShelfSourceViewController.h"
#include "TWPublishHeaderSource.h"
#include "TWSourceDiffableTreeNode.h"
#include "TWSourceListOutlineModel.h"
#include "TWSourceListOutlineView.h"
#include "TWSourceListSelectionModel.h"
#include "TWSourceListTableRowView.h"
#include "TWUserShelvesHeaderSource.h"
#include "UndoManager.h"

#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QMenu>

namespace {

// Depth first, testing a source before its children, so among duplicates the first in tree order
// wins. It walks childSources, so sources without a row are found too.
TWSourceViewController *findSourceWithPersistentIdentifier(TWSourceViewController *source, const QString &identifier)
{
    if (source->sourcePersistentIdentifier() == identifier)
        return source;
    for (const auto &child : source->childSources())
        if (TWSourceViewController *found = findSourceWithPersistentIdentifier(child.get(), identifier))
            return found;
    return nullptr;
}

} // namespace

// Without a document the root shelf is null. The outline model is a QObject child of the root, so
// it still exists while the destructor body compares the view's model with it.
TWRootSource::TWRootSource(LibraryDocument *libraryDocument)
    : TWSourceViewController(nullptr, libraryDocument ? libraryDocument->library() : nullptr),
      m_libraryDocument(libraryDocument), m_outlineModel(new TWSourceListOutlineModel(this))
{
    // The root is its own root source; the headers made below find it through their parent.
    setRootSource(this);
    m_libraryHeaderSource = std::make_shared<TWLibraryHeaderSource>(this, libraryDocument);
    m_userShelvesHeaderSource = std::make_shared<TWUserShelvesHeaderSource>(this, rootShelfManagedObject());
    m_publishHeaderSource = std::make_shared<TWPublishHeaderSource>(this, rootShelfManagedObject());
    m_friendsHeaderSource = std::make_shared<TWFriendsHeaderSource>(this, rootShelfManagedObject());
    // Setting the children already runs the row update and the selection rules, so the default source is displayed
    // before any window exists.
    setChildSources({m_libraryHeaderSource, m_userShelvesHeaderSource, m_publishHeaderSource, m_friendsHeaderSource});
}

TWRootSource::~TWRootSource()
{
    // The QPointer guards in the callbacks clear in the QObject base destructor, so while this
    // body runs they would still let a notification through. Removing the observers first prevents
    // that.
    auto &center = foundation::NotificationCenter::defaultCenter();
    for (quint64 token : std::as_const(m_notificationTokens))
        center.removeObserver(token);
    for (const auto &token : std::as_const(m_visibleTitleObservers))
        token->invalidate();
    // The animation belongs to the view, not to the root, so it would otherwise run on after the
    // root is gone.
    if (m_editingTransitionAnimation)
        m_editingTransitionAnimation->stop();
    // Done here, while the members are alive, because closing tells the editor and takes its view
    // out of the popover.
    closeEditingPopover();
    // The pointer is null when the view went first. A delegate or model that someone else has set
    // on the view since is left alone.
    if (m_outlineView) {
        m_outlineView->removeEventFilter(this);
        if (m_outlineView->sourceListDelegate() == this)
            m_outlineView->setSourceListDelegate(nullptr);
        if (m_outlineView->model() == m_outlineModel)
            m_outlineView->setModel(nullptr);
    }
}

TWSourcePersistentIdentifier TWRootSource::sourcePersistentIdentifier() const
{
    // The identifier search begins with the root, so this string finds the root itself.
    return QStringLiteral("[ROOT]");
}

QString TWRootSource::title() const
{
    return QStringLiteral("[ROOT]");
}

// --- The outline view ---

void TWRootSource::setSourceListOutlineView(TWSourceListOutlineView *outlineView)
{
    m_outlineView = outlineView;
    if (!outlineView)
        return;

    auto *menu = new QMenu(outlineView);
    m_contextMenu = menu;
    // The clicked row is read each time the menu opens. If the view has gone by then, the menu is
    // built for no row.
    connect(menu, &QMenu::aboutToShow, this,
            [this, menu] { menuNeedsUpdate(menu, m_outlineView ? m_outlineView->clickedIndex() : QModelIndex()); });
    outlineView->setMenu(menu);

    outlineView->setRowSizeStyle(TWSourceListOutlineView::RowSizeStyle::Default);
    // Scrolling a row into view works in points, not whole rows.
    outlineView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    outlineView->setAcceptDrops(true);
    outlineView->viewport()->setAcceptDrops(true);

    // The delegate is in place before the model, so the view can already put its questions to the
    // root when the rows arrive.
    outlineView->setSourceListDelegate(this);
    outlineView->setModel(m_outlineModel);
    // The user's selections pass the selection rules before they apply.
    QItemSelectionModel *plainSelectionModel = outlineView->selectionModel();
    auto *selectionModel = new TWSourceListSelectionModel(m_outlineModel, outlineView);
    selectionModel->setFilter(
        [this](const QModelIndexList &proposedRows) { return selectionIndexesForProposedSelection(proposedRows); });
    outlineView->setSelectionModel(selectionModel);
    // setSelectionModel does not delete the model it replaces, so the plain one that came with
    // setModel would otherwise linger until its parent goes.
    if (plainSelectionModel && plainSelectionModel != selectionModel)
        plainSelectionModel->deleteLater();
    // Connected after the replacement, since a connection to the plain model would hear nothing of
    // later selections.
    connect(outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
    // Editing mode turns this flag off, so a view attached while editing starts with single
    // selection.
    outlineView->setSelectionMode(m_allowsMultipleSelection ? QAbstractItemView::ExtendedSelection
                                                            : QAbstractItemView::SingleSelection);

    // A view attached while editing takes on the end state at once, without an animation.
    outlineView->setEditingTransitionValue(m_editing ? 1.0 : 0.0);

    // The rows go in before the selection is set, since selecting a source needs its row in the
    // model.
    m_outlineModel->resetToSnapshot(TWSourceDiffableTreeNode::snapshotOfVisibleSourceHierarchy(this));
    setSelectedSources({});
    observeOutlineViewNotifications();
}

TWSourceListOutlineView *TWRootSource::sourceListOutlineView() const
{
    return m_outlineView;
}

QMenu *TWRootSource::contextMenu() const
{
    return m_contextMenu;
}

QVariantAnimation *TWRootSource::editingTransitionAnimation() const
{
    return m_editingTransitionAnimation;
}

// Keeps every token for the destructor to remove. The callbacks hold a QPointer, so a notification
// that comes after the root has gone does nothing.
void TWRootSource::observeOutlineViewNotifications()
{
    auto &center = foundation::NotificationCenter::defaultCenter();
    QPointer<TWRootSource> guard(this);
    if (m_libraryDocument) {
        // The undo manager's address is the observed object, which keeps the undo of other
        // documents from opening row updates here.
        const void *undoManager = m_libraryDocument->undoManager();
        // One undo or redo may change many rows; they animate together.
        for (const QString &name :
             {foundation::UndoManagerWillUndoChangeNotification, foundation::UndoManagerWillRedoChangeNotification})
            m_notificationTokens.append(
                center.addObserver(name, undoManager, [guard](const foundation::Notification &) {
                    if (guard)
                        guard->beginRowUpdates();
                }));
        // Closes the row updates opened by the matching will notification. The two must stay
        // balanced, or the updates would remain open.
        for (const QString &name :
             {foundation::UndoManagerDidUndoChangeNotification, foundation::UndoManagerDidRedoChangeNotification})
            m_notificationTokens.append(
                center.addObserver(name, undoManager, [guard](const foundation::Notification &) {
                    if (guard)
                        guard->endRowUpdates();
                }));
    }
    // A new size mode changes the row geometry, so the popover is placed again one turn later
    // rather than inside the notification.
    m_notificationTokens.append(
        center.addObserver(TWSourceListOutlineView::globalTableViewDefaultSizeModeChangedNotification(), nullptr,
                           [guard](const foundation::Notification &) {
                               if (guard)
                                   guard->repositionEditingPopoverOnNextTurn();
                           }));
    // Sheets of any window arrive here, so the callback compares the sender with the window that
    // holds the list at that moment. A sheet on that window ends editing mode.
    m_notificationTokens.append(center.addObserver(
        appkit::WindowWillBeginSheetNotification, nullptr, [guard](const foundation::Notification &note) {
            if (guard && guard->m_outlineView && note.object == guard->m_outlineView->window())
                guard->setEditing(false);
        }));
    m_outlineView->installEventFilter(this);
}

bool TWRootSource::eventFilter(QObject *watched, QEvent *event)
{
    // Only these events are looked at: others (a child removed) also arrive while the list is destroyed, when it
    // must not be taken for an outline view any more.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show) && watched == m_outlineView) {
        switch (type) {
        case QEvent::Resize:
        case QEvent::Move:
            repositionEditingPopover();
            break;
        case QEvent::Show:
            // A popover that could not show while the list was hidden gets its chance now.
            if (m_editing)
                repositionEditingPopoverOnNextTurn();
            break;
        default:
            break;
        }
    }
    // Nothing is consumed here; the base class decides whether the event goes on to the view.
    return TWSourceViewController::eventFilter(watched, event);
}

TWSourceViewController *TWRootSource::sourceForItem(const QModelIndex &item) const
{
    // The invalid index stands for the root, so callers can treat the top level like any other
    // parent. The cast lets a const lookup hand out the root as mutable, as it does the other
    // sources.
    if (!item.isValid())
        return const_cast<TWRootSource *>(this);
    return m_outlineModel->sourceForIndex(item);
}

QModelIndex TWRootSource::itemForSource(const TWSourceViewController *source) const
{
    // Null and the root give the same invalid index, so the result alone does not tell a caller
    // which of the two it asked about.
    if (!source || source == this)
        return {};
    return m_outlineModel->indexForSource(source);
}

TWSourceViewController *TWRootSource::sourceAtRow(int row) const
{
    if (!m_outlineView)
        return nullptr;
    return m_outlineModel->sourceForIndex(m_outlineView->indexAtRow(row));
}

int TWRootSource::rowForSource(const TWSourceViewController *source) const
{
    const QModelIndex item = itemForSource(source);
    // An invalid item covers null and the root, so neither has a row number.
    if (!m_outlineView || !item.isValid())
        return -1;
    return m_outlineView->rowForIndex(item);
}

TWSourceViewController *TWRootSource::sourceWithPersistentIdentifier(const QString &identifier)
{
    // Without this check an empty identifier would match the first source whose own identifier is
    // empty.
    if (identifier.isEmpty())
        return nullptr;
    return findSourceWithPersistentIdentifier(this, identifier);
}

// --- Questions of the outline view ---

bool TWRootSource::isItemExpandable(const QModelIndex &item) const
{
    // Asks isAlwaysLeaf and not the number of children, so a source that has no children at
    // present can still be expandable.
    const TWSourceViewController *source = sourceForItem(item);
    return source && !source->isAlwaysLeaf();
}

bool TWRootSource::outlineViewShouldShowOutlineCellForItem(TWSourceListOutlineView *, TWSourceViewController *item)
{
    // No disclosure triangles while editing.
    return item && item->canBeCollapsed() && !m_editing;
}

bool TWRootSource::outlineViewShouldCollapseItem(TWSourceViewController *item) const
{
    // Unlike the disclosure triangle, this answer does not depend on editing mode.
    return item && item->canBeCollapsed();
}

void TWRootSource::applyWorkaroundForDisclosureCell()
{
    if (!m_outlineView)
        return;
    // The row views are collected first and handled afterwards, so that handling one cannot
    // disturb the enumeration. The QPointers skip a row view, or the whole list, that is destroyed
    // on the way.
    QList<std::pair<QPointer<TWSourceListTableRowView>, int>> rowViews;
    m_outlineView->enumerateAvailableRowViews([&](TWSourceListTableRowView *rowView, int row) {
        rowViews.append({rowView, row});
    });
    for (const auto &[rowView, row] : std::as_const(rowViews))
        if (rowView && m_outlineView)
            outlineViewDidAddRowView(m_outlineView, rowView, row);
}

// --- Commands ---

QObject *TWRootSource::supplementalTargetForAction(const QByteArray &action, QObject *sender)
{
    return targetConsideringSupplementForAction(action, sender);
}

QObject *TWRootSource::targetConsideringSupplementForAction(const QByteArray &action, QObject *sender)
{
    // The source list's commands are the displayed source's; when it takes none of them the normal chain decides.
    return TWSourceListOutlineViewDelegate::targetConsideringSupplementForAction(action, sender);
}

// --- Key-value coding ---

QVariant TWRootSource::valueForKey(const QString &key) const
{
    using foundation::objectValue;
    // Wraps each element by itself, so a list key yields a QVariantList, empty when there are no
    // sources.
    auto listValue = [](const auto &sources) {
        QVariantList values;
        for (const auto &source : sources)
            values.append(objectValue(source));
        return QVariant(values);
    };
    if (key == u"libraryHeaderSource")
        return objectValue(m_libraryHeaderSource);
    if (key == u"userShelvesHeaderSource")
        return objectValue(m_userShelvesHeaderSource);
    if (key == u"publishHeaderSource")
        return objectValue(m_publishHeaderSource);
    if (key == u"friendsHeaderSource")
        return objectValue(m_friendsHeaderSource);
    if (key == u"editing")
        return m_editing;
    if (key == u"selectedSources")
        return listValue(m_selectedSources);
    if (key == u"sourceForDisplay")
        return objectValue(m_sourceForDisplay);
    if (key == u"selectedShelfSources")
        return listValue(selectedShelfSources());
    if (key == u"selectedYourShelfManagedObjectsInLibrary") {
        // Without a displayed shelf source the result is an invalid variant and not an empty list,
        // so a reader can tell the two cases apart. A null displayed source fails the cast as
        // well.
        if (!qobject_cast<TWShelfSourceViewController *>(m_sourceForDisplay.get()))
            return {};
        return listValue(selectedYourShelfManagedObjectsInLibrary());
    }
    if (key == u"sourcesToSelectWhenLeavingEditingMode")
        return listValue(m_sourcesToSelectWhenLeavingEditingMode);
    return TWSourceViewController::valueForKey(key);
}

QStringList TWRootSource::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // This key and the next are computed on request, so their observers depend on the change
    // notices of the stored key named here. A new computed key needs an entry too.
    if (key == u"selectedShelfSources")
        return {QStringLiteral("selectedSources")};
    if (key == u"selectedYourShelfManagedObjectsInLibrary")
        return {QStringLiteral("sourceForDisplay")};
    return TWSourceViewController::keyPathsForValuesAffectingValueForKey(key);
}
