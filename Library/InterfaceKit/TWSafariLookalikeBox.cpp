#include "TWSafariLookalikeBox.h"

#include "PaintingHelpers.h"
#include "TWExpectImageNamed.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMainWindow>

namespace {

using appkit::PaintingHelpers;

// The stipple as a repeating brush, or none when the image is missing.
const QBrush &stippleBrush()
{
    static const QBrush brush = [] {
        const QImage image = TWExpectImageNamed::imageNamed(QStringLiteral("stipple_background"), true);
        return image.isNull() ? QBrush() : QBrush(image);
    }();
    return brush;
}

QGradientStops blackStops(qreal startAlpha, qreal endAlpha)
{
    return {{0.0, QColor::fromRgbF(0, 0, 0, float(startAlpha))}, {1.0, QColor::fromRgbF(0, 0, 0, float(endAlpha))}};
}

const QGradientStops &activeToolbarStops()
{
    static const QGradientStops stops = blackStops(0.01, 0.25);
    return stops;
}

const QGradientStops &inactiveToolbarStops()
{
    static const QGradientStops stops = blackStops(0.0, 0.08);
    return stops;
}

QColor white(qreal level, qreal alpha)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

// Drawing runs with y growing upwards from the bottom edge, as the strip's measures are given.
void flipToBottomLeftOrigin(QPainter &painter, qreal height)
{
    painter.translate(0, height);
    painter.scale(1, -1);
}

// Where the window's content begins below its own bars: the central widget of a main window, else the top of the
// window's contents.
int contentLayoutGuideTop(const QWidget *window)
{
    if (const auto *mainWindow = qobject_cast<const QMainWindow *>(window); mainWindow && mainWindow->centralWidget())
        return mainWindow->centralWidget()->geometry().top();
    return window->contentsRect().top();
}

// Keeps a widget's top edge at the top of its window's content as either of them moves or resizes.
class TopToContentLayoutGuideConstraint : public QObject {
public:
    TopToContentLayoutGuideConstraint(QWidget *view, QWidget *window) : QObject(view), m_view(view), m_window(window)
    {
        view->installEventFilter(this);
        window->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::Show:
            if (watched == m_view || watched == m_window)
                apply();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void apply()
    {
        if (!m_view || !m_window || !m_view->parentWidget())
            return;
        const int top = m_view->parentWidget()->mapFrom(m_window, QPoint(0, contentLayoutGuideTop(m_window))).y();
        if (m_view->y() != top)
            m_view->move(m_view->x(), top);
    }

    QPointer<QWidget> m_view;
    QPointer<QWidget> m_window;
};

} // namespace

TWSafariLookalikeBox::TWSafariLookalikeBox(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, isOpaque());
}

TWSafariLookalikeBox::~TWSafariLookalikeBox() = default;

void TWSafariLookalikeBox::paintEvent(QPaintEvent *)
{
    const qreal width = this->width();
    const qreal height = this->height();
    const QRectF bounds(0, 0, width, height);
    QPainter painter(this);
    const qreal scale = PaintingHelpers::devicePixelRatio(painter);

    QPainterPath outline;
    // Enlarged past the sides and the bottom, so only the two top corners are round inside the strip.
    outline.addRoundedRect(QRectF(-1, -20, width + 2, height + 20), 6, 6);
    const bool isMainWindow = window()->isActiveWindow();

    QImage backdrop = PaintingHelpers::transparencyLayer(size(), scale);
    QImage shade = PaintingHelpers::transparencyLayer(size(), scale);
    {
        QPainter layer(&backdrop);
        layer.fillRect(bounds, Qt::black);
        flipToBottomLeftOrigin(layer, height);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setClipPath(outline);
        if (stippleBrush().style() != Qt::NoBrush)
            layer.fillRect(bounds, stippleBrush());
    }
    {
        QPainter layer(&shade);
        flipToBottomLeftOrigin(layer, height);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setClipPath(outline);
        layer.fillRect(bounds, PaintingHelpers::linearGradientInRect(
                                   bounds, 270, isMainWindow ? activeToolbarStops() : inactiveToolbarStops()));
    }
    PaintingHelpers::compositePlusDarker(backdrop, shade);

    painter.drawImage(QPointF(0, 0), backdrop);
    flipToBottomLeftOrigin(painter, height);
    const QColor line = white(0.333333, 1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(outline, QPen(line, 1.0));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(0, 0, width, 1), line);
    painter.fillRect(QRectF(3, height - 2, width - 6, 1), white(1.0, 0.45));
    painter.fillRect(QRectF(0, 1, width, 1), white(1.0, 0.17));
}

bool TWSafariLookalikeBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActivationChange:
        windowChangedKeyState();
        break;
    case QEvent::ParentChange:
    case QEvent::Show:
        if (window() != m_window) {
            m_window = window();
            viewDidMoveToWindow();
        }
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

void TWSafariLookalikeBox::viewDidMoveToWindow()
{
    // One constraint at a time: the one made for an earlier window goes with it.
    delete m_topConstraint;
    if (m_window && m_window != this)
        m_topConstraint = new TopToContentLayoutGuideConstraint(this, m_window);
}

void TWSafariLookalikeBox::windowChangedKeyState()
{
    update();
}
