#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QDragEnterEvent;
class QDragLeaveEvent;
class QObject;
class QWidget;
class TWSourceListOutlineView;
class TWSourceListTableRowView;
class TWSourceViewController;

// What the source-list outline view asks of the object that feeds it (the root source): the displayed source,
// which rows are group rows, which row and cell views to make for an item, and the news that a row view was added
// or removed. Besides the outline's own questions it carries the two extra drag callbacks. Every answer but the
// displayed source has a default that does what the list needs without more; the root overrides them. Main thread.
class TWSourceListOutlineViewDelegate {
public:
    virtual ~TWSourceListOutlineViewDelegate() = default;

    // The one selected source, or the shared multi-shelf source for several; null for none.
    virtual TWSourceViewController *sourceForDisplay() const = 0;

    // Default: the source's drawAsHeader.
    virtual bool outlineViewIsGroupItem(TWSourceListOutlineView *outlineView, TWSourceViewController *item);
    // Default: the source can be collapsed and the list is not (even partly) in editing mode.
    virtual bool outlineViewShouldShowOutlineCellForItem(TWSourceListOutlineView *outlineView,
                                                         TWSourceViewController *item);
    // The cell view of the item's row. Default: made with makeViewWithIdentifier from "ghostCell" for a ghost
    // source, "shelvesGroupCell" for a header, else the column's identifier.
    virtual QWidget *outlineViewViewForItem(TWSourceListOutlineView *outlineView, TWSourceViewController *item);
    // The row view of the item. Default: "ghostedAddSource" for a ghost source, else the standard row view, with
    // its sourceViewController set to the item.
    virtual TWSourceListTableRowView *outlineViewRowViewForItem(TWSourceListOutlineView *outlineView,
                                                                TWSourceViewController *item);
    // Default: hides the row of a source being dragged to a new place (and a row not on screen, -1) and makes the
    // row follow the outline's
    // editing transition (NaN first, so the first value is always applied).
    virtual void outlineViewDidAddRowView(TWSourceListOutlineView *outlineView, TWSourceListTableRowView *rowView,
                                          int row);
    // Default: clears the cells' object values, stops following the transition and forgets the source.
    virtual void outlineViewDidRemoveRowView(TWSourceListOutlineView *outlineView, TWSourceListTableRowView *rowView,
                                             int row);

    // After the outline view handled a drag entering or leaving it.
    virtual void sourceListOutlineViewDraggingEntered(TWSourceListOutlineView *outlineView, QDragEnterEvent *event);
    virtual void sourceListOutlineViewDraggingExited(TWSourceListOutlineView *outlineView, QDragLeaveEvent *event);

    // Who takes an action sent to the outline view. Default: the displayed source, or whoever it hands the action
    // to; null for nobody.
    virtual QObject *targetConsideringSupplementForAction(const QByteArray &action, QObject *sender);
};
