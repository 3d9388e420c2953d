#pragma once

#include <QtWidgets/QLabel>

// An image view that takes no part in hit testing: clicks on it reach the views behind it, so a press on it can
// move the window as a press on the window's background does. Main thread.
class TWIgnoreClicksImageView : public QLabel {
    Q_OBJECT
public:
    explicit TWIgnoreClicksImageView(QWidget *parent = nullptr);
};
