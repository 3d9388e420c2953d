#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>

class TWDetailsViewController;
class QWidget;

// The details inspector torn off the library window into a tool window of its own; its frame is remembered under
// "TWDetailsWindow". The library document keeps at most one. Owns its window; main thread only.
class TWDetachedDetailsWindowController : public QObject {
    Q_OBJECT
public:
    TWDetachedDetailsWindowController(TWDetailsViewController *detailsViewController, const QSize &initialContentSize,
                                      QWidget *parentWindow);
    ~TWDetachedDetailsWindowController() override;

    QWidget *window() const { return m_window; }
    // Places the window at `frame` unless a frame saved from an earlier run exists, then remembers it by name.
    void setFrameUsingAutosaveName(const QRect &frame, const QString &autosaveName);
    void showWindow();
    void close();

signals:
    void windowWillClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QString m_autosaveName;
};
