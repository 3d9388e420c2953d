/*
 * Connects a rating cell, which holds the value and draws it, to the focus, keyboard and mouse
 * handling of a widget. Input from the user goes through userSetValue(), which checks that the
 * control is editable, and on to setValue(), which clamps, stores, repaints and announces the new
 * value. Setting the value from code skips the editable check.
 */
#include "LevelIndicator.h"

#include "TWDualInputHalfStarLevelIndicatorCell.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

LevelIndicator::LevelIndicator(QWidget *parent)
    : QWidget(parent), m_cell(new TWDualInputHalfStarLevelIndicatorCell(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Rating"));
}

LevelIndicator::~LevelIndicator() = default;

double LevelIndicator::value() const
{
    return m_cell->doubleValue();
}

// Out-of-range values are clamped, not refused. A value equal to the present one after clamping
// causes no repaint and no signal, so pressing Right at the maximum emits nothing.
void LevelIndicator::setValue(double value)
{
    value = std::clamp(value, 0.0, m_cell->maxValue());
    if (value == m_cell->doubleValue())
        return;
    m_cell->setDoubleValue(value);
    update();
    emit valueChanged(value);
}

double LevelIndicator::criticalValue() const
{
    return m_cell->criticalValue();
}

void LevelIndicator::setCriticalValue(double criticalValue)
{
    m_cell->setCriticalValue(criticalValue);
    update();
}

double LevelIndicator::maxValue() const
{
    return m_cell->maxValue();
}

void LevelIndicator::setMaxValue(double maxValue)
{
    m_cell->setMaxValue(maxValue);
    updateGeometry();
    update();
}

void LevelIndicator::setEditable(bool editable)
{
    m_editable = editable;
    // A widget that already has the focus keeps it when its policy changes, so the key handler
    // checks m_editable as well.
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

QSize LevelIndicator::sizeHint() const
{
    constexpr int slotSize = 16;
    // A fractional maximum still gets a whole last slot: 4.5 asks for 5 slots, 80x16.
    return QSize(int(std::ceil(m_cell->maxValue())) * slotSize, slotSize);
}

void LevelIndicator::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    m_cell->drawWithFrame(&painter, rect(), this);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = m_cell->focusRingMaskBoundsForFrame(rect(), this).toRect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void LevelIndicator::userSetValue(double value)
{
    if (m_editable)
        setValue(value);
}

void LevelIndicator::keyPressEvent(QKeyEvent *event)
{
    if (!m_editable) {
        QWidget::keyPressEvent(event);
        return;
    }
    const double current = value();
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Plus:
        // Steps land on whole ratings: 2.5 goes up to 3, and 3 goes up to 4. Going past the
        // maximum is left to the clamp in setValue().
        userSetValue(std::floor(current) + 1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Minus:
        // The mirror of the step up: 2.5 goes down to 2, 3 goes down to 2, and 0 gives -1, which
        // is clamped back to 0.
        userSetValue(std::ceil(current) - 1);
        return;
    case Qt::Key_Home:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        userSetValue(0);
        return;
    case Qt::Key_End:
        userSetValue(maxValue());
        return;
    default:
        break;
    }
    // A digit above the maximum is not consumed: with a maximum of 5, the 7 key goes on to the
    // base class.
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9 && event->key() - Qt::Key_0 <= maxValue()) {
        userSetValue(event->key() - Qt::Key_0);
        return;
    }
    QWidget::keyPressEvent(event);
}

void LevelIndicator::mousePressEvent(QMouseEvent *event)
{
    if (m_editable && event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        userSetValue(m_cell->valueForPosition(event->position().x(), rect()));
        return;
    }
    QWidget::mousePressEvent(event);
}

void LevelIndicator::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void LevelIndicator::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
