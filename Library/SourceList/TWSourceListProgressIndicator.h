#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

// The progress shown beside a source's name: a small bar on a 0-to-1 scale, or a spinner for work without a
// measure. On a selected row (dark background) it is drawn white. Owned by its cell view; main thread only.
class TWSourceListProgressIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Style { Bar, Spinning };

    explicit TWSourceListProgressIndicator(Style style, QWidget *parent = nullptr);

    Style style() const { return m_style; }
    double doubleValue() const { return m_doubleValue; }
    void setDoubleValue(double value);
    bool isAnimating() const { return m_timer.isActive(); }
    void startAnimation();
    void stopAnimation();
    // Whether the enclosing row draws a dark (selected) background.
    bool drawsOnDarkBackground() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawIndicator(QPainter &painter) const;

    Style m_style;
    double m_doubleValue = 0.0;
    int m_phase = 0;
    QTimer m_timer;
};
