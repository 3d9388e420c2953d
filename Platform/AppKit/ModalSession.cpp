/*
 * Keeps one window application-modal and the run loop in its modal-panel mode from construction
 * until end(), while the caller pumps events through repeated run() calls. stop() and abort()
 * merely record a response; the mode lasts until end(), which the destructor also calls.
 */
#include "ModalSession.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QWidget>

namespace appkit {

ModalSession::ModalSession(QWidget *window) : m_window(window)
{
    m_mode.emplace(foundation::RunLoop::Mode::ModalPanel);
    if (!m_window)
        return;
    m_previousModality = m_window->windowModality();
    setModality(Qt::ApplicationModal);
    m_window->show();
}

ModalSession::~ModalSession()
{
    end();
}

int ModalSession::run()
{
    // A button handled inside processEvents() may call stop(). The response is read afterwards, so
    // this same call already returns it.
    if (m_response == Continue && isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return m_response;
}

void ModalSession::stop()
{
    if (m_response == Continue)
        m_response = Stop;
}

void ModalSession::abort()
{
    if (m_response == Continue)
        m_response = Abort;
}

void ModalSession::end()
{
    if (!isRunning())
        return;
    // The window may have been deleted meanwhile; the run-loop mode must be released all the same.
    if (m_window)
        setModality(m_previousModality);
    m_mode.reset();
}

void ModalSession::setModality(Qt::WindowModality modality)
{
    if (m_window->windowModality() == modality)
        return;
    // Qt applies a new modality when the window is shown.
    const bool visible = m_window->isVisible();
    if (visible)
        m_window->hide();
    m_window->setWindowModality(modality);
    if (visible)
        m_window->show();
}

} // namespace appkit
