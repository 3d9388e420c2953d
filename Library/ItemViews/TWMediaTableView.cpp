/*
 * Shows a media list as a table that paints selection, separators and loan badges itself and
 * leaves the content to the cells. keyPressEvent tries named commands first, then decides by the
 * clock whether a space acts or belongs to a type-select string, and hands the rest to the base
 * class. Sort descriptors are kept in step with a bound array controller and spread over the
 * header cells. Columns drawn by a TWMediaListTableCellView are edited in persistent editors, and
 * edit, endEditing and closeEditor share m_editingIndex to track the open one. Menus, drags, row
 * heights and type-select strings can come from callbacks, with a fallback where none is set.
 */
#include "TWMediaTableView.h"

#include "ArrayController.h"
#include "BKMultiSortTableHeaderCell.h"
#include "BKMultiSortTableHeaderView.h"
#include "KeyValueCoding.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "PaintingHelpers.h"
#include "ResponderChain.h"
#include "TWLibraryDocumentManagedObject.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMediaListTableCellView.h"
#include "TWMediaTableRowView.h"
#include "TWMediaTableTextFieldCell.h"
#include "TWMediumKeyPathHolder.h"
#include "TWTitleCreatorColumnTableHeaderCell.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

namespace {

// One source shared by the tables of the whole process. While it is empty, systemUptime reads its
// own clock.
TWMediaTableView::UptimeSource &uptimeSource()
{
    static TWMediaTableView::UptimeSource source;
    return source;
}

// The first character outside the range the platform keeps for arrow and function keys makes a key one that could
// continue a type-select string.
bool containsTypeSelectCharacter(const QString &text)
{
    // A space counts as well, since U+0020 lies below 0xF700, which is why keyPressEvent has to
    // treat it separately. An empty text gives false.
    for (QChar character : text) {
        if (character.unicode() < 0xF700 || character.unicode() > 0xF8FE)
            return true;
    }
    return false;
}

// The commands the table itself implements; others named by a key binding are not performed.
const QSet<QByteArray> &implementedCommands()
{
    // commandForKeyEvent also gives names that are not in this set, such as moveLeft: and
    // insertTab:. These are left unhandled, so the key goes on through the rest of keyPressEvent.
    static const QSet<QByteArray> commands{"moveUp:",
                                           "moveDown:",
                                           "moveUpAndModifySelection:",
                                           "moveDownAndModifySelection:",
                                           "scrollPageUp:",
                                           "scrollPageDown:",
                                           "scrollToBeginningOfDocument:",
                                           "scrollToEndOfDocument:",
                                           "selectAll:",
                                           "centerSelectionInVisibleArea:"};
    return commands;
}

QVariant rowObject(const QAbstractItemModel *model, int row)
{
    // The object is read from column 0 and stands for the whole row. Without a model the result is
    // an invalid QVariant.
    return model ? model->data(model->index(row, 0), appkit::ArrayController::ObjectRole) : QVariant();
}

// The table's style, except that cells paint no row background of their own: the rows paint their selection across
// the whole width, in one colour, and the style's cell highlight would cover it cell by cell in another.
class RowsPaintTheirOwnBackgroundStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_PanelItemViewRow)
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

TWMediaTableView::TWMediaTableView(QWidget *parent) : TWAnimatedVisibleRowRangeTableView(parent)
{
    auto *header = new BKMultiSortTableHeaderView(this);
    setHorizontalHeader(header);
    header->setStretchLastSection(false);
    header->setSectionsMovable(true);
    header->setFirstSectionMovable(false);
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setItemDelegate(new TWMediaTableTextFieldCell(this));
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setAcceptDrops(true);
    // The rows draw their own selection; cells only draw their content.
    viewport()->setAutoFillBackground(true);
    auto *style = new RowsPaintTheirOwnBackgroundStyle;
    // setStyle does not take ownership, so the parent is what deletes the style together with the
    // table.
    style->setParent(this);
    setStyle(style);
    // Tool tip events of the header arrive at its viewport, which is the object that eventFilter
    // compares with.
    header->viewport()->installEventFilter(this);
}

TWMediaTableView::~TWMediaTableView() = default;

BKMultiSortTableHeaderView *TWMediaTableView::multiSortHeaderView() const
{
    // The cast is unchecked and relies on the header that the constructor installed. Giving the
    // table a header of another type would break the callers of this method.
    return static_cast<BKMultiSortTableHeaderView *>(horizontalHeader());
}

void TWMediaTableView::setModel(QAbstractItemModel *model)
{
    // The old model may live on after the change. Without these disconnects its signals would
    // still refresh the header cells of this table.
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    TWAnimatedVisibleRowRangeTableView::setModel(model);
    if (!model)
        return;
    const auto columnsChanged = [this] { setSortDescriptorsOnTableColumnHeaderCells(); };
    m_modelConnections = {
        connect(model, &QAbstractItemModel::columnsInserted, this, columnsChanged),
        connect(model, &QAbstractItemModel::modelReset, this, columnsChanged),
        connect(model, &QAbstractItemModel::headerDataChanged, this, columnsChanged),
    };
    // The signals above report later changes only, so the cells are filled once for the columns
    // the model already has.
    setSortDescriptorsOnTableColumnHeaderCells();
}

// ---- Sort indicators ----------------------------------------------------------------------------------------------

void TWMediaTableView::bindSortDescriptors(appkit::ArrayController *controller)
{
    // The old observation ends before the controller is replaced, so a change in the former
    // controller can no longer reach this view.
    m_sortObservation.reset();
    m_sortController = controller;
    multiSortHeaderView()->bindSortDescriptors(controller);
    if (!controller)
        return;
    m_sortObservation =
        controller->observe(QStringLiteral("sortDescriptors"), foundation::KeyValueObservingOption::Initial,
                            [this](const foundation::KeyValueChange &) {
                                if (m_sortController)
                                    setSortDescriptors(m_sortController->sortDescriptors());
                            });
}

void TWMediaTableView::setSortDescriptors(const QList<foundation::SortDescriptor> &descriptors)
{
    m_sortDescriptors = descriptors;
    // When the call comes from the observation, the controller's list equals the new one and
    // nothing is written back. Without this test the view and the controller could go on setting
    // each other.
    if (m_sortController && m_sortController->sortDescriptors() != descriptors)
        m_sortController->setSortDescriptors(descriptors);
    setSortDescriptorsOnTableColumnHeaderCells();
    horizontalHeader()->viewport()->update();
}

void TWMediaTableView::addTableColumn(int)
{
    setSortDescriptorsOnTableColumnHeaderCells();
}

// Works out the sort state of the header cells afresh from m_sortDescriptors. A column's priority
// is the position of its key in that list: with the keys "a" and "b", the column for "a" gets 0,
// the one for "b" gets 1, and a column with another key gets NotFound and no descriptor.
void TWMediaTableView::setSortDescriptorsOnTableColumnHeaderCells()
{
    QStringList keys;
    for (const foundation::SortDescriptor &descriptor : std::as_const(m_sortDescriptors))
        keys.append(descriptor.key());
    BKMultiSortTableHeaderView *header = multiSortHeaderView();
    const int columns = model() ? model()->columnCount() : 0;
    const auto place = [&](const QString &key, std::optional<foundation::SortDescriptor> *descriptor,
                           quint64 *priority) {
        // A column without a prototype passes an empty key, which must not be looked up, as it
        // could match a descriptor whose key is empty. If a key occurs twice, the earlier
        // descriptor counts.
        const qsizetype index = key.isEmpty() ? -1 : keys.indexOf(key);
        if (index >= 0) {
            *descriptor = m_sortDescriptors.at(index);
            *priority = quint64(index);
        } else {
            descriptor->reset();
            *priority = BKMultiSortTableHeaderCell::NotFound;
        }
    };
    for (int column = 0; column < columns; ++column) {
        BKMultiSortTableHeaderCell *cell = header->cell(column);
        if (!cell)
            continue;
        const std::optional<foundation::SortDescriptor> prototype = header->sortDescriptorPrototype(column);
        std::optional<foundation::SortDescriptor> descriptor;
        quint64 priority = 0;
        place(prototype ? prototype->key() : QString(), &descriptor, &priority);
        cell->setSortDescriptor(descriptor);
        cell->setSortPriority(priority);
        // A title cell shows two sort states, its own and that of the creators. The two variables
        // can be used again because place writes both of them whether or not it finds the key.
        if (auto *titleCell = dynamic_cast<TWTitleCreatorColumnTableHeaderCell *>(cell)) {
            place(TW::keyPathForSorting(QStringLiteral("creatorsCompositeString")), &descriptor, &priority);
            titleCell->setCreatorSortDescriptor(descriptor);
            titleCell->setCreatorSortPriority(priority);
        }
    }
}

// ---- Cells --------------------------------------------------------------------------------------------------------

TWMediaListTableCellView *TWMediaTableView::makeViewWithIdentifier(const QString &identifier) const
{
    return m_cellsByIdentifier.value(identifier);
}

void TWMediaTableView::registerView(const QString &identifier, TWMediaListTableCellView *cell)
{
    // A cell without a parent becomes the table's child and is deleted with it; a cell that has a
    // parent stays with that owner. Registering an identifier again replaces the entry but does
    // not delete the former cell.
    if (cell && !cell->parent())
        cell->setParent(this);
    m_cellsByIdentifier.insert(identifier, cell);
}

void TWMediaTableView::setCellForColumn(int column, TWMediaListTableCellView *cell)
{
    // The view does not own a column's delegate. The cell has to be kept alive elsewhere, for
    // instance by passing it to registerView as well.
    setItemDelegateForColumn(column, cell);
}

TWMediaListTableCellView *TWMediaTableView::cellForColumn(int column) const
{
    return qobject_cast<TWMediaListTableCellView *>(itemDelegateForColumn(column));
}

// The base class gets the first try, and a persistent editor is opened only when it declines. That
// second way needs a trigger the table allows, no other tracked edit, and a cell that calls the
// row's medium editable.
bool TWMediaTableView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (TWAnimatedVisibleRowRangeTableView::edit(index, trigger, event))
        return true;
    if (!index.isValid() || !(trigger & editTriggers()) || m_editingIndex.isValid())
        return false;
    TWMediaListTableCellView *cell = cellForColumn(index.column());
    if (!cell || !cell->isEditableForMedium(TWMediaListTableCellView::mediumAtIndex(index).get()))
        return false;
    // The index is set before the editor opens, so code that runs during the opening already sees
    // the edit, and it is taken back if no widget results. Being persistent, it follows its row
    // when other rows are inserted or removed, and becomes invalid when its own row goes.
    m_editingIndex = index;
    openPersistentEditor(index);
    QWidget *editor = indexWidget(index);
    if (!editor) {
        m_editingIndex = QPersistentModelIndex();
        return false;
    }
    editor->setFocus(Qt::OtherFocusReason);
    // A click edits the field it lands on (the creators line of a title cell), not the editor's first field.
    if (event && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)) {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        // childAt may hit a part that takes no click focus, such as a label. The loop then climbs
        // to the nearest parent that does; if it gets as far as the editor, the focus set above
        // stays.
        QWidget *clicked = editor->childAt(editor->mapFrom(viewport(), at));
        while (clicked && clicked != editor && !(clicked->focusPolicy() & Qt::ClickFocus))
            clicked = clicked->parentWidget();
        if (clicked && clicked != editor)
            clicked->setFocus(Qt::MouseFocusReason);
    }
    return true;
}

QWidget *TWMediaTableView::editingEditor() const
{
    return m_editingIndex.isValid() ? indexWidget(m_editingIndex) : nullptr;
}

bool TWMediaTableView::editColumn(int column, int row, bool selectRowFirst)
{
    if (!model() || row < 0 || row >= model()->rowCount() || column < 0 || column >= model()->columnCount())
        return false;
    // A tracked edit that is still open has to be committed first, because edit refuses a second
    // one. The index is made afterwards, since the commit writes to the model and could leave an
    // older index stale.
    endEditing();
    const QModelIndex index = model()->index(row, column);
    if (selectRowFirst && selectionModel()) {
        // A row that is already the only selected one is left as it is. In other cases the
        // selection is replaced by this row and the requested cell becomes the current one.
        const QList<QModelIndex> selected = selectionModel()->selectedRows();
        if (selected.size() != 1 || selected.constFirst().row() != row)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    scrollTo(index);
    // AllEditTriggers overlaps with whatever triggers the table allows, so a call from code passes
    // the test in edit unless the table's triggers are switched off altogether.
    if (!edit(index, AllEditTriggers, nullptr))
        return false;
    // The text of the field that takes the keyboard is selected, as when tabbing into a field.
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        line->selectAll();
    else if (auto *text = qobject_cast<QPlainTextEdit *>(focus))
        text->selectAll();
    return true;
}

// Ends the edit tracked in m_editingIndex and does nothing when there is none. The value has to be
// written before closeEditor, which clears the index and takes the editor down; with discard it is
// not written at all.
void TWMediaTableView::endEditing(bool discard)
{
    QWidget *editor = editingEditor();
    if (!editor)
        return;
    if (!discard) {
        if (QAbstractItemDelegate *delegate = itemDelegateForIndex(m_editingIndex))
            delegate->setModelData(editor, model(), m_editingIndex);
    }
    closeEditor(editor, discard ? QAbstractItemDelegate::RevertModelCache : QAbstractItemDelegate::NoHint);
}

void TWMediaTableView::controlTextDidEndEditing(const foundation::Notification &notification)
{
    if (auto *delegate = dynamic_cast<TWControlTextDidEndEditingDelegate *>(m_textDidEndEditingDelegate.data()))
        delegate->controlTextDidEndEditing(notification);
}

void TWMediaTableView::setIntercellSpacing(const QSizeF &spacing)
{
    m_intercellSpacing = spacing;
    viewport()->update();
}

bool TWMediaTableView::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::ToolTip && m_headerToolTip && object == horizontalHeader()->viewport()) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The event's position is relative to the header's viewport, as logicalIndexAt expects.
        // Past the last section the index is -1, the text stays empty and the event goes on to the
        // base class.
        const int logicalIndex = horizontalHeader()->logicalIndexAt(help->pos());
        const QString text = logicalIndex >= 0 ? m_headerToolTip(logicalIndex) : QString();
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, horizontalHeader());
            return true;
        }
    }
    return TWAnimatedVisibleRowRangeTableView::eventFilter(object, event);
}

void TWMediaTableView::setHeaderAccessoryButton(QWidget *button)
{
    m_headerAccessoryButton = button;
    // setParent hides a widget, and updateGeometries, called right after, places the button and
    // shows it again. From here on the table owns it.
    if (button)
        button->setParent(this);
    updateGeometries();
}

void TWMediaTableView::updateGeometries()
{
    TWAnimatedVisibleRowRangeTableView::updateGeometries();
    if (!m_headerAccessoryButton)
        return;
    const QRect header = horizontalHeader()->isVisible() ? horizontalHeader()->geometry() : QRect();
    // The button is a square as high as the header, but at least 16. right() is the last pixel
    // inside the viewport, hence the + 1: with right() at 399 and a header 24 high, the button
    // starts at 376 and ends flush with the viewport. A hidden header gives 16 by 16.
    const int side = std::max(header.height(), 16);
    m_headerAccessoryButton->setGeometry(viewport()->geometry().right() + 1 - side, header.top(), side, side);
    m_headerAccessoryButton->raise();
    m_headerAccessoryButton->show();
}

QRegion TWMediaTableView::visualRegionForSelection(const QItemSelection &selection) const
{
    // The rows paint their selection across the whole viewport, so a change of it repaints whole rows.
    QRegion region;
    // The base class may report single cells. Each rectangle keeps its top and height but is
    // widened from 0 to the viewport's width.
    for (const QRect &rect : TWAnimatedVisibleRowRangeTableView::visualRegionForSelection(selection))
        region += QRect(0, rect.top(), viewport()->width(), rect.height());
    return region;
}

void TWMediaTableView::noteHeightOfRowWithIndexChanged(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    // Without a provider the row goes back to the default height. A result of 0 or less is raised
    // to 1, so the row does not collapse to nothing.
    const int height = m_rowHeightProvider ? m_rowHeightProvider(row) : verticalHeader()->defaultSectionSize();
    verticalHeader()->resizeSection(row, std::max(1, height));
}

// Closes the tracked persistent editor itself, because the standard handling in Qt leaves
// persistent editors open. Other editors go to the base class; the hint matters only for those.
void TWMediaTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (m_editingIndex.isValid() && indexWidget(m_editingIndex) == editor) {
        const QModelIndex index = m_editingIndex;
        // The index is cleared before the editor is closed, so a further closeEditor call made
        // during the closing no longer matches the tracked edit.
        m_editingIndex = QPersistentModelIndex();
        // This has to be asked while the editor still exists. The table takes the keyboard back
        // only if the editor had it, so an edit that ended because the user clicked into another
        // widget does not pull the focus away from there.
        const bool hadFocus = editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget());
        closePersistentEditor(index);
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
        viewport()->update();
        return;
    }
    TWAnimatedVisibleRowRangeTableView::closeEditor(editor, hint);
}

// ---- Keys ---------------------------------------------------------------------------------------------------------

void TWMediaTableView::setUptimeSourceForTesting(UptimeSource source)
{
    uptimeSource() = std::move(source);
}

double TWMediaTableView::systemUptime()
{
    if (uptimeSource())
        return uptimeSource()();
    // The clock starts at the first call, so the value is the number of seconds since then,
    // fractions included. That is enough for the callers here, which look at differences between
    // two readings.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed() / 1e9;
}

// Only A and L depend on Control, and only the vertical arrows on Shift. The other keys give the
// same command under any modifier. An empty result means that the key has no command.
QByteArray TWMediaTableView::commandForKeyEvent(const QKeyEvent &event)
{
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    const bool control = event.modifiers() & Qt::ControlModifier;
    switch (event.key()) {
    case Qt::Key_Up:
        return shift ? "moveUpAndModifySelection:" : "moveUp:";
    case Qt::Key_Down:
        return shift ? "moveDownAndModifySelection:" : "moveDown:";
    case Qt::Key_Left:
        return "moveLeft:";
    case Qt::Key_Right:
        return "moveRight:";
    case Qt::Key_PageUp:
        return "scrollPageUp:";
    case Qt::Key_PageDown:
        return "scrollPageDown:";
    case Qt::Key_Home:
        return "scrollToBeginningOfDocument:";
    case Qt::Key_End:
        return "scrollToEndOfDocument:";
    case Qt::Key_Escape:
        return "cancel:";
    case Qt::Key_Tab:
        return "insertTab:";
    case Qt::Key_Backtab:
        return "insertBacktab:";
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return "insertNewline:";
    case Qt::Key_Backspace:
        return "deleteBackward:";
    case Qt::Key_Delete:
        return "deleteForward:";
    case Qt::Key_A:
        return control ? "selectAll:" : QByteArray();
    case Qt::Key_L:
        return control ? "centerSelectionInVisibleArea:" : QByteArray();
    default:
        return {};
    }
}

// Performs a command and notes the success in m_keyEventWasHandled, which is what keyPressEvent
// reads. A new command needs an entry in implementedCommands and, unless the base class performs
// it from the key event, a branch below; the last branch replays the event as an ordinary key
// press.
bool TWMediaTableView::doCommandBySelector(const QByteArray &command, QKeyEvent *event)
{
    if (command == "cancel:") {
        // Escape goes on to whoever holds the list (an editing popover, the window).
        event->ignore();
        // Counting Escape as handled makes keyPressEvent return at once, so the base class does
        // not get the event and it stays ignored.
        m_keyEventWasHandled = true;
        return true;
    }
    if (!implementedCommands().contains(command))
        return false;
    // The paging, Home and End commands move the scroll bar alone; the selection and the current
    // row stay where they are.
    QScrollBar *scroller = verticalScrollBar();
    if (command == "scrollPageUp:")
        scroller->triggerAction(QAbstractSlider::SliderPageStepSub);
    else if (command == "scrollPageDown:")
        scroller->triggerAction(QAbstractSlider::SliderPageStepAdd);
    else if (command == "scrollToBeginningOfDocument:")
        scroller->triggerAction(QAbstractSlider::SliderToMinimum);
    else if (command == "scrollToEndOfDocument:")
        scroller->triggerAction(QAbstractSlider::SliderToMaximum);
    else if (command == "selectAll:")
        selectAll();
    else if (command == "centerSelectionInVisibleArea:")
        centerSelectionInVisibleArea();
    else
        TWAnimatedVisibleRowRangeTableView::keyPressEvent(event); // the moves
    m_keyEventWasHandled = true;
    return true;
}

void TWMediaTableView::keyPressEvent(QKeyEvent *event)
{
    constexpr Qt::KeyboardModifiers flagged =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier;
    // Keys without text (arrows, function keys, Escape) carry the function-key flag on the other platform.
    static const QSet<int> textKeys{Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Enter};
    // Qt numbers keys without a printable character from 0x01000000 up: Key_Up is 0x01000013 and
    // has the bit, Key_A is 0x41 and does not. Tab, Return and the other keys in textKeys have it
    // too and are taken out, so without a modifier they skip the command step.
    const bool functionKey = (event->key() & 0x01000000) && !textKeys.contains(event->key());
    if ((event->modifiers() & flagged) || functionKey) {
        // The flag is a member and still holds the result of an earlier key. Without the reset
        // that result could swallow this one.
        m_keyEventWasHandled = false;
        const QByteArray command = commandForKeyEvent(*event);
        if (!command.isEmpty())
            doCommandBySelector(command, event);
        if (m_keyEventWasHandled)
            return;
    }

    const QString text = event->text();
    const bool potentialTypeSelect = m_allowsTypeSelect && containsTypeSelectCharacter(text);
    const double now = systemUptime();
    // Taken when the key cannot be part of a type-select string, or when the last one that could
    // is a second or more ago; a plain space then acts. With "a" typed at 10.0, a space at 10.4 is
    // searched for as part of the string, while one at 11.2 clicks or previews. A space that acts
    // returns before the time is noted, so it does not begin a string.
    if (!potentialTypeSelect || now - m_uptimeAtLastPotentialTypeSelect >= 1.0) {
        if (event->key() == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier & flagged)) {
            if (!performClickOnFocusedControl())
                quickLookPreviewItems();
            event->accept();
            return;
        }
        if (potentialTypeSelect)
            m_uptimeAtLastPotentialTypeSelect = now;
    } else {
        m_uptimeAtLastPotentialTypeSelect = now;
        if (event->key() == Qt::Key_Space) {
            // A space within a second of other type-select keys belongs to the string.
            keyboardSearch(text);
            event->accept();
            return;
        }
    }
    TWAnimatedVisibleRowRangeTableView::keyPressEvent(event);
}

QString TWMediaTableView::typeSelectStringForRow(int row) const
{
    // The owner's callback decides if there is one; otherwise the display text of column 0 is
    // matched.
    if (m_typeSelectString)
        return m_typeSelectString(row);
    return model() ? model()->data(model()->index(row, 0), Qt::DisplayRole).toString() : QString();
}

void TWMediaTableView::keyboardSearch(const QString &search)
{
    if (!m_allowsTypeSelect || search.isEmpty() || !model())
        return;
    const double now = systemUptime();
    // Keys less than a second apart build one string: "b" at 5.0 and "e" at 5.6 look for "be", and
    // "x" at 7.0 starts afresh. This time is kept apart from the one in keyPressEvent, which also
    // counts keys that never get here.
    if (now - m_uptimeAtLastTypeSelectSearch >= 1.0)
        m_typeSelectBuffer.clear();
    m_uptimeAtLastTypeSelectSearch = now;
    m_typeSelectBuffer += search;
    const int rows = model()->rowCount();
    // The search starts at the top each time and takes the first row that matches, ignoring case.
    // If none does, the selection stays and the buffer keeps the new characters.
    for (int row = 0; row < rows; ++row) {
        if (typeSelectStringForRow(row).startsWith(m_typeSelectBuffer, Qt::CaseInsensitive)) {
            const QModelIndex index = model()->index(row, 0);
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(index);
            return;
        }
    }
}

bool TWMediaTableView::performClickOnFocusedControl()
{
    // A check box in a row that has the keyboard takes the space bar for itself.
    if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget())) {
        if (isAncestorOf(button)) {
            button->click();
            return true;
        }
    }
    const QModelIndex current = currentIndex();
    // The column of the current cell decides which cell is clicked. False, also when there is no
    // current cell, lets the space bar go on to the preview.
    if (TWMediaListTableCellView *cell = current.isValid() ? cellForColumn(current.column()) : nullptr)
        return cell->performClickAtIndex(current);
    return false;
}

void TWMediaTableView::quickLookPreviewItems()
{
    appkit::ResponderChain::sendAction("showDetailsPopover:", window(), this);
}

void TWMediaTableView::centerSelectionInVisibleArea()
{
    const QList<int> rows = [this] {
        QList<int> selected;
        if (selectionModel())
            for (const QModelIndex &index : selectionModel()->selectedRows())
                selected.append(index.row());
        // selectedRows promises no order, and the scrolling below needs the lowest and the highest
        // row.
        std::sort(selected.begin(), selected.end());
        return selected;
    }();
    if (rows.isEmpty())
        return;
    // The later scroll wins: if the selection is taller than the viewport, its first row is the
    // one that ends up in view.
    scrollTo(model()->index(rows.constLast(), 0));
    scrollTo(model()->index(rows.constFirst(), 0));
}

// ---- Mouse, menus and dragging ------------------------------------------------------------------------------------

QMenu *TWMediaTableView::menuForEvent(const QPoint &viewportPosition) const
{
    // Below the last row rowAt gives -1, so a provider has to be ready for a click that hits no
    // row.
    return m_menuProvider ? m_menuProvider(viewportPosition, rowAt(viewportPosition.y())) : nullptr;
}

void TWMediaTableView::popUpMenu(const QPoint &viewportPosition, const QPoint &globalPosition)
{
    if (!m_menuProvider && contextMenuPolicy() == Qt::CustomContextMenu) {
        // An owner that asked for custom context menus builds its own.
        emit customContextMenuRequested(viewportPosition);
        return;
    }
    QMenu *menu = menuForEvent(viewportPosition);
    if (!menu)
        return;
    // popup returns while the menu is still open, so the menu has to delete itself on closing. The
    // provider must therefore hand out a new menu for each call and not one it means to keep.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void TWMediaTableView::mousePressEvent(QMouseEvent *event)
{
    // A Control-click, like a right click, shows the menu at once and leaves the selection alone.
    if ((event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) ||
        event->button() == Qt::RightButton) {
        popUpMenu(event->position().toPoint(), event->globalPosition().toPoint());
        event->accept();
        return;
    }
    // A drag's images are placed from where the press grabbed the row.
    m_pressScreenPosition = event->globalPosition().toPoint();
    TWAnimatedVisibleRowRangeTableView::mousePressEvent(event);
}

void TWMediaTableView::contextMenuEvent(QContextMenuEvent *event)
{
    // Mouse clicks were answered on the press; the menu key opens the menu over the current row.
    if (event->reason() == QContextMenuEvent::Mouse) {
        event->accept();
        return;
    }
    // Without a current cell the rectangle is invalid, and the menu opens at the top left corner
    // of the viewport.
    const QRect current = visualRect(currentIndex());
    const QPoint at = current.isValid() ? current.center() : QPoint(0, 0);
    popUpMenu(at, viewport()->mapToGlobal(at));
    event->accept();
}

void TWMediaTableView::focusOutEvent(QFocusEvent *event)
{
    TWAnimatedVisibleRowRangeTableView::focusOutEvent(event);
    // While a drag runs, the table takes the keyboard back, which also keeps its selection in the
    // active look, as isEmphasized goes by the focus. Focus lost to a pop-up is let go.
    if (m_dragInProgress && event->reason() != Qt::PopupFocusReason) {
        const QPointer<TWMediaTableView> guarded = this;
        // The focus is still changing hands at this point, so taking it back waits for the next
        // turn of the event loop. The drag may be over by then, hence the second test of the flag.
        QTimer::singleShot(0, this, [guarded] {
            if (guarded && guarded->m_dragInProgress)
                guarded->setFocus(Qt::OtherFocusReason);
        });
    }
}

void TWMediaTableView::startDrag(Qt::DropActions supportedActions)
{
    m_dragInProgress = true;
    setFocus(Qt::OtherFocusReason);
    QList<int> rows;
    if (selectionModel()) {
        for (const QModelIndex &index : selectionModel()->selectedRows())
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    const QPointer<TWMediaTableView> guarded = this;
    // The owner's starter gets the sorted rows and the position of the press. The standard drag
    // runs when no row is selected, no starter is set or the starter returns false.
    if (rows.isEmpty() || !m_dragStarter || !m_dragStarter(rows, m_pressScreenPosition))
        TWAnimatedVisibleRowRangeTableView::startDrag(supportedActions);
    // A drag can run an event loop of its own, in which the table may be deleted. The guard keeps
    // the flag from being written to an object that is gone.
    if (guarded)
        m_dragInProgress = false;
}

void TWMediaTableView::dragEnterEvent(QDragEnterEvent *event)
{
    // The owner is told before the base class when a drag enters, and after it when the drag
    // leaves.
    if (m_draggingNotifications)
        m_draggingNotifications->mediaTableViewDraggingEntered(this, event);
    TWAnimatedVisibleRowRangeTableView::dragEnterEvent(event);
}

void TWMediaTableView::dragLeaveEvent(QDragLeaveEvent *event)
{
    TWAnimatedVisibleRowRangeTableView::dragLeaveEvent(event);
    if (m_draggingNotifications)
        m_draggingNotifications->mediaTableViewDraggingExited(this);
}

// ---- Painting -----------------------------------------------------------------------------------------------------

QColor TWMediaTableView::gridColor() const
{
    return palette().color(QPalette::Mid);
}

void TWMediaTableView::setDrawsColumnSeparators(bool draws)
{
    m_drawsColumnSeparators = draws;
    viewport()->update();
}

void TWMediaTableView::setTableRowOutBadgeFontSize(double size)
{
    m_tableRowOutBadgeFontSize = size;
    viewport()->update();
}

bool TWMediaTableView::isEmphasized() const
{
    // An open cell editor holds the focus in place of the table. Looking at descendants too keeps
    // the selection in its active look during an edit.
    return hasFocus() || (QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget()));
}

void TWMediaTableView::drawColumnSeparatorForCellFrame(QPainter &painter, const QRectF &cellFrame,
                                                       qreal verticalGridInset) const
{
    // The line is one device pixel wide, which is 0.5 at a ratio of 2. A cell from 0 to 100 that
    // is 20 high, without inset, then gets a line at 99.5 that is 19.5 high, just inside its right
    // edge and ending one device pixel above the bottom.
    const qreal pixel = 1 / appkit::PaintingHelpers::devicePixelRatio(painter);
    const QRectF line(cellFrame.right() - pixel, cellFrame.top() + verticalGridInset, pixel,
                      cellFrame.height() - 2 * verticalGridInset - pixel);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(line, gridColor());
    painter.restore();
}

// Paints in three layers: selection and row separators, then the cells through the base class,
// then column lines and badges. A selection painted after the cells would cover their text, and
// badges painted before them could be drawn over.
void TWMediaTableView::paintEvent(QPaintEvent *event)
{
    QAbstractItemModel *model = this->model();
    const int rows = model ? model->rowCount() : 0;
    const int height = viewport()->height();
    int first = rows > 0 ? rowAt(0) : -1;
    int last = rows > 0 ? rowAt(height - 1) : -1;
    // rowAt gives -1 where there is no row. If three rows end above the bottom of the viewport,
    // last comes back as -1 and is set to 2, so that the loops reach the final row.
    if (first >= 0 && last < 0)
        last = rows - 1;
    const qreal ratio = viewport()->devicePixelRatioF();
    const QColor grid = gridColor();
    const bool emphasized = isEmphasized();
    {
        // The block ends this painter before the base class opens its own, because a widget can
        // have only one active painter at a time.
        QPainter painter(viewport());
        for (int row = first; row >= 0 && row <= last; ++row) {
            const TWMediaTableRowView rowView(QRectF(0, rowViewportPosition(row), viewport()->width(), rowHeight(row)),
                                              ratio);
            if (selectionModel() && selectionModel()->isRowSelected(row, QModelIndex()))
                rowView.drawSelectionInRect(painter, rowView.rowRect(), emphasized, palette());
            rowView.drawSeparatorInRect(painter, grid);
        }
    }
    TWAnimatedVisibleRowRangeTableView::paintEvent(event);
    // first is also -1 when there is no model, so this return protects the use of model below.
    if (first < 0)
        return;
    QPainter painter(viewport());
    const int columns = model->columnCount();
    for (int row = first; row <= last; ++row) {
        const QRectF rowRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
        if (m_drawsColumnSeparators) {
            for (int column = 0; column < columns; ++column) {
                // A hidden column has a width of 0, and its line would land on the edge of the
                // cell before it.
                if (isColumnHidden(column))
                    continue;
                const QRectF cellFrame(columnViewportPosition(column), rowRect.top(), columnWidth(column),
                                       rowRect.height());
                drawColumnSeparatorForCellFrame(painter, cellFrame, 0);
            }
        }
        // The badge needs a row object that is a TWManagedPhysicalMedium with a loan; other rows
        // are left without one.
        if (auto medium = foundation::sharedObjectInValueAs<TWManagedPhysicalMedium>(rowObject(model, row))) {
            if (const auto loan = medium->loan()) {
                TWMediaTableRowView(rowRect, ratio)
                    .drawOutBadge(painter, loan->valueForKey(QStringLiteral("dueDate")), m_tableRowOutBadgeFontSize);
            }
        }
    }
}
