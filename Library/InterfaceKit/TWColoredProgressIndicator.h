#pragma once

#include <QtWidgets/QProgressBar>

// A progress bar drawn in green: the usual bar, recoloured where it drew, keeping its shading's coverage.
// Main thread.
class TWColoredProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit TWColoredProgressIndicator(QWidget *parent = nullptr);

    // Red 0, green 0.6, blue 0.
    static QColor indicatorColor();

protected:
    void paintEvent(QPaintEvent *event) override;
};
