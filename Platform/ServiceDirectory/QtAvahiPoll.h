#pragma once

#include <QtCore/QObject>

#include <avahi-common/watch.h>

namespace servicedirectory {

// Runs Avahi's watches and time-outs in the Qt event loop of the thread that made it, with socket notifiers and
// single-shot timers, so the client library needs no thread of its own. Must outlive every Avahi object made with
// poll(). Its thread only.
class QtAvahiPoll : public QObject {
    Q_OBJECT
public:
    explicit QtAvahiPoll(QObject *parent = nullptr);
    ~QtAvahiPoll() override;

    const AvahiPoll *poll() const { return &m_poll; }

private:
    AvahiPoll m_poll;
};

} // namespace servicedirectory
