/*
 * Hosts the details view in a tool window and keeps that window's frame between runs. The view
 * moves into the window on construction, and the frame is restored when an autosave name is given.
 * An event filter on the window catches its closing, stores the frame under that name and
 * announces the close. Closing only hides the window; it is destroyed with this controller or with
 * its parent window.
 */
#include "TWDetachedDetailsWindowController.h"

#include "StringTable.h"
#include "TWDetailsViewController.h"
#include "TWPopoverContentView.h"
#include "UserDefaults.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace {

// The autosave name "TWDetailsWindow" gives the key "NSWindow Frame TWDetailsWindow".
QString frameKey(const QString &autosaveName)
{
    return QStringLiteral("NSWindow Frame ") + autosaveName;
}

} // namespace

TWDetachedDetailsWindowController::TWDetachedDetailsWindowController(TWDetailsViewController *detailsViewController,
                                                                     const QSize &initialContentSize,
                                                                     QWidget *parentWindow)
    : m_window(new QWidget(parentWindow, Qt::Tool))
{
    m_window->setWindowTitle(foundation::localizedString(QStringLiteral("Details")));
    // The window must outlive its closing, because this controller deletes it and showWindow() may
    // show it again.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the view to the layout reparents it, so it leaves its former parent and the window
    // now owns it.
    layout->addWidget(detailsViewController->view());
    detailsViewController->viewDidDetachToWindow();
    m_window->resize(initialContentSize);
    m_window->installEventFilter(this);
}

TWDetachedDetailsWindowController::~TWDetachedDetailsWindowController()
{
    // If the parent window was destroyed first, it took this one along; the QPointer is then null
    // and the delete does nothing.
    delete m_window;
}

void TWDetachedDetailsWindowController::setFrameUsingAutosaveName(const QRect &frame, const QString &autosaveName)
{
    m_autosaveName = autosaveName;
    const QVariantList saved = foundation::UserDefaults::standard().objectForKey(frameKey(autosaveName)).toList();
    // Nothing saved reads as an empty list and gives an invalid rectangle, as does a saved size
    // without area such as {100, 80, 0, 0}. In both cases the caller's frame is used.
    const QRect savedFrame = saved.size() == 4 ? QRect(saved[0].toInt(), saved[1].toInt(), saved[2].toInt(),
                                                       saved[3].toInt())
                                               : QRect();
    m_window->setGeometry(savedFrame.isValid() ? savedFrame : frame);
}

void TWDetachedDetailsWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TWDetachedDetailsWindowController::close()
{
    if (m_window)
        m_window->close();
}

bool TWDetachedDetailsWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // This runs before the window handles the event, so the frame is read while the window is
    // still up.
    if (watched == m_window && event->type() == QEvent::Close) {
        if (!m_autosaveName.isEmpty())
            foundation::UserDefaults::standard().setObjectForKey(
                QVariantList{m_window->x(), m_window->y(), m_window->width(), m_window->height()},
                frameKey(m_autosaveName));
        emit windowWillClose();
    }
    // The base class answers false, so the event goes on to the window and the close proceeds.
    return QObject::eventFilter(watched, event);
}
