// The list style: the shelf's arranged items as rows of a media table, one column per item key path, in three row
// sizes. The columns themselves are kept per shelf (TWShelfSourceViewControllerListColumns.cpp); editing in place
// and dragging live in TWShelfSourceViewControllerListEditing.cpp.

#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "BKMultiSortTableHeaderView.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "StringTable.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMediaListTableCellView.h"
#include "TWMediaTableView.h"
#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitBookshelfView.h"
#include "UserDefaults.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Loan badge font sizes, row heights and vertical intercell spacings of the small, medium and large rows (1 to 3).
struct RowSizeStyle {
    double outBadgeFontSize;
    int rowHeight;
    double verticalIntercellSpacing;
};
// The entries stand in style order and are looked up by style minus one, so a new size has to go
// in at its own place.
constexpr RowSizeStyle rowSizeStyles[] = {{8, 30, 2}, {12, 42, 6}, {14, 49, 7}};
constexpr int defaultRowSizeStyle = 2;

// Takes whatever number it is given: clamping comes before the lookup, so 0, a row size not yet
// set, reads as the small row and 7 would read as the large one. tableViewHeightOfRow relies on
// this, as it passes the member on unchecked.
const RowSizeStyle &rowSizeStyle(int style)
{
    return rowSizeStyles[std::clamp(style, 1, 3) - 1];
}

// The style read when the list shows: the shelves' own default, else the platform-wide table size, else medium.
int storedRowSizeStyle()
{
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    qint64 style =
        defaults.integerForKey(TWShelfSourceViewController::TWShelfSourceMediaTableViewRowSizeStyleDefaultsKey);
    // A zero counts as no choice made for the shelves, which lets the platform-wide size in. A
    // nonzero number out of range does not: an own default of 7 skips the platform size and ends
    // as medium below.
    if (style == 0)
        style = defaults.integerForKey(QStringLiteral("NSTableViewDefaultSizeMode"));
    return style >= 1 && style <= 3 ? int(style) : defaultRowSizeStyle;
}

// Turns a sort value into the text that typed letters are compared with. Dates and doubles go
// through the user's locale, and an invalid or null value gives an empty string.
QString typeSelectString(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::QDateTime)
        return QLocale().toString(value.toDateTime());
    if (value.typeId() == QMetaType::QDate)
        return QLocale().toString(value.toDate());
    // QVariant's own conversion ignores the locale, so 1.5 would read "1.5" even where the user
    // writes "1,5". Integers do take that plain conversion at the end, which leaves them without
    // group separators.
    if (value.typeId() == QMetaType::Double)
        return QLocale().toString(value.toDouble());
    return value.toString();
}

} // namespace

// The table comes back without a parent, so the code that asks for it has to give it an owner.
QTableView *TWShelfSourceViewController::makeMediaTableView()
{
    return new TWMediaTableView;
}

QAbstractItemView *TWShelfSourceViewController::mediaTableView() const
{
    return m_mediaTableView;
}

// The cast gives null when the view is gone or is some other kind of item view, which is why the
// methods here test the result before using it.
TWMediaTableView *TWShelfSourceViewController::mediaTable() const
{
    return qobject_cast<TWMediaTableView *>(m_mediaTableView.data());
}

// One-time setup of the table. awakeStyle calls it on each switch to the list, ahead of
// mediaTableViewDidBecomeVisible; whatever has to be renewed at each appearance belongs in that
// second method instead.
void TWShelfSourceViewController::awakeMediaTableView()
{
    // Without this guard, a second switch to the list would connect the header signals again and
    // create another column button.
    if (m_mediaTableViewAwake)
        return;
    m_mediaTableViewAwake = true;
    TWMediaTableView *table = mediaTable();
    if (!table)
        return;
    // Fixed keeps the user from dragging row heights, which come from the row size style and, for
    // the row being edited, from the editing height.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setSectionsMovable(true);
    table->horizontalHeader()->setFirstSectionMovable(false);
    // Cells edit in place, through each item's undo proxy; the shelf moves the editing from cell to cell.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
    table->setMouseTracking(true);
    table->setTextDidEndEditingDelegate(this);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    // No row has the index -1, so tableViewHeightOfRow gives each row its plain style height until
    // an edit begins.
    m_editingRow = -1;
    table->setRowHeightProvider([this](int row) { return tableViewHeightOfRow(row); });
    table->setTypeSelectStringProvider([this](int row) { return tableViewTypeSelectStringForRow(row); });
    table->setDragStarter([this](const QList<int> &rows, const QPoint &screenPosition) {
        return startMediaTableDrag(rows, screenPosition);
    });
    table->multiSortHeaderView()->setPopUpMenuForConfiguringTableColumns(
        [this] { return popUpMenuForConfiguringTableColumns(); });

    QHeaderView *header = table->horizontalHeader();
    // The signal arrives after the header has already moved the section, so an unwanted move can
    // only be undone here, not prevented. Both positions are visual ones, as
    // tableViewShouldReorderColumn expects.
    connect(header, &QHeaderView::sectionMoved, this, [this](int logicalIndex, int oldVisualIndex, int newVisualIndex) {
        TWMediaTableView *table = mediaTable();
        if (!table)
            return;
        // The title column stays first: a move of it, or to the front, is taken back.
        if (!tableViewShouldReorderColumn(oldVisualIndex, newVisualIndex)) {
            // Moving the section back would emit sectionMoved again and re-enter this handler, so
            // the header is silenced meanwhile. A column dragged from 3 to 0 is put back with
            // moveSection(0, 3), and nothing is saved for it.
            const QSignalBlocker blocker(table->horizontalHeader());
            table->horizontalHeader()->moveSection(newVisualIndex, oldVisualIndex);
            return;
        }
        Q_UNUSED(logicalIndex)
        saveMediaTableColumnsToDatabase();
    });
    connect(header, &QHeaderView::sectionResized, this,
            [this](int logicalIndex, int, int newSize) { tableViewColumnDidResize(logicalIndex, newSize); });

    // The column chooser button sits over the header's right end and pops the chooser up on the press.
    m_columnSelectingButton = new QToolButton(table);
    m_columnSelectingButton->setText(QStringLiteral("⋯"));
    m_columnSelectingButton->setAutoRaise(true);
    m_columnSelectingButton->setAccessibleName(foundation::localizedString(QStringLiteral("Columns")));
    m_columnSelectingButton->setToolTip(foundation::localizedString(QStringLiteral("Columns")));
    connect(m_columnSelectingButton, &QToolButton::pressed, this,
            [this] { popUpTableColumnConfiguringMenu(m_columnSelectingButton); });
    table->multiSortHeaderView()->setConfigureColumnsButtonThatOverlapsMe(m_columnSelectingButton);
    table->setHeaderAccessoryButton(m_columnSelectingButton);
    // Each header names its column in full, for no media type in particular.
    table->setHeaderToolTipProvider([this](int logicalIndex) {
        // The controller is looked up on each request, as the provider may outlive the one present
        // at setup. The controller's header text serves as the key, and without a controller the
        // key is empty.
        appkit::ArrayController *controller = shelfMediaArrayController();
        const QString key = controller ? controller->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
        return mediaTableColumnHeaderToolTip(key);
    });
}

// Brings the list up to date and starts its observers. mediaTableViewDidResignVisible ends them
// again, so an observer added here also needs its removal there.
void TWShelfSourceViewController::mediaTableViewDidBecomeVisible()
{
    TWMediaTableView *table = mediaTable();
    if (!table)
        return;
    // The row size first, so the columns' cells are made for it.
    setMediaTableViewRowSizeStyle(storedRowSizeStyle());
    // The callbacks hold the shelf weakly and test it first, so one that arrives after the shelf
    // is gone does nothing.
    const QPointer<TWShelfSourceViewController> self(this);
    // Initial runs the handler once on registration, so the columns are loaded right here and
    // again after each later change. The steps below that touch the table's model come after that
    // first load.
    m_managedObjectTableColumnsObserver =
        observe(QStringLiteral("shelfManagedObject.mediaTableColumns"), foundation::KeyValueObservingOption::Initial,
                [self](const foundation::KeyValueChange &) {
                    if (self)
                        self->loadMediaTableColumnsFromDatabase();
                });
    if (LibraryDocument *document = libraryDocument()) {
        // Naming the document as sender keeps changes in other open libraries from reloading this
        // shelf's columns. The returned id is kept because the notification centre needs it for
        // the removal.
        m_customAttributesForMediaTableViewObserver = foundation::NotificationCenter::defaultCenter().addObserver(
            LibraryDocument::TWCustomAttributesDidChangeNotification, document,
            [self](const foundation::Notification &) {
                if (self)
                    self->loadMediaTableColumnsFromDatabase();
            });
    }
    // This one asks for no initial call, so it runs only when the media type filter changes. It
    // updates the existing columns one by one rather than loading them again.
    m_filterMediaTypeAffectingColumnsObserver =
        observe(QStringLiteral("filterMediaType"), {}, [self](const foundation::KeyValueChange &) {
            TWMediaTableView *table = self ? self->mediaTable() : nullptr;
            if (!table || !table->model())
                return;
            for (int column = 0; column < table->model()->columnCount(); ++column)
                self->updateTableColumnForMediaType(column, self->filterMediaType(), true);
        });
    // The table's header sorts the shelf: its clicks become the shelf's own, stored sort.
    if (appkit::ArrayController *controller = shelfMediaArrayController()) {
        // The sort is bound only while the table really shows this controller, and before the
        // observer below exists, so nothing the binding itself changes is forwarded to the shelf
        // as if it were a header click.
        if (table->model() == controller)
            table->bindSortDescriptors(controller);
        m_tableSortObserver =
            controller->observe(QStringLiteral("sortDescriptors"), {}, [self](const foundation::KeyValueChange &) {
                if (self)
                    self->forwardHeaderSortToShelf();
            });
    }

    // The list shares the controller's selection; its current row follows the selection's start, so that typing
    // and the arrow keys continue from there.
    const QList<int> selection = shelfMediaSelectionIndexes();
    if (table->model() && !selection.isEmpty()) {
        const QModelIndex start = table->model()->index(selection.constFirst(), 0);
        // NoUpdate moves the current index alone. With rows 4, 5 and 6 selected, row 4 becomes
        // current and all three stay selected; a selecting flag would alter the selection shared
        // with the controller.
        if (table->currentIndex().row() != start.row())
            table->selectionModel()->setCurrentIndex(start, QItemSelectionModel::NoUpdate);
    }
    // The repaint waits for the next turn of the event loop, after the present switch of style is
    // through. Passing the table as context drops the call if the table is destroyed first.
    QTimer::singleShot(0, table, [table] { table->viewport()->update(); });
}

void TWShelfSourceViewController::mediaTableViewDidResignVisible()
{
    // An edit in a cell ends with the list: taking the keyboard back to the list commits it.
    if (isUserEditingTableView())
        m_mediaTableView->setFocus(Qt::OtherFocusReason);
    if (TWMediaTableView *table = mediaTable())
        table->endEditing();
    // The next appearance rebuilds the columns from the shelf.
    removeMediaTableColumnsExcludingIdentifiers({QStringLiteral("title")});
    // These three are observation tokens and share one way of ending: invalidate, then release.
    // The custom attributes observer is a notification centre id, where 0 means none, and so is
    // handled apart.
    for (auto *observer :
         {&m_managedObjectTableColumnsObserver, &m_filterMediaTypeAffectingColumnsObserver, &m_tableSortObserver}) {
        if (*observer)
            (*observer)->invalidate();
        observer->reset();
    }
    if (m_customAttributesForMediaTableViewObserver) {
        foundation::NotificationCenter::defaultCenter().removeObserver(m_customAttributesForMediaTableViewObserver);
        m_customAttributesForMediaTableViewObserver = 0;
    }
}

// Asks the table's own window for its focus widget, not the application, so an open cell editor
// still counts while another window is active.
bool TWShelfSourceViewController::isUserEditingTableView() const
{
    QAbstractItemView *table = m_mediaTableView;
    if (m_shelfSourceViewStyle != ListViewStyle || !table)
        return false;
    // A cell's editor has the keyboard: something inside the list other than the list itself.
    const QWidget *focus = table->window() ? table->window()->focusWidget() : nullptr;
    return focus && focus != table && table->isAncestorOf(focus);
}

// Tries to commit first: giving the keyboard to the table takes it from the cell's editor, which
// ends the edit.
void TWShelfSourceViewController::ensureMediaTableViewIsNotEditing()
{
    TWMediaTableView *table = mediaTable();
    if (!table || !isUserEditingTableView())
        return;
    table->setFocus(Qt::OtherFocusReason);
    // When the table does not have the keyboard even now, the edit counts as not ended, and the
    // controller drops what is pending.
    if (!table->hasFocus() && shelfMediaArrayController())
        shelfMediaArrayController()->discardEditing();
}

// Points the zoom slider, which the covers use as well, at the row size. validateUserInterfaceItem
// calls it each time the menu item is validated in the list style, so it has to work on a slider
// that was set up before.
void TWShelfSourceViewController::configureZoomSliderForMediaTableView(QSlider *slider)
{
    if (!slider || !mediaTable())
        return;
    // Drops the slider's earlier receivers before anything else. Setting the range can itself
    // change the value, and a handler left from the covers would take that for a zoom.
    QObject::disconnect(slider, &QSlider::valueChanged, nullptr, nullptr);
    slider->setRange(1, 3);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setTickInterval(1);
    slider->setTickPosition(QSlider::TicksBelow);
    // The value is set before the connection below is made, so showing the present size does not
    // count as a choice by the user. A row size of 0 means none was applied yet, and the stored
    // one is shown.
    slider->setValue(m_mediaTableViewRowSizeStyle > 0 ? m_mediaTableViewRowSizeStyle : storedRowSizeStyle());
    const QPointer<QSlider> guardedSlider = slider;
    connect(slider, &QSlider::valueChanged, this, [this, guardedSlider] {
        if (guardedSlider)
            takeRowSizeStyleFromZoomSlider(guardedSlider);
    });
}

void TWShelfSourceViewController::takeRowSizeStyleFromZoomSlider(QSlider *slider)
{
    setMediaTableViewRowSizeStyle(slider->value());
}

// Applies a row size from the slider or from the stored default: it saves the number, then updates
// the badge font, the row height, the spacing and the cells on show.
void TWShelfSourceViewController::setMediaTableViewRowSizeStyle(int style)
{
    if (style == m_mediaTableViewRowSizeStyle)
        return;
    m_mediaTableViewRowSizeStyle = style;
    // Each new size is stored, even one that storedRowSizeStyle took from elsewhere. With no own
    // default and a platform size of 3, the first show writes 3 here, and from then on the
    // shelves' own value is the one read.
    foundation::UserDefaults::standard().setObjectForKey(style, TWShelfSourceMediaTableViewRowSizeStyleDefaultsKey);
    const RowSizeStyle &sizes = rowSizeStyle(style);
    // The change is announced under its key so that observers of the font size hear of it. It
    // comes before the table check, so the value is right even without a table.
    changeValueForKey(QStringLiteral("tableRowOutBadgeFontSize"),
                      [&] { m_tableRowOutBadgeFontSize = sizes.outBadgeFontSize; });
    TWMediaTableView *table = mediaTable();
    if (!table)
        return;
    table->setTableRowOutBadgeFontSize(m_tableRowOutBadgeFontSize);
    table->verticalHeader()->setDefaultSectionSize(sizes.rowHeight);
    table->setIntercellSpacing(QSizeF(table->intercellSpacing().width(), sizes.verticalIntercellSpacing));
    // Only cells already on show need adjusting. When the list appears, the size is set before the
    // shelf's columns are loaded, and those are then made for it.
    if (m_shelfSourceViewStyle == ListViewStyle && table->model()) {
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            if (TWMediaListTableCellView *cell = table->cellForColumn(column))
                cell->adjustSizeForMediaTableViewRowSizeStyle(style);
        }
        table->viewport()->update();
    }
}

// The row being edited may grow beyond its style but not shrink below it. With medium rows of 42,
// an editing height of 60.5 gives 61 for that row, while one of 30 leaves it at 42. Rounding up
// keeps the last pixel line from being cut off.
int TWShelfSourceViewController::tableViewHeightOfRow(int row) const
{
    const double styleHeight = rowSizeStyle(m_mediaTableViewRowSizeStyle).rowHeight;
    double height = styleHeight;
    if (row == m_editingRow)
        height = std::max(styleHeight, m_editingRowHeight);
    return std::max(1, int(std::ceil(height)));
}

// Refuses a move when either end is the first position: 3 to 1 passes, 0 to 2 and 2 to 0 do not.
// Both ends need the test, since moving another column to the front would push the title aside.
bool TWShelfSourceViewController::tableViewShouldReorderColumn(int column, int toColumn) const
{
    return column != 0 && toColumn != 0;
}

// Typing matches the first sort key, so the letters follow the column the list is ordered by. With
// no sort, no controller, a row out of range or no object in the row, the text is empty.
QString TWShelfSourceViewController::tableViewTypeSelectStringForRow(int row) const
{
    const QList<foundation::SortDescriptor> sort = mediaSortDescriptors();
    appkit::ArrayController *controller = shelfMediaArrayController();
    if (sort.isEmpty() || !controller || row < 0 || row >= controller->arrangedObjects().size())
        return {};
    foundation::KeyValueObject *item = foundation::objectInValue(controller->arrangedObjects().at(row));
    return item ? typeSelectString(item->valueForKeyPath(sort.constFirst().key())) : QString();
}

// Gives the indexes of the items on screen in the arranged order, worked out from the table's rows
// or from the covers' scene according to the style. Without a view, or in a style that shows no
// single items, the list is empty.
QList<int> TWShelfSourceViewController::visibleArrangedIndexes() const
{
    switch (m_shelfSourceViewStyle) {
    case ListViewStyle: {
        auto *table = qobject_cast<QTableView *>(m_mediaTableView.data());
        const int rows = table && table->model() ? table->model()->rowCount() : 0;
        if (rows == 0)
            return {};
        const int viewportHeight = table->viewport()->height();
        if (viewportHeight <= 0)
            return {};
        const int first = table->rowAt(0);
        int last = table->rowAt(viewportHeight - 1);
        if (first < 0)
            return {};
        // rowAt gives -1 below the last row, which happens when the rows do not fill the view.
        // Five rows of 42 in a view 400 high end well above its lower edge, so the last index
        // becomes 4 and the result runs from 0 to 4.
        if (last < 0)
            last = rows - 1;
        QList<int> indexes;
        for (int row = first; row <= last; ++row)
            indexes.append(row);
        return indexes;
    }
    case CoversViewStyle:
        if (!m_sceneView || !m_bookshelfScene)
            return {};
        // The view's rectangle is in widget coordinates and has to be converted to the plane the
        // covers stand on before the scene can test its nodes against it.
        return m_bookshelfScene->indexesOfMediumNodesIntersectingRect(
            m_sceneView->convertRectToMediumPlane(QRectF(m_sceneView->rect())));
    default:
        // Charts show no single item.
        return {};
    }
}
