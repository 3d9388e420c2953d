/*
 * Draws a button through a chain of virtual steps that share one painter: paintEvent calls
 * drawWithFrame, which draws the bezel and then the interior, and the interior splits its frame
 * between drawImage and drawTitle. A subclass can replace one step and keep the rest. Pressed and
 * checked state come from QAbstractButton and decide both the bezel's look and which image is
 * shown. sizeHint measures the stored image and title, so setters that change these also call
 * updateGeometry to make layouts ask again.
 */
#include "ButtonCell.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace appkit {

namespace {

constexpr qreal ImageTitleSpacing = 4;

qreal titlePointSize(ControlSize size)
{
    switch (size) {
    case ControlSize::Regular:
        return 13;
    case ControlSize::Small:
        return 11;
    case ControlSize::Mini:
        return 9;
    }
    return 13;
}

} // namespace

ButtonCell::ButtonCell(QWidget *parent) : QAbstractButton(parent) {}

void ButtonCell::setImage(const QImage &image)
{
    m_image = image;
    updateGeometry();
    update();
}

void ButtonCell::setAlternateImage(const QImage &image)
{
    m_alternateImage = image;
    // The size hint measures only the main image, so a repaint is enough here.
    update();
}

void ButtonCell::setTitle(const QString &title)
{
    setText(title);
    updateGeometry();
}

void ButtonCell::setImagePosition(ImagePosition position)
{
    m_imagePosition = position;
    updateGeometry();
    update();
}

void ButtonCell::setControlSize(ControlSize size)
{
    m_controlSize = size;
    // Starts from the current font so that only its size changes; family and weight stay.
    QFont smaller = font();
    smaller.setPointSizeF(titlePointSize(size));
    setFont(smaller);
    updateGeometry();
}

void ButtonCell::setBezelStyle(int style)
{
    m_bezelStyle = style;
    update();
}

void ButtonCell::setBordered(bool bordered)
{
    m_bordered = bordered;
    update();
}

QImage ButtonCell::displayedImage() const
{
    // Each mask is tested for its contents bit alone. The default highlight mask is 2 | 4 = 6, and
    // 6 & 1 is 0, so pressing keeps the main image until a caller sets that bit. Without an
    // alternate image the main one is used in every state.
    const bool showAlternate =
        ((m_highlightsBy & ContentsCellMask) && isDown()) || ((m_showsStateBy & ContentsCellMask) && state() != 0);
    return showAlternate && !m_alternateImage.isNull() ? m_alternateImage : m_image;
}

void ButtonCell::drawWithFrame(QPainter &painter, const QRectF &frame)
{
    if (m_bordered)
        drawBezelWithFrame(painter, frame);
    drawInteriorWithFrame(painter, frame);
}

void ButtonCell::drawBezelWithFrame(QPainter &painter, const QRectF &frame)
{
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = frame.toAlignedRect();
    // initFrom knows nothing of pressed or checked, so these are added here. Pressed wins: a
    // checked button held down is drawn sunken, not on.
    if (isDown())
        option.state |= QStyle::State_Sunken;
    else if (state() != 0)
        option.state |= QStyle::State_On;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
}

void ButtonCell::drawInteriorWithFrame(QPainter &painter, const QRectF &frame)
{
    const QImage image = m_imagePosition == ImagePosition::NoImage ? QImage() : displayedImage();
    const QString title = m_imagePosition == ImagePosition::ImageOnly ? QString() : text();
    // With just one part to draw, it gets the whole frame and no spacing; with neither, nothing is
    // drawn.
    if (image.isNull() || title.isEmpty()) {
        if (!image.isNull())
            drawImage(painter, image, frame);
        if (!title.isEmpty())
            drawTitle(painter, title, frame);
        return;
    }
    const QSizeF imageSize = image.deviceIndependentSize();
    QRectF imageFrame = frame;
    QRectF titleFrame = frame;
    switch (m_imagePosition) {
    // In a frame from 0 to 100, a 16-wide image takes 0 to 16 and the title 20 to 100. ImageRight
    // mirrors this: image 84 to 100, title 0 to 80. Above and below split the height with no gap.
    case ImagePosition::ImageLeft:
        imageFrame.setWidth(imageSize.width());
        titleFrame.setLeft(imageFrame.right() + ImageTitleSpacing);
        break;
    case ImagePosition::ImageRight:
        imageFrame.setLeft(frame.right() - imageSize.width());
        titleFrame.setRight(imageFrame.left() - ImageTitleSpacing);
        break;
    case ImagePosition::ImageAbove:
        imageFrame.setHeight(imageSize.height());
        titleFrame.setTop(imageFrame.bottom());
        break;
    case ImagePosition::ImageBelow:
        imageFrame.setTop(frame.bottom() - imageSize.height());
        titleFrame.setBottom(imageFrame.top());
        break;
    // Only ImageOverlaps gets here, as NoImage and ImageOnly leave one part empty and have
    // returned. Both parts keep the full frame, and the title is drawn second, on top of the
    // image.
    default:
        break;
    }
    drawImage(painter, image, imageFrame);
    drawTitle(painter, title, titleFrame);
}

void ButtonCell::drawImage(QPainter &painter, const QImage &image, const QRectF &frame)
{
    const QSizeF size = image.deviceIndependentSize();
    // An image larger than the frame isn't scaled or clipped here: 20 wide in a frame of 16 starts
    // 2 to the left and sticks out equally on both sides.
    const QPointF origin(frame.x() + (frame.width() - size.width()) / 2,
                         frame.y() + (frame.height() - size.height()) / 2);
    painter.save();
    // Multiplies rather than sets the opacity, so one already on the painter still counts; restore
    // then undoes the dimming before the title is drawn.
    if (!isEnabled())
        painter.setOpacity(painter.opacity() * 0.5);
    painter.drawImage(origin, image);
    painter.restore();
}

void ButtonCell::drawTitle(QPainter &painter, const QString &title, const QRectF &frame)
{
    painter.save();
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(
        frame, Qt::AlignVCenter | (m_imagePosition == ImagePosition::ImageLeft ? Qt::AlignLeft : Qt::AlignHCenter),
        title);
    painter.restore();
}

QSize ButtonCell::sizeHint() const
{
    const QSizeF imageSize = m_image.isNull() ? QSizeF() : m_image.deviceIndependentSize();
    const QSize textSize = text().isEmpty() || m_imagePosition == ImagePosition::ImageOnly
                               ? QSize()
                               : fontMetrics().size(Qt::TextSingleLine, text());
    // A border adds 12 to the width and half of that to the height. With a 16 by 16 image at the
    // left and a title of 40 by 15, the hint is 16 + 4 + 40 + 12 = 72 wide and 16 + 6 = 22 high.
    // Stacked, the same parts give 40 + 12 = 52 by 16 + 15 + 6 = 37.
    const int margin = m_bordered ? 12 : 0;
    const bool sideBySide = m_imagePosition == ImagePosition::ImageLeft || m_imagePosition == ImagePosition::ImageRight;
    const int spacing = !imageSize.isEmpty() && !textSize.isEmpty() ? int(ImageTitleSpacing) : 0;
    if (sideBySide)
        return QSize(int(std::ceil(imageSize.width())) + spacing + textSize.width() + margin,
                     std::max(int(std::ceil(imageSize.height())), textSize.height()) + margin / 2);
    return QSize(std::max(int(std::ceil(imageSize.width())), textSize.width()) + margin,
                 int(std::ceil(imageSize.height())) + textSize.height() + margin / 2);
}

void ButtonCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    drawWithFrame(painter, QRectF(rect()));
}

void ButtonCell::mousePressEvent(QMouseEvent *event)
{
    // Other mouse buttons, and a disabled button, take the base class's usual path, where the
    // action waits for the release.
    if (m_sendsActionOnMouseDown && event->button() == Qt::LeftButton && isEnabled()) {
        // The whole press, release and action at once, so the release that follows finds nothing to do.
        click();
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

} // namespace appkit
