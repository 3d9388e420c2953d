/*
 * Keeps the rule editor's height equal to its row count times the row height, and never lets row 0
 * be removed. Changes reach the height by two routes: fixIntrinsicHeight sets it at once, and
 * animateHeight glides to it. Animated inserts and removals raise a counter around the base call,
 * so that observeValueForKeyPath doesn't set the height before the glide starts. In a drop, or
 * without animation, the height is set directly after the base call.
 */
#include "TWForceAnimationAndNoDeleteLastRuleEditor.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPropertyAnimation>

TWForceAnimationAndNoDeleteLastRuleEditor::TWForceAnimationAndNoDeleteLastRuleEditor(QWidget *parent)
    : TWRuleEditor(parent)
{
}

TWForceAnimationAndNoDeleteLastRuleEditor::~TWForceAnimationAndNoDeleteLastRuleEditor()
{
    // Ends the writes to intrinsicHeight while this object is still whole.
    if (m_heightAnimation)
        m_heightAnimation->stop();
}

QPropertyAnimation *TWForceAnimationAndNoDeleteLastRuleEditor::heightAnimation() const
{
    // A stopped animation is on its way out.
    return m_heightAnimation && m_heightAnimation->state() != QAbstractAnimation::Stopped ? m_heightAnimation.data()
                                                                                          : nullptr;
}

QSize TWForceAnimationAndNoDeleteLastRuleEditor::intrinsicContentSize() const
{
    // Heights between two whole points occur during a glide and are rounded for the layout, 62.4
    // to 62.
    return QSize(-1, qRound(m_intrinsicHeight));
}

void TWForceAnimationAndNoDeleteLastRuleEditor::setIntrinsicHeight(double height)
{
    m_intrinsicHeight = height;
    updateGeometry();
}

QPropertyAnimation *TWForceAnimationAndNoDeleteLastRuleEditor::defaultAnimationForKey(const QString &key)
{
    // animateHeight uses the result unchecked, so the key it passes must stay the one accepted
    // here.
    if (key != QLatin1String("intrinsicHeight"))
        return nullptr;
    // It comes without target, parent, start or end value; the caller sets what it needs. The
    // predicate editor takes its animation from here too, so a change affects both.
    auto *animation = new QPropertyAnimation;
    animation->setPropertyName("intrinsicHeight");
    animation->setDuration(200);
    // Ease in and ease out: a cubic curve through (0.42, 0) and (0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    animation->setEasingCurve(curve);
    return animation;
}

double TWForceAnimationAndNoDeleteLastRuleEditor::heightOfRows() const
{
    return numberOfRows() * rowHeight();
}

void TWForceAnimationAndNoDeleteLastRuleEditor::fixIntrinsicHeight()
{
    if (m_heightAnimation)
        m_heightAnimation->stop();
    // The stopped animation is deleted only later by the event loop, so the pointer is cleared by
    // hand.
    m_heightAnimation = nullptr;
    setIntrinsicHeight(heightOfRows());
}

void TWForceAnimationAndNoDeleteLastRuleEditor::animateHeight()
{
    if (m_heightAnimation)
        m_heightAnimation->stop();
    QPropertyAnimation *animation = defaultAnimationForKey(QStringLiteral("intrinsicHeight"));
    animation->setParent(this);
    animation->setTargetObject(this);
    // No start value is given, so the glide begins at the height of the moment: going from two
    // rows of 25 to three, it runs from 50 to 75.
    animation->setEndValue(heightOfRows());
    m_heightAnimation = animation;
    // The animation deletes itself at the end, which also empties the QPointer.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TWForceAnimationAndNoDeleteLastRuleEditor::bind(const QByteArray &binding, foundation::KeyValueObject *object,
                                                     const QString &keyPath,
                                                     const appkit::KeyValueBindingOptions &options)
{
    TWRuleEditor::bind(binding, object, keyPath, options);
    if (m_disableAutomaticHeightCalculations == 0)
        fixIntrinsicHeight();
}

void TWForceAnimationAndNoDeleteLastRuleEditor::observeValueForKeyPath(const QString &keyPath)
{
    TWRuleEditor::observeValueForKeyPath(keyPath);
    // Any observed key path refreshes the height, unless an animated insert or removal is in
    // progress.
    if (m_disableAutomaticHeightCalculations == 0)
        fixIntrinsicHeight();
}

bool TWForceAnimationAndNoDeleteLastRuleEditor::performDragOperation(const QMimeData *data, int destinationRow)
{
    m_acceptingDrop = true;
    const bool performed = TWRuleEditor::performDragOperation(data, destinationRow);
    m_acceptingDrop = false;
    return performed;
}

void TWForceAnimationAndNoDeleteLastRuleEditor::insertRowAtIndex(int index, RowType rowType, int parentRow,
                                                                 bool animate)
{
    // A drop overrides `animate`: the rows then change with the counter left alone, and the height
    // is set at once.
    if (animate && !m_acceptingDrop) {
        ++m_disableAutomaticHeightCalculations;
        TWRuleEditor::insertRowAtIndex(index, rowType, parentRow, animate);
        // The counter is lowered before the glide starts, so later changes are followed again; one
        // arriving mid-glide stops it and sets the height directly.
        --m_disableAutomaticHeightCalculations;
        animateHeight();
    } else {
        TWRuleEditor::insertRowAtIndex(index, rowType, parentRow, animate);
        fixIntrinsicHeight();
    }
}

void TWForceAnimationAndNoDeleteLastRuleEditor::removeRowsAtIndexes(const QList<int> &indexes, bool includeSubrows,
                                                                    bool animate)
{
    // Working on a copy without row 0 keeps the first row even when a caller lists it: {0, 1, 3}
    // becomes {1, 3}.
    QList<int> removable = indexes;
    removable.removeAll(0);
    if (animate && !m_acceptingDrop) {
        ++m_disableAutomaticHeightCalculations;
        TWRuleEditor::removeRowsAtIndexes(removable, includeSubrows);
        --m_disableAutomaticHeightCalculations;
        animateHeight();
    } else {
        TWRuleEditor::removeRowsAtIndexes(removable, includeSubrows);
        fixIntrinsicHeight();
    }
}

void TWForceAnimationAndNoDeleteLastRuleEditor::removeRowsAtIndexes(const QList<int> &indexes, bool includeSubrows)
{
    removeRowsAtIndexes(indexes, includeSubrows, true);
}

bool TWForceAnimationAndNoDeleteLastRuleEditor::rowCanBeRemoved(int row) const
{
    // The base class can still refuse other rows.
    return row != 0 && TWRuleEditor::rowCanBeRemoved(row);
}
