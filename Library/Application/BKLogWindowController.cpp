/*
 * Sends diagnostic lines to the system log and to one text window per log name. A line is tested
 * against the user default of its name and written to the system log on the calling thread, then
 * queued to the main thread, where the controller is found or made and appends it. The controllers
 * sit in a shared table that only the main thread may touch. Each one follows its default to show
 * or hide its window, and stores the window's frame when it closes or hides.
 */
#include "BKLogWindowController.h"

#include "Dispatch.h"
#include "SystemLog.h"
#include "UserDefaults.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QThread>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

// Each string is at once the window title, the key of the switch and part of the frame key, so
// changing one loses the user's settings for that log.
const QString BKLogWindowController::amazonLookupLogWindow = QStringLiteral("amazonLookupLogWindow");
const QString BKLogWindowController::periodicEventsLogWindow = QStringLiteral("periodicEventsLogWindow");
const QString BKLogWindowController::automaticDeletionsLogWindow = QStringLiteral("automaticDeletionsLogWindow");
const QString BKLogWindowController::insertUpdateDeleteLogWindow = QStringLiteral("insertUpdateDeleteLogWindow");
const QString BKLogWindowController::TimingLog = QStringLiteral("TimingLog");

namespace {

// Main thread only. Controllers live until the process ends and are never deleted: their widgets cannot
// outlive the application object, which goes away before static data does.
QHash<QString, BKLogWindowController *> &controllersByName()
{
    static QHash<QString, BKLogWindowController *> controllers;
    return controllers;
}

QString frameDefaultsKey(const QString &name)
{
    return QStringLiteral("NSWindow Frame ") + name;
}

} // namespace

bool BKLogWindowController::isLogEnabled(const QString &name)
{
    return foundation::UserDefaults::standard().boolForKey(name);
}

void BKLogWindowController::logTextIntoWindowNamed(const QString &name, const QDateTime &date, const QString &text)
{
    if (foundation::isMainThread()) {
        logStringIntoWindowNamed(name, date, text);
        return;
    }
    // Read here because the block queued later runs on the main thread, where the caller's name is
    // no longer available. A thread without a name gives "[]: " in front.
    const QString label = QThread::currentThread()->objectName();
    logStringIntoWindowNamed(name, date, QStringLiteral("[%1]: %2").arg(label, text));
}

void BKLogWindowController::logStringIntoWindowNamed(const QString &name, const QDateTime &date, const QString &text)
{
    if (!isLogEnabled(name))
        return;
    foundation::logToSystem(name + QStringLiteral(": ") + text);
    if (!QCoreApplication::instance())
        return;
    // The block runs later, so it copies its values, and the date passed in keeps the stamp at the
    // time of the event. The switch is tested again inside, so a line can miss the window if its
    // log is turned off meanwhile.
    foundation::dispatchAsyncMain([name, date, text] {
        if (BKLogWindowController *controller = logWindowWithName(name))
            controller->logString(text, date);
    });
}

BKLogWindowController *BKLogWindowController::logWindowWithName(const QString &name)
{
    // The cast fails without an application object and also for one without widgets, where no
    // window can be made.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || !isLogEnabled(name))
        return nullptr;
    // A new name gets a null entry that the next lines fill through this reference. An insertion
    // in between could invalidate it, so the constructor must not ask for another log window.
    BKLogWindowController *&controller = controllersByName()[name];
    if (!controller)
        controller = new BKLogWindowController(name);
    return controller;
}

BKLogWindowController::BKLogWindowController(const QString &name) : m_name(name), m_window(new QWidget)
{
    m_window->setWindowTitle(name);
    m_window->setObjectName(name);
    m_window->resize(640, 360);
    // Comes after resize, so 640 by 360 remains when no usable frame is stored.
    m_window->restoreGeometry(foundation::UserDefaults::standard().dataForKey(frameDefaultsKey(name)));
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_logTextView = new QTextEdit(m_window);
    m_logTextView->setReadOnly(true);
    m_logTextView->setLineWrapMode(QTextEdit::NoWrap);
    m_logTextView->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    layout->addWidget(m_logTextView);
    // Installed after the text view is made, because eventFilter clears that view on closing.
    m_window->installEventFilter(this);
    connect(&foundation::UserDefaults::standard(), &foundation::UserDefaults::changed, this,
            &BKLogWindowController::followDefault);
    m_window->setVisible(isLogEnabled(name));
}

// Hiding this way keeps the text; only closing the window clears it. A window the user closed
// stays hidden while new lines are added, until the default changes again.
void BKLogWindowController::followDefault(const QString &key)
{
    if (key == m_name)
        m_window->setVisible(isLogEnabled(m_name));
}

void BKLogWindowController::saveFrame() const
{
    foundation::UserDefaults::standard().setObjectForKey(m_window->saveGeometry(), frameDefaultsKey(m_name));
}

bool BKLogWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Close)
            m_logTextView->clear();
        if (event->type() == QEvent::Close || event->type() == QEvent::Hide)
            saveFrame();
    }
    // The event is passed on, so the window still closes or hides as usual.
    return QObject::eventFilter(watched, event);
}

void BKLogWindowController::logString(const QString &text, const QDateTime &date)
{
    // A cursor of its own leaves the user's selection alone, and read-only mode stops only the
    // user, not this insertion.
    QTextCursor cursor(m_logTextView->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat stamp;
    stamp.setForeground(Qt::blue);
    cursor.insertText(date.toString(QStringLiteral("HH:mm:ss.zzz ")), stamp);
    // The explicit empty format keeps the text from taking on the blue of the stamp.
    cursor.insertText(text + QLatin1Char('\n'), QTextCharFormat());
    m_logTextView->verticalScrollBar()->setValue(m_logTextView->verticalScrollBar()->maximum());
}
