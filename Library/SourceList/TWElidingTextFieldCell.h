#pragma once

#include <QtWidgets/QLabel>

// A one-line label whose text is elided at the end and drawn in the colour the subclass chooses for its state.
// Main thread only.
class TWElidingTextFieldCell : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The colour the text is drawn in now.
    virtual QColor effectiveTextColor() const = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
};
