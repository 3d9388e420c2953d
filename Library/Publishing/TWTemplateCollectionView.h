#pragma once

#include <QtWidgets/QListView>

class QMenu;

// The grid of templates in the site page's and the print panel's template choosers. Its context menu (a right
// click, or a click with Control held) offers "Open Templates Directory", which makes and opens the user's template
// folder. Placed by the choosers. Main thread only.
class TWTemplateCollectionView : public QListView {
    Q_OBJECT
public:
    explicit TWTemplateCollectionView(QWidget *parent = nullptr);

    // A new menu with an empty title and the one item; the caller owns it.
    QMenu *menuForEvent(QMouseEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
