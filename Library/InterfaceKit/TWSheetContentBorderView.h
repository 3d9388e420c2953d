#pragma once

#include <QtWidgets/QWidget>

// The bevelled backdrop of a sheet's content: a grey gradient with a dark line and a light line along the top and a
// mid line along the bottom. Main thread only.
class TWSheetContentBorderView : public QWidget {
    Q_OBJECT
public:
    explicit TWSheetContentBorderView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
