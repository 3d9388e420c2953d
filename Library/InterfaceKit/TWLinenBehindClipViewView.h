#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// A plain opaque backdrop behind a scroll view's content: its background colour, or the platform's colour for the
// area under a page when it has none. Main thread only.
class TWLinenBehindClipViewView : public QWidget {
    Q_OBJECT
public:
    explicit TWLinenBehindClipViewView(QWidget *parent = nullptr);

    // Invalid (none) unless set.
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &backgroundColor);

    bool isOpaque() const { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor;
};
