/*
 * Handles the keys, presses, window changes and resizing of content that can sit in a popover or
 * in a window. windowOfView decides which of these a widget belongs to, and the focus, drag and
 * window-change code all build on its answer. A left press in a closable window begins a drag in
 * m_drag, which later moves feed and a release ends. Parent changes, showing and hiding lead to
 * viewDidMoveToWindow, which invalidates the view controller when the content is left without a
 * window.
 */
#include "TWPopoverContentView.h"

#include "Popover.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

namespace {

// How long the window takes to grow or shrink to a new content size, in milliseconds.
constexpr int windowResizeDuration = 200;

// The platform's function-key characters of the keys that type none.
char16_t functionKeyCharacter(int key)
{
    // Gives 0 for a key outside the table, which callers take as "not a function key".
    switch (key) {
    case Qt::Key_Up:
        return 0xF700;
    case Qt::Key_Down:
        return 0xF701;
    case Qt::Key_Left:
        return 0xF702;
    case Qt::Key_Right:
        return 0xF703;
    case Qt::Key_Insert:
        return 0xF727;
    case Qt::Key_Delete:
        return 0xF728;
    case Qt::Key_Home:
        return 0xF729;
    case Qt::Key_End:
        return 0xF72B;
    case Qt::Key_PageUp:
        return 0xF72C;
    case Qt::Key_PageDown:
        return 0xF72D;
    default:
        // The F keys are consecutive in both numberings: F1 gives 0xF704, F5 gives 0xF708 and F35
        // gives 0xF726, just below Insert.
        if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
            return char16_t(0xF704 + (key - Qt::Key_F1));
        return 0;
    }
}

} // namespace

TWPopoverContentView::TWPopoverContentView(QWidget *parent) : TWViewControllerDelegatingView(parent)
{
    m_lastWindow = windowOfView(this);
}

TWPopoverContentView::~TWPopoverContentView() = default;

appkit::Popover *TWPopoverContentView::containingPopover() const
{
    return m_containingPopover;
}

void TWPopoverContentView::setContainingPopover(appkit::Popover *popover)
{
    m_containingPopover = popover;
}

char16_t TWPopoverContentView::charactersIgnoringModifiers(const QKeyEvent *event)
{
    // Tested before the text, so a key such as Delete gives its function character even when its
    // event also carries text.
    if (const char16_t function = functionKeyCharacter(event->key()))
        return function;
    const QString text = event->text();
    if (!text.isEmpty())
        return text.at(0).unicode();
    // Keys whose text the modifiers swallowed (Control-A gives a control character or none): the key itself.
    if (event->key() >= Qt::Key_Space && event->key() <= Qt::Key_AsciiTilde)
        return QChar(event->key()).toLower().unicode();
    return 0;
}

QWidget *TWPopoverContentView::windowOfView(const QWidget *widget)
{
    // The nearest match wins, starting with the widget itself. Content inside a popover must be
    // tested before its real window, or the popover would be taken for the window it is shown in.
    for (const QWidget *ancestor = widget; ancestor; ancestor = ancestor->parentWidget()) {
        if (const auto *content = qobject_cast<const TWPopoverContentView *>(ancestor)) {
            appkit::Popover *popover = content->containingPopover();
            // A recorded popover counts only while this view is its content and lies inside its
            // frame; otherwise the climb goes on to the real window.
            if (popover && popover->contentWidget() == content && popover->frameWidget() &&
                popover->frameWidget()->isAncestorOf(content))
                return popover->frameWidget();
        }
        if (ancestor->isWindow())
            return const_cast<QWidget *>(ancestor);
    }
    return nullptr;
}

bool TWPopoverContentView::isClosableWindow(const QWidget *window)
{
    if (!window || !window->isWindow())
        return false;
    const Qt::WindowFlags flags = window->windowFlags();
    const Qt::WindowType type = window->windowType();
    // Windows of these kinds, and frameless ones, have no close button, whatever the other flags
    // say.
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop ||
        (flags & Qt::FramelessWindowHint))
        return false;
    // Without customisation the window system gives every window a close button.
    return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
}

void TWPopoverContentView::keyPressEvent(QKeyEvent *event)
{
    if (m_arrowKeyHandler) {
        const char16_t character = charactersIgnoringModifiers(event);
        // One range test covers the four arrows because their characters run from 0xF700 to
        // 0xF703.
        if (character >= UpArrowFunctionKey && character <= RightArrowFunctionKey) {
            m_arrowKeyHandler(event, character);
            // Accepted after the handler has run, so the key stops here whatever the handler did
            // with the event.
            event->accept();
            return;
        }
    }
    TWViewControllerDelegatingView::keyPressEvent(event);
}

void TWPopoverContentView::mousePressEvent(QMouseEvent *event)
{
    // Nothing keeps the focus in the window any more, which ends any editing in a field.
    QWidget *window = windowOfView(this);
    // The focus widget is looked up in the real Qt window, but cleared only when it lies in this
    // content's own window. A press in a popover inside a larger window thus leaves a focus
    // outside the popover alone.
    if (QWidget *focus = QWidget::window()->focusWidget();
        focus && window && (focus == window || window->isAncestorOf(focus)))
        focus->clearFocus();
    if (event->button() == Qt::LeftButton && isClosableWindow(window)) {
        m_drag.begin(window, event->globalPosition().toPoint());
        event->accept();
        return;
    }
    TWViewControllerDelegatingView::mousePressEvent(event);
}

void TWPopoverContentView::mouseMoveEvent(QMouseEvent *event)
{
    // Without a hand drag in progress, or with the left button up, the move belongs to the base
    // class.
    if (m_drag.isDraggingByHand() && (event->buttons() & Qt::LeftButton)) {
        m_drag.moveTo(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    TWViewControllerDelegatingView::mouseMoveEvent(event);
}

void TWPopoverContentView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag.isDraggingByHand()) {
        m_drag.end();
        event->accept();
        return;
    }
    TWViewControllerDelegatingView::mouseReleaseEvent(event);
}

bool TWPopoverContentView::event(QEvent *event)
{
    const bool result = TWViewControllerDelegatingView::event(event);
    // These events can come without any change of window; viewDidMoveToWindow compares with the
    // last one and ignores repeats.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show || event->type() == QEvent::Hide)
        viewDidMoveToWindow();
    return result;
}

void TWPopoverContentView::viewDidMoveToWindow()
{
    // The tab order follows the widgets by itself, so there is no key-view loop to recalculate.
    QWidget *window = parentWidget() ? windowOfView(this) : nullptr;
    // A view without a parent would be its own window, so it counts here as having none.
    if (window == m_lastWindow)
        return;
    m_lastWindow = window;
    // Moving from one window straight to another is only recorded; the controller is told just
    // when no window is left.
    if (window)
        return;
    QObject *controller = viewController();
    // Controllers without an invokable invalidate() are passed over. The direct connection runs it
    // before this method returns.
    if (controller && controller->metaObject()->indexOfMethod("invalidate()") >= 0)
        QMetaObject::invokeMethod(controller, "invalidate", Qt::DirectConnection);
}

void TWPopoverContentView::becomeSize(const QSize &size)
{
    if (this->size() == size)
        return;
    // Hidden content without a parent has no surrounding window to adjust, so it takes the size at
    // once.
    if (!parentWidget() && !isVisible()) {
        resize(size);
        return;
    }
    // In a popover the size goes through the popover, and the window is not animated here.
    if (m_containingPopover) {
        m_containingPopover->setContentSize(size);
        return;
    }
    QWidget *window = QWidget::window();
    // The window grows or shrinks by what the content does; its top edge stays where it is.
    const QRect current = window->geometry();
    // Adding the difference keeps whatever surrounds the content: a 400 by 300 window with content
    // of 380 by 250 that should become 380 by 300 grows to 400 by 350.
    const QRect target(current.topLeft(), current.size() + (size - this->size()));
    // A resize still under way is discarded, and the new one starts from the geometry reached so
    // far.
    if (m_windowAnimation)
        m_windowAnimation->deleteLater();
    auto *animation = new QPropertyAnimation(window, "geometry", this);
    animation->setDuration(windowResizeDuration);
    animation->setStartValue(current);
    animation->setEndValue(target);
    m_windowAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
