#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include <functional>

class QVariantAnimation;

namespace appkit {

// A popover: a panel with an arrow that points at a rectangle of a view. It is an overlay inside the view's window,
// never a window of its own, so showing it neither takes the keyboard nor moves the focus (typing stays in a search
// field under it). Its behaviour decides what closes it besides its owner: a transient popover closes on a click
// anywhere outside it, a semi-transient one on a click elsewhere in its window, an application-defined one only when
// told. Transient and semi-transient popovers also close when a sheet begins on their window. Owned by whoever
// made it; the overlay belongs to the window while shown. Main thread only.
class Popover : public QObject {
    Q_OBJECT
public:
    enum class Behavior { ApplicationDefined, Transient, Semitransient };
    enum class CloseReason { Standard, OutsideClick, SheetWillBegin, DetachToWindow };

    explicit Popover(QObject *parent = nullptr);
    ~Popover() override;

    // The popover owns its content until the content is torn off into a window.
    void setContentWidget(QWidget *content);
    QWidget *contentWidget() const { return m_content; }
    Behavior behavior() const { return m_behavior; }
    void setBehavior(Behavior behavior) { m_behavior = behavior; }
    bool animates() const { return m_animates; }
    void setAnimates(bool animates) { m_animates = animates; }

    QSize contentSize() const { return m_contentSize; }
    // Resizes the content; while shown and animating, over a short animation.
    void setContentSize(const QSize &size);

    // Shows the popover on `edge` of `rect` (in `positioningView`'s coordinates), or on the opposite edge when
    // there is no room on that one; while shown, moves it there. It follows the view when the view moves.
    void show(const QRect &rect, QWidget *positioningView, Qt::Edge edge);
    // Puts the hidden overlay in `positioningView`'s window and polishes it, so that showing it later from that view
    // costs less; show() does it itself otherwise.
    void prepareToShowFrom(QWidget *positioningView);
    void setPositioningRect(const QRect &rect);
    QRect positioningRect() const { return m_positioningRect; }
    bool isShown() const;

    // The overlay in the window, and where its arrow points, in the window's coordinates.
    QWidget *frameWidget() const;
    QPoint arrowTip() const { return m_arrowTip; }
    // The edge of the positioning rectangle the popover stands on.
    Qt::Edge arrowEdge() const { return m_arrowEdge; }

    // Closes when `shouldClose` (if set) agrees.
    void performClose();
    void close(CloseReason reason = CloseReason::Standard);
    // Asked before any close but an explicit close(); false keeps the popover.
    void setShouldClose(std::function<bool()> shouldClose) { m_shouldClose = std::move(shouldClose); }

    // A detachable popover is torn off by dragging its frame away, or by detach(): its content moves into a
    // window from the factory (which receives the content and takes it over), else into a plain tool window.
    void setDetachable(bool detachable) { m_detachable = detachable; }
    bool isDetachable() const { return m_detachable; }
    using DetachedWindowFactory = std::function<QWidget *(QWidget *content, const QSize &contentSize)>;
    void setDetachedWindowFactory(DetachedWindowFactory factory) { m_detachedWindowFactory = std::move(factory); }
    // Answers the shown window, or null when the popover is not shown or not detachable.
    QWidget *detach();

signals:
    void didShow();
    void willClose(appkit::Popover::CloseReason reason);
    void didClose(appkit::Popover::CloseReason reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Frame;
    friend class Frame;

    // Follows `positioningView` and lives in its window.
    void attachTo(QWidget *positioningView);
    void reposition();
    void applySize(const QSize &size);
    bool askShouldClose() const;
    void closeForClickIn(QWidget *clicked, const QPoint &globalPosition);

    Frame *frame(); // made again when its window took the last one along

    QPointer<Frame> m_frame;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_positioningView;
    QRect m_positioningRect;
    Qt::Edge m_preferredEdge = Qt::BottomEdge;
    Qt::Edge m_arrowEdge = Qt::BottomEdge;
    QPoint m_arrowTip;
    QSize m_contentSize;
    QVariantAnimation *m_sizeAnimation = nullptr;
    Behavior m_behavior = Behavior::ApplicationDefined;
    bool m_animates = true;
    bool m_detachable = false;
    std::function<bool()> m_shouldClose;
    DetachedWindowFactory m_detachedWindowFactory;
    quint64 m_sheetObserver = 0;
};

} // namespace appkit
