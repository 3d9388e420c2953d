#include "TWViewportView.h"

#include "TWClipView_Viewport.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>

namespace {

// The application gives the keyboard to what a click lands on before delivering it, but a forwarded click was
// delivered to the overlay: as for a click of its own, the first widget from the target up that takes the focus by
// clicking gets it, so a click in a field gives it the caret.
void giveFocusAsAClickOn(QWidget *target)
{
    for (QWidget *widget = target; widget; widget = widget->parentWidget()) {
        if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            widget->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (widget->isWindow())
            return;
    }
}

} // namespace

TWViewportView::TWViewportView(QWidget *parent) : QWidget(parent) {}

TWViewportView::~TWViewportView() = default;

QWidget *TWViewportView::targetFor(QMouseEvent *event) const
{
    auto *clipView = qobject_cast<TWClipView_Viewport *>(parentWidget());
    if (!clipView)
        return nullptr;
    const QPoint global = event->globalPosition().toPoint();
    const QPoint inSuperview = clipView->parentWidget() ? clipView->parentWidget()->mapFromGlobal(global)
                                                        : clipView->mapToParent(clipView->mapFromGlobal(global));
    QWidget *target = clipView->hitTest(inSuperview);
    return target == this ? nullptr : target;
}

void TWViewportView::forward(QMouseEvent *event, QWidget *target)
{
    if (!target) {
        event->ignore();
        return;
    }
    const QPointF global = event->globalPosition();
    QMouseEvent forwarded(event->type(), target->mapFromGlobal(global), event->scenePosition(), global, event->button(),
                          event->buttons(), event->modifiers(), event->pointingDevice());
    forwarded.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(target, &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

void TWViewportView::mousePressEvent(QMouseEvent *event)
{
    m_pressTarget = targetFor(event);
    if (m_pressTarget)
        giveFocusAsAClickOn(m_pressTarget);
    forward(event, m_pressTarget);
}

void TWViewportView::mouseMoveEvent(QMouseEvent *event)
{
    forward(event, event->buttons() != Qt::NoButton ? m_pressTarget.data() : targetFor(event));
}

void TWViewportView::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget *target = m_pressTarget ? m_pressTarget.data() : targetFor(event);
    if (event->buttons() == Qt::NoButton)
        m_pressTarget = nullptr;
    forward(event, target);
}

void TWViewportView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pressTarget = targetFor(event);
    if (m_pressTarget)
        giveFocusAsAClickOn(m_pressTarget);
    forward(event, m_pressTarget);
}
