#pragma once

#include <QtWidgets/QWidget>

// A thin separator line: the view's whole frame filled with the separator colour of the palette. Main thread only.
class TWLineView : public QWidget {
    Q_OBJECT
public:
    explicit TWLineView(QWidget *parent = nullptr);

    QColor lineColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
