#pragma once

#include <QtCore/QPersistentModelIndex>
#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class TWAbstractTemplate;
class TWSelectableShadowedCollectionItemImageView;

// One template in a chooser grid: its thumbnail (with the selection ring drawn by the image view) over its name.
// Shown by a TWTemplateCollectionView for one row of its model. Main thread only.
class TWTemplateCollectionViewItem : public QWidget {
    Q_OBJECT
public:
    explicit TWTemplateCollectionViewItem(QWidget *parent = nullptr);

    std::shared_ptr<TWAbstractTemplate> representedObject() const { return m_representedObject; }
    // Shows the template, and links the image view to the item's row so it can draw the selection.
    void setRepresentedObject(std::shared_ptr<TWAbstractTemplate> representedObject, const QModelIndex &row);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    TWSelectableShadowedCollectionItemImageView *imageView() const { return m_imageView; }
    QLabel *textField() const { return m_textField; }

private:
    std::shared_ptr<TWAbstractTemplate> m_representedObject;
    bool m_selected = false;
    TWSelectableShadowedCollectionItemImageView *m_imageView;
    QLabel *m_textField;
};
