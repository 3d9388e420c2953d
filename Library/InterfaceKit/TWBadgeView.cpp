/*
 * Paints a short text as a tilted, framed stamp with a red glow. paintEvent() measures the text in
 * the font from displayFont(), works out the scale at which the tilted badge fits the view, and
 * paints frame and glyphs into an off-screen layer. The glow is made from that finished layer and
 * goes beneath it. With no text set, nothing is painted.
 */
#include "TWBadgeView.h"

#include "PaintingHelpers.h"
#include "TWFontNamed.h"
#include "TWImageHelpers.h"

#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr qreal BadgeAngle = std::numbers::pi / 12;
constexpr qreal HorizontalPadding = 10;
constexpr qreal FrameLineWidth = 2.5;
constexpr qreal FrameCornerRadius = 6;
constexpr int GlowRadius = 2;

} // namespace

TWBadgeView::TWBadgeView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TWBadgeView::setAttributedStringValue(const std::optional<AttributedString> &value)
{
    m_attributedStringValue = value;
    update();
}

std::optional<QFont> TWBadgeView::installedFontNamed(const QString &postScriptName, qreal pointSize)
{
    const QFont font = TWFontNamed(postScriptName, pointSize);
    // A result in the system font's family, or in a family Qt resolves to another one, counts as
    // not installed. Asking for the system font by name therefore gives nothing too.
    if (font.family() == TWSystemFont(pointSize).family() || QFontInfo(font).family() != font.family())
        return std::nullopt;
    return font;
}

QFont TWBadgeView::displayFont(const AttributedString &value)
{
    QFont font = value.font;
    if (value.kerning != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, value.kerning);
    // The expansion is a logarithm: 0.2 gives exp(0.2) = 1.22, a stretch of 122 percent. The clamp
    // keeps to the range QFont accepts.
    if (value.expansion != 0)
        font.setStretch(std::clamp(int(std::lround(100 * std::exp(value.expansion))), 1, 4000));
    return font;
}

void TWBadgeView::paintEvent(QPaintEvent *)
{
    if (!m_attributedStringValue)
        return;
    const AttributedString &value = *m_attributedStringValue;
    const QFont font = displayFont(value);
    const QFontMetricsF metrics(font);
    const qreal badgeWidth = metrics.horizontalAdvance(value.string) + HorizontalPadding;
    const qreal badgeHeight = metrics.height();
    const qreal sine = std::sin(BadgeAngle);
    const qreal cosine = std::cos(BadgeAngle);
    // Bounding box of the turned badge: 110 by 20 needs about 111.4 by 47.8. The padding keeps
    // both sides above zero for an empty text, so the divisions below are defined.
    const qreal boxWidth = badgeWidth * cosine + badgeHeight * sine;
    const qreal boxHeight = badgeWidth * sine + badgeHeight * cosine;
    const QRectF fitted = TWAspectFitRect(boxWidth, boxHeight, QRectF(rect()));
    const qreal scale = std::min(fitted.width() / boxWidth, fitted.height() / boxHeight);

    // Drawn into a layer first: the glow is the layer's shadow.
    const qreal ratio = devicePixelRatioF();
    QImage layer = appkit::PaintingHelpers::transparencyLayer(size(), ratio);
    {
        // The block ends this painter before the layer is read for the shadow.
        QPainter painter(&layer);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // The badge is laid out with y running upwards from the view's bottom left corner and turned anticlockwise.
        painter.translate(0, height());
        painter.scale(1, -1);
        painter.rotate(BadgeAngle * 180 / std::numbers::pi);
        painter.scale(scale, scale);

        const QColor color = value.foregroundColor.isValid() ? value.foregroundColor : palette().color(QPalette::Text);
        // Moving the frame right by height * sine would lift its corner once turned; the drop
        // cancels that, so the bottom left corner lands on the view's bottom edge.
        const qreal drop = std::tan(BadgeAngle) * badgeHeight * sine;
        const QRectF frame(badgeHeight * sine, -drop, badgeWidth, badgeHeight);
        QPainterPath rounded;
        const qreal inset = FrameLineWidth / 2;
        rounded.addRoundedRect(frame.adjusted(inset, inset, -inset, -inset), FrameCornerRadius, FrameCornerRadius);
        painter.strokePath(rounded, QPen(color, FrameLineWidth));

        // The text box's bottom left corner is at the point; glyphs are drawn upright, so y runs down again.
        painter.translate(badgeHeight * sine + HorizontalPadding / 2, -drop);
        painter.scale(1, -1);
        QPainterPath glyphs;
        glyphs.addText(QPointF(0, -metrics.descent()), font, value.string);
        if (value.strokeWidth <= 0)
            painter.fillPath(glyphs, color);
        // A stroke width of -3 at 20 points fills the glyphs and strokes them 0.6 wide.
        if (value.strokeWidth != 0)
            painter.strokePath(glyphs, QPen(color, std::abs(value.strokeWidth) / 100 * font.pointSizeF()));
    }
    QPainter painter(this);
    // Whole device pixels: at a ratio of 1.25, 2.5 rounds to 3, and the offset below is worked out
    // from the same rounded count.
    const int glowPixels = int(std::lround(GlowRadius * ratio));
    const QImage glow = appkit::PaintingHelpers::shadow(layer, glowPixels, QColor::fromRgbF(1, 0, 0, 1));
    painter.drawImage(QPointF(-glowPixels / ratio, -glowPixels / ratio), glow);
    painter.drawImage(QPointF(0, 0), layer);
}
