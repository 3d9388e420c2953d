#pragma once

#include <QtWidgets/QLabel>

// The name of a source in its row, elided at the end. A disabled name is dimmed to 0.6 of its own colour's alpha;
// an empty one is left as it is. Owned by its cell view; main thread only.
class TWSourceListNameTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit TWSourceListNameTextFieldCell(QWidget *parent = nullptr);

    // The colour the text is drawn in now.
    QColor effectiveTextColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
