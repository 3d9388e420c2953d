#pragma once

#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

class QAbstractItemView;

// The image of a collection item, shrunk to fit within a 5-point margin: with a drop shadow, or, when the item is
// selected, with a focus ring (collection view focused) or a rounded plate in the selection colour around it.
// The collection view is the nearest enclosing item view; the item is a row of its model. Clicks go through to the
// widgets behind it. Main thread only.
class TWSelectableShadowedCollectionItemImageView : public QLabel {
    Q_OBJECT
public:
    explicit TWSelectableShadowedCollectionItemImageView(QWidget *parent = nullptr);
    ~TWSelectableShadowedCollectionItemImageView() override;

    // Held weakly: an item removed from the model is no item.
    QPersistentModelIndex collectionViewItem() const;
    void setCollectionViewItem(const QModelIndex &collectionViewItem);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void viewDidMoveToWindow();
    QAbstractItemView *enclosingCollectionView() const;
    bool collectionViewIsFirstResponder(const QAbstractItemView *collectionView) const;

    QPersistentModelIndex m_collectionViewItem;
    QPointer<QObject> m_firstResponderObserver;
    QPointer<QWidget> m_window;
};
