#pragma once

class QEvent;

// An object that sees every input event before the application dispatches it, while installed with
// TWApplication::redirectEventsTo (the keyboard-wedge scanners swallow the key presses of a scan this way).
class TWApplicationEventSink {
public:
    virtual ~TWApplicationEventSink() = default;
    // YES when the sink consumed the event; it then never reaches its receiver.
    virtual bool handleRedirectedEvent(QEvent *event) = 0;
};
