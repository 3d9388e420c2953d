#pragma once

#include <QtWidgets/QWidget>

// A plain container measured from its top-left corner that keeps its size when its parent resizes: whoever places
// it sizes it. Main thread only.
class TWTrivialFlippedView : public QWidget {
    Q_OBJECT
public:
    explicit TWTrivialFlippedView(QWidget *parent = nullptr);

    bool isFlipped() const { return true; }
    // Does nothing: the parent's new size is no concern of this view.
    void resizeWithOldSuperviewSize(const QSize &oldSize);
};
