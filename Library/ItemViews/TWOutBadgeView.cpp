/*
 * Turns a due date into a painted badge: dueDay reduces the value to a local day or to nothing,
 * and isLate compares that day with today to choose colour and text. The drawing sits in the
 * static drawBadge, which paintEvent calls with the widget's own fields, so a caller with only a
 * painter gets the same badge. Today's date is read at each paint, so a badge turns late at the
 * first repaint after midnight.
 */
#include "TWOutBadgeView.h"

#include "SelectionMarker.h"
#include "StringTable.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

#include <cmath>

TWOutBadgeView::TWOutBadgeView(QWidget *parent) : QWidget(parent)
{
    // The badge lies over covers and rows whose clicks it must not take.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TWOutBadgeView::setDueDate(const QVariant &dueDate)
{
    m_dueDate = dueDate;
    update();
}

void TWOutBadgeView::setFontSize(double fontSize)
{
    m_fontSize = fontSize;
    update();
}

std::optional<QDate> TWOutBadgeView::dueDay(const QVariant &dueDate)
{
    if (!dueDate.isValid() || dueDate.isNull() || appkit::selectionMarkerInValue(dueDate))
        return std::nullopt;
    if (dueDate.typeId() == QMetaType::QDate)
        return dueDate.toDate();
    if (dueDate.typeId() == QMetaType::QDateTime) {
        const QDateTime dateTime = dueDate.toDateTime();
        // The local day can differ from the stored one: 23:30 UTC is already the next day at
        // UTC+1. An invalid date-time falls through to no badge.
        if (dateTime.isValid())
            return dateTime.toLocalTime().date();
    }
    return std::nullopt;
}

bool TWOutBadgeView::isLate(const QDate &dueDay, const QDate &today)
{
    // Strictly before: an item due on the 10th is not late on the 10th, but is on the 11th.
    return dueDay.toJulianDay() < today.toJulianDay();
}

QColor TWOutBadgeView::badgeColor(bool late)
{
    return QColor::fromRgbF(1.0f, late ? 0.0f : 0.823f, 0.0f, 0.9f);
}

void TWOutBadgeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawBadge(painter, rect(), m_dueDate, m_drawAsTriangleOnly, m_fontSize);
}

void TWOutBadgeView::drawBadge(QPainter &painter, const QRectF &bounds, const QVariant &dueDate, bool triangleOnly,
                               double fontSize)
{
    const std::optional<QDate> day = dueDay(dueDate);
    if (!day)
        return;
    const bool late = isLate(*day, QDate::currentDate());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeColor(late));

    if (triangleOnly) {
        // The corner at the bottom right, bounded by the bottom and right edges.
        const QPointF corners[] = {bounds.bottomLeft(), bounds.bottomRight(), bounds.topRight()};
        painter.drawPolygon(corners, 3);
        painter.restore();
        return;
    }

    // The sash runs from the top left to the bottom right across the top-right corner.
    const QPointF centre = bounds.center();
    painter.translate(centre);
    painter.rotate(45);
    painter.translate(-centre);

    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(fontSize > 0 ? fontSize : 12);
    const QString text = foundation::localizedString(late ? QStringLiteral("Late!") : QStringLiteral("Out"));
    const qreal t = QFontMetricsF(font).height();
    const qreal diagonal = std::hypot(bounds.width(), bounds.height());
    const qreal bandHeight = 4 * t / 3;
    // In the rotated frame up points to the top right, so the band's lower edge runs through the
    // centre and its body lies on the corner's side. Bounds of 30 by 40 give a length of 50.
    const QRectF band(centre.x() - diagonal / 2, centre.y() - bandHeight, diagonal, bandHeight);
    painter.fillRect(band, badgeColor(late));

    // Centres the text in the band, then lifts it by 1: with t = 15 the band is 20 high, leaving
    // 3.5 below the text and 1.5 above.
    const qreal textBottom = band.bottom() - ((bandHeight - t) / 2 + 1);
    const QRectF textRect(band.left(), textBottom - t, band.width(), t);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::AlignCenter, text);
    painter.restore();
}
