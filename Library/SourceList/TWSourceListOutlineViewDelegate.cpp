/*
 * Supplies the stock answers a source-list outline view needs about its rows, working from the
 * item's own state and keeping none here. Cell and row views are made by the outline itself, under
 * an identifier picked by whether the item is a ghost, a header or an ordinary source. A row's
 * life runs through three calls: it is made and given its source, then on being added it reads
 * that source back and binds to the editing transition, and on being removed it is stripped of
 * both. Actions go to the displayed source.
 */
#include "TWSourceListOutlineViewDelegate.h"

#include "ResponderChain.h"
#include "TWSourceListOutlineView.h"
#include "TWSourceListTableRowView.h"
#include "TWSourceListViewIdentifiers.h"
#include "TWSourceViewController.h"

#include <cmath>
#include <limits>

bool TWSourceListOutlineViewDelegate::outlineViewIsGroupItem(TWSourceListOutlineView *, TWSourceViewController *item)
{
    return item && item->drawAsHeader();
}

bool TWSourceListOutlineViewDelegate::outlineViewShouldShowOutlineCellForItem(TWSourceListOutlineView *outlineView,
                                                                              TWSourceViewController *item)
{
    // The transition value must be exactly 0, so the outline cell disappears with the first frame
    // of editing and returns after the last.
    return item && item->canBeCollapsed() && outlineView->editingTransitionValue() == 0;
}

QWidget *TWSourceListOutlineViewDelegate::outlineViewViewForItem(TWSourceListOutlineView *outlineView,
                                                                 TWSourceViewController *item)
{
    if (!item)
        return nullptr;
    // Ghost is tested before header, so a source that reports both gets the ghost cell.
    if (item->isGhostSource())
        return outlineView->makeViewWithIdentifier(TWSourceListViewIdentifiers::ghostCell());
    if (item->drawAsHeader())
        return outlineView->makeViewWithIdentifier(TWSourceListViewIdentifiers::shelvesGroupCell());
    return outlineView->makeViewWithIdentifier(outlineView->tableColumnIdentifier());
}

TWSourceListTableRowView *
TWSourceListOutlineViewDelegate::outlineViewRowViewForItem(TWSourceListOutlineView *outlineView,
                                                           TWSourceViewController *item)
{
    // A null item falls to the standard row identifier, and the row then carries a null source.
    TWSourceListTableRowView *rowView = outlineView->makeRowViewWithIdentifier(
        item && item->isGhostSource() ? TWSourceListViewIdentifiers::ghostedAddSource()
                                      : TWSourceListViewIdentifiers::rowView());
    rowView->setSourceViewController(item);
    return rowView;
}

void TWSourceListOutlineViewDelegate::outlineViewDidAddRowView(TWSourceListOutlineView *outlineView,
                                                               TWSourceListTableRowView *rowView, int row)
{
    TWSourceViewController *source = rowView->sourceViewController();
    // A row inside a collapsed one has no place on screen until it opens.
    rowView->setHidden(row < 0 || (source && source->isDraggingToReorder()));
    // The reset must come before the binding, or it would overwrite a value the binding had
    // already delivered.
    rowView->setEditingTransitionValue(std::numeric_limits<double>::quiet_NaN());
    rowView->bindEditingTransitionValue(outlineView);
}

void TWSourceListOutlineViewDelegate::outlineViewDidRemoveRowView(TWSourceListOutlineView *,
                                                                  TWSourceListTableRowView *rowView, int)
{
    // The source is dropped last, so it is still set on the row while the cells are cleared and
    // the binding is undone.
    rowView->clearCellObjectValues();
    rowView->unbindEditingTransitionValue();
    rowView->setSourceViewController(nullptr);
}

void TWSourceListOutlineViewDelegate::sourceListOutlineViewDraggingEntered(TWSourceListOutlineView *, QDragEnterEvent *)
{}

void TWSourceListOutlineViewDelegate::sourceListOutlineViewDraggingExited(TWSourceListOutlineView *, QDragLeaveEvent *)
{}

QObject *TWSourceListOutlineViewDelegate::targetConsideringSupplementForAction(const QByteArray &action,
                                                                               QObject *sender)
{
    TWSourceViewController *displayed = sourceForDisplay();
    return displayed ? appkit::ResponderChain::targetConsideringSupplementForAction(displayed, action, sender)
                     : nullptr;
}
