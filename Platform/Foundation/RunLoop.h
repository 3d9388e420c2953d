#pragma once

#include <QtCore/QtGlobal>

#include <chrono>
#include <functional>

namespace foundation {

// Services of the main thread's event loop: actions at the end of every pass, the mode the loop runs in, and an
// idle signal. Registrations and removals may come from any thread; the rest is main-thread only.
//
// A pass ends when the event dispatcher is about to wait for events, or, when it never waits because the loop is
// busy, when it wakes for the next batch; nested loops (modal dialogs) and processEvents() pumps have passes of
// their own. A pass that delivered no event runs no actions, so the dispatcher's two signals around a pass give one
// run; a change made outside event handling (before exec(), by an end-of-pass action, by a test) is dealt with at
// the end of the next pass that delivers an event.
class RunLoop {
public:
    using Token = quint64; // 0 = none

    // Runs `action` on the main thread at the end of every pass of the main event loop, before it waits for
    // events again; lower `order` runs first, equal orders in the order added. An action removed while the
    // actions run is not called again; removing it off the main thread while it runs waits until it has ended, so
    // its owner may go once the removal returns.
    static Token addEndOfPassAction(std::function<void()> action, int order = 0);
    static void removeEndOfPassAction(Token token);

    enum class Mode {
        Default,       // ordinary event handling
        ModalPanel,    // an application-modal window or modal session runs
        EventTracking, // a pop-up (an open menu) or a tracking loop runs
    };

    // The innermost ModeScope, else ModalPanel while an application-modal window is shown (QDialog::exec,
    // QMessageBox::exec; a window-modal sheet keeps the default mode), else EventTracking while a pop-up is open,
    // else Default.
    static Mode currentMode();

    // Runs the main loop in `mode` while it lives (a modal session the caller pumps, a tracking loop).
    // Main thread; scopes nest and end in reverse order.
    class ModeScope {
    public:
        explicit ModeScope(Mode mode);
        ~ModeScope();
        ModeScope(const ModeScope &) = delete;
        ModeScope &operator=(const ModeScope &) = delete;
    };

    // Idle signal: calls `action(true)` once `quietPeriod` has passed with the loop in the default mode and no event
    // from the window system (input, exposure, focus, window changes), or `action(false)` as soon as such an event
    // arrives or the period ends outside the default mode. Runs on the main thread, once.
    static Token waitForIdle(std::chrono::milliseconds quietPeriod, std::function<void(bool idle)> action);
    static void cancelIdleWait(Token token);
};

} // namespace foundation
