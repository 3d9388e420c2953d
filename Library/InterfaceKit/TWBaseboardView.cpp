/*
 * Lets a press on the bar drag the window. mousePressEvent() starts the drag in m_drag if the
 * parent allows it, moves follow the pointer while the left button is held, and a release ends it.
 * hitTest() tells which widget at a point gets the press, climbing outwards with
 * handlesMouseDown() as the test.
 */
#include "TWBaseboardView.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

TWBaseboardView::TWBaseboardView(QWidget *parent) : QWidget(parent) {}

TWBaseboardView::~TWBaseboardView() = default;

bool TWBaseboardView::mouseDownCanMoveWindow(const QWidget *widget)
{
    if (!widget)
        return false;
    const QVariant property = widget->property("mouseDownCanMoveWindow");
    if (property.isValid())
        return property.toBool();
    return !widget->autoFillBackground() && !widget->testAttribute(Qt::WA_OpaquePaintEvent);
}

bool TWBaseboardView::handlesMouseDown(const QWidget *widget)
{
    if (!widget || widget->testAttribute(Qt::WA_TransparentForMouseEvents))
        return false;
    // Labels and images leave presses to their parent unless their text can be selected or has links to follow.
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        const Qt::TextInteractionFlags flags = label->textInteractionFlags();
        // QLabel allows link clicks by default, so that flag alone proves nothing; the text must
        // hold a link too.
        return (flags & Qt::TextSelectableByMouse) ||
               ((flags & Qt::LinksAccessibleByMouse) &&
                label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive));
    }
    // Plain containers have no press handling of their own.
    const QMetaObject *meta = widget->metaObject();
    // Exact classes only: a subclass with its own Q_OBJECT counts as handling presses, while one
    // without it reports its base's meta-object and is judged as that base.
    return meta != &QWidget::staticMetaObject && meta != &QFrame::staticMetaObject;
}

QWidget *TWBaseboardView::hitTest(const QPoint &point) const
{
    if (!rect().contains(point))
        return nullptr;
    // Null over the bare bar, in which case the bar itself is the answer.
    QWidget *hit = childAt(point);
    auto *self = const_cast<TWBaseboardView *>(this);
    while (hit && hit != self && !handlesMouseDown(hit))
        hit = hit->parentWidget();
    return hit ? hit : self;
}

void TWBaseboardView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Accepted before the check, so the press does not travel on to the parent even when no drag
    // starts.
    event->accept();
    if (!mouseDownCanMoveWindow(parentWidget()))
        return;
    m_drag.begin(window(), event->globalPosition().toPoint());
}

void TWBaseboardView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag.isDraggingByHand() && (event->buttons() & Qt::LeftButton)) {
        m_drag.moveTo(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TWBaseboardView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag.isDraggingByHand()) {
        m_drag.end();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TWBaseboardView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Not a press of the bar's own: the window's double-click meaning applies.
    event->ignore();
}
