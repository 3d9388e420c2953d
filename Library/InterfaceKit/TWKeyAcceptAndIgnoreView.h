#pragma once

#include <QtWidgets/QWidget>

// A view that takes keyboard focus (Tab reaches it) and swallows every key typed while it has it, so no other
// widget acts on them. Focus still moves on with Tab and shortcuts still work. Main thread only.
class TWKeyAcceptAndIgnoreView : public QWidget {
    Q_OBJECT
public:
    explicit TWKeyAcceptAndIgnoreView(QWidget *parent = nullptr);

    bool acceptsFirstResponder() const { return true; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};
