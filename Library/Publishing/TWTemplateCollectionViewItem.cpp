/*
 * Shows one template as a thumbnail above its name and keeps the selected flag for the pair.
 * Setting the represented object refreshes picture, text and accessible name together; changing
 * the selection only repaints the image view.
 */
#include "TWTemplateCollectionViewItem.h"

#include "TWAbstractTemplate.h"
#include "TWSelectableShadowedCollectionItemImageView.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

TWTemplateCollectionViewItem::TWTemplateCollectionViewItem(QWidget *parent)
    : QWidget(parent), m_imageView(new TWSelectableShadowedCollectionItemImageView(this)), m_textField(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_imageView->setMinimumSize(96, 96);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_textField->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_textField->setWordWrap(true);
    // The stretch of 1 gives spare height to the picture, while the label keeps what its text
    // needs.
    layout->addWidget(m_imageView, 1);
    layout->addWidget(m_textField);
}

void TWTemplateCollectionViewItem::setRepresentedObject(std::shared_ptr<TWAbstractTemplate> representedObject,
                                                        const QModelIndex &row)
{
    m_representedObject = std::move(representedObject);
    m_imageView->setCollectionViewItem(row);
    // A null template or thumbnail sets an empty pixmap, so a reused item does not keep showing
    // the previous template's picture.
    const QImage thumbnail = m_representedObject ? m_representedObject->thumbnail() : QImage();
    m_imageView->setPixmap(thumbnail.isNull() ? QPixmap() : QPixmap::fromImage(thumbnail));
    const QString name = m_representedObject ? m_representedObject->localizedName() : QString();
    m_textField->setText(name);
    setAccessibleName(name);
}

void TWTemplateCollectionViewItem::setSelected(bool selected)
{
    // Setting the same state again costs no repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_imageView->update();
}
