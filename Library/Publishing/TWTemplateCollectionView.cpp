/*
 * Sets up a single-selection icon grid and gives it a context menu. Both ways of asking for the
 * menu, a Control-click and a context menu event, build a fresh one through menuForEvent and let
 * it delete itself.
 */
#include "TWTemplateCollectionView.h"

#include "StringTable.h"
#include "TWAbstractTemplate.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>

TWTemplateCollectionView::TWTemplateCollectionView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAccessibleName(QStringLiteral("Templates"));
}

// The event is not used, which is why contextMenuEvent can pass null.
QMenu *TWTemplateCollectionView::menuForEvent(QMouseEvent *)
{
    auto *menu = new QMenu(QString(), this);
    QAction *open = menu->addAction(foundation::localizedString(QStringLiteral("Open Templates Directory")));
    connect(open, &QAction::triggered, [] { TWAbstractTemplate::createAndRevealUserTemplatesDirectory(); });
    return menu;
}

void TWTemplateCollectionView::mousePressEvent(QMouseEvent *event)
{
    // Control-click is the context click of one-button mice.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier)) {
        QMenu *menu = menuForEvent(event);
        // popup returns at once, so the menu has to outlive this call; closing it frees it.
        // Returning without the base class leaves the selection as it was.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void TWTemplateCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = menuForEvent(nullptr);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}
