/*
 * Presents a tree in which each row is a widget. Insertions, removals and resets of the model lead
 * to makeRowViews and removeRowViews, which get the views from the delegate and attach or detach
 * them with setIndexWidget. Row views are released while the old indexes still resolve, and made
 * once the base class knows the new rows. Inside an update bracket the opening of group rows waits
 * for the outermost endUpdates. Key, mouse and menu commands act on the source the delegate
 * reports as displayed, while drags ask the source under the pointer.
 */
#include "TWSourceListOutlineView.h"

#include "NotificationCenter.h"
#include "StringTable.h"
#include "TWSourceListGhostCellView.h"
#include "TWSourceListGroupCellView.h"
#include "TWSourceListOutlineModel.h"
#include "TWSourceListOutlineViewDelegate.h"
#include "TWSourceListTableCellView.h"
#include "TWSourceListTableRowView.h"
#include "TWSourceListViewIdentifiers.h"
#include "TWSourceViewController.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

namespace {

// The last effective row size seen by any source list of the process; 0 (custom) until the first layout.
TWSourceListOutlineView::RowSizeStyle lastEffectiveRowSizeStyle = TWSourceListOutlineView::RowSizeStyle::Custom;

constexpr int springLoadingDelay = 700; // ms a drag hovers over a closed row before it opens

// Every index below `parent` from row `start` to `end`, each followed by its descendants.
void collectIndexes(const QAbstractItemModel *model, const QModelIndex &parent, int start, int end,
                    QList<QModelIndex> &into)
{
    // Both ends are inclusive, so callers check for an empty level first. The order is parent
    // before children: with A holding a1 and a2, followed by B, the result is A, a1, a2, B.
    // Children of closed rows are included, because only the model is asked and not the tree.
    for (int row = start; row <= end; ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (!index.isValid())
            continue;
        into.append(index);
        const int children = model->rowCount(index);
        if (children > 0)
            collectIndexes(model, index, 0, children - 1, into);
    }
}

} // namespace

// Turns off what the tree would do by itself where the row widgets or the sources take over: no
// header, no indentation, no item editors, and no opening on double-click, since a double-click
// edits.
TWSourceListOutlineView::TWSourceListOutlineView(QWidget *parent) : QTreeView(parent)
{
    setAccessibleName(foundation::localizedString(QStringLiteral("Shelves")));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setAutoExpandDelay(springLoadingDelay);
    setDropIndicatorShown(true);
    setMouseTracking(true);
    // The tree emits this for each opening, by the user, by code or during a drag. Only those that
    // happen while m_dragging is set are remembered, so that collapseSpringLoadedRows closes no
    // row that was open before the drag.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (m_dragging)
            m_springLoadedIndexes.append(index);
    });
}

TWSourceListOutlineView::~TWSourceListOutlineView()
{
    // The QObject destructor would also drop these links, but only after the members of this class
    // are gone. Cutting them here keeps a model that outlives the view from calling into a
    // half-destroyed object.
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
}

QString TWSourceListOutlineView::globalTableViewDefaultSizeModeChangedNotification()
{
    return QStringLiteral("TWGlobalTableViewDefaultSizeModeChangedNotification");
}

void TWSourceListOutlineView::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    // The old model is still installed here, so its row views can be found by index, reported to
    // the delegate and released. After the base call those indexes would no longer belong to the
    // view's model.
    if (this->model())
        modelWillReset();
    QTreeView::setModel(model);
    m_observedModel = model;
    if (model) {
        // These links are made after the base class has connected its own slots, and Qt calls
        // slots in the order of connection. On modelReset the tree has therefore already reset
        // itself when modelDidReset puts new widgets on the rows.
        m_modelConnections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                                      &TWSourceListOutlineView::modelWillReset);
        m_modelConnections << connect(model, &QAbstractItemModel::modelReset, this,
                                      &TWSourceListOutlineView::modelDidReset);
        // Any other model works too, but its changes arrive without brackets, so each run of
        // inserted rows looks for new groups at once.
        if (auto *outlineModel = qobject_cast<TWSourceListOutlineModel *>(model)) {
            m_modelConnections << connect(outlineModel, &TWSourceListOutlineModel::updatesWillBegin, this,
                                          &TWSourceListOutlineView::beginUpdates);
            m_modelConnections << connect(outlineModel, &TWSourceListOutlineModel::updatesDidEnd, this,
                                          &TWSourceListOutlineView::endUpdates);
        }
    }
    reloadData();
}

void TWSourceListOutlineView::setSourceListDelegate(TWSourceListOutlineViewDelegate *delegate)
{
    if (delegate == m_sourceListDelegate)
        return;
    // Runs before the pointer changes, so the delegate that supplied the row views is also the one
    // told of their removal. The new delegate then makes its own in reloadData; with a null
    // delegate the rows get no widgets.
    if (model())
        modelWillReset();
    m_sourceListDelegate = delegate;
    reloadData();
}

void TWSourceListOutlineView::setEditingTransitionValue(double editingTransitionValue)
{
    // An exact comparison is enough: it only stops a repeated value from emitting the signal
    // again, while each distinct step of an animation gets through.
    if (editingTransitionValue == m_editingTransitionValue)
        return;
    m_editingTransitionValue = editingTransitionValue;
    emit editingTransitionValueChanged(editingTransitionValue);
}

void TWSourceListOutlineView::setRowSizeStyle(RowSizeStyle style)
{
    if (style == m_rowSizeStyle)
        return;
    m_rowSizeStyle = style;
    // Existing row views take the new size at once and later ones get it in
    // makeRowViewWithIdentifier. The delayed layout then lets the tree place the rows again and
    // passes through updateGeometries, where the change of size is announced.
    enumerateAvailableRowViews([this](TWSourceListTableRowView *rowView, int) {
        rowView->setRowSizeStyle(static_cast<int>(effectiveRowSizeStyle()));
    });
    scheduleDelayedItemsLayout();
}

TWSourceListOutlineView::RowSizeStyle TWSourceListOutlineView::effectiveRowSizeStyle() const
{
    return m_rowSizeStyle == RowSizeStyle::Default ? RowSizeStyle::Medium : m_rowSizeStyle;
}

int TWSourceListOutlineView::rowHeightForStyle(RowSizeStyle style)
{
    switch (style) {
    case RowSizeStyle::Small:
        return 20;
    case RowSizeStyle::Large:
        return 34;
    // Covers Medium and Custom, and also Default when a caller passes it without resolving it
    // through effectiveRowSizeStyle.
    default:
        return 24;
    }
}

int TWSourceListOutlineView::rowHeight() const
{
    return rowHeightForStyle(effectiveRowSizeStyle());
}

// --- Rows ---

TWSourceViewController *TWSourceListOutlineView::sourceForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    // The model hands the source out as a plain QObject pointer, so the cast gives null for a row
    // that holds no source or another type. Callers have to expect null even for a valid index.
    return qobject_cast<TWSourceViewController *>(index.data(TWSourceListOutlineModel::SourceRole).value<QObject *>());
}

QModelIndex TWSourceListOutlineView::indexForSource(const TWSourceViewController *source) const
{
    if (!source || !model())
        return {};
    // Searches the whole model, so a source inside a closed row is found as well, although
    // rowForIndex gives -1 for it. The first match in tree order wins.
    QList<QModelIndex> all;
    const int top = model()->rowCount();
    if (top > 0)
        collectIndexes(model(), {}, 0, top - 1, all);
    for (const QModelIndex &index : std::as_const(all))
        if (sourceForIndex(index) == source)
            return index;
    return {};
}

int TWSourceListOutlineView::numberOfRows() const
{
    if (!model())
        return 0;
    int rows = 0;
    // indexBelow steps through the rows as laid out and skips children of closed rows. With A
    // closed over two children and B after it, the count is 2; with A open it is 4. Each call
    // walks the list from the top.
    for (QModelIndex index = model()->index(0, 0); index.isValid(); index = indexBelow(index))
        ++rows;
    return rows;
}

QModelIndex TWSourceListOutlineView::indexAtRow(int row) const
{
    if (!model() || row < 0)
        return {};
    QModelIndex index = model()->index(0, 0);
    // A row number past the end runs the index off the last row, and the invalid index is
    // returned.
    for (int at = 0; index.isValid() && at < row; ++at)
        index = indexBelow(index);
    return index;
}

int TWSourceListOutlineView::rowForIndex(const QModelIndex &index) const
{
    if (!index.isValid() || !model())
        return -1;
    int row = 0;
    for (QModelIndex at = model()->index(0, 0); at.isValid(); at = indexBelow(at), ++row)
        if (at == index)
            return row;
    return -1;
}

TWSourceListTableRowView *TWSourceListOutlineView::rowViewForIndex(const QModelIndex &index) const
{
    return qobject_cast<TWSourceListTableRowView *>(indexWidget(index));
}

TWSourceListTableRowView *TWSourceListOutlineView::rowViewAtRow(int row) const
{
    return rowViewForIndex(indexAtRow(row));
}

void TWSourceListOutlineView::enumerateAvailableRowViews(
    const std::function<void(TWSourceListTableRowView *, int)> &visit) const
{
    if (!model())
        return;
    // The indexes are collected before the first visit and are not persistent, so the visitor must
    // not insert, remove or move rows. Closed rows keep their widgets, which is why the walk
    // covers the model rather than the rows on screen.
    QList<QModelIndex> all;
    const int top = model()->rowCount();
    if (top > 0)
        collectIndexes(model(), {}, 0, top - 1, all);
    for (const QModelIndex &index : std::as_const(all))
        if (TWSourceListTableRowView *rowView = rowViewForIndex(index))
            visit(rowView, rowForIndex(index));
}

QString TWSourceListOutlineView::tableColumnIdentifier() const
{
    return TWSourceListViewIdentifiers::sourceColumn();
}

TWSourceListTableRowView *TWSourceListOutlineView::makeRowViewWithIdentifier(const QString &identifier)
{
    // Every identifier other than the ghost one gives a standard row. The widget has no parent
    // yet; it gets its owner when makeRowViews passes it to setIndexWidget.
    auto *rowView = new TWSourceListTableRowView(identifier == TWSourceListViewIdentifiers::ghostedAddSource()
                                                     ? TWSourceListTableRowView::Kind::Ghost
                                                     : TWSourceListTableRowView::Kind::Standard);
    rowView->setObjectName(identifier);
    rowView->setRowSizeStyle(static_cast<int>(effectiveRowSizeStyle()));
    return rowView;
}

QWidget *TWSourceListOutlineView::makeViewWithIdentifier(const QString &identifier)
{
    QWidget *view = nullptr;
    if (identifier == TWSourceListViewIdentifiers::shelvesGroupCell())
        view = new TWSourceListGroupCellView;
    else if (identifier == TWSourceListViewIdentifiers::ghostCell())
        view = new TWSourceListGhostCellView;
    else if (identifier == tableColumnIdentifier())
        view = new TWSourceListTableCellView;
    // An unknown identifier leaves view null, and null is returned to the caller.
    if (view)
        view->setObjectName(identifier);
    return view;
}

bool TWSourceListOutlineView::isGroupIndex(const QModelIndex &index) const
{
    TWSourceViewController *source = sourceForIndex(index);
    if (!source)
        return false;
    // The delegate has the last word on what counts as a group; the source's own drawAsHeader is
    // used only without one. The const_cast is needed because the delegate's method takes a
    // non-const view.
    if (m_sourceListDelegate)
        return m_sourceListDelegate->outlineViewIsGroupItem(const_cast<TWSourceListOutlineView *>(this), source);
    return source->drawAsHeader();
}

void TWSourceListOutlineView::makeRowViews(const QModelIndex &parent, int start, int end)
{
    if (!m_sourceListDelegate || !model())
        return;
    QList<QModelIndex> made;
    // The range is widened to all descendants, because a subtree can arrive with its top row in a
    // single insertion and its children are then not announced separately.
    collectIndexes(model(), parent, start, end, made);
    for (const QModelIndex &index : std::as_const(made)) {
        TWSourceViewController *source = sourceForIndex(index);
        // Rows that already have a widget are left alone, so a repeated pass neither replaces nor
        // leaks a row view.
        if (!source || rowViewForIndex(index))
            continue;
        TWSourceListTableRowView *rowView = m_sourceListDelegate->outlineViewRowViewForItem(this, source);
        if (!rowView)
            continue;
        rowView->setOutlineView(this);
        rowView->setGroupRowStyle(isGroupIndex(index));
        rowView->setCellView(m_sourceListDelegate->outlineViewViewForItem(this, source));
        // selectionChanged reports only later changes, so a row that is already selected when its
        // widget is made has to be given that state here.
        rowView->setSelected(selectionModel() && selectionModel()->isSelected(index));
        // The view takes ownership from here on. The row view is fully set up first, so it never
        // appears without its cell or its selection.
        setIndexWidget(index, rowView);
    }
    // A second pass, so that when the delegate hears of the first new row, its neighbours and
    // children in the batch have their widgets too.
    for (const QModelIndex &index : std::as_const(made))
        if (TWSourceListTableRowView *rowView = rowViewForIndex(index))
            m_sourceListDelegate->outlineViewDidAddRowView(this, rowView, rowForIndex(index));
}

void TWSourceListOutlineView::removeRowViews(const QModelIndex &parent, int start, int end)
{
    if (!model())
        return;
    QList<QModelIndex> removed;
    collectIndexes(model(), parent, start, end, removed);
    for (const QModelIndex &index : std::as_const(removed)) {
        TWSourceListTableRowView *rowView = rowViewForIndex(index);
        if (!rowView)
            continue;
        // Told before the widget is detached, while the row number can still be worked out. The
        // number is -1 for a row inside a closed one.
        if (m_sourceListDelegate)
            m_sourceListDelegate->outlineViewDidRemoveRowView(this, rowView, rowForIndex(index));
        // Detaching may dispose of the widget, so it is touched again only if the guarded pointer
        // still holds it. Deletion is deferred because the removal may have been started by a
        // control inside that very row, whose event handler is still running.
        QPointer<TWSourceListTableRowView> released(rowView);
        setIndexWidget(index, nullptr);
        if (released) {
            released->hide();
            released->deleteLater();
        }
    }
}

void TWSourceListOutlineView::modelWillReset()
{
    if (!model())
        return;
    const int top = model()->rowCount();
    if (top > 0)
        removeRowViews({}, 0, top - 1);
}

void TWSourceListOutlineView::modelDidReset()
{
    reloadData();
}

void TWSourceListOutlineView::reloadData()
{
    if (!model())
        return;
    const int top = model()->rowCount();
    // makeRowViews does nothing without a delegate, so the order of setModel and
    // setSourceListDelegate is free: whichever comes second creates the widgets.
    if (top > 0)
        makeRowViews({}, 0, top - 1);
    autoexpandNewGroupRows();
}

void TWSourceListOutlineView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // The base class goes first so that the tree has taken in the new rows before widgets are
    // attached to them.
    QTreeView::rowsInserted(parent, start, end);
    makeRowViews(parent, start, end);
    // Inside a bracket the rows are only counted: rows 2 to 4 add 3. Opening groups halfway
    // through a batch would change the tree between the model's operations, so endUpdates does it
    // once.
    if (m_nestedUpdatesCount > 0)
        m_insertionsInBatch += end - start + 1;
    else
        autoexpandNewGroupRows();
}

void TWSourceListOutlineView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The reverse order of rowsInserted: the widgets must go while the model still has the rows
    // and the tree can still map their indexes.
    removeRowViews(parent, start, end);
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void TWSourceListOutlineView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    for (const QModelIndex &index : deselected.indexes())
        if (TWSourceListTableRowView *rowView = rowViewForIndex(index))
            rowView->setSelected(false);
    for (const QModelIndex &index : selected.indexes())
        if (TWSourceListTableRowView *rowView = rowViewForIndex(index))
            rowView->setSelected(true);
}

void TWSourceListOutlineView::beginUpdates()
{
    // Only the outermost bracket clears the count, so insertions made before a nested bracket are
    // not forgotten.
    if (m_nestedUpdatesCount++ == 0)
        m_insertionsInBatch = 0;
}

void TWSourceListOutlineView::endUpdates()
{
    if (m_nestedUpdatesCount == 0)
        return; // unbalanced: nothing to close
    if (--m_nestedUpdatesCount > 0)
        return;
    // The count is taken and cleared before any row opens, so the next batch starts from zero
    // whatever the opening sets off. A batch of removals or moves alone skips the pass.
    const int insertions = m_insertionsInBatch;
    m_insertionsInBatch = 0;
    if (insertions > 0)
        autoexpandNewGroupRows();
}

void TWSourceListOutlineView::autoexpandNewGroupRows()
{
    QSet<const TWSourceViewController *> groups;
    // Opening a row adds rows below it, which are walked too.
    for (int row = 0; row < numberOfRows(); ++row) {
        const QModelIndex index = indexAtRow(row);
        if (!isGroupIndex(index))
            continue;
        const TWSourceViewController *source = sourceForIndex(index);
        // If the last pass saw A and the list now shows A and B, only B opens, so an A that the
        // user closed stays closed. The set holds bare pointers that are compared but never
        // dereferenced.
        if (!m_autoExpandedGroupItemSet.contains(source))
            expand(index);
        groups.insert(source);
    }
    // Replacing the set, rather than adding to it, forgets groups no longer on screen. A group
    // that goes away for one pass and comes back later is opened again.
    m_autoExpandedGroupItemSet = groups;
}

// --- Commands ---

TWSourceViewController *TWSourceListOutlineView::displayedSource() const
{
    return m_sourceListDelegate ? m_sourceListDelegate->sourceForDisplay() : nullptr;
}

bool TWSourceListOutlineView::validateUserInterfaceItem(appkit::UserInterfaceItem &item)
{
    // Action names may carry a trailing colon in the selector style, so "duplicate:" and
    // "duplicate" are treated alike.
    const QByteArray action = item.action.endsWith(':') ? item.action.chopped(1) : item.action;
    const bool isMenuItem = qobject_cast<QAction *>(item.sender.data()) != nullptr;
    TWSourceViewController *source = displayedSource();
    // Only menu items are retitled; other senders, such as buttons, keep their text. With no
    // displayed source the item goes back to the plain localized word, so no title of an earlier
    // source lingers.
    auto retitle = [&](const QString &title, const char *fallback) {
        if (isMenuItem)
            item.title = source ? title : foundation::localizedString(QString::fromLatin1(fallback));
    };
    if (action == "delete" || action == "delete_") {
        retitle(source ? source->humanReadableTitleForDelete() : QString(), "Delete");
        return source && source->isDeletableByUser();
    }
    if (action == "duplicate") {
        retitle(source ? source->humanReadableTitleForDuplicate() : QString(), "Duplicate");
        return source && source->isDuplicableByUser();
    }
    if (action == "editSelectedItem") {
        retitle(source ? source->humanReadableTitleForEditSource() : QString(), "Edit");
        return source && source->isEditableByUser();
    }
    if (action == "selectAll")
        return false;
    // Actions not listed here are enabled as far as the list is concerned.
    return true;
}

QObject *TWSourceListOutlineView::supplementalTargetForAction(const QByteArray &action, QObject *sender)
{
    if (m_sourceListDelegate)
        if (QObject *target = m_sourceListDelegate->targetConsideringSupplementForAction(action, sender))
            return target;
    return nullptr;
}

bool TWSourceListOutlineView::validateProposedFirstResponder(QWidget *responder) const
{
    return responder && !responder->inherits("QLineEdit");
}

void TWSourceListOutlineView::delete_(QObject *)
{
    if (TWSourceViewController *source = displayedSource())
        source->userRequestsDelete();
}

void TWSourceListOutlineView::duplicate(QObject *)
{
    TWSourceViewController *source = displayedSource();
    if (!source)
        return;
    // The copy is held by a shared pointer until its editing request returns. A null result means
    // nothing was duplicated, and no editing starts.
    if (const std::shared_ptr<TWSourceViewController> copy = source->userRequestsDuplicate())
        copy->userRequestsEdit();
}

void TWSourceListOutlineView::editSelectedItem(QObject *)
{
    if (TWSourceViewController *source = displayedSource())
        source->userRequestsEdit();
}

// --- Context menu ---

void TWSourceListOutlineView::setMenu(QMenu *menu)
{
    m_menu = menu;
}

QMenu *TWSourceListOutlineView::menuForEvent(const QPoint &position)
{
    // Recorded even when no menu is set, and overwritten with an invalid index when the click
    // misses the rows, so clickedRow never answers with an earlier click.
    m_clickedIndex = indexAt(position);
    return m_menu;
}

void TWSourceListOutlineView::popUpContextMenu(const QPoint &viewportPosition, const QPoint &globalPosition)
{
    if (QMenu *menu = menuForEvent(viewportPosition))
        menu->popup(globalPosition);
}

// --- Events ---

void TWSourceListOutlineView::mousePressEvent(QMouseEvent *event)
{
    // The base class does not see this press, so it cannot toggle the row's selection as it
    // otherwise would in extended selection mode.
    if (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier)) {
        popUpContextMenu(event->position().toPoint(), event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TWSourceListOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        editSelectedItem(this);
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void TWSourceListOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu requested from the keyboard has no useful pointer position, so it opens at the middle
    // of the current row. That point also makes menuForEvent record the current row as the clicked
    // one.
    const QPoint position =
        event->reason() == QContextMenuEvent::Mouse ? event->pos() : visualRect(currentIndex()).center();
    popUpContextMenu(position, viewport()->mapToGlobal(position));
    event->accept();
}

void TWSourceListOutlineView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        editSelectedItem(this);
        event->accept();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: {
        TWSourceViewController *source = displayedSource();
        // delete_ does not check this itself, and a key press has not gone through menu
        // validation, so the check is made here. The key is accepted either way and does not
        // travel on to a parent widget.
        if (source && source->isDeletableByUser())
            delete_(this);
        event->accept();
        return;
    }
    default:
        if (event->matches(QKeySequence::SelectAll)) {
            event->accept();
            return;
        }
        QTreeView::keyPressEvent(event);
    }
}

namespace {

// The action a drop is shown and performed with, of those the source takes: a link before a copy before a move.
Qt::DropAction dropActionForOperations(TWDragOperationMask operations, Qt::DropActions possible)
{
    // Both sides must agree. If the row's source takes link and copy but the drag allows only copy
    // and move, the link test fails and the result is copy. A generic operation counts as a move,
    // and no common action gives IgnoreAction.
    if ((operations & TWDragOperationLink) && (possible & Qt::LinkAction))
        return Qt::LinkAction;
    if ((operations & TWDragOperationCopy) && (possible & Qt::CopyAction))
        return Qt::CopyAction;
    if ((operations & (TWDragOperationMove | TWDragOperationGeneric)) && (possible & Qt::MoveAction))
        return Qt::MoveAction;
    return Qt::IgnoreAction;
}

} // namespace

void TWSourceListOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    // The rows decide as the pointer moves over them.
    event->setDropAction(event->proposedAction());
    event->accept();
    // From here until the drag leaves or drops, rows that open are recorded; the list starts empty
    // so that nothing from an earlier drag is closed.
    m_dragging = true;
    m_springLoadedIndexes.clear();
    if (m_sourceListDelegate)
        m_sourceListDelegate->sourceListOutlineViewDraggingEntered(this, event);
}

void TWSourceListOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QTreeView::dragLeaveEvent(event);
    collapseSpringLoadedRows(false);
    if (m_sourceListDelegate)
        m_sourceListDelegate->sourceListOutlineViewDraggingExited(this, event);
}

void TWSourceListOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    // The tree opens a closed row the pointer rests on and scrolls at the edges; the row's source decides.
    QTreeView::dragMoveEvent(event);
    // The base class has set its own verdict on the event by now, judged from the model. What
    // follows replaces it in both directions, so this has to stay after the base call.
    TWSourceViewController *source = sourceForIndex(indexAt(event->position().toPoint()));
    const Qt::DropAction action =
        source ? dropActionForOperations(source->sourceListOutlineViewValidateDrop(this, *event), event->possibleActions())
               : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept(visualRect(indexAt(event->position().toPoint())));
}

void TWSourceListOutlineView::dropEvent(QDropEvent *event)
{
    TWSourceViewController *source = sourceForIndex(indexAt(event->position().toPoint()));
    // The source is asked again instead of reusing the answer from the last move, as the drop
    // position decides. A null source gives IgnoreAction, which also keeps the next condition from
    // dereferencing it.
    const Qt::DropAction action =
        source ? dropActionForOperations(source->sourceListOutlineViewValidateDrop(this, *event), event->possibleActions())
               : Qt::IgnoreAction;
    if (action != Qt::IgnoreAction && source->sourceListOutlineViewAcceptDrop(this, *event)) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
    // The base dropEvent is not called, so the tree's scrolling, drag state and drop indicator are
    // cleared by hand.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    collapseSpringLoadedRows(event->isAccepted());
}

void TWSourceListOutlineView::collapseSpringLoadedRows(bool deposited)
{
    m_dragging = false;
    // Emptied before any row closes, so each opened row is handled once. The indexes are
    // persistent because the model may change during the drag; those whose rows have gone are
    // invalid and skipped.
    const QList<QPersistentModelIndex> opened = std::exchange(m_springLoadedIndexes, {});
    if (!shouldCollapseAutoExpandedItemsForDeposited(deposited))
        return;
    for (const QPersistentModelIndex &index : opened)
        if (index.isValid())
            collapse(index);
}

void TWSourceListOutlineView::drawRow(QPainter *, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Each row is a widget that draws itself, selection included; only rows without one fall back to the tree's.
    Q_UNUSED(index);
}

void TWSourceListOutlineView::drawBranches(QPainter *, const QRect &, const QModelIndex &) const
{
    // Rows show their own disclosure buttons.
}

void TWSourceListOutlineView::updateGeometries()
{
    QTreeView::updateGeometries();
    // The tree calls this on each layout, which is how a new row size is noticed. Most calls end
    // at the comparison in rowSizeMayHaveChanged.
    rowSizeMayHaveChanged();
}

void TWSourceListOutlineView::rowSizeMayHaveChanged()
{
    const RowSizeStyle style = effectiveRowSizeStyle();
    // The remembered size belongs to the process, not to this list: a second list laid out at the
    // same size posts nothing. It starts as Custom, so a first layout at the default Medium does
    // post.
    if (style == lastEffectiveRowSizeStyle)
        return;
    // Stored before posting, so an observer that causes another layout finds the sizes equal and
    // does not set off a second notification.
    lastEffectiveRowSizeStyle = style;
    foundation::NotificationCenter::defaultCenter().postNotification(
        globalTableViewDefaultSizeModeChangedNotification(), this);
}

QMenu *TWSourceListOutlineView::menu() const
{
    return m_menu;
}
