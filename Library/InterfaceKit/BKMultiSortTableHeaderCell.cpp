/*
 * Measures and paints a single column header. drawWithFrame paints the interior first and the
 * separating hairlines over it; the interior places the sort indicator, then gives the title the
 * width left beside it. Painting and cellSize share the same virtual margins, text attributes and
 * indicator rectangle, so a subclass that overrides one of these changes both together. The sort
 * state is only read here: whoever sets the descriptor and priority has to have done so before
 * painting.
 */
#include "BKMultiSortTableHeaderCell.h"

#include "PaintingHelpers.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal margin = 4;
constexpr qreal standardIndicatorSize = 9;
constexpr qreal standardIndicatorInset = 4;
constexpr qreal standardHeight = 23;
constexpr qreal titleBaselineGap = 5;
constexpr qreal chevronWidth = 6;
constexpr qreal chevronStep = 3;
// Caps the chevron loop. A priority of NotFound is the largest quint64, for which the loop's k <=
// n would never turn false.
constexpr quint64 mostExtraChevrons = 6;

// The painter's own device comes first, because it may be an image whose density differs from the
// widget's.
qreal devicePixelRatioOf(QPainter *painter, QWidget *controlView)
{
    if (painter && painter->device())
        return painter->device()->devicePixelRatioF();
    return controlView ? controlView->devicePixelRatioF() : 1.0;
}

} // namespace

BKMultiSortTableHeaderCell::BKMultiSortTableHeaderCell(QString stringValue) : m_stringValue(std::move(stringValue)) {}

BKMultiSortTableHeaderCell::~BKMultiSortTableHeaderCell() = default;

bool BKMultiSortTableHeaderCell::isMainSortColumn() const
{
    // Both tests are needed: the priority starts at 0, so a cell without a descriptor would
    // otherwise pass for the main column.
    return m_sortDescriptor.has_value() && m_sortPriority == 0;
}

qreal BKMultiSortTableHeaderCell::leftMargin() const
{
    return margin;
}

qreal BKMultiSortTableHeaderCell::rightMargin() const
{
    return margin;
}

BKMultiSortTableHeaderCell::StringAttributes BKMultiSortTableHeaderCell::headerStringAttributes() const
{
    // The desktop style's header font, as every other table's header: the sort indicators mark the sort.
    return {QApplication::font("QHeaderView"), m_alignment, QGuiApplication::palette().color(QPalette::WindowText)};
}

qreal BKMultiSortTableHeaderCell::titleWidth() const
{
    // Uses the same font as drawString, so the measured width matches what is painted.
    return QFontMetricsF(headerStringAttributes().font).horizontalAdvance(m_stringValue);
}

QRectF BKMultiSortTableHeaderCell::standardSortIndicatorRectForBounds(const QRectF &bounds)
{
    // In a header 100 wide and 23 high this gives x = 100 - 4 - 9 = 87 and y = (23 - 9) / 2 = 7.
    return QRectF(bounds.right() - standardIndicatorInset - standardIndicatorSize,
                  bounds.top() + std::round((bounds.height() - standardIndicatorSize) / 2), standardIndicatorSize,
                  standardIndicatorSize);
}

qreal BKMultiSortTableHeaderCell::standardCellHeight()
{
    return standardHeight;
}

QSizeF BKMultiSortTableHeaderCell::cellSize() const
{
    // Only the width is taken, so the huge bounds merely keep the indicator from being squeezed.
    // Its room is counted whether or not the column is sorted: a 50-point title gives 4 + 50 + 9 +
    // 4 = 67.
    const qreal indicatorWidth = sortIndicatorRectForBounds(QRectF(0, 0, 10000000, 10000000)).width();
    return QSizeF(leftMargin() + titleWidth() + indicatorWidth + rightMargin(), standardCellHeight());
}

QRectF BKMultiSortTableHeaderCell::sortIndicatorRectForBounds(const QRectF &bounds) const
{
    QRectF rect = standardSortIndicatorRectForBounds(bounds);
    if (m_alignment & (Qt::AlignRight | Qt::AlignHCenter))
        return rect;
    // The leftmost candidate wins. In bounds 100 wide, a 40-point title puts the indicator at
    // min(87, 44, 95) = 44, while a 200-point title leaves it at 87. The last candidate matters
    // once a subclass's right margin exceeds 12.
    const qreal x =
        std::min({rect.x(), bounds.x() + leftMargin() + titleWidth(), bounds.x() + bounds.width() - rightMargin() - 1});
    rect.moveLeft(x);
    return rect;
}

void BKMultiSortTableHeaderCell::drawWithFrame(QPainter *painter, const QRectF &cellFrame, QWidget *controlView)
{
    drawInteriorWithFrame(painter, cellFrame, controlView);

    // One device pixel in points, for example 0.5 at a ratio of 2, keeps the hairlines thin on
    // dense screens.
    const qreal pixel = 1.0 / devicePixelRatioOf(painter, controlView);
    const QColor hairline(0, 0, 0, qRound(0.1 * 255));
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF bottomStrip(cellFrame.left(), cellFrame.bottom() - pixel, cellFrame.width(), pixel);
    painter->fillRect(bottomStrip, hairline);
    const QRectF remainder(cellFrame.left(), cellFrame.top(), cellFrame.width(), cellFrame.height() - pixel);
    // Stops 2 points short at both ends: a 23-point header at ratio 1 leaves 22 above the bottom
    // line and a strip 18 high. Frames too low for that get no strip.
    const QRectF rightStrip(remainder.right() - pixel, remainder.top() + 2, pixel, remainder.height() - 4);
    if (rightStrip.height() > 0)
        painter->fillRect(rightStrip, hairline);
    painter->restore();
}

void BKMultiSortTableHeaderCell::drawInteriorWithFrame(QPainter *painter, const QRectF &cellFrame, QWidget *controlView)
{
    // An untitled column shows no chevrons either, even when it has a descriptor.
    if (m_stringValue.isEmpty())
        return;
    QRectF rect = cellFrame;
    if (m_sortDescriptor) {
        drawSortIndicatorWithFrame(painter, cellFrame, controlView, m_sortDescriptor->ascending(), m_sortPriority);
        // For a left-aligned title that fits, this leaves exactly the title's own width, as the
        // indicator starts right where the title ends.
        rect.setRight(std::min(rect.right(), sortIndicatorRectForBounds(cellFrame).x()));
    } else {
        rect.setRight(rect.right() - rightMargin());
    }
    rect.setLeft(rect.left() + leftMargin());
    drawString(painter, m_stringValue, rect, controlView);
}

void BKMultiSortTableHeaderCell::drawSortIndicatorWithFrame(QPainter *painter, const QRectF &cellFrame,
                                                            QWidget *controlView, bool ascending, quint64 priority)
{
    drawSortIndicatorInBounds(painter, sortIndicatorRectForBounds(cellFrame), controlView, ascending, priority);
}

const QPainterPath &BKMultiSortTableHeaderCell::chevronPath()
{
    static const QPainterPath path = [] {
        QPainterPath chevron(QPointF(0, 3));
        chevron.lineTo(3, 0);
        chevron.lineTo(6, 3);
        return chevron;
    }();
    // Shared by all cells; callers draw translated copies and leave this one unchanged.
    return path;
}

void BKMultiSortTableHeaderCell::drawSortIndicatorInBounds(QPainter *painter, const QRectF &bounds,
                                                           QWidget *controlView, bool ascending, quint64 priority)
{
    const quint64 n = std::min(priority, mostExtraChevrons);
    const QRectF a = appkit::PaintingHelpers::alignToDevicePixels(bounds, devicePixelRatioOf(painter, controlView));

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Each call applies before the ones already made, so points pass through these steps from the last to the
    // first; the last three mirror a descending chevron about its own middle line.
    painter->translate(a.x() + std::nearbyint((a.width() - chevronWidth) / 2), a.y() + a.height() - 3);
    painter->translate(0, -3);
    // Each extra chevron adds 3 points above the first, so lowering the stack by half of that
    // keeps it centred. In a 9-point square, one chevron spans 3 to 6 and two span 1.5 to 7.5.
    painter->translate(0, 1.5 * qreal(n));
    painter->translate(0, 1.5);
    if (!ascending)
        painter->scale(1, -1);
    painter->translate(0, -1.5);

    const QColor textColor = headerStringAttributes().foregroundColor;
    // The descending mirror also reverses y, so the opposite sign makes both stacks grow upwards.
    const qreal step = ascending ? -chevronStep : chevronStep;
    for (quint64 k = 0; k <= n; ++k) {
        // The top chevron is the strongest and those below it fade: priority 2 gives 0.5, 0.65 and
        // 0.8 from the bottom up. At the cap of 6 the lowest would get -0.1 and is skipped.
        const qreal alpha = 0.8 - 0.15 * qreal(n - k);
        if (alpha <= 0)
            continue;
        QColor color = textColor.toRgb();
        color.setAlphaF(float(alpha));
        QPen pen(color, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(chevronPath().translated(0, step * qreal(k)));
    }
    painter->restore();
}

void BKMultiSortTableHeaderCell::drawString(QPainter *painter, const QString &string, const QRectF &frame,
                                            QWidget *controlView)
{
    Q_UNUSED(controlView)
    const StringAttributes attributes = headerStringAttributes();
    const QFontMetricsF metrics(attributes.font);
    const qreal height = metrics.height();
    QRectF rect = frame;
    // The title sits 5 points above the bottom whatever the header's height.
    rect.setTop(rect.top() + (rect.height() - (height + titleBaselineGap)));
    // The rectangle is now exactly one line high: with a 23-point frame and a 16-point font it
    // runs from 2 to 18.
    rect.setBottom(rect.bottom() - titleBaselineGap);
    if (rect.width() <= 0)
        return;
    painter->save();
    painter->setFont(attributes.font);
    painter->setPen(attributes.foregroundColor);
    const QString shown = metrics.elidedText(string, Qt::ElideRight, rect.width());
    painter->drawText(rect, int(attributes.alignment | Qt::AlignTop) | Qt::TextSingleLine, shown);
    painter->restore();
}

std::optional<qreal> BKMultiSortTableHeaderCell::leftEdgeOfCreatorStringWithFrame(const QRectF &frame) const
{
    // With no edge, the header view's clickColumn treats the whole column as the title part and
    // uses its prototype.
    Q_UNUSED(frame)
    return std::nullopt;
}

std::optional<foundation::SortDescriptor> BKMultiSortTableHeaderCell::creatorsSortDescriptor() const
{
    return std::nullopt;
}
