#pragma once

#include "RunLoop.h"

#include <QtCore/QPointer>

#include <optional>

class QWidget;

namespace appkit {

// An application-modal session for a window that the caller's own work loop pumps (the progress panel): while it
// runs, other windows take no input and default-mode timers wait; they fire once it has ended. Dialogs run with
// exec() need none of this: the run loop sees their application-modal windows by itself. Main thread only.
class ModalSession {
public:
    enum Response { Stop = -1000, Abort = -1001, Continue = -1002 };

    // Begins the session: the window becomes application-modal and is shown.
    explicit ModalSession(QWidget *window);
    ~ModalSession();
    ModalSession(const ModalSession &) = delete;
    ModalSession &operator=(const ModalSession &) = delete;

    // Handles the events waiting now (the window redraws, its buttons work) and answers Continue, or, from the
    // first call after stop() or abort(), that response.
    int run();
    void stop();
    void abort();
    // Ends the session; the window keeps showing (its owner orders it out). Later calls do nothing.
    void end();
    bool isRunning() const { return m_mode.has_value(); }

private:
    void setModality(Qt::WindowModality modality);

    QPointer<QWidget> m_window;
    Qt::WindowModality m_previousModality = Qt::NonModal;
    std::optional<foundation::RunLoop::ModeScope> m_mode;
    int m_response = Continue;
};

} // namespace appkit
