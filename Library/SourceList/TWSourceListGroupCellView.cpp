/*
 * Shows a source's title in a small bold grey label at the bottom left of the cell. A change of
 * source or of its title runs one update for the label and the accessible text.
 */
#include "TWSourceListGroupCellView.h"

#include "TWSourceViewController.h"

#include <QtWidgets/QLabel>

#include <algorithm>

namespace {

constexpr int leading = 6;
constexpr int trailing = 24; // room for the disclosure button

} // namespace

TWSourceListGroupCellView::TWSourceListGroupCellView(QWidget *parent)
    : TWSourceListCellView(parent), m_textField(new QLabel(this))
{
    // The label lets the mouse through to the cell below it.
    m_textField->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textField->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    QFont font = m_textField->font();
    font.setBold(true);
    // Fonts may be sized in points or in pixels.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * 0.85)));
    m_textField->setFont(font);
    QPalette palette = m_textField->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.44, 0.47, 0.52));
    m_textField->setPalette(palette);
}

void TWSourceListGroupCellView::objectValueDidChange()
{
    if (objectValue())
        observeObjectValue(QStringLiteral("title"), false, [this] { updateTitle(); });
    updateTitle();
}

void TWSourceListGroupCellView::updateTitle()
{
    m_textField->setText(objectValue() ? objectValue()->title() : QString());
    updateAccessibleText();
}

void TWSourceListGroupCellView::resizeEvent(QResizeEvent *event)
{
    TWSourceListCellView::resizeEvent(event);
    // A cell 200 wide gives the label 200 - 6 - 24 = 170; below 30 the width stays at 0. The 4
    // taken off the height lift the bottom-aligned text.
    m_textField->setGeometry(leading, 0, std::max(0, width() - leading - trailing), height() - 4);
}
