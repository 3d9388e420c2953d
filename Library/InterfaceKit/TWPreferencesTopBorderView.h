#pragma once

#include <QtWidgets/QWidget>

// The strip along the top of the preferences window: light grey with a grey line and a white highlight along its
// bottom edge. Main thread only.
class TWPreferencesTopBorderView : public QWidget {
    Q_OBJECT
public:
    explicit TWPreferencesTopBorderView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
