#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

// A dark stippled toolbar strip with rounded top corners and hairline highlights, stronger while its window is
// active; it keeps its top edge at the top of its window's content. Main thread only.
class TWSafariLookalikeBox : public QFrame {
    Q_OBJECT
public:
    explicit TWSafariLookalikeBox(QWidget *parent = nullptr);
    ~TWSafariLookalikeBox() override;

    bool isOpaque() const { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void viewDidMoveToWindow();
    void windowChangedKeyState();

    QPointer<QWidget> m_window;
    QPointer<QObject> m_topConstraint;
};
