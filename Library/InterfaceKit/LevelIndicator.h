#pragma once

#include <QtWidgets/QWidget>

class TWDualInputHalfStarLevelIndicatorCell;

// A rating control drawn by its TWDualInputHalfStarLevelIndicatorCell. Editable by mouse (a click sets the slot under
// it) and keyboard: arrows step by one, Home and End go to the ends, a digit sets that rating, Delete clears it.
// Main thread only.
class LevelIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit LevelIndicator(QWidget *parent = nullptr);
    ~LevelIndicator() override;

    TWDualInputHalfStarLevelIndicatorCell *cell() const { return m_cell; }

    double value() const;
    void setValue(double value);
    double criticalValue() const;
    void setCriticalValue(double criticalValue);
    double maxValue() const;
    void setMaxValue(double maxValue);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);

    QSize sizeHint() const override;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void userSetValue(double value);

    TWDualInputHalfStarLevelIndicatorCell *m_cell;
    bool m_editable = true;
};
