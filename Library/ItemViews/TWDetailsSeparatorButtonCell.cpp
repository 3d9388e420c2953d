#include "TWDetailsSeparatorButtonCell.h"

#include "TWExpectImageNamed.h"

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <cmath>

namespace {

constexpr double imageWidth = 15;
constexpr double titleInset = 6;

QColor blended(const QColor &from, const QColor &to, double fraction)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * fraction),
                            float(from.greenF() + (to.greenF() - from.greenF()) * fraction),
                            float(from.blueF() + (to.blueF() - from.blueF()) * fraction), from.alphaF());
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The device grey of a colour, as the bar's colours are computed in grey.
QColor deviceGray(const QColor &color)
{
    const double gray = 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF();
    return QColor::fromRgbF(float(gray), float(gray), float(gray), color.alphaF());
}

} // namespace

TWDetailsSeparatorButtonCell::TWDetailsSeparatorButtonCell()
{
    setCellHeight(17);
}

void TWDetailsSeparatorButtonCell::setCellHeight(int height)
{
    const QImage source = TWExpectImageNamed::imageNamed(QStringLiteral("noun_project_5587"), true);
    if (source.isNull()) {
        m_image = QImage();
        return;
    }
    // The larger side becomes the height minus 4, both sides cut to whole points.
    const double side = std::max(0, height - 4);
    const QSizeF points = source.deviceIndependentSize();
    const double scale = side / std::max(points.width(), points.height());
    const QSize target(int(std::floor(points.width() * scale)), int(std::floor(points.height() * scale)));
    const qreal ratio = source.devicePixelRatio();
    m_image = source.scaled(target * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_image.setDevicePixelRatio(ratio);
}

QRectF TWDetailsSeparatorButtonCell::imageRectForBounds(const QRectF &bounds) const
{
    if (!m_showsImage)
        return {};
    return QRectF(bounds.right() - imageWidth, bounds.top(), imageWidth, bounds.height());
}

QRectF TWDetailsSeparatorButtonCell::titleRectForBounds(const QRectF &bounds) const
{
    QRectF rect = bounds.adjusted(titleInset, 0, -titleInset, 0);
    if (m_showsImage)
        rect.setRight(std::min(rect.right(), imageRectForBounds(bounds).left()));
    return rect;
}

QColor TWDetailsSeparatorButtonCell::baseColor(const QPalette &palette, bool highlighted)
{
    const QColor text = deviceGray(palette.color(QPalette::Active, QPalette::Text));
    const QColor background = deviceGray(palette.color(QPalette::Active, QPalette::Base));
    QColor base = blended(background, text, 0.15);
    if (highlighted)
        base = blended(base, text, 0.15);
    return withAlpha(base, 0.95);
}

void TWDetailsSeparatorButtonCell::drawWithFrame(QPainter &painter, const QRectF &frame, const QWidget &view,
                                                 const QString &title, const QPainterPath &clipPath) const
{
    painter.save();
    if (!clipPath.isEmpty())
        painter.setClipPath(clipPath, Qt::IntersectClip);
    drawInteriorWithFrame(painter, frame, view, title);
    painter.restore();
}

void TWDetailsSeparatorButtonCell::drawInteriorWithFrame(QPainter &painter, const QRectF &frame, const QWidget &view,
                                                         const QString &title) const
{
    const QPalette &palette = view.palette();
    const QColor text = deviceGray(palette.color(QPalette::Active, QPalette::Text));
    const QColor base = baseColor(palette, m_highlighted && !m_highlightOnlyImageRect);
    // One device pixel, in points.
    const double pixel = 1.0 / std::max<qreal>(1.0, view.devicePixelRatioF());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), pixel),
                     withAlpha(blended(base, Qt::white, 0.3), base.alphaF()));
    painter.fillRect(QRectF(frame.left(), frame.top() + pixel, frame.width(), frame.height() - 2 * pixel), base);
    painter.fillRect(QRectF(frame.left(), frame.bottom() - pixel, frame.width(), pixel),
                     withAlpha(blended(base, Qt::black, 0.18), base.alphaF()));

    const QRectF imageRect = imageRectForBounds(frame);
    if (m_highlighted && m_highlightOnlyImageRect && !imageRect.isEmpty()) {
        const QColor edge = blended(base, text, 0.18);
        painter.fillRect(QRectF(imageRect.left(), imageRect.top(), pixel, imageRect.height()), edge);
        painter.fillRect(QRectF(imageRect.right() - pixel, imageRect.top(), pixel, imageRect.height()), edge);
        painter.fillRect(imageRect.adjusted(pixel, 0, -pixel, 0), blended(base, text, 0.1));
    }

    if (!title.isEmpty()) {
        QFont font = view.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        // The secondary label colour: the text colour at half strength.
        painter.setPen(withAlpha(palette.color(QPalette::Active, QPalette::Text), 0.5));
        const QRectF titleRect = titleRectForBounds(frame);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(title, Qt::ElideRight, int(titleRect.width())));
    }
    if (!imageRect.isEmpty())
        drawImage(painter, frame);
}

void TWDetailsSeparatorButtonCell::drawImage(QPainter &painter, const QRectF &frame) const
{
    if (m_image.isNull())
        return;
    const QRectF imageRect = imageRectForBounds(frame);
    // A template image takes the text colour; drawn in a layer of its own so its opacity applies once.
    QImage tinted = m_image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&tinted);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRectF(QPointF(), QSizeF(tinted.size())), QColor(0x40, 0x40, 0x40));
    }
    tinted.setDevicePixelRatio(m_image.devicePixelRatio());
    const QSizeF size = tinted.deviceIndependentSize();
    const QPointF origin(imageRect.center().x() - size.width() / 2, imageRect.center().y() - size.height() / 2);
    painter.save();
    painter.setOpacity(!m_on && !m_highlighted ? 0.5 : 1.0);
    painter.drawImage(QRectF(origin, size), tinted);
    painter.restore();
}
