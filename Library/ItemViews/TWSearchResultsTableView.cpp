/*
 * Sets up a bare, row-selecting, drag-only table and adapts two things to a popover without
 * keyboard focus: the selection's colours and the arrow keys. Keys arrive through keyDown or the
 * normal event path and meet in keyPressEvent. Down without a selection picks the first selectable
 * row, and Up with nowhere left to go is passed to the parent widget. Other keys keep the base
 * class's handling.
 */
#include "TWSearchResultsTableView.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHeaderView>

TWSearchResultsTableView::TWSearchResultsTableView(QWidget *parent)
    : TWVisibleRowRangeTableView(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Header rows are 20 pixels high and the fallback height is 1, which a style's own minimum
    // could exceed.
    verticalHeader()->setMinimumSectionSize(1);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAccessibleName(tr("Search Results"));
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { updateEmphasis(); });
    updateEmphasis();
}

TWSearchResultsTableView::~TWSearchResultsTableView() = default;

void TWSearchResultsTableView::updateEmphasis()
{
    // The popover's window is never the focused one, so the selection would look inactive; it looks active exactly
    // while the application is.
    QPalette palette = this->palette();
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // A fresh palette supplies the original colours; the widget's own inactive ones may already be
    // overwritten by an earlier call, so they could not be restored from there.
    const QPalette base = QPalette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     active ? base.color(QPalette::Active, QPalette::Highlight)
                            : base.color(QPalette::Inactive, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     active ? base.color(QPalette::Active, QPalette::HighlightedText)
                            : base.color(QPalette::Inactive, QPalette::HighlightedText));
    setPalette(palette);
    viewport()->update();
}

void TWSearchResultsTableView::keyDown(QKeyEvent *event)
{
    keyPressEvent(event);
}

void TWSearchResultsTableView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Down && model() && selectionModel() && !selectionModel()->hasSelection()) {
        // Down into a table without a selection selects its first item row.
        for (int row = 0; row < model()->rowCount(); ++row) {
            const QModelIndex index = model()->index(row, 0);
            if (model()->flags(index).testFlag(Qt::ItemIsSelectable)) {
                // Makes the row current as well as selected, so the next arrow key starts from it.
                setCurrentIndex(index);
                selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                scrollTo(index);
                break;
            }
        }
        // Accepted even when no row could be selected, so the key goes no further.
        event->accept();
        return;
    }
    if (event->key() != Qt::Key_Up) {
        TWVisibleRowRangeTableView::keyPressEvent(event);
        return;
    }
    if (!selectionModel() || !selectionModel()->hasSelection()) {
        event->accept();
        return;
    }
    // The base class skips disabled rows, so comparing the selection before and after tells
    // whether a higher item row existed. With a header in row 0 and row 1 selected, Up leaves {1}
    // unchanged and the key is handed on; from row 2 it becomes {1} and the work ends here.
    const QModelIndexList before = selectionModel()->selectedRows();
    TWVisibleRowRangeTableView::keyPressEvent(event);
    if (selectionModel()->selectedRows() != before)
        return;
    // The top selectable row was selected: leave the table for the field above it.
    clearSelection();
    // Clears the mark the base class may have set, so the event afterwards says whether the parent
    // took the key.
    event->ignore();
    if (QWidget *next = parentWidget())
        QCoreApplication::sendEvent(next, event);
}
