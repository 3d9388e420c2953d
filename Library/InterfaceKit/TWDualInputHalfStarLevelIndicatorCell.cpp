/*
 * Draws a star rating and turns clicks into ratings, for item views and for a standalone control.
 * In a view, paint() copies the row's two ratings and selection into the mutable members and calls
 * drawWithFrame, which reads them; a control sets them through the setters first. drawWithFrame
 * picks the own or the second rating, draws it into a transparent layer, tints it there and
 * composites it over its shadow. Edits reach the model either straight from a mouse release in
 * editorEvent or through the LevelIndicator editor, whose changes are committed as they happen.
 */
#include "TWDualInputHalfStarLevelIndicatorCell.h"

#include "LevelIndicator.h"
#include "PaintingHelpers.h"
#include "TWExpectImageNamed.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

namespace {

const QColor &secondRatingTint()
{
    static const QColor tint = QColor::fromHsvF(0.083f, 1.0f, 0.5f, 1.0f);
    return tint;
}

QColor ownRatingTint(bool dark, double value)
{
    // On dark the tint is the same white for every rating; only on light does the value choose
    // between green, from 3, and red, so 2.9 is still red.
    if (dark)
        return QColor::fromRgbF(1, 1, 1, 0.7f);
    return QColor::fromHsvF(value >= 3 ? 5.0f / 12.0f : 0.0f, 0.66f, 0.35f, 0.8f);
}

QColor embossShadowColor(bool dark)
{
    return dark ? QColor::fromRgbF(0, 0, 0, 0.1f) : QColor(Qt::white);
}

bool isDarkAppearance(const QWidget *view)
{
    // Judged from the window colour of the palette, whose lightness runs from 0 to 255, so a view
    // with its own palette can differ from the application.
    const QPalette palette = view ? view->palette() : QApplication::palette();
    return palette.color(QPalette::Window).lightness() < 128;
}

// Appearances are inherited down the view tree.
bool isVibrantAppearance(const QWidget *view)
{
    // The nearest widget that sets the property decides, even when it sets it to false; an
    // ancestor's true does not override that.
    for (const QWidget *widget = view; widget; widget = widget->parentWidget()) {
        const QVariant vibrant = widget->property("vibrantAppearance");
        if (vibrant.isValid())
            return vibrant.toBool();
    }
    return false;
}

const QImage &secondRatingGlyph()
{
    static const QImage glyph = TWExpectImageNamed::imageNamed(QStringLiteral("Kestrane Template"), true);
    return glyph;
}

// Ten corners 36 degrees apart, alternating between the outer and inner radius. The first angle is
// -90 degrees, which points straight up because y grows downwards.
QPainterPath starPath(const QPointF &centre, double outerRadius)
{
    const double innerRadius = outerRadius * 0.4;
    QPainterPath path;
    for (int point = 0; point < 10; ++point) {
        const double radius = point % 2 == 0 ? outerRadius : innerRadius;
        const double angle = M_PI * point / 5 - M_PI / 2;
        const QPointF corner(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (point == 0)
            path.moveTo(corner);
        else
            path.lineTo(corner);
    }
    path.closeSubpath();
    return path;
}

} // namespace

TWDualInputHalfStarLevelIndicatorCell::TWDualInputHalfStarLevelIndicatorCell(QObject *parent)
    : QStyledItemDelegate(parent)
{}

TWDualInputHalfStarLevelIndicatorCell::~TWDualInputHalfStarLevelIndicatorCell() = default;

bool TWDualInputHalfStarLevelIndicatorCell::isHighlighted() const
{
    return m_forceHighlighted != 0 || m_highlighted;
}

void TWDualInputHalfStarLevelIndicatorCell::drawFocusRingMaskWithFrame(QPainter *painter, const QRectF &frame,
                                                                       QWidget *controlView) const
{
    Q_UNUSED(controlView);
    painter->fillRect(frame, Qt::black);
}

QRectF TWDualInputHalfStarLevelIndicatorCell::focusRingMaskBoundsForFrame(const QRectF &frame,
                                                                          QWidget *controlView) const
{
    Q_UNUSED(controlView);
    return frame;
}

// Rounds up to the slot's number: in a frame 80 wide with a maximum of 5 a slot is 16 wide, so x
// 20 from the left gives ceil(1.25) = 2. Exactly on the left edge the result is 0, and positions
// outside the frame are clamped to 0 or the maximum.
double TWDualInputHalfStarLevelIndicatorCell::valueForPosition(double x, const QRectF &frame) const
{
    if (m_maxValue <= 0 || frame.width() <= 0)
        return 0;
    const double slotWidth = frame.width() / m_maxValue;
    return std::clamp(std::ceil((x - frame.x()) / slotWidth), 0.0, m_maxValue);
}

// Divides by the maximum, which drawWithFrame has checked to be above zero.
void TWDualInputHalfStarLevelIndicatorCell::drawPlatformRating(QPainter &painter, const QRectF &frame,
                                                               const QColor &color, bool showEmptySlots) const
{
    const double slotWidth = frame.width() / m_maxValue;
    const double radius = std::min(slotWidth, frame.height()) * 0.45;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (int slot = 0; slot < int(std::ceil(m_maxValue)); ++slot) {
        const QRectF slotRect(frame.x() + slot * slotWidth, frame.y(), slotWidth, frame.height());
        // The share of this slot's star to draw: a value of 3.5 gives 1 for slots 0 to 2, 0.5 for
        // slot 3 and 0 for slot 4.
        const double filled = std::clamp(m_value - slot, 0.0, 1.0);
        if (filled > 0) {
            painter.save();
            // The star keeps its full shape and the clip cuts it from the right; the inner save
            // and restore lift the clip before the next slot.
            painter.setClipRect(QRectF(slotRect.x(), slotRect.y(), slotWidth * filled, slotRect.height()));
            painter.drawPath(starPath(slotRect.center(), radius));
            painter.restore();
        }
        if (filled < 1 && showEmptySlots) {
            const double dotRadius = std::max(1.0, radius * 0.18);
            painter.drawEllipse(slotRect.center(), dotRadius, dotRadius);
        }
    }
    painter.restore();
}

void TWDualInputHalfStarLevelIndicatorCell::drawSecondRating(QPainter &painter, const QRectF &frame) const
{
    const double shown = std::min(m_criticalValue, m_maxValue);
    painter.save();
    // The clip makes the partial glyph: 3.5 of 5 in a width of 80 ends at 56, in the middle of
    // slot 3, which starts at 48. The loop below may therefore draw past the value.
    painter.setClipRect(QRectF(frame.x(), frame.y(), shown / m_maxValue * frame.width(), frame.height()));
    const QImage &glyph = secondRatingGlyph();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(0.6);
    for (int slot = 0; slot < m_criticalValue + 1; ++slot) {
        // Half a point less than the slot's width keeps neighbouring glyphs apart.
        const QRectF target(frame.x() + slot / m_maxValue * frame.width(), frame.y(), frame.width() / m_maxValue - 0.5,
                            frame.height());
        painter.drawImage(target, glyph, glyph.rect());
    }
    // Back to full opacity so the tint replaces the glyphs' own colour completely; source-atop
    // keeps their 0.6 coverage.
    painter.setOpacity(1);
    // Source-atop: only the glyphs take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(frame, secondRatingTint());
    painter.restore();
}

void TWDualInputHalfStarLevelIndicatorCell::drawWithFrame(QPainter *painter, const QRectF &frame,
                                                          QWidget *controlView) const
{
    // A maximum of zero would make the slot width below a division by zero.
    if (!painter || frame.isEmpty() || m_maxValue <= 0)
        return;
    const qreal devicePixelRatio = appkit::PaintingHelpers::devicePixelRatio(*painter);
    const qreal pixel = 1.0 / devicePixelRatio;
    const bool dark = isDarkAppearance(controlView);
    const bool vibrant = isVibrantAppearance(controlView);
    // The own rating wins whenever it is set, however high the second one is.
    const bool secondRating = m_value < UnsetRatingThreshold && m_criticalValue >= UnsetRatingThreshold;
    const bool inTable = qobject_cast<QAbstractItemView *>(controlView) != nullptr;
    // Asks the window for its focus widget rather than the application, so the control still
    // counts as focused while its window is inactive.
    const bool focused = controlView && !inTable && controlView->window()->focusWidget() == controlView;
    // Only the unrated look of an unfocused control on a light background is dimmed.
    const bool dimmed = !secondRating && integerValue() == 0 && !inTable && !dark && !focused;

    // Everything is drawn into one layer, which is then embossed and composited as a whole.
    QImage layer = appkit::PaintingHelpers::transparencyLayer(
        QSize(int(std::ceil(frame.width())), int(std::ceil(frame.height()))), devicePixelRatio);
    {
        // The inner scope ends this painter before the layer is read as an image below.
        QPainter layerPainter(&layer);
        const QRectF local(0, 0, frame.width(), frame.height());
        const QPalette palette = controlView ? controlView->palette() : QApplication::palette();
        const QColor starColor =
            palette.color(m_highlighted && inTable ? QPalette::HighlightedText : QPalette::WindowText);
        if (secondRating) {
            drawSecondRating(layerPainter, local);
        } else if (focused || integerValue() != 0) {
            drawPlatformRating(layerPainter, local, starColor, isHighlighted() || focused);
            if (!vibrant) {
                // Source-atop colours only what has been drawn, so the layer must hold nothing but
                // the stars at this point. The tint is translucent and lets some of the star
                // colour through.
                layerPainter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
                layerPainter.fillRect(local, ownRatingTint(dark, m_value));
            }
        } else {
            // An unset rating shows the empty slots a highlighted cell shows.
            ++m_forceHighlighted;
            drawPlatformRating(layerPainter, local, starColor, isHighlighted());
            --m_forceHighlighted;
        }
    }

    painter->save();
    // Applies to shadow and stars alike, on top of the opacity the caller has set.
    if (dimmed)
        painter->setOpacity(painter->opacity() * 0.5);
    if (!vibrant) {
        // A light appearance casts the emboss downwards, a dark one upwards.
        const QImage shadow = appkit::PaintingHelpers::tintedTemplateImage(layer, embossShadowColor(dark));
        // Drawn before the layer so that it shows only at the edge. The shift is one device pixel,
        // which is 0.5 points at a ratio of 2.
        painter->drawImage(frame.topLeft() + QPointF(0, dark ? -pixel : pixel), shadow);
    }
    painter->drawImage(frame.topLeft(), layer);
    painter->restore();
}

void TWDualInputHalfStarLevelIndicatorCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                                  const QModelIndex &index) const
{
    // The style draws the background and selection from a copy without text and icon; otherwise
    // the rating would also appear as a number behind the stars.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = {};
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // Missing or non-numeric data converts to 0, which counts as unset.
    m_value = index.data(Qt::EditRole).toDouble();
    m_criticalValue = index.data(CriticalValueRole).toDouble();
    m_highlighted = option.state.testFlag(QStyle::State_Selected);
    drawWithFrame(painter, option.rect, const_cast<QWidget *>(widget));
    // One delegate serves many rows, so the selection must not carry over into a later draw.
    m_highlighted = false;
}

QSize TWDualInputHalfStarLevelIndicatorCell::sizeHint(const QStyleOptionViewItem &option,
                                                      const QModelIndex &index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // With the default maximum of 5 the hint is 80 by 16.
    constexpr int slotSize = 16;
    return QSize(int(std::ceil(m_maxValue)) * slotSize, slotSize);
}

QWidget *TWDualInputHalfStarLevelIndicatorCell::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                             const QModelIndex &index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    auto *editor = new LevelIndicator(parent);
    editor->setMaxValue(m_maxValue);
    // An opaque background hides the stars the cell has painted under the editor.
    editor->setAutoFillBackground(true);
    // Each change is committed at once instead of when the editor closes: commitData makes the
    // view call setModelData. The cast is needed because createEditor is const and the signal is
    // not. Connected after setMaxValue, so the setup commits nothing.
    connect(editor, &LevelIndicator::valueChanged, this,
            [this, editor] { emit const_cast<TWDualInputHalfStarLevelIndicatorCell *>(this)->commitData(editor); });
    return editor;
}

void TWDualInputHalfStarLevelIndicatorCell::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *indicator = qobject_cast<LevelIndicator *>(editor)) {
        // Blocks valueChanged while the model's values are loaded, so that loading is not
        // committed back as an edit.
        const QSignalBlocker blocker(indicator);
        indicator->setCriticalValue(index.data(CriticalValueRole).toDouble());
        indicator->setValue(index.data(Qt::EditRole).toDouble());
    }
}

void TWDualInputHalfStarLevelIndicatorCell::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                         const QModelIndex &index) const
{
    if (auto *indicator = qobject_cast<LevelIndicator *>(editor))
        model->setData(index, indicator->value(), Qt::EditRole);
}

void TWDualInputHalfStarLevelIndicatorCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                                 const QModelIndex &index) const
{
    Q_UNUSED(index);
    editor->setGeometry(option.rect);
}

bool TWDualInputHalfStarLevelIndicatorCell::editorEvent(QEvent *event, QAbstractItemModel *model,
                                                        const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Sets the rating on release, without opening an editor. A release outside the cell, another
    // button or a read-only item falls through to the base class.
    if (event->type() == QEvent::MouseButtonRelease && index.flags().testFlag(Qt::ItemIsEditable)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint())) {
            model->setData(index, valueForPosition(mouse->position().x(), option.rect), Qt::EditRole);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
