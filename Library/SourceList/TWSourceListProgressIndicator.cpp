/*
 * Draws either a rounded bar or a twelve-spoke spinner, both through drawIndicator. The timer only
 * advances the phase and asks for a repaint; the picture is worked out anew from phase or value in
 * each paint. On a dark row the same drawing goes to an off-screen layer first and is turned white
 * there.
 */
#include "TWSourceListProgressIndicator.h"

#include "PaintingHelpers.h"
#include "TWSourceListTableRowView.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace {

constexpr int spokes = 12;
constexpr int spinnerInterval = 83; // ms, one spoke further: a turn per second

} // namespace

TWSourceListProgressIndicator::TWSourceListProgressIndicator(Style style, QWidget *parent)
    : QWidget(parent), m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(spinnerInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The phase wraps from 11 to 0, which keeps it in the range the age sum in drawIndicator
        // relies on.
        m_phase = (m_phase + 1) % spokes;
        update();
    });
}

void TWSourceListProgressIndicator::setDoubleValue(double value)
{
    if (value == m_doubleValue)
        return;
    m_doubleValue = value;
    update();
}

void TWSourceListProgressIndicator::startAnimation()
{
    // Starting a running QTimer restarts its interval, so repeated calls less than 83 ms apart
    // would hold the spinner still.
    if (!m_timer.isActive())
        m_timer.start();
}

void TWSourceListProgressIndicator::stopAnimation()
{
    m_timer.stop();
}

bool TWSourceListProgressIndicator::drawsOnDarkBackground() const
{
    for (QWidget *view = parentWidget(); view; view = view->parentWidget())
        if (auto *row = qobject_cast<TWSourceListTableRowView *>(view))
            return row->hasDarkInteriorBackground();
    return false;
}

void TWSourceListProgressIndicator::drawIndicator(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (m_style == Style::Bar) {
        const QRectF track(area.x() + 1, area.center().y() - 3, area.width() - 2, 6);
        QPainterPath trackPath;
        trackPath.addRoundedRect(track, 3, 3);
        painter.fillPath(trackPath, QColor::fromRgbF(0, 0, 0, 0.15));
        QRectF done = track;
        // The value is stored as given and limited here. In a 16 by 16 widget the track is 14
        // wide, so 0.5 fills 7.
        done.setWidth(track.width() * std::clamp(m_doubleValue, 0.0, 1.0));
        QPainterPath donePath;
        donePath.addRoundedRect(done, 3, 3);
        painter.fillPath(donePath, QColor::fromRgbF(0.25, 0.45, 0.85));
        return;
    }
    const QPointF centre = area.center();
    const qreal outer = std::min(area.width(), area.height()) / 2 - 0.5;
    for (int spoke = 0; spoke < spokes; ++spoke) {
        const double angle = 2 * M_PI * spoke / spokes;
        // Adding the spoke count keeps the remainder from going negative: at phase 2, spoke 11 has
        // age 3 and opacity 0.67. The newest spoke has 0.85, the oldest 0.19.
        const int age = (m_phase - spoke + spokes) % spokes;
        QPen pen(QColor::fromRgbF(0, 0, 0, 0.85 - 0.06 * age), 1.6, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Angle 0 points up, and as y grows downwards the spokes run clockwise.
        painter.drawLine(centre + QPointF(std::sin(angle), -std::cos(angle)) * outer * 0.5,
                         centre + QPointF(std::sin(angle), -std::cos(angle)) * outer);
    }
}

void TWSourceListProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter widgetPainter(this);
    if (!drawsOnDarkBackground()) {
        drawIndicator(widgetPainter);
        return;
    }
    QImage layer =
        appkit::PaintingHelpers::transparencyLayer(size(), appkit::PaintingHelpers::devicePixelRatio(widgetPainter));
    {
        // The inner scope ends this painter before the layer is drawn. SourceAtop keeps the
        // layer's alpha, so white replaces the colours while the fading of the spokes survives;
        // filling the widget directly would whiten the row behind.
        QPainter painter(&layer);
        drawIndicator(painter);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(rect(), Qt::white);
    }
    widgetPainter.drawImage(QPointF(0, 0), layer);
}
