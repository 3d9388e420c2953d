/*
 * Shows a source's title in one text field that fills the cell. Setting a source and later title
 * changes both end in the same update, which refreshes the accessible text as well.
 */
#include "TWSourceListGhostCellView.h"

#include "TWGhostSourceTextFieldCell.h"
#include "TWSourceViewController.h"

TWSourceListGhostCellView::TWSourceListGhostCellView(QWidget *parent)
    : TWSourceListCellView(parent), m_textField(new TWGhostSourceTextFieldCell(this))
{
    m_textField->setAlignment(Qt::AlignCenter);
}

void TWSourceListGhostCellView::setDarkBackground(bool dark)
{
    TWSourceListCellView::setDarkBackground(dark);
    QPalette palette = m_textField->palette();
    palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
    m_textField->setPalette(palette);
    m_textField->setInteriorBackgroundStyle(dark ? TWGhostSourceTextFieldCell::BackgroundStyle::Dark
                                                 : TWGhostSourceTextFieldCell::BackgroundStyle::Normal);
}

void TWSourceListGhostCellView::objectValueDidChange()
{
    // No initial call is requested because the title is set right below; that call also empties
    // the field when the source is null.
    if (objectValue())
        observeObjectValue(QStringLiteral("title"), false, [this] { updateTitle(); });
    updateTitle();
}

void TWSourceListGhostCellView::updateTitle()
{
    m_textField->setText(objectValue() ? objectValue()->title() : QString());
    updateAccessibleText();
}

void TWSourceListGhostCellView::resizeEvent(QResizeEvent *event)
{
    // The field has no layout, so it follows the cell's size here.
    TWSourceListCellView::resizeEvent(event);
    m_textField->setGeometry(rect());
}
