#pragma once

#include "SortDescriptor.h"
#include "TWAnimatedVisibleRowRangeTableView.h"
#include "TWControlWithKeyboardInputDelegate.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>

class BKMultiSortTableHeaderView;
class QMenu;
class TWMediaListTableCellView;

namespace appkit {
class ArrayController;
}
namespace foundation {
class ObservationToken;
}

// What a media table's data source may implement to hear of drags entering and leaving the table (the shelf starts
// and stops the source list's drag tracking with them).
class TWTableViewDataSourceExtraDraggingNotifications {
public:
    virtual ~TWTableViewDataSourceExtraDraggingNotifications() = default;
    virtual void mediaTableViewDraggingEntered(class TWMediaTableView *tableView, QDragEnterEvent *event) = 0;
    virtual void mediaTableViewDraggingExited(class TWMediaTableView *tableView) = 0;
};

// The table of a shelf's list and of other item lists. Over the model of an array controller it paints its rows
// itself (selection, separators, column separators, the loan badge of lent items) and leaves the cells to the
// delegates of its columns (TWMediaListTableCellView). Keys: type-select within a second, a space after a pause
// (or outside type-select) shows the item details, or clicks a focused check-box cell; navigation and Escape go
// through a table of key bindings. A Control-click or right click shows the context menu without selecting. While
// a drag of its own rows runs it keeps the keyboard focus. Its multi-key header shows each column's place in the
// sort, the title column's creator part included. Owned by its parent widget; main thread only.
class TWMediaTableView : public TWAnimatedVisibleRowRangeTableView, public TWControlTextDidEndEditingDelegate {
    Q_OBJECT

public:
    explicit TWMediaTableView(QWidget *parent = nullptr);
    ~TWMediaTableView() override;

    BKMultiSortTableHeaderView *multiSortHeaderView() const;

    // The table's sort: the descriptors of the controller whose arranged objects it shows, followed as they change.
    void bindSortDescriptors(appkit::ArrayController *controller);
    QList<foundation::SortDescriptor> sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<foundation::SortDescriptor> &descriptors);
    // Call after adding a column (the model's columns changed); sets its header cell's place in the sort.
    void addTableColumn(int logicalIndex);

    // Cells made earlier for a column key path come back here (the cell factory asks first).
    TWMediaListTableCellView *makeViewWithIdentifier(const QString &identifier) const;
    void registerView(const QString &identifier, TWMediaListTableCellView *cell);
    // Installs the column's cell (nil: the plain text cell).
    void setCellForColumn(int column, TWMediaListTableCellView *cell);
    TWMediaListTableCellView *cellForColumn(int column) const;

    // Type-select: whether typing selects, and the string a row answers (default: the first column's text).
    bool allowsTypeSelect() const { return m_allowsTypeSelect; }
    void setAllowsTypeSelect(bool allows) { m_allowsTypeSelect = allows; }
    using TypeSelectStringProvider = std::function<QString(int row)>;
    void setTypeSelectStringProvider(TypeSelectStringProvider provider) { m_typeSelectString = std::move(provider); }
    QString typeSelectStringForRow(int row) const;
    // Seconds since an arbitrary start; replaceable so tests need not wait for the type-select window.
    using UptimeSource = std::function<double()>;
    static void setUptimeSourceForTesting(UptimeSource source);
    static double systemUptime();

    // The context menu for a click at a point of the viewport (the table takes and deletes the menu).
    using MenuProvider = std::function<QMenu *(const QPoint &viewportPosition, int row)>;
    void setMenuProvider(MenuProvider provider) { m_menuProvider = std::move(provider); }
    QMenu *menuForEvent(const QPoint &viewportPosition) const;

    void setDraggingNotifications(TWTableViewDataSourceExtraDraggingNotifications *notifications)
    {
        m_draggingNotifications = notifications;
    }
    bool isDragInProgress() const { return m_dragInProgress; }
    // The owner runs drags of rows (its items, their images): given the dragged rows in ascending order and the
    // press's place on the screen, true once it ran the drag; false leaves it to the plain table.
    using DragStarter = std::function<bool(const QList<int> &rows, const QPoint &screenPosition)>;
    void setDragStarter(DragStarter starter) { m_dragStarter = std::move(starter); }
    // The table does not give up the keyboard while a drag of its own rows runs.
    bool resignFirstResponder() const { return !m_dragInProgress; }

    // Shows the selected items' details: showDetailsPopover: to the first responder, with the table as sender.
    void quickLookPreviewItems();
    // The last selected row into view, then the first.
    void centerSelectionInVisibleArea();
    // Column widths stay as the user and the shelf set them.
    void sizeLastColumnToFit() {}

    // Key bindings: performs the command when the table implements it (or it is cancel:); true when performed.
    bool doCommandBySelector(const QByteArray &command, QKeyEvent *event);
    static QByteArray commandForKeyEvent(const QKeyEvent &event);

    // Row painting.
    QColor gridColor() const;
    bool drawsColumnSeparators() const { return m_drawsColumnSeparators; }
    void setDrawsColumnSeparators(bool draws);
    void drawColumnSeparatorForCellFrame(QPainter &painter, const QRectF &cellFrame, qreal verticalGridInset) const;
    // The badges of the rows: the loan's due date of each row's item, at this font size (0: 12 points).
    double tableRowOutBadgeFontSize() const { return m_tableRowOutBadgeFontSize; }
    void setTableRowOutBadgeFontSize(double size);
    // Whether the selection draws emphasized (the table has the keyboard).
    bool isEmphasized() const;

    // Editing in place, as the list's owner moves it from cell to cell: the index whose editor is open (invalid
    // for none), that editor, opening one (the row alone selected first when it is another row) and ending it.
    QModelIndex editingIndex() const { return m_editingIndex; }
    QWidget *editingEditor() const;
    bool editColumn(int column, int row, bool selectRowFirst);
    // Writes the open editor's value (unless `discard`) and closes it.
    void endEditing(bool discard = false);

    // The cell controls (rating, check box, pop-up) report their Tab and arrow keys here; the table passes them to
    // its text-editing delegate (a QObject implementing TWControlTextDidEndEditingDelegate, held weakly).
    void setTextDidEndEditingDelegate(QObject *delegate) { m_textDidEndEditingDelegate = delegate; }
    void controlTextDidEndEditing(const foundation::Notification &notification) override;

    // The space between rows (height) and between columns (width), in points.
    QSizeF intercellSpacing() const { return m_intercellSpacing; }
    void setIntercellSpacing(const QSizeF &spacing);
    // Row heights: each row asks the provider (none: the default height); a row whose height changed is renewed.
    using RowHeightProvider = std::function<int(int row)>;
    void setRowHeightProvider(RowHeightProvider provider) { m_rowHeightProvider = std::move(provider); }
    void noteHeightOfRowWithIndexChanged(int row);

    // The tooltip of a column's header (by logical index); none shows the model's.
    using HeaderToolTipProvider = std::function<QString(int logicalIndex)>;
    void setHeaderToolTipProvider(HeaderToolTipProvider provider) { m_headerToolTip = std::move(provider); }
    bool eventFilter(QObject *object, QEvent *event) override;

    // A button kept over the right end of the header, as tall as the header (the column chooser's).
    void setHeaderAccessoryButton(QWidget *button);

    void setModel(QAbstractItemModel *model) override;
    using TWAnimatedVisibleRowRangeTableView::edit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyboardSearch(const QString &search) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Cells decide what is editable (the item's own flags say nothing of it): the editor opens through the column's
    // cell, which binds it to the item's undo proxy.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void updateGeometries() override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    void setSortDescriptorsOnTableColumnHeaderCells();
    bool performClickOnFocusedControl();
    void popUpMenu(const QPoint &viewportPosition, const QPoint &globalPosition);

    QList<foundation::SortDescriptor> m_sortDescriptors;
    QPointer<appkit::ArrayController> m_sortController;
    std::shared_ptr<foundation::ObservationToken> m_sortObservation;
    QHash<QString, QPointer<TWMediaListTableCellView>> m_cellsByIdentifier;
    QList<QMetaObject::Connection> m_modelConnections;

    QPersistentModelIndex m_editingIndex;
    bool m_keyEventWasHandled = false;
    bool m_dragInProgress = false;
    double m_uptimeAtLastPotentialTypeSelect = -1e9;
    bool m_allowsTypeSelect = true;
    TypeSelectStringProvider m_typeSelectString;
    QString m_typeSelectBuffer;
    double m_uptimeAtLastTypeSelectSearch = -1e9;
    MenuProvider m_menuProvider;
    TWTableViewDataSourceExtraDraggingNotifications *m_draggingNotifications = nullptr;
    bool m_drawsColumnSeparators = true;
    double m_tableRowOutBadgeFontSize = 0;
    QPointer<QObject> m_textDidEndEditingDelegate;
    QSizeF m_intercellSpacing{3, 2};
    RowHeightProvider m_rowHeightProvider;
    DragStarter m_dragStarter;
    QPointer<QWidget> m_headerAccessoryButton;
    HeaderToolTipProvider m_headerToolTip;
    QPoint m_pressScreenPosition;
};
