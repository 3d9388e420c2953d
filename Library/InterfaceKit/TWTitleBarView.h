#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// The strip under the library window's title bar: it keeps its origin and height and always spans the width of its
// window's content. Main thread only.
class TWTitleBarView : public QWidget {
    Q_OBJECT
public:
    explicit TWTitleBarView(QWidget *parent = nullptr);
    ~TWTitleBarView() override;

public slots:
    void windowResized();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void observeWindow();

    QPointer<QWidget> m_observedWindow;
};
