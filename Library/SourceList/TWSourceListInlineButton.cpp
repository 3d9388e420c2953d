/*
 * Draws a count badge that can fade, shrink and carry a tint. Layout sees the size hint, whose
 * width is scaled by the alpha, while painting works with the full badge size inside whatever
 * frame results. The tint value, set directly or by an animation, goes through one setter that
 * asks for the repaint.
 */
#include "TWSourceListInlineButton.h"

#include "PaintingHelpers.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

#include <algorithm>

namespace {

constexpr int horizontalPadding = 6;
constexpr int badgeHeight = 16;

// Yellow lightened by a quarter towards white.
QColor recentChangeColor()
{
    return QColor::fromRgbF(1.0, 1.0, 0.25);
}

} // namespace

TWSourceListInlineButton::TWSourceListInlineButton(QWidget *parent) : QAbstractButton(parent)
{
    // Clicks go through to the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    QFont small = font();
    small.setBold(true);
    // Fonts may be sized in points or in pixels.
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.85);
    else
        small.setPixelSize(std::max(1, static_cast<int>(small.pixelSize() * 0.85)));
    setFont(small);
}

TWSourceListInlineButton::~TWSourceListInlineButton() = default;

void TWSourceListInlineButton::setHighlightRecentChangeValue(double value)
{
    if (value == m_highlightRecentChangeValue)
        return;
    m_highlightRecentChangeValue = value;
    update();
}

void TWSourceListInlineButton::animateHighlightRecentChangeValue(double value, double duration)
{
    // A running animation is stopped first, or two would write the same value in turn. The pointer
    // clears itself when a finished animation is deleted, so it can be tested here.
    if (m_highlightAnimation) {
        m_highlightAnimation->stop();
        m_highlightAnimation->deleteLater();
    }
    if (duration <= 0) {
        setHighlightRecentChangeValue(value);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    // Starting from the current value keeps an interrupted fade from jumping.
    animation->setStartValue(m_highlightRecentChangeValue);
    animation->setEndValue(value);
    // Seconds become whole milliseconds, so 0.25 gives 250.
    animation->setDuration(static_cast<int>(std::lround(duration * 1000)));
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &current) { setHighlightRecentChangeValue(current.toDouble()); });
    m_highlightAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TWSourceListInlineButton::setAlphaValue(double alphaValue)
{
    m_alphaValue = alphaValue;
    // The size hint depends on the alpha, so the layout has to be told as well as the painter.
    updateGeometry();
    update();
}

void TWSourceListInlineButton::setVisible(bool visible)
{
    QAbstractButton::setVisible(visible);
    updateGeometry();
}

QSize TWSourceListInlineButton::unfadedIntrinsicContentSize() const
{
    const int width = fontMetrics().horizontalAdvance(text()) + 2 * horizontalPadding;
    // This asks whether the button itself is hidden, not whether it is on screen, so a hidden
    // ancestor does not take its width away.
    if (isHidden() || (text().isEmpty() && icon().isNull()))
        return {0, badgeHeight};
    // The least width is 20: text 7 wide needs 7 + 12 = 19 and gets 20, text 30 wide gets 42.
    return {std::max(width, badgeHeight + 4), badgeHeight};
}

QSize TWSourceListInlineButton::sizeHint() const
{
    const QSize unfaded = unfadedIntrinsicContentSize();
    // A badge 42 wide reports 21 at alpha 0.5 and 0 at alpha 0.01, where 0.42 rounds down and the
    // spacings collapse.
    return {static_cast<int>(std::lround(unfaded.width() * m_alphaValue)), unfaded.height()};
}

bool TWSourceListInlineButton::collapsesConstraints() const
{
    const QSize size = sizeHint();
    return isHidden() || size.width() <= 0 || size.height() <= 0;
}

void TWSourceListInlineButton::setDarkBackground(bool dark)
{
    if (dark == m_darkBackground)
        return;
    m_darkBackground = dark;
    update();
}

void TWSourceListInlineButton::paintEvent(QPaintEvent *)
{
    // The full size places the badge: 42 wide in a frame of 21, it starts at 21 - 42 = -21, so the
    // right ends meet and the left half is cut off.
    const QSize unfaded = unfadedIntrinsicContentSize();
    if (unfaded.width() <= 0)
        return;
    QPainter widgetPainter(this);
    QImage layer =
        appkit::PaintingHelpers::transparencyLayer(size(), appkit::PaintingHelpers::devicePixelRatio(widgetPainter));
    {
        // This painter has its own block so that it has finished with the layer before the layer
        // is drawn.
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        // A fading badge keeps its size and slides out past the trailing edge of its shrinking frame.
        const QRectF badge(width() - unfaded.width(), (height() - unfaded.height()) / 2.0, unfaded.width(),
                           unfaded.height());
        QPainterPath pill;
        pill.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        const QColor fill = m_darkBackground ? QColor(Qt::white) : QColor::fromRgbF(0.55, 0.6, 0.68);
        const QColor ink = m_darkBackground ? QColor::fromRgbF(0.3, 0.45, 0.75) : QColor(Qt::white);
        painter.fillPath(pill, fill);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(badge, Qt::AlignCenter, text());
        if (m_highlightRecentChangeValue > 0.01) {
            // Only the badge's own pixels take the tint.
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            QColor tint = recentChangeColor();
            tint.setAlphaF(std::min(1.0, m_highlightRecentChangeValue));
            painter.fillRect(rect(), tint);
        }
    }
    // The alpha is applied once to the finished layer; fading pill and text separately would let
    // the pill show through the text.
    widgetPainter.setOpacity(m_alphaValue);
    widgetPainter.drawImage(QPointF(0, 0), layer);
}
