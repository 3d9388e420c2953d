#pragma once

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace appkit {

class ScrollView;

// The visible part of a scroll view's document. It holds the document view as its one child and shows the part of
// it that begins at its bounds origin, in document coordinates (flipped: y grows downwards). The origin may be
// fractional; the document widget itself sits at the nearest whole point. The enclosing ScrollView keeps its
// scroll bars in line with the clip view. Main thread only.
class ClipView : public QWidget {
    Q_OBJECT
public:
    explicit ClipView(QWidget *parent = nullptr);
    ~ClipView() override;

    QWidget *documentView() const { return m_documentView; }
    // Takes the view in (the clip view becomes its parent); the previous document view is deleted. Null clears it.
    virtual void setDocumentView(QWidget *view);
    // Gives the document view up without deleting it; it is left without a parent.
    QWidget *takeDocumentView();

    // The visible rectangle in document coordinates: the origin scrolled to and the clip view's size.
    QRectF bounds() const { return QRectF(m_boundsOrigin, QSizeF(size())); }
    QPointF boundsOrigin() const { return m_boundsOrigin; }
    // Moves the origin without any constraint (scrollToPoint constrains).
    void setBoundsOrigin(const QPointF &origin);
    // Scrolls to the point, kept within the document and the scroll view's content insets.
    void scrollToPoint(const QPointF &point);
    QPointF constrainBoundsOrigin(const QPointF &origin) const;

    // The document view's frame in document coordinates, as last seen by the clip view.
    QRectF documentViewFrame() const { return m_documentFrame; }
    // The document view's frame, grown to the clip view's size when the document is smaller.
    QRectF documentRect() const;
    // The part of the document that shows.
    QRectF documentVisibleRect() const;

    // The scroll view the clip view is the content of, or null.
    ScrollView *scrollView() const;

    // Scrolls as little as needed to show the rectangle, given in `view`'s coordinates (the document's when null).
    // Answers whether it scrolled.
    virtual bool scrollRectToVisible(const QRectF &rect, QWidget *view);

    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);
    // Whether scrolling may move the drawn pixels instead of drawing everything again.
    bool copiesOnScroll() const { return m_copiesOnScroll; }
    void setCopiesOnScroll(bool copies) { m_copiesOnScroll = copies; }

protected:
    // After the origin or the size changed.
    virtual void viewBoundsDidChange() {}
    // After the document view changed its size; documentViewFrame() still holds the old frame until this base
    // implementation has run.
    virtual void documentViewFrameDidChange();

    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    void placeDocumentView();
    void reflectInScrollView();

private:
    QPointer<QWidget> m_documentView;
    QPointF m_boundsOrigin;
    QRectF m_documentFrame;
    QColor m_backgroundColor = Qt::white;
    bool m_drawsBackground = true;
    bool m_copiesOnScroll = true;
};

} // namespace appkit
