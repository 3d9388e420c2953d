#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// A view that puts its view controller, and whoever the controller hands actions to, into the responder chain: an
// action nobody in the view takes goes to the controller. The controller is held weakly. Main thread.
class TWViewControllerDelegatingView : public QWidget {
    Q_OBJECT
public:
    explicit TWViewControllerDelegatingView(QWidget *parent = nullptr);

    QObject *viewController() const { return m_viewController; }
    void setViewController(QObject *controller) { m_viewController = controller; }

    // The controller (or its supplemental target, and so on) when it takes the action; otherwise none.
    Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &action, QObject *sender);

private:
    QPointer<QObject> m_viewController;
};
