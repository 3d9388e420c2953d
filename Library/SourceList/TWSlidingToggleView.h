#pragma once

#include <QtWidgets/QWidget>

#include <QtCore/QPointer>

class QImage;
class TWBlockAnimation;

// The on/off switch editing mode shows at the trailing edge of rows whose source can be switched on and off. Drawn
// from the "UISwitch…" images; a click flips it, a drag moves the thumb and decides by which half it is released
// in, and the thumb then slides to its end. Bind "boolValue" (appkit::KeyValueBinding) to a source's
// "toggledValue" and the switch writes the user's choice back. Owned by its row view; main thread only.
class TWSlidingToggleView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool boolValue READ boolValue WRITE setBoolValue NOTIFY boolValueChanged)
    Q_PROPERTY(double sliderPosition READ sliderPosition WRITE setSliderPosition)
    Q_PROPERTY(bool highlighted READ isHighlighted WRITE setHighlighted)
public:
    explicit TWSlidingToggleView(QWidget *parent = nullptr);
    ~TWSlidingToggleView() override;

    // 0 with the thumb at the left (off), 1 at the right (on); kept within 0…1.
    double sliderPosition() const { return m_sliderPosition; }
    void setSliderPosition(double sliderPosition);

    bool boolValue() const { return m_boolValue; }
    // Animated: the thumb slides for 0.1 s per full travel. Returns at once; the slide runs on the event loop.
    void setBoolValue(bool boolValue) { setBoolValue(boolValue, true); }
    void setBoolValue(bool boolValue, bool animate);

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    QImage thumbImageForHighlighted(bool highlighted) const;
    QRectF thumbRectAtSliderPosition(double position) const;
    double sliderPositionFromPoint(const QPointF &point) const;

    QSize sizeHint() const override;

signals:
    // Sent only when the value really changes (the did-change notification of "boolValue").
    void boolValueChanged(bool boolValue);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void drawSide(QPainter &painter, const QRectF &part, const QString &trackName, const QString &labelName,
                  qreal thumbCentre) const;

    double m_sliderPosition = 0.0;
    bool m_boolValue = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    bool m_dragged = false;
    QPointer<TWBlockAnimation> m_slide;
};
