/*
 * Keeps the predicate editor's height equal to its rows and protects row 0 from removal. Inserting
 * or removing rows raises a counter around the base call, which silences the immediate height
 * updates in bind and observeValueForKeyPath, and then starts a glide to the new height. During a
 * drop the counter stays untouched and no glide starts, so the height follows through the observed
 * "boundArray" instead.
 */
#include "TWForceAnimationAndNoDeleteLastPredicateEditor.h"

#include "TWForceAnimationAndNoDeleteLastRuleEditor.h"

#include <QtCore/QPropertyAnimation>

TWForceAnimationAndNoDeleteLastPredicateEditor::TWForceAnimationAndNoDeleteLastPredicateEditor(QWidget *parent)
    : TWPredicateEditor(parent)
{
}

TWForceAnimationAndNoDeleteLastPredicateEditor::~TWForceAnimationAndNoDeleteLastPredicateEditor()
{
    // Stopping here ends the writes to intrinsicHeight while this object is still whole.
    if (m_heightAnimation)
        m_heightAnimation->stop();
}

QPropertyAnimation *TWForceAnimationAndNoDeleteLastPredicateEditor::heightAnimation() const
{
    // A stopped animation is on its way out.
    return m_heightAnimation && m_heightAnimation->state() != QAbstractAnimation::Stopped ? m_heightAnimation.data()
                                                                                          : nullptr;
}

QSize TWForceAnimationAndNoDeleteLastPredicateEditor::intrinsicContentSize() const
{
    return QSize(-1, qRound(m_intrinsicHeight));
}

void TWForceAnimationAndNoDeleteLastPredicateEditor::setIntrinsicHeight(double height)
{
    m_intrinsicHeight = height;
    // Each animation step arrives here through the property, and this call makes the parent layout
    // take up the new height.
    updateGeometry();
}

QPropertyAnimation *TWForceAnimationAndNoDeleteLastPredicateEditor::defaultAnimationForKey(const QString &key)
{
    // Both editors glide alike.
    return TWForceAnimationAndNoDeleteLastRuleEditor::defaultAnimationForKey(key);
}

double TWForceAnimationAndNoDeleteLastPredicateEditor::heightOfRows() const
{
    return numberOfRows() * rowHeight();
}

void TWForceAnimationAndNoDeleteLastPredicateEditor::setHeightAtOnce()
{
    // A running glide must stop first, or its next step would overwrite the height set below.
    if (m_heightAnimation)
        m_heightAnimation->stop();
    m_heightAnimation = nullptr;
    setIntrinsicHeight(heightOfRows());
}

void TWForceAnimationAndNoDeleteLastPredicateEditor::animateHeight()
{
    // Only one animation may drive the height. The new one has no start value, so it begins at the
    // current height: a glide from 50 to 75 interrupted at 62 continues from 62.
    if (m_heightAnimation)
        m_heightAnimation->stop();
    QPropertyAnimation *animation = defaultAnimationForKey(QStringLiteral("intrinsicHeight"));
    animation->setParent(this);
    animation->setTargetObject(this);
    animation->setEndValue(heightOfRows());
    m_heightAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TWForceAnimationAndNoDeleteLastPredicateEditor::bind(const QByteArray &binding,
                                                          foundation::KeyValueObject *object, const QString &keyPath,
                                                          const appkit::KeyValueBindingOptions &options)
{
    // The base class binds first, so that the rows counted afterwards are the bound ones.
    TWPredicateEditor::bind(binding, object, keyPath, options);
    if (m_disableAutomaticHeightCalculations == 0)
        setHeightAtOnce();
}

void TWForceAnimationAndNoDeleteLastPredicateEditor::observeValueForKeyPath(const QString &keyPath)
{
    TWPredicateEditor::observeValueForKeyPath(keyPath);
    if (keyPath == QLatin1String("boundArray") && m_disableAutomaticHeightCalculations == 0)
        setHeightAtOnce();
}

bool TWForceAnimationAndNoDeleteLastPredicateEditor::performDragOperation(const QMimeData *data, int destinationRow)
{
    // Inserts and removals made inside the base call see this flag and skip both the counter and
    // the glide.
    m_acceptingDrop = true;
    const bool performed = TWPredicateEditor::performDragOperation(data, destinationRow);
    m_acceptingDrop = false;
    return performed;
}

void TWForceAnimationAndNoDeleteLastPredicateEditor::insertRowAtIndex(int index, RowType rowType, int parentRow,
                                                                      bool animate)
{
    // Without the raised counter, a change reported during the base call would jump to the final
    // height and leave the glide nothing to cover.
    if (!m_acceptingDrop)
        ++m_disableAutomaticHeightCalculations;
    TWPredicateEditor::insertRowAtIndex(index, rowType, parentRow, animate);
    if (m_acceptingDrop)
        return;
    --m_disableAutomaticHeightCalculations;
    animateHeight();
}

void TWForceAnimationAndNoDeleteLastPredicateEditor::removeRowsAtIndexes(const QList<int> &indexes,
                                                                         bool includeSubrows)
{
    if (!m_acceptingDrop)
        ++m_disableAutomaticHeightCalculations;
    // Row 0 is dropped from a copy: {0, 2} removes only row 2, and {0} reaches the base class as
    // an empty list.
    QList<int> removable = indexes;
    removable.removeAll(0);
    TWPredicateEditor::removeRowsAtIndexes(removable, includeSubrows);
    if (m_acceptingDrop)
        return;
    --m_disableAutomaticHeightCalculations;
    animateHeight();
}

bool TWForceAnimationAndNoDeleteLastPredicateEditor::rowCanBeRemoved(int row) const
{
    return row != 0 && TWPredicateEditor::rowCanBeRemoved(row);
}
