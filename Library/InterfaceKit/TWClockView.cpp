/*
 * Draws a rim and, for a valid date, both hands as one stroked path. Line widths and hand lengths
 * derive from the width at each paint, so the clock needs no layout step.
 */
#include "TWClockView.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>
#include <numbers>

namespace {

constexpr qreal SecondsPerHour = 3600;
constexpr qreal SecondsPerHalfDay = 43200;

} // namespace

TWClockView::TWClockView(QWidget *parent) : QWidget(parent) {}

void TWClockView::setDate(const QDateTime &date)
{
    m_date = date;
    update();
}

void TWClockView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const qreal rimWidth = 2 * bounds.width() / 33;
    const qreal handWidth = 3 * bounds.width() / 33;
    const QRectF face = bounds.adjusted(1, 1, -1, -1);
    const QColor grey = QColor::fromRgbF(0.5, 0.5, 0.5);

    painter.setPen(QPen(grey, rimWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal halfRim = rimWidth / 2;
    // A pen is centred on its path, so insetting by half its width keeps the whole rim inside the
    // face.
    painter.drawEllipse(face.adjusted(halfRim, halfRim, -halfRim, -halfRim));
    if (!m_date.isValid())
        return;

    // Seconds are counted from the start of the local day, the first second being 1; on a day that changes to or
    // from summer time the count is of seconds elapsed, not of the wall clock.
    const QDateTime local = m_date.toLocalTime();
    const qint64 second = local.date().startOfDay().secsTo(local) + 1;
    // Angles start at −π, which tip() turns into straight up, and grow clockwise. At 03:00 on an
    // ordinary day the count is 10801, so the hour angle is about −π/2, pointing right, and the
    // minute angle is just past −π.
    const qreal minuteAngle =
        std::fmod(qreal(second), SecondsPerHour) / SecondsPerHour * 2 * std::numbers::pi - std::numbers::pi;
    const qreal hourAngle =
        std::fmod(qreal(second), SecondsPerHalfDay) / SecondsPerHalfDay * 2 * std::numbers::pi - std::numbers::pi;
    // A view 33 points wide has a face of 31 and hands 3 thick, so the minute hand is (31 − 6) / 2
    // × 0.75 = 9.375 long.
    const qreal minuteLength = (face.width() - 2 * handWidth) / 2 * 0.75;
    const qreal hourLength = minuteLength * 0.7;
    const QPointF centre = face.center();
    auto tip = [&](qreal angle, qreal length) {
        return QPointF(centre.x() - std::sin(angle) * length, centre.y() + std::cos(angle) * length);
    };
    // Running from tip to centre to tip makes one path, whose round join covers the corner where
    // the hands meet.
    QPainterPath hands(tip(minuteAngle, minuteLength));
    hands.lineTo(centre);
    hands.lineTo(tip(hourAngle, hourLength));
    painter.strokePath(hands, QPen(grey, handWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}
