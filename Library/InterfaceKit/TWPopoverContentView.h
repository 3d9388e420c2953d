#pragma once

#include "TWHandWindowDrag.h"
#include "TWPopoverFirstResponderStealingSuppression.h"
#include "TWViewControllerDelegatingView.h"

#include <QtCore/QPointer>

#include <functional>

class QKeyEvent;

namespace appkit {
class Popover;
}

// The content of a popover (or of the window a popover was torn off into). It resizes its popover or its window,
// hands the arrow keys to a handler, drags a closable window it is in by hand, ends its view controller when it
// leaves its window, and keeps its controls from taking the library window's focus. Main thread only.
class TWPopoverContentView : public TWViewControllerDelegatingView, public TWPopoverFirstResponderStealingSuppression {
    Q_OBJECT
public:
    // The arrow characters of the function-key range: up, down, left, right.
    static constexpr char16_t UpArrowFunctionKey = 0xF700;
    static constexpr char16_t DownArrowFunctionKey = 0xF701;
    static constexpr char16_t LeftArrowFunctionKey = 0xF702;
    static constexpr char16_t RightArrowFunctionKey = 0xF703;

    using ArrowKeyHandler = std::function<void(QKeyEvent *event, char16_t arrowCharacter)>;

    explicit TWPopoverContentView(QWidget *parent = nullptr);
    ~TWPopoverContentView() override;

    appkit::Popover *containingPopover() const;
    void setContainingPopover(appkit::Popover *popover);
    void setArrowKeyHandler(ArrowKeyHandler handler) { m_arrowKeyHandler = std::move(handler); }

    bool suppressFirstResponderWhenPopoverShows() const override { return true; }

    // Resizes the content: the popover's content when in a popover, else the window around it, keeping the
    // window's top edge (over a short animation).
    void becomeSize(const QSize &size);
    // The window resize that becomeSize runs, while it runs; else null.
    QObject *windowResizeAnimation() const { return m_windowAnimation; }

    // The first character of the key event without modifiers, as the platform gives it: the function-key
    // characters for the arrows and other special keys, else the text typed; 0 when there is none.
    static char16_t charactersIgnoringModifiers(const QKeyEvent *event);
    // The window the widget is in as far as focus and moving go: a shown popover counts as a window of its own.
    static QWidget *windowOfView(const QWidget *widget);
    // Whether the window has a close button.
    static bool isClosableWindow(const QWidget *window);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void viewDidMoveToWindow();

    QPointer<appkit::Popover> m_containingPopover;
    ArrowKeyHandler m_arrowKeyHandler;
    TWHandWindowDrag m_drag;
    QPointer<QObject> m_windowAnimation;
    QPointer<QWidget> m_lastWindow;
};
