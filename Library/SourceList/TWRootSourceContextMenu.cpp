// The source list's context menu, built each time it opens.
#include "TWRootSource.h"

#include "ResponderChain.h"
#include "StringTable.h"
#include "TWSourceListOutlineModel.h"
#include "TWSourceListOutlineView.h"
#include "TWSourceListSelectionModel.h"

#include <QtWidgets/QMenu>

namespace {

// The item sends its action along the window's chain, which starts at the source list.
void addCommand(QMenu *menu, const QString &title, const QByteArray &action, TWSourceListOutlineView *outlineView)
{
    QAction *item = menu->addAction(title);
    // The action name is also kept as the item's data, so code that has just the QAction can read
    // which command it stands for.
    item->setData(QString::fromLatin1(action));
    QPointer<TWSourceListOutlineView> view = outlineView;
    QObject::connect(item, &QAction::triggered, item, [view, item, action] {
        if (!view)
            return;
        // The chain is asked when the item is triggered, not when the menu is built. If nothing
        // along it takes the action, the target is null and sendAction gets the window alone to go
        // by.
        QObject *target = appkit::ResponderChain::respondsToAction(view, action) ? view.data() : nullptr;
        appkit::ResponderChain::sendAction(action, view->window(), item, target);
    });
}

} // namespace

// The selection is settled first and the commands are read from the displayed source afterwards,
// so they apply to the row that was clicked.
void TWRootSource::menuNeedsUpdate(QMenu *menu, const QModelIndex &clickedItem)
{
    menu->clear();
    TWSourceViewController *clicked = clickedItem.isValid() ? m_outlineModel->sourceForIndex(clickedItem) : nullptr;
    if (clicked && m_outlineView && m_outlineView->selectionModel() &&
        !m_outlineView->selectionModel()->isRowSelected(clickedItem.row(), clickedItem.parent())) {
        if (!clicked->hasView())
            return; // an unselected header: no menu, the selection stays
        // The selection callback applies it like a click.
        QItemSelectionModel *selectionModel = m_outlineView->selectionModel();
        // The clicked source has already passed the hasView test, so the filter is lifted for this
        // one change. The begin and end calls must stay paired around it.
        auto *filtered = qobject_cast<TWSourceListSelectionModel *>(selectionModel);
        if (filtered)
            filtered->beginBypassingFilter();
        selectionModel->select(clickedItem, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (filtered)
            filtered->endBypassingFilter();
    }

    if (TWSourceViewController *displayed = sourceForDisplay()) {
        if (displayed->isEditableByUser() && !m_editing)
            addCommand(menu, displayed->humanReadableTitleForEditSource(), "editSelectedItem:", m_outlineView);
        if (displayed->isDeletableByUser())
            addCommand(menu, displayed->humanReadableTitleForDelete(), "delete:", m_outlineView);
        if (displayed->isDuplicableByUser())
            addCommand(menu, displayed->humanReadableTitleForDuplicate(), "duplicate:", m_outlineView);
    }
    // With no commands above, the separator comes first in the menu, where QMenu by default does
    // not show it.
    const QList<QAction *> items = menu->actions();
    if (items.isEmpty() || !items.constLast()->isSeparator())
        menu->addSeparator();
    addCommand(menu, foundation::localizedString(QStringLiteral("New Shelf")),
               "selectYourShelfGhostSource:", m_outlineView);
    // Sorting belongs to the clicked source, not the displayed one, so a click beside the rows
    // adds no sorting options.
    if (clicked)
        clicked->addSortingOptionsToContextMenu(menu);
}
