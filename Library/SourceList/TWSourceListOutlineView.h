#pragma once

#include "UserInterfaceValidations.h"

#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QTreeView>

#include <functional>

class QMenu;
class TWSourceListOutlineViewDelegate;
class TWSourceListTableRowView;
class TWSourceViewController;

// The source list in the window's left pane: a tree of sources, each row a real widget (a row view holding a cell
// view) made when the row is inserted and released when it is removed. The list routes Delete, Duplicate and Edit
// to the displayed source and validates them with the source's own titles, never selects all, edits on double-click
// and Return, shows its context menu on Control-click and right-click, opens every group row once when it first
// appears, and carries the editing transition value that every row follows while editing mode comes and goes.
// The model's row operations are applied as they arrive, in the order the model announces them. Owned by the
// library window; the delegate (the root source) outlives it or clears itself first. Main thread only.
class TWSourceListOutlineView : public QTreeView, public appkit::UserInterfaceValidations {
    Q_OBJECT
    Q_PROPERTY(double editingTransitionValue READ editingTransitionValue WRITE setEditingTransitionValue NOTIFY
                   editingTransitionValueChanged)
public:
    // The row sizes of the desktop's source lists; Default follows the list's standard (medium).
    enum class RowSizeStyle { Default = -1, Custom = 0, Small = 1, Medium = 2, Large = 3 };

    explicit TWSourceListOutlineView(QWidget *parent = nullptr);
    ~TWSourceListOutlineView() override;

    // Posted with the outline view as object when the effective row size of source lists changes.
    static QString globalTableViewDefaultSizeModeChangedNotification();

    void setModel(QAbstractItemModel *model) override;
    TWSourceListOutlineViewDelegate *sourceListDelegate() const { return m_sourceListDelegate; }
    void setSourceListDelegate(TWSourceListOutlineViewDelegate *delegate);

    // 0 outside editing mode, 1 in it, between while the change is animated (a QPropertyAnimation on the
    // property). The setter only stores the value and tells the rows.
    double editingTransitionValue() const { return m_editingTransitionValue; }
    void setEditingTransitionValue(double editingTransitionValue);

    RowSizeStyle rowSizeStyle() const { return m_rowSizeStyle; }
    void setRowSizeStyle(RowSizeStyle style);
    RowSizeStyle effectiveRowSizeStyle() const;
    // The height of a row at the effective size.
    int rowHeight() const;
    static int rowHeightForStyle(RowSizeStyle style);

    // --- Rows ---
    TWSourceViewController *sourceForIndex(const QModelIndex &index) const;
    QModelIndex indexForSource(const TWSourceViewController *source) const;
    // The rows on screen in order (children of collapsed rows have none); -1 for an index not shown.
    int numberOfRows() const;
    QModelIndex indexAtRow(int row) const;
    int rowForIndex(const QModelIndex &index) const;
    TWSourceListTableRowView *rowViewForIndex(const QModelIndex &index) const;
    TWSourceListTableRowView *rowViewAtRow(int row) const;
    // Every row view that exists, with its row (-1 when the row is inside a collapsed one).
    void enumerateAvailableRowViews(const std::function<void(TWSourceListTableRowView *, int)> &visit) const;
    QString tableColumnIdentifier() const;
    // The row and cell views by identifier, as the window's interface makes them.
    TWSourceListTableRowView *makeRowViewWithIdentifier(const QString &identifier);
    QWidget *makeViewWithIdentifier(const QString &identifier);
    bool isGroupIndex(const QModelIndex &index) const;

    // --- Commands ---
    TWSourceViewController *displayedSource() const;
    bool validateUserInterfaceItem(appkit::UserInterfaceItem &item) override;
    Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &action, QObject *sender);
    // Controls inside rows take clicks themselves; only text fields are left to the list.
    bool validateProposedFirstResponder(QWidget *responder) const;

    // --- Context menu ---
    QMenu *menu() const;
    void setMenu(QMenu *menu);
    // The menu for a click at `position` (viewport coordinates); records the clicked row first.
    QMenu *menuForEvent(const QPoint &position);
    // The row the last context click hit; invalid when it hit no row.
    QModelIndex clickedIndex() const { return m_clickedIndex; }
    int clickedRow() const { return rowForIndex(m_clickedIndex); }

    // --- Update brackets (the model's batches of row operations) ---
    void beginUpdates();
    void endUpdates();
    int nestedUpdatesCount() const { return m_nestedUpdatesCount; }
    // Opens every group row not seen by the last pass; a group the user closed stays closed while it stays.
    void autoexpandNewGroupRows();
    // Rows that opened while a drag hovered over them close again when it ends without a drop.
    bool shouldCollapseAutoExpandedItemsForDeposited(bool deposited) const { return !deposited; }

public slots:
    // The menu actions; each goes to the displayed source.
    void delete_(QObject *sender = nullptr);
    void duplicate(QObject *sender = nullptr);
    void editSelectedItem(QObject *sender = nullptr);
    // Select All has no meaning in the source list.
    void selectAll() override {}

signals:
    void editingTransitionValueChanged(double editingTransitionValue);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Items dragged over the list go to the source whose row is under the pointer: it says what it takes of them
    // and takes them when they are dropped.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void updateGeometries() override;

private:
    void makeRowViews(const QModelIndex &parent, int start, int end);
    void removeRowViews(const QModelIndex &parent, int start, int end);
    void modelWillReset();
    void modelDidReset();
    void reloadData();
    void rowSizeMayHaveChanged();
    void popUpContextMenu(const QPoint &viewportPosition, const QPoint &globalPosition);
    void collapseSpringLoadedRows(bool deposited);

    QPointer<QAbstractItemModel> m_observedModel;
    QList<QMetaObject::Connection> m_modelConnections;
    TWSourceListOutlineViewDelegate *m_sourceListDelegate = nullptr;
    double m_editingTransitionValue = 0.0;
    RowSizeStyle m_rowSizeStyle = RowSizeStyle::Default;
    int m_nestedUpdatesCount = 0;
    int m_insertionsInBatch = 0;
    QSet<const TWSourceViewController *> m_autoExpandedGroupItemSet;
    QPointer<QMenu> m_menu;
    QPersistentModelIndex m_clickedIndex;
    QList<QPersistentModelIndex> m_springLoadedIndexes;
    bool m_dragging = false;
};
