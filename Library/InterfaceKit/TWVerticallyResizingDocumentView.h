#pragma once

#include <QtWidgets/QWidget>

class QAbstractScrollArea;

// The document view of a scroll area whose width stays what it was made with (never narrower, wider when the
// viewport is) and whose height follows its content: rule editors stacked in a popover grow it downwards. Its
// preferred width leaves room for a vertical scroll bar that takes space. Owned by its scroll area. Main thread.
class TWVerticallyResizingDocumentView : public QWidget {
    Q_OBJECT

public:
    // Records the frame's width as the initial width.
    explicit TWVerticallyResizingDocumentView(const QRect &frame, QWidget *parent = nullptr);
    ~TWVerticallyResizingDocumentView() override;

    double initialWidth() const { return m_initialWidth; }

    // Records the current width once, while none is recorded; the argument is not used.
    void commonAwakeWithInitialWidth(double width);
    // Pins the view to the leading edge of the scroll area's viewport and stretches it to the trailing edge, though
    // never below its preferred width.
    void addConstraintsToStayInsideClipView();

    // Width: the initial width, less a vertical scroll bar that is not an overlay; height: the content's.
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QAbstractScrollArea *enclosingScrollArea() const;
    void stayInsideClipView();

    double m_initialWidth = 0;
    QWidget *m_watchedViewport = nullptr;
};
