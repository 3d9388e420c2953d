/*
 * Draws an on/off switch from images and lets mouse or keyboard change it. Two states are kept
 * apart: the boolean value, and a slider position from 0 (off) to 1 (on) that decides what is
 * painted. Dragging moves only the position; the release turns it into a value. Clicks, keys and
 * drags all end in setBoolValue, which slides the thumb to its end and emits the signal only if
 * the value changed.
 */
#include "TWSlidingToggleView.h"

#include "PaintingHelpers.h"
#include "StringTable.h"
#include "TWBlockAnimation.h"
#include "TWDrawThreePartImageNamed.h"
#include "TWExpectImageNamed.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double fullTravelDuration = 0.1; // seconds

QImage namedImage(const char *name)
{
    return TWExpectImageNamed::imageNamed(QString::fromLatin1(name), true);
}

} // namespace

TWSlidingToggleView::TWSlidingToggleView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(foundation::localizedString(QStringLiteral("On/Off")));
    setBoolValue(false, false);
}

TWSlidingToggleView::~TWSlidingToggleView() = default;

void TWSlidingToggleView::setSliderPosition(double sliderPosition)
{
    const double clamped = std::clamp(sliderPosition, 0.0, 1.0);
    if (clamped == m_sliderPosition)
        return;
    m_sliderPosition = clamped;
    update();
}

void TWSlidingToggleView::setBoolValue(bool boolValue, bool animate)
{
    const bool changes = boolValue != m_boolValue;
    const double target = boolValue ? 1.0 : 0.0;
    // A slide still under way is stopped first, otherwise two animations would move the thumb at
    // once.
    if (m_slide) {
        m_slide->stopAnimation();
        m_slide->deleteLater();
    }
    // The time shrinks with the distance left, so the speed stays the same: from 0.25 to 1 takes
    // 0.075 seconds. If the thumb is already at its target, no animation is made.
    const double duration = animate ? fullTravelDuration * std::abs(target - m_sliderPosition) : 0.0;
    if (duration > 0) {
        // Not blocking: the row goes on with its own work while the thumb slides.
        auto *slide = new TWBlockAnimation(duration, appkit::Animation::AnimationCurve::Linear, this);
        slide->setAnimationBlockingMode(appkit::Animation::AnimationBlockingMode::Nonblocking);
        const double start = m_sliderPosition;
        slide->setProgressCallback([this, start, target](float, float value) {
            // Blends from start to target: from 0.25 to 1, a progress of 0.5 gives 0.625.
            setSliderPosition(value * target + (1.0 - value) * start);
            repaint();
        });
        connect(slide, &appkit::Animation::animationDidEnd, slide, &QObject::deleteLater);
        m_slide = slide;
        slide->startAnimation();
    } else {
        setSliderPosition(target);
    }
    // Tested only after the thumb was sent to its target, so a drag released on its old side still
    // slides back, without a signal.
    if (!changes)
        return;
    // Stored before the signal, so that listeners who ask for the value get the new one.
    m_boolValue = boolValue;
    // A binding to "boolValue" hears this and writes the value to its object.
    emit boolValueChanged(boolValue);
}

void TWSlidingToggleView::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

QImage TWSlidingToggleView::thumbImageForHighlighted(bool highlighted) const
{
    return namedImage(highlighted ? "UISwitchThumbPressed" : "UISwitchThumb");
}

QRectF TWSlidingToggleView::thumbRectAtSliderPosition(double position) const
{
    const QImage thumb = thumbImageForHighlighted(m_highlighted);
    // The thumb is scaled to the height of the widget. A missing image counts as 1 by 1, giving a
    // square: at 38 by 18 the thumb is 18 wide and position 0.5 puts its left edge at 10.
    const QSizeF thumbSize = thumb.isNull() ? QSizeF(1, 1) : thumb.deviceIndependentSize();
    const qreal height = this->height();
    const qreal thumbWidth = thumbSize.width() * height / thumbSize.height();
    return QRectF((width() - thumbWidth) * position, 0, thumbWidth, height);
}

// The reverse of thumbRectAtSliderPosition, with the thumb centred on the point. For a thumb 18
// wide in a widget of 38, x = 19 gives (19 - 9) / 20 = 0.5. Without room to travel the position
// stays, which also avoids dividing by zero.
double TWSlidingToggleView::sliderPositionFromPoint(const QPointF &point) const
{
    const qreal thumbWidth = thumbRectAtSliderPosition(0).width();
    const qreal travel = width() - thumbWidth;
    if (travel <= 0)
        return m_sliderPosition;
    return std::clamp((point.x() - (0 + thumbWidth / 2)) / travel, 0.0, 1.0);
}

QSize TWSlidingToggleView::sizeHint() const
{
    return {38, 18};
}

void TWSlidingToggleView::drawSide(QPainter &painter, const QRectF &part, const QString &trackName,
                                   const QString &labelName, qreal thumbCentre) const
{
    const QImage track = TWExpectImageNamed::imageNamed(trackName, true);
    const QImage label = TWExpectImageNamed::imageNamed(labelName, true);
    if (part.isEmpty() || track.isNull())
        return;
    const qreal scale = part.height() / track.deviceIndependentSize().height();
    // SourceAtop paints only where the layer already has pixels, so the straight-edged track takes
    // the shape of the mask.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.drawImage(part, track);
    if (label.isNull())
        return;
    const QSizeF labelSize = label.deviceIndependentSize() * scale;
    const qreal reach = width() * 0.5 * 0.89;
    // A part whose centre lies left of the thumb's centre has its label placed to the left, the
    // other part to the right.
    const qreal direction = part.center().x() <= thumbCentre ? -1.0 : 1.0;
    const QRectF labelRect(thumbCentre + direction * (reach - labelSize.width() / 2),
                           (height() - labelSize.height()) / 2, labelSize.width(), labelSize.height());
    painter.drawImage(labelRect, label);
}

void TWSlidingToggleView::paintEvent(QPaintEvent *)
{
    QPainter widgetPainter(this);
    // The switch is composited as one layer: the mask's pixels limit every later piece.
    QImage layer =
        appkit::PaintingHelpers::transparencyLayer(size(), appkit::PaintingHelpers::devicePixelRatio(widgetPainter));
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF bounds = rect();
        TWDrawThreePartImageNamed(painter, QStringLiteral("UISwitchShapeMask"), false, QPainter::CompositionMode_Source,
                                  true, 1.0, bounds);
        const QImage thumb = thumbImageForHighlighted(m_highlighted);
        const QRectF thumbRect = thumbRectAtSliderPosition(m_sliderPosition);
        const qreal centre = thumbRect.x() + thumbRect.width() / 2;
        // Both sides meet at the thumb's centre, so the seam lies under the thumb, which is
        // painted last.
        const QRectF left(bounds.x(), bounds.y(), centre - bounds.x(), bounds.height());
        const QRectF right(centre, bounds.y(), bounds.right() - centre, bounds.height());
        if (m_sliderPosition > 0)
            drawSide(painter, left, QStringLiteral("UISwitchTrackBlue Center"), QStringLiteral("UISwitchButtonOn"),
                     centre);
        if (m_sliderPosition < 1)
            drawSide(painter, right, QStringLiteral("UISwitchTrackClear Center"), QStringLiteral("UISwitchButtonOff"),
                     centre);
        TWDrawThreePartImageNamed(painter, QStringLiteral("UISwitchShapeShadow"), false,
                                  QPainter::CompositionMode_SourceAtop, true, 1.0, bounds);
        // Unlike the tracks and the shadow, the thumb is drawn with SourceOver and so is not cut
        // to the mask.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (!thumb.isNull())
            painter.drawImage(thumbRect, thumb);
    }
    widgetPainter.drawImage(QPointF(0, 0), layer);
}

void TWSlidingToggleView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Resetting m_dragged here makes a press count as a click until the mouse moves.
    m_tracking = true;
    m_dragged = false;
    setHighlighted(true);
    event->accept();
}

void TWSlidingToggleView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking)
        return;
    m_dragged = true;
    setSliderPosition(sliderPositionFromPoint(event->position()));
}

void TWSlidingToggleView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    // A click flips the value; after a drag the nearer end wins, with exactly 0.5 counting as off.
    const bool newValue = m_dragged ? m_sliderPosition > 0.5 : !m_boolValue;
    setBoolValue(newValue);
    setHighlighted(false);
}

void TWSlidingToggleView::keyPressEvent(QKeyEvent *event)
{
    // Other keys go to the base class, so they keep their usual handling.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        setBoolValue(!m_boolValue);
    else
        QWidget::keyPressEvent(event);
}
