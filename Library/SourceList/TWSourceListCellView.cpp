/*
 * Ties a cell to the source it shows. A new source first ends the old observers, then is stored,
 * then the subclass hook registers fresh observers, and last the title and count go to the
 * accessibility properties.
 */
#include "TWSourceListCellView.h"

#include "ObservationToken.h"
#include "TWSourceViewController.h"

TWSourceListCellView::TWSourceListCellView(QWidget *parent) : QWidget(parent) {}

TWSourceListCellView::~TWSourceListCellView()
{
    // Observers go first: their actions read the views below.
    for (const auto &observer : std::as_const(m_observers))
        observer->invalidate();
}

void TWSourceListCellView::setObjectValue(TWSourceViewController *objectValue)
{
    for (const auto &observer : std::as_const(m_observers))
        observer->invalidate();
    // The tokens are dropped before the hook runs, so a subclass can register its observers there
    // without keeping those of the previous source.
    m_observers.clear();
    m_objectValue = objectValue;
    objectValueDidChange();
    updateAccessibleText();
}

void TWSourceListCellView::setEditingTransitionValue(double editingTransitionValue)
{
    m_editingTransitionValue = editingTransitionValue;
}

void TWSourceListCellView::setRowSizeStyle(int rowSizeStyle)
{
    m_rowSizeStyle = rowSizeStyle;
}

void TWSourceListCellView::setDarkBackground(bool dark)
{
    if (dark == m_darkBackground)
        return;
    m_darkBackground = dark;
    update();
}

void TWSourceListCellView::observeObjectValue(const QString &keyPath, bool initial, std::function<void()> action)
{
    // With no source there is nothing to observe, and the action is not run even when an initial
    // call was asked for.
    if (!m_objectValue)
        return;
    foundation::KeyValueObservingOptions options;
    if (initial)
        options |= foundation::KeyValueObservingOption::Initial;
    m_observers.append(m_objectValue->observe(
        keyPath, options, [action = std::move(action)](const foundation::KeyValueChange &) { action(); }));
}

void TWSourceListCellView::updateAccessibleText()
{
    const QString title = m_objectValue ? m_objectValue->title() : QString();
    const QString count = m_objectValue ? m_objectValue->statusButtonTitle() : QString();
    // The parent is taken to be the row; a cell without one sets the text on itself alone.
    for (QWidget *view : {static_cast<QWidget *>(this), parentWidget()}) {
        if (!view)
            continue;
        view->setAccessibleName(title);
        view->setAccessibleDescription(count);
    }
}

TWSourceViewController *TWSourceListCellView::objectValue() const
{
    return m_objectValue;
}
