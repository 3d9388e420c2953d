// Editing the list in place (rows that grow while a wrapping cell is edited, Tab and the arrows moving from cell to
// cell, completion while typing forward, Escape) and the drag images of rows of media-like tables.

#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "DragSession.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "LibraryDocumentPhotographHelper.h"
#include "NotificationCenter.h"
#include "TWManagedConceptualMedium.h"
#include "TWMediaLikeTableDraggingCellView.h"
#include "TWMediaListTableCellView.h"
#include "TWMediaTableView.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWMediumPasteboardItem.h"

#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTableView>

#include <cmath>

namespace {

// Shares the switch in moveEditing with the delegate's movement codes, so it must differ from
// them, and from 0, which stands for no movement.
constexpr int cancelTextMovement = 23;
// The two fields of the title cell's editor are found and told apart by these object names, so
// they must match the names the editor gives them.
const QString titleFieldName = QStringLiteral("titleField");
const QString creatorsFieldName = QStringLiteral("creatorsCompositeStringTextField");

// Completing changes the text again; one flag for every list keeps that from starting another round.
bool &isHandlingTextChange()
{
    static bool handling = false;
    return handling;
}

// Covers the two kinds of text field the list edits with; another widget, or null, gives a null
// string.
QString textOf(const QWidget *field)
{
    if (auto *line = qobject_cast<const QLineEdit *>(field))
        return line->text();
    if (auto *text = qobject_cast<const QPlainTextEdit *>(field))
        return text->toPlainText();
    return {};
}

// Where the typing stands: the end of the selection (or the insertion point), and whether anything is selected.
std::pair<int, bool> selectionEndOf(const QWidget *field)
{
    // With characters 2 to 4 of a text selected the answer is 4 and true, wherever in the
    // selection the cursor stands. A widget of another kind gives 0 and false.
    if (auto *line = qobject_cast<const QLineEdit *>(field)) {
        if (line->hasSelectedText())
            return {line->selectionEnd(), true};
        return {line->cursorPosition(), false};
    }
    if (auto *text = qobject_cast<const QPlainTextEdit *>(field)) {
        const QTextCursor cursor = text->textCursor();
        return {cursor.selectionEnd(), cursor.hasSelection()};
    }
    return {0, false};
}

void selectAllOf(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->selectAll();
    else if (auto *text = qobject_cast<QPlainTextEdit *>(field))
        text->selectAll();
}

// The height a multi-line field needs for its text at its current width.
double fittedHeightOf(const QPlainTextEdit *field)
{
    // The text is measured word-wrapped in a rectangle high enough not to limit it, then the
    // document margin and the frame are added above and below. Text 30.2 high with a margin of 4
    // and a frame of 1 needs 30.2 + 8 + 2, rounded up to 41. The width is held at 1 or more for a
    // viewport that has not been laid out yet.
    const QFontMetricsF metrics(field->font());
    const double margin = field->document()->documentMargin();
    const double width = std::max(1.0, field->viewport()->width() - 2 * margin);
    QString text = field->toPlainText();
    // A trailing line feed starts a line of its own.
    if (text.isEmpty() || text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char(' ');
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e7), Qt::TextWordWrap, text);
    return std::ceil(bounds.height() + 2 * margin + 2 * field->frameWidth());
}

} // namespace

// ---- Row growth and completion -------------------------------------------------------------------------------------

void TWShelfSourceViewController::textFieldDidShowFieldEditor(QWidget *textField, TWMediaTableTextFieldCell *cell,
                                                              QWidget *editor)
{
    TWMediaTableView *table = mediaTable();
    if (!table || !textField)
        return;
    // The text up to where the user types: completion offers only what continues it.
    const auto [end, hasSelection] = selectionEndOf(textField);
    Q_UNUSED(hasSelection)
    m_previousTableTextFieldContentsToEndOfCurrentWordForAutocompletion = textOf(textField).left(end);
    // The handlers may outlast the field, so they hold it weakly and check it before use.
    const QPointer<QWidget> field = textField;
    if (auto *line = qobject_cast<QLineEdit *>(textField)) {
        // textEdited reports what the user types but not text set by the program.
        connect(line, &QLineEdit::textEdited, this, [this, field] {
            if (field)
                textFieldTextDidChange(field);
        });
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(textField)) {
        // A plain text edit has no signal for user edits alone, so this one also fires for the
        // line feed that controlTextViewDoCommandBySelector inserts, and the row grows for it too.
        connect(text, &QPlainTextEdit::textChanged, this, [this, field] {
            if (field)
                textFieldTextDidChange(field);
        });
    }
    // The title cell's second field follows the same rules.
    if (editor && editor != textField) {
        if (auto *creators = editor->findChild<QLineEdit *>(creatorsFieldName)) {
            const QPointer<QWidget> second = creators;
            connect(creators, &QLineEdit::textEdited, this, [this, second] {
                if (second)
                    textFieldTextDidChange(second);
            });
        }
    }

    // Only wrapping cells make their row grow, so for the others the row state below stays
    // untouched.
    if (!cell || !cell->wraps())
        return;
    const QModelIndex index = table->editingIndex();
    m_editingRow = index.isValid() ? index.row() : -1;
    if (m_editingRow == -1)
        return;
    // The field gets the cell's frame now, so the space around its text is known before the first change.
    QStyleOptionViewItem option;
    // What the style height leaves around the field is kept for later: at a style height of 40 and
    // a field 28 high it is 12. renewEditingRowHeight adds the same 12 to the height the text
    // needs.
    option.initFrom(table);
    option.rect = table->visualRect(index);
    cell->updateEditorGeometry(textField, option, index);
    const double styleHeight = tableViewHeightOfRow(-1);
    m_editingRowVerticalSpaceAroundText = styleHeight - textField->height();
    m_editingRowHeight = m_editingRowVerticalSpaceAroundText + textField->height();
    if (m_editingRowHeight > styleHeight)
        table->noteHeightOfRowWithIndexChanged(m_editingRow);
}

void TWShelfSourceViewController::textFieldDidHideFieldEditor(QWidget *, TWMediaTableTextFieldCell *cell, QWidget *)
{
    // The next field must not be compared with text from this one.
    m_previousTableTextFieldContentsToEndOfCurrentWordForAutocompletion.clear();
    if (!cell || !cell->wraps() || m_editingRow == -1)
        return;
    // The row shrinks back once the editor has gone, after the event that closed it.
    const QPointer<TWShelfSourceViewController> self(this);
    // Row and height are copied and the editing state is cleared before the table hears of the
    // change, so that it finds no edited row when it asks for the height again. A row that had not
    // grown needs no notice.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        const int row = self->m_editingRow;
        const double oldHeight = self->m_editingRowHeight;
        self->m_editingRow = -1;
        self->m_editingRowHeight = 0;
        self->m_editingRowVerticalSpaceAroundText = 0;
        if (oldHeight > self->tableViewHeightOfRow(-1)) {
            if (TWMediaTableView *table = self->mediaTable())
                table->noteHeightOfRowWithIndexChanged(row);
        }
    });
}

// Runs after each reported change: first the row height, then the decision whether to offer
// completions, last the new text to compare with. The flag is raised all the way through, so a
// return added in between must lower it, or later changes in every list would be ignored.
void TWShelfSourceViewController::textFieldTextDidChange(QWidget *textField)
{
    if (isHandlingTextChange())
        return;
    isHandlingTextChange() = true;
    TWMediaTableView *table = mediaTable();
    auto *wrapping = qobject_cast<QPlainTextEdit *>(textField);
    if (table && wrapping && m_editingRow != -1)
        renewEditingRowHeight();

    const QString text = textOf(textField);
    // Completion is for text that grows at its end. From "Ab" to "Abc" counts as typing forward;
    // back to "A" does not, nor does a change inside the part already there. The insertion point
    // must also stand at the end of the text or of a line, and not directly after a line feed.
    const auto [end, hasSelection] = selectionEndOf(textField);
    Q_UNUSED(hasSelection)
    const QString upToEnd = text.left(end);
    const QString &previous = m_previousTableTextFieldContentsToEndOfCurrentWordForAutocompletion;
    const bool typedForward = previous.isEmpty() || (previous.size() < upToEnd.size() && upToEnd.startsWith(previous));
    const bool atEndOfLine = end == text.size() || text.at(end) == QLatin1Char('\n');
    const bool lastIsLineFeed = upToEnd.endsWith(QLatin1Char('\n'));
    if (!upToEnd.isEmpty() && typedForward && atEndOfLine && !lastIsLineFeed) {
        if (auto *line = qobject_cast<QLineEdit *>(textField)) {
            // The candidates follow the text once the field has taken the change; then the list shows.
            const QPointer<QLineEdit> field = line;
            // The timer belongs to the field and goes with it. By the time it runs the field may
            // have lost the keyboard, and a list popping up then would belong to nothing the user
            // is typing in.
            QTimer::singleShot(0, line, [field] {
                QCompleter *completer = field ? field->findChild<QCompleter *>() : nullptr;
                if (!completer || !field->hasFocus())
                    return;
                // The whole text of the field is the prefix, not just the part before the
                // insertion point.
                completer->setCompletionPrefix(field->text());
                if (completer->completionCount() > 0)
                    completer->complete();
            });
        }
    }
    // Remembered even when nothing was offered. After deleting back to "A" the comparison starts
    // from "A", so typing "Ab" counts as forward again.
    m_previousTableTextFieldContentsToEndOfCurrentWordForAutocompletion = upToEnd;
    isHandlingTextChange() = false;
}

// Works out the edited row's height from its text and tells the table when that makes a visible
// difference.
void TWShelfSourceViewController::renewEditingRowHeight()
{
    TWMediaTableView *table = mediaTable();
    QWidget *editor = table ? table->editingEditor() : nullptr;
    // The editor itself must be the multi-line field; a composite editor such as the title cell's
    // does not pass the cast.
    auto *field = qobject_cast<QPlainTextEdit *>(editor);
    if (!field)
        return;
    const double styleHeight = tableViewHeightOfRow(-1);
    const double oldHeight = m_editingRowHeight;
    m_editingRowHeight = m_editingRowVerticalSpaceAroundText + fittedHeightOf(field);
    // The table hears of growth beyond the style height and of the return to it. At a style height
    // of 40, going from 40 to 56 is announced and so is 56 to 30, but staying at 56 or going from
    // 30 to 25 is not.
    if ((m_editingRowHeight > styleHeight && m_editingRowHeight != oldHeight) ||
        (oldHeight > styleHeight && m_editingRowHeight <= styleHeight))
        table->noteHeightOfRowWithIndexChanged(m_editingRow);
}

// ---- Commands and moving from cell to cell -------------------------------------------------------------------------

bool TWShelfSourceViewController::controlTextViewDoCommandBySelector(QWidget *textField,
                                                                     TWMediaTableTextFieldCell *cell,
                                                                     const QByteArray &command)
{
    // True means the command has been dealt with here; false leaves it to the field's own
    // handling.
    const auto [end, hasSelection] = selectionEndOf(textField);
    if (command == "insertNewline:") {
        // Return makes a new line in wrapping cells only.
        auto *wrapping = qobject_cast<QPlainTextEdit *>(textField);
        if (!cell || !cell->wraps() || !wrapping)
            return false;
        // The change handling runs from the field's own change signal.
        wrapping->textCursor().insertText(QStringLiteral("\n"));
        return true;
    }
    // Down leaves the field only from the very end of its text and Up only from the very start,
    // both without a selection. Anywhere else the arrows stay with the field, so the user can
    // still move about in several lines.
    int movement = 0;
    if (command == "insertTab:")
        movement = TWControlWithKeyboardInputDelegate::TabTextMovement;
    else if (command == "insertBacktab:")
        movement = TWControlWithKeyboardInputDelegate::BacktabTextMovement;
    else if (command == "moveDown:" && !hasSelection && end == textOf(textField).size())
        movement = TWControlWithKeyboardInputDelegate::DownTextMovement;
    else if (command == "moveUp:" && !hasSelection && end == 0)
        movement = TWControlWithKeyboardInputDelegate::UpTextMovement;
    else if (command == "cancelOperation:")
        movement = cancelTextMovement;
    if (movement == 0)
        return false;
    // A command ends up on the same path as any other end of editing: the field and the movement
    // travel in a notification to controlTextDidEndEditing.
    foundation::Notification notification;
    notification.name = TWControlWithKeyboardInputDelegate::NSControlTextDidEndEditingNotification;
    notification.object = textField;
    notification.userInfo.insert(TWControlWithKeyboardInputDelegate::NSTextMovement, movement);
    controlTextDidEndEditing(notification);
    return true;
}

void TWShelfSourceViewController::controlTextDidEndEditing(const foundation::Notification &notification)
{
    // The void pointer carries no type, so whoever posts the notification must have stored a
    // QWidget pointer. A missing movement reads as 0 and moves nothing.
    auto *field = static_cast<QWidget *>(const_cast<void *>(notification.object));
    moveEditing(field, notification.userInfo.value(TWControlWithKeyboardInputDelegate::NSTextMovement).toInt());
}

// Moves the keyboard from the field that ended to its neighbour. Columns are counted in visual
// order here, so Tab follows what the user sees after columns were moved; the helpers turn them
// back into logical indexes.
void TWShelfSourceViewController::moveEditing(QWidget *endedField, int movement)
{
    TWMediaTableView *table = mediaTable();
    if (!table || !endedField || !table->model())
        return;
    // The table's editing index is trusted only if the ended field is its editor or lies inside
    // it. Otherwise the cell is found from the field's position on screen.
    QModelIndex index = table->editingIndex();
    QWidget *editor = table->editingEditor();
    if (!index.isValid() || !editor || (editor != endedField && !editor->isAncestorOf(endedField)))
        index = table->indexAt(endedField->mapTo(table->viewport(), endedField->rect().center()));
    if (!index.isValid())
        return;
    const QHeaderView *header = table->horizontalHeader();
    const int column = header->visualIndex(index.column());
    const int row = index.row();
    const int lastColumn = header->count() - 1;
    const int rows = table->model()->rowCount();
    const bool isTitleField = endedField->objectName() == titleFieldName;
    const bool isCreatorsField = endedField->objectName() == creatorsFieldName;

    const auto edit = [table, header](int visualColumn, int toRow) {
        table->editColumn(header->logicalIndex(visualColumn), toRow, true);
    };
    // A field of the title cell of a row: the row's title editor opens (or stays) and the field takes the keyboard.
    const auto field = [table, header](int toRow, const QString &name) {
        // The leftmost column is taken for the title's. If the editor of that row's title cell is
        // already open it stays open and only the keyboard focus moves, so going between title and
        // creators does not end the edit.
        const int titleColumn = header->logicalIndex(0);
        const QModelIndex current = table->editingIndex();
        if (!current.isValid() || current.row() != toRow || current.column() != titleColumn)
            table->editColumn(titleColumn, toRow, true);
        QWidget *titleEditor = table->editingEditor();
        // When no title editor opened, for instance because the item refuses editing, there is no
        // field and the call does nothing.
        QWidget *target = titleEditor ? titleEditor->findChild<QWidget *>(name) : nullptr;
        if (!target)
            return;
        target->setFocus(Qt::TabFocusReason);
        selectAllOf(target);
    };

    switch (movement) {
    // Title, creators, the other columns, then the first column of the next row. With 3 columns
    // and 5 rows, Tab in column 2 of row 1 goes to column 0 of row 2; in column 2 of row 4 it
    // stays.
    case TWControlWithKeyboardInputDelegate::TabTextMovement:
        if (isTitleField)
            field(row, creatorsFieldName);
        else if (column < lastColumn)
            edit(column + 1, row);
        else if (row + 1 < rows)
            edit(0, row + 1);
        break;
    // The way back passes the creators before the title. From column 1 it therefore goes to the
    // creators field, and from the title to the last column of the row above, or to that row's
    // creators when the title is the only column.
    case TWControlWithKeyboardInputDelegate::BacktabTextMovement:
        if (isCreatorsField) {
            field(row, titleFieldName);
        } else if (isTitleField || column == 0) {
            if (row > 0) {
                if (lastColumn == 0)
                    field(row - 1, creatorsFieldName);
                else
                    edit(lastColumn, row - 1);
            }
        } else if (column == 1) {
            field(row, creatorsFieldName);
        } else {
            edit(column - 1, row);
        }
        break;
    // The title cell counts as two lines, so Up goes from creators to title and from the title to
    // the creators of the row above. Other columns keep to their column.
    case TWControlWithKeyboardInputDelegate::UpTextMovement:
        if (isCreatorsField)
            field(row, titleFieldName);
        else if (isTitleField || column == 0) {
            if (row > 0)
                field(row - 1, creatorsFieldName);
        } else if (row > 0) {
            edit(column, row - 1);
        }
        break;
    // From the title down to its creators; from there, or from another column, to the same column
    // one row further down. The last row has nowhere to go.
    case TWControlWithKeyboardInputDelegate::DownTextMovement:
        if (isTitleField)
            field(row, creatorsFieldName);
        else if (row + 1 < rows && !isCreatorsField)
            edit(column, row + 1);
        else if (row + 1 < rows && isCreatorsField)
            edit(column, row + 1);
        break;
    case cancelTextMovement: {
        // After the key: the field shows the item's value again and the list takes the keyboard back.
        const QPointer<QWidget> guardedField = endedField;
        const QPointer<TWMediaTableView> guardedTable = table;
        const QPersistentModelIndex cancelled = index;
        // The persistent index follows the row should rows be inserted or removed before the timer
        // fires. The field is reverted before editing ends, while it still exists to be reverted.
        QTimer::singleShot(0, table, [guardedField, guardedTable, cancelled] {
            if (!guardedTable)
                return;
            if (guardedField && cancelled.isValid()) {
                if (auto *cell = guardedTable->cellForColumn(cancelled.column()))
                    cell->revertTextField(guardedField, cancelled);
            }
            guardedTable->setFocus(Qt::OtherFocusReason);
            guardedTable->endEditing(true);
        });
        break;
    }
    default:
        break;
    }
}

// ---- Drag images ---------------------------------------------------------------------------------------------------

QList<TWShelfSourceViewController::DraggingItem>
TWShelfSourceViewController::mediaLikeTableView(QTableView *tableView, const QPoint &screenPoint,
                                                const QList<int> &rowIndexes)
{
    // Returns one item per dragged row, with a frame in viewport coordinates and a function that
    // draws the images when asked. As a side effect the table's selection becomes exactly these
    // rows.
    QList<DraggingItem> items;
    QAbstractItemModel *model = tableView ? tableView->model() : nullptr;
    if (!model)
        return items;
    // Sorted and without duplicates: a row given twice would otherwise be drawn twice in the drag
    // image.
    QList<int> rows = rowIndexes;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (QItemSelectionModel *selection = tableView->selectionModel()) {
        QItemSelection dragged;
        for (int row : std::as_const(rows))
            dragged.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
        selection->select(dragged, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    const QPoint point = tableView->window() ? tableView->viewport()->mapFromGlobal(screenPoint) : QPoint(0, 0);
    // Both answers are -1 when the point lies outside the cells, for example below the last row.
    const int grabbedRow = tableView->rowAt(point.y());
    const int grabbedColumn = tableView->columnAt(point.x());
    const QHeaderView *header = tableView->horizontalHeader();
    const int firstColumn = header->count() > 0 ? header->logicalIndex(0) : -1;
    const bool grabbedCell = grabbedRow >= 0 && grabbedColumn >= 0 && firstColumn >= 0;
    // Images are placed relative to the first column, wherever the row was grabbed.
    const double firstColumnX = firstColumn >= 0 ? tableView->columnViewportPosition(firstColumn) : 0;
    // anchor is taken off the image positions and shift is added to the row frame. If the first
    // column starts at -30 because the table is scrolled, and the grabbed one at 90, the anchor is
    // (-30, 0) and the shift -120. Without a grabbed cell there is no shift, and half the row
    // spacing serves as the anchor.
    QPointF anchor;
    double shift = 0;
    if (grabbedCell) {
        anchor = QPointF(firstColumnX, 0);
        shift = firstColumnX - tableView->columnViewportPosition(grabbedColumn);
    } else {
        const auto *media = qobject_cast<const TWMediaTableView *>(tableView);
        anchor = QPointF(0, (media ? media->intercellSpacing().height() : 0) / 2);
    }

    const QPointer<QTableView> table = tableView;
    for (int row : std::as_const(rows)) {
        const QRectF rowRect(0, tableView->rowViewportPosition(row), tableView->viewport()->width(),
                             tableView->rowHeight(row));
        DraggingItem item;
        item.draggingFrame = rowRect.translated(shift, 0);
        const QPersistentModelIndex rowIndex = model->index(row, std::max(firstColumn, 0));
        // Runs after this method has returned, so it holds the table weakly and the row by a
        // persistent index. If either is gone, or the cell cannot supply drag parts, there are no
        // images but the item and its frame remain.
        item.imageComponentsProvider = [table, rowIndex, anchor]() -> QList<TWDraggingImageComponent> {
            if (!table || !rowIndex.isValid())
                return {};
            auto *cell = dynamic_cast<TWMediaLikeTableDraggingCellView *>(table->itemDelegateForIndex(rowIndex));
            auto *delegate = table->itemDelegateForIndex(rowIndex);
            if (!cell || !delegate)
                return {};
            // The cell drawn in its plain style, as on an unselected row, at the row's origin.
            const int column = rowIndex.column();
            // The top is 0 and not the row's position, as the item's dragging frame adds that
            // later.
            const QRectF cellFrame(table->columnViewportPosition(column), 0, table->columnWidth(column),
                                   table->rowHeight(rowIndex.row()));
            const qreal ratio = table->devicePixelRatioF();
            // The image starts at x 0 and reaches the cell's right edge, so rectangles in the
            // cell's coordinates can be cut from it directly. At ratio 2, a cell from 30 to 230 in
            // a row 40 high gives 461 by 81 pixels, one more each way for rounding.
            QImage drawn((cellFrame.topRight() + QPointF(0, cellFrame.height())).toPoint().x() * ratio + 1,
                         cellFrame.height() * ratio + 1, QImage::Format_ARGB32_Premultiplied);
            drawn.setDevicePixelRatio(ratio);
            drawn.fill(Qt::transparent);
            {
                // The block ends the painter before the image is read below.
                QPainter painter(&drawn);
                QStyleOptionViewItem option;
                option.initFrom(table);
                option.widget = table;
                option.rect = cellFrame.toAlignedRect();
                option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
                delegate->paint(&painter, option, rowIndex);
            }
            // Cuts a piece given in logical coordinates: at ratio 2 the rectangle at (10, 5) sized
            // 30 by 20 is copied from (20, 10) with 60 by 40 pixels. Fractions are rounded
            // outwards so no edge is lost.
            const auto snapshot = [&](const QRectF &rect) {
                return drawn.copy(QRectF(rect.topLeft() * ratio, rect.size() * ratio).toAlignedRect());
            };
            QList<TWDraggingImageComponent> components;
            const QRectF cover = cell->draggingCoverImageRect(cellFrame);
            if (!cover.isEmpty()) {
                // The item's photograph where its document makes them, else the cover as the cell drew it.
                const auto medium = cell->abstractMedium(rowIndex);
                // Item, document and photograph helper may each be missing; any gap leads to the
                // drawn cover.
                auto *document = medium ? dynamic_cast<LibraryDocument *>(medium->libraryDocument()) : nullptr;
                LibraryDocumentPhotographHelper *photographs = document ? document->photographHelper() : nullptr;
                TWDraggingImageComponent photographed =
                    photographs ? photographs->coverDraggingImageComponentForAbstractMedium(medium, cover.size())
                                : TWDraggingImageComponent{};
                if (!photographed.contents.isNull()) {
                    // The helper's frame counts from the cover's own corner, so it is moved to
                    // where the cover lies in the cell.
                    photographed.frame.translate(cover.topLeft() - anchor);
                    components.append(photographed);
                } else {
                    QImage image = snapshot(cover);
                    image.setDevicePixelRatio(ratio);
                    components.append({TWDraggingImageComponent::iconKey, image, cover.translated(-anchor)});
                }
            }
            // All labels go into one component. Its image covers their union, with each label at
            // its offset from the union's corner and the gaps left transparent.
            const QList<QRectF> labels = cell->draggingLabelRects(cellFrame);
            QRectF labelsUnion;
            for (const QRectF &label : labels)
                labelsUnion = labelsUnion.united(label);
            if (!labelsUnion.isEmpty()) {
                QImage image((labelsUnion.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                painter.setOpacity(1);
                for (const QRectF &label : labels) {
                    QImage part = snapshot(label);
                    part.setDevicePixelRatio(ratio);
                    painter.drawImage(label.topLeft() - labelsUnion.topLeft(), part);
                }
                // Ended by hand, because the image is handed on while the painter is still in
                // scope.
                painter.end();
                components.append({QStringLiteral("label"), image, labelsUnion.translated(-anchor)});
            }
            return components;
        };
        items.append(std::move(item));
    }
    return items;
}

// Draws the components of all items into one pixmap just large enough for them. origin receives
// the viewport position of its upper left corner, which the caller needs for the hot spot.
QPixmap TWShelfSourceViewController::composeDraggingImage(const QList<DraggingItem> &items, QPointF *origin)
{
    struct Placed {
        QImage image;
        QRectF frame;
    };
    QList<Placed> placed;
    QRectF bounds;
    QRectF itemsBounds;
    for (const DraggingItem &item : items) {
        itemsBounds = itemsBounds.united(item.draggingFrame);
        const QList<TWDraggingImageComponent> components =
            item.imageComponentsProvider ? item.imageComponentsProvider() : QList<TWDraggingImageComponent>();
        for (const TWDraggingImageComponent &component : components) {
            // Component frames count from their item's frame: one at (5, 2) in an item at (-120,
            // 60) lands at (-115, 62).
            const QRectF frame = component.frame.translated(item.draggingFrame.topLeft());
            placed.append({component.contents, frame});
            bounds = bounds.united(frame);
        }
    }
    // With nothing to draw the pixmap is null and origin keeps its value, so the caller has to
    // test the pixmap first.
    if (bounds.isEmpty())
        return {};
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap((bounds.size() * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Bounds may begin anywhere, even at negative positions; moving the parts by their corner
    // makes the pixmap start at 0, 0. Later items are painted over earlier ones.
    for (const Placed &part : std::as_const(placed))
        painter.drawImage(part.frame.translated(-bounds.topLeft()), part.image);
    painter.end();
    if (origin)
        *origin = bounds.topLeft();
    return pixmap;
}

// False is returned only when there is no table or controller. A drag with nothing draggable in it
// still counts as handled.
bool TWShelfSourceViewController::startMediaTableDrag(const QList<int> &rows, const QPoint &screenPosition)
{
    TWMediaTableView *table = mediaTable();
    appkit::ArrayController *controller = shelfMediaArrayController();
    if (!table || !controller)
        return false;
    // Items of the media library stay where they are; the others travel as themselves.
    QList<appkit::PasteboardItem> pasteboardItems;
    QList<int> draggedRows;
    for (int row : rows) {
        auto medium =
            foundation::sharedObjectInValueAs<TWManagedConceptualMedium>(controller->arrangedObjects().value(row));
        // Rows that hold no medium, or one that may not be dragged, are left out of both lists, so
        // the image shows exactly what the pasteboard carries.
        if (!medium || !medium->isDraggableByUser())
            continue;
        pasteboardItems.append(TWMediumPasteboardItem::pasteboardItem(medium, QStringLiteral("drag")));
        draggedRows.append(row);
    }
    // Leaving here also leaves the table's selection as it was, since mediaLikeTableView is what
    // changes it.
    if (pasteboardItems.isEmpty())
        return true;
    appkit::DragSession session(pasteboardItems, appkit::DragOperation::Copy | appkit::DragOperation::Link |
                                                     appkit::DragOperation::Delete);
    QDrag *drag = session.prepare(table);
    // The image is composed once for the whole drag.
    QPointF origin;
    const QPixmap pixmap = composeDraggingImage(mediaLikeTableView(table, screenPosition, draggedRows), &origin);
    if (!pixmap.isNull()) {
        drag->setPixmap(pixmap);
        // Puts the pointer at the spot of the image where the row was grabbed: at (150, 60) in the
        // viewport with the image's corner at (20, 40), the hot spot is (130, 20).
        drag->setHotSpot((table->viewport()->mapFromGlobal(screenPosition) - origin).toPoint());
    }
    // exec() returns when the drag is over, so the local session lives as long as the drag needs
    // it. Copy is proposed when the user holds no modifier.
    drag->exec(appkit::DragSession::dropActions(session.sourceOperations()), Qt::CopyAction);
    return true;
}
