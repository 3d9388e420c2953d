#pragma once

#include <QtCore/QMarginsF>
#include <QtWidgets/QAbstractScrollArea>

class QWheelEvent;

namespace appkit {

class ClipView;

// A scroll area whose viewport is a ClipView: the clip view owns the scroll position (which may be fractional) and
// the scroll bars only reflect it, as reflectScrolledClipView() keeps them. Wheel events reach scrollWheel(), also
// when they come from a widget laid over the clip view. Content insets let the document scroll under bars that
// overlap the scroll view's edges. Main thread only.
class ScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ScrollerStyle { Legacy, Overlay };

    explicit ScrollView(QWidget *parent = nullptr);
    ~ScrollView() override;

    ClipView *contentView() const;
    // Makes the clip view the viewport; the previous one is deleted, with its document view if it still holds one.
    void setContentView(ClipView *clipView);
    QWidget *documentView() const;
    void setDocumentView(QWidget *view);

    virtual QMarginsF contentInsets() const { return m_contentInsets; }
    void setContentInsets(const QMarginsF &insets);

    // Overlay scroll bars when the style shows its scroll bars only while scrolling.
    ScrollerStyle scrollerStyle() const { return m_scrollerStyle; }
    virtual void setScrollerStyle(ScrollerStyle style);
    // Hidden scroll bars while there is nothing to scroll; otherwise always shown.
    bool autohidesScrollers() const;
    void setAutohidesScrollers(bool autohides);

    // Lays out the parts that sit on the clip view; runs after every change of the scroll view's or clip view's
    // geometry.
    virtual void tile() {}
    // Brings the scroll bars in line with the clip view's origin and document; the clip view calls it after it
    // scrolled by itself, and the scroll view after the scroll bars moved it.
    virtual void reflectScrolledClipView(ClipView *clipView);

protected:
    virtual void scrollWheel(QWheelEvent *event);

    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointF lowestOrigin() const;

    QMarginsF m_contentInsets;
    ScrollerStyle m_scrollerStyle = ScrollerStyle::Legacy;
    bool m_reflecting = false;
};

} // namespace appkit
