#pragma once

#include "StringWithFormat.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>

class QTextEdit;
class QWidget;

// Logs one diagnostic line to a named log: the line is dropped unless the boolean user default of that name
// is YES, and then goes to the system log and to a window of that name, stamped with the time. Windows are
// made on demand, one per name for the life of the process, and are shown while their default is YES.
// The logging entry points may be called from any thread; windows live on the main thread.
class BKLogWindowController : public QObject {
    Q_OBJECT
public:
    // Log names; each is also the user default that switches its log on.
    static const QString amazonLookupLogWindow;
    static const QString periodicEventsLogWindow;
    static const QString automaticDeletionsLogWindow;
    static const QString insertUpdateDeleteLogWindow;
    static const QString TimingLog;

    static bool isLogEnabled(const QString &name);

    // Formats only when the log is on. Arguments are still evaluated by the caller: BK_LOG_INTO_WINDOW avoids that.
    template <typename... Arguments>
    static void logIntoWindowNamed(const QString &name, const QDateTime &date, const QString &format,
                                   const Arguments &...arguments)
    {
        if (isLogEnabled(name))
            logTextIntoWindowNamed(name, date, foundation::stringWithFormat(format, arguments...));
    }

    static void logStringIntoWindowNamed(const QString &name, const QDateTime &date, const QString &text);
    // A finished text; off the main thread it gets the thread's name in front, as formatted lines do.
    static void logTextIntoWindowNamed(const QString &name, const QDateTime &date, const QString &text);

    // The window of that name, made on first use; null unless the application runs and the log is on.
    static BKLogWindowController *logWindowWithName(const QString &name);

    void logString(const QString &text, const QDateTime &date);

    const QString &name() const { return m_name; }
    QWidget *window() const { return m_window; }
    QTextEdit *logTextView() const { return m_logTextView; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit BKLogWindowController(const QString &name);
    void followDefault(const QString &key);
    void saveFrame() const;

    QString m_name;
    QWidget *m_window;                  // lives as long as the process
    QTextEdit *m_logTextView = nullptr; // owned by m_window
};

// Logs into the named window, evaluating the arguments only when the log is on.
#define BK_LOG_INTO_WINDOW(name, format, ...)                                                                          \
    do {                                                                                                               \
        if (BKLogWindowController::isLogEnabled(name))                                                                 \
            BKLogWindowController::logIntoWindowNamed(name, QDateTime::currentDateTime(),                              \
                                                      format __VA_OPT__(, ) __VA_ARGS__);                              \
    } while (false)
