#pragma once

#include <QtWidgets/QWidget>

// A yellow speech bubble outlined in black, its tail pointing to the view's bottom-left corner. Main thread only.
class TWDialogBubbleView : public QWidget {
    Q_OBJECT
public:
    explicit TWDialogBubbleView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
