#include "TWHUDProgressIndicator.h"

#include "Timer.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

using foundation::Timer;

namespace {

// Colours are given as hue, saturation, brightness and alpha.
QColor hsb(double hue, double saturation, double brightness, double alpha)
{
    return QColor::fromHsvF(float(hue), float(saturation), float(brightness), float(alpha));
}

// Rounds half to even whatever the floating-point rounding mode is.
double roundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double difference = value - floor;
    if (difference > 0.5)
        return floor + 1;
    if (difference < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1;
}

// A top-to-bottom gradient between two colours over `rect`.
QLinearGradient verticalGradient(const QRectF &rect, const QColor &start, const QColor &end)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    return gradient;
}

struct BarColours {
    QColor fillStart = hsb(223.0 / 359.0, 0.04, 0.66, 0.6);
    QColor fillEnd = hsb(0, 0, 0.38, 0.6);
    QColor trackStart = hsb(0, 0, 0.59, 0.3);
    QColor trackEnd = hsb(0, 0, 0.15, 0.3);
};

const BarColours &barColours()
{
    static const BarColours colours;
    return colours;
}

constexpr double StripeWidth = 8;

// Upright stripes, 8 points clear and 8 points of white at 15 %, with hard edges; tiled and turned by 45 degrees
// when drawn.
const QImage &stripesTile()
{
    static const QImage tile = [] {
        QImage image(int(2 * StripeWidth), 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QColor stripe = hsb(0, 0, 1, 0.15);
        for (int x = int(StripeWidth); x < int(2 * StripeWidth); ++x)
            image.setPixelColor(x, 0, stripe);
        return image;
    }();
    return tile;
}

// Redraws of moving stripes come at most this often.
const auto StripesFrameInterval =
    std::chrono::duration_cast<Timer::Clock::duration>(std::chrono::duration<double>(1.0 / 30.0));

} // namespace

TWHUDProgressIndicator::TWHUDProgressIndicator(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    setFixedHeight(BarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

TWHUDProgressIndicator::~TWHUDProgressIndicator()
{
    stopAnimation();
}

QSize TWHUDProgressIndicator::sizeHint() const
{
    return QSize(QProgressBar::sizeHint().width(), BarHeight);
}

QSize TWHUDProgressIndicator::minimumSizeHint() const
{
    return QSize(QProgressBar::minimumSizeHint().width(), BarHeight);
}

void TWHUDProgressIndicator::setDoubleValue(double value)
{
    const double rounded = roundHalfEven(value * 100) / 100;
    if (!(std::fabs(rounded - m_doubleValue) > std::numeric_limits<double>::epsilon()))
        return;
    m_doubleValue = rounded;
    // The base class only tells assistive tools the percentage; it would repaint at once, which the panel's
    // throttling decides instead.
    setUpdatesEnabled(false);
    if (!m_indeterminate)
        setValue(int(std::lround(std::clamp(rounded, 0.0, 1.0) * 100)));
    setUpdatesEnabled(true);
    setNeedsDisplay();
}

void TWHUDProgressIndicator::setIndeterminate(bool indeterminate)
{
    if (m_indeterminate == indeterminate)
        return;
    m_indeterminate = indeterminate;
    setUpdatesEnabled(false);
    if (indeterminate) {
        setRange(0, 0);
    } else {
        setRange(0, 100);
        setValue(int(std::lround(std::clamp(m_doubleValue, 0.0, 1.0) * 100)));
    }
    setUpdatesEnabled(true);
    if (!indeterminate)
        stopAnimation();
    setNeedsDisplay();
}

void TWHUDProgressIndicator::setNeedsDisplay()
{
    m_needsDisplay = true;
    update();
}

void TWHUDProgressIndicator::displayIfNeeded()
{
    if (m_needsDisplay && isVisible())
        repaint();
}

void TWHUDProgressIndicator::stopAnimation()
{
    if (m_redrawRequest)
        m_redrawRequest->invalidate();
    m_redrawRequest.reset();
}

void TWHUDProgressIndicator::hideEvent(QHideEvent *event)
{
    QProgressBar::hideEvent(event);
    stopAnimation();
}

void TWHUDProgressIndicator::viewWillDraw()
{
    // One request at a time: however often the bar is drawn, the stripes move at most 30 times a second.
    if (!m_indeterminate || !isVisible() || (m_redrawRequest && m_redrawRequest->isValid()))
        return;
    m_redrawRequest = Timer::scheduledTimer(
        Timer::now() + StripesFrameInterval, [this] { setNeedsDisplay(); }, Timer::Modes::Common);
}

void TWHUDProgressIndicator::paintEvent(QPaintEvent *)
{
    viewWillDraw();
    m_needsDisplay = false;

    const BarColours &colours = barColours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = QRectF(rect()).adjusted(0.5, 1, -0.5, -1).translated(0, -0.5);

    // A dark edge just outside the bar's lower side.
    painter.fillRect(bar.translated(0, bar.height() - 0.5), hsb(0, 0, 0, 0.5));
    painter.fillRect(bar, verticalGradient(bar, colours.trackStart, colours.trackEnd));

    if (m_indeterminate) {
        painter.fillRect(bar, verticalGradient(bar, colours.fillStart, colours.fillEnd));
        // The stripes as if seen through the bar moved right by the phase, so they glide left as it grows.
        QBrush stripes(stripesTile());
        QTransform transform;
        transform.translate(-double(m_animationPhase + StripeWidth), 0);
        transform.rotate(45);
        stripes.setTransform(transform);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(bar, stripes);
        painter.restore();
        ++m_animationPhase;
    } else {
        const double range = maxValue() - minValue();
        // A value past the end (the panel passes values of 1 and more on) fills the bar, never more.
        const double fraction = range > 0 ? std::clamp(m_doubleValue / range, 0.0, 1.0) : 0.0;
        QRectF done = bar;
        done.setWidth(roundHalfEven(fraction * bar.width()) + 0.5);
        painter.fillRect(done, verticalGradient(bar, colours.fillStart, colours.fillEnd));
    }

    // Outline: darker lines along the top and bottom inside the bar, then a light rounded edge.
    painter.save();
    painter.setClipRect(bar);
    const QRectF frame = bar.adjusted(-1, 0, 1, 0);
    const QColor shade = hsb(0, 0, 0, 0.25);
    painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), 1), shade);
    painter.fillRect(QRectF(frame.left(), frame.bottom() - 1, frame.width(), 1), shade);
    painter.restore();
    painter.setPen(QPen(hsb(0, 0, 0.67, 0.8), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bar, 2, 2);
}
