/*
 * Brings SIGTERM, the session's logout and logind's shutdown signal together in requestQuit, which
 * starts the application's termination unless it is already under way. The signal handler only
 * writes a byte to a pipe; a socket notifier then wakes the event loop, where ordinary code may
 * run. The pipe and the handler belong to the process, so install keeps a single listener.
 */
#include "TWQuitRequestListener.h"

#include "TWApplication.h"

#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtDBus/QDBusConnection>
#include <QtGui/QSessionManager>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end, then write end; -1 means that no pipe is open.
int signalPipe[2] = {-1, -1};

void writeToSignalPipe(int)
{
    // The interrupted code may be about to read errno, so the write must not change it.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

bool openSignalPipe()
{
    if (signalPipe[0] >= 0)
        return true;
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the draining loop
    // ends once the pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = writeToSignalPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// Becomes null when the application deletes its listener, so install never returns a dangling
// pointer.
QPointer<TWQuitRequestListener> installedListener;

} // namespace

TWQuitRequestListener *TWQuitRequestListener::install(TWApplication &application)
{
    if (!installedListener)
        installedListener = new TWQuitRequestListener(application);
    return installedListener;
}

TWQuitRequestListener::TWQuitRequestListener(TWApplication &application)
    : QObject(&application), m_application(application)
{
    if (openSignalPipe()) {
        m_signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this, &TWQuitRequestListener::readSignalPipe);
    }

    // The session ends: everything must be saved now, and the session may not wait for us.
    connect(&application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { requestQuit(); });

    QDBusConnection systemBus = QDBusConnection::systemBus();
    if (systemBus.isConnected())
        m_listensForShutdown =
            systemBus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"),
                              this, SLOT(prepareForShutdown(bool)));
}

TWQuitRequestListener::~TWQuitRequestListener()
{
    if (m_signalNotifier) {
        // Later SIGTERMs end the process the default way.
        ::signal(SIGTERM, SIG_DFL);
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

void TWQuitRequestListener::readSignalPipe()
{
    // Emptied completely, so several signals in a row lead to one quit request.
    char buffer[64];
    while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    requestQuit();
}

void TWQuitRequestListener::prepareForShutdown(bool start)
{
    if (start)
        requestQuit();
}

// One shutdown can arrive by several routes, such as a logout followed by SIGTERM; the check keeps
// the second from starting another termination.
void TWQuitRequestListener::requestQuit()
{
    if (!m_application.isTerminating())
        m_application.terminate();
}
