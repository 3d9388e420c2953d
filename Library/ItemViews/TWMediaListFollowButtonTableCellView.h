#pragma once

#include "TWMediaListTableCellView.h"

#include <functional>

class QMenu;

// A list cell with a small "follow" button at the right end of its text, shown while the pointer is over the cell
// and on selected rows (never for an empty cell), which searches the library for the cell's value: at once for a
// single value, through a menu of the values for several ("Ann Author", "Bob Writer"). Main thread only.
class TWMediaListFollowButtonTableCellView : public TWMediaListTableCellView {
    Q_OBJECT

public:
    TWMediaListFollowButtonTableCellView(QString templateIdentifier, QString keyPath, QObject *parent = nullptr);

    // The values the button offers: the item's matching strings for the key path, one per person of a list.
    virtual QStringList stringsForFollowButton(const TWManagedAbstractMedium &medium) const;
    // Whether the button shows in a cell drawn with `option` (hovered or selected, and not empty).
    bool isFollowButtonShown(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The button's place in a cell.
    static QRectF followButtonRectForCellFrame(const QRectF &cellFrame);
    static constexpr qreal followButtonWidth = 14;

    // The button's action: one value searches at once (null answer); several give a menu to pop up, whose items
    // search for their title; none does nothing.
    QMenu *followButtonClicked(const QModelIndex &index);
    // Searches the library for the menu item's title, in every field.
    void searchForComponentFromFollowButtonMenu(const QString &value, const TWManagedAbstractMedium &medium);
    // Where the search goes; by default the search helper of the item's document.
    using SearchAction = std::function<void(const QString &value)>;
    void setSearchAction(SearchAction action) { m_searchAction = std::move(action); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    QRectF textFrameForCellFrame(const QRectF &cellFrame, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const override;

private:
    SearchAction m_searchAction;
};
