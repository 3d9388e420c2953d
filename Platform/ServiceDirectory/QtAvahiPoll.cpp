#include "QtAvahiPoll.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <sys/time.h>

#include <chrono>

using servicedirectory::QtAvahiPoll;

// Avahi may free a watch or a time-out from inside its own callback, while the notifier or timer that called it is
// still emitting; those are disposed of with deleteLater, and the rest of the structure is freed after the callback
// returns.

struct AvahiWatch {
    QtAvahiPoll *owner = nullptr;
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    AvahiWatchEvent happened = AvahiWatchEvent(0); // what the running callback was called for
    bool dispatching = false;
    bool freed = false;
};

struct AvahiTimeout {
    QTimer *timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    bool dispatching = false;
    bool freed = false;
};

namespace {

void dispatchWatch(AvahiWatch *watch, AvahiWatchEvent event)
{
    watch->happened = event;
    watch->dispatching = true;
    watch->callback(watch, watch->fd, event, watch->userdata);
    watch->dispatching = false;
    watch->happened = AvahiWatchEvent(0);
    if (watch->freed)
        delete watch;
}

void disposeLater(QObject *object)
{
    if (!object)
        return;
    object->disconnect();
    object->deleteLater();
}

void watchUpdate(AvahiWatch *watch, AvahiWatchEvent events)
{
    watch->readNotifier->setEnabled(events & AVAHI_WATCH_IN);
    // Asked for only while there is something to write, or the loop would spin on a writable socket.
    watch->writeNotifier->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *api, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void *userdata)
{
    auto *owner = static_cast<QtAvahiPoll *>(api->userdata);
    auto *watch = new AvahiWatch{owner, fd, callback, userdata};
    // Errors and hang-ups wake the read notifier; the reader then sees them itself.
    watch->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
    watch->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, owner);
    QObject::connect(watch->readNotifier, &QSocketNotifier::activated, owner,
                     [watch] { dispatchWatch(watch, AVAHI_WATCH_IN); });
    QObject::connect(watch->writeNotifier, &QSocketNotifier::activated, owner,
                     [watch] { dispatchWatch(watch, AVAHI_WATCH_OUT); });
    watchUpdate(watch, events);
    return watch;
}

AvahiWatchEvent watchGetEvents(AvahiWatch *watch)
{
    return watch->happened;
}

void watchFree(AvahiWatch *watch)
{
    disposeLater(watch->readNotifier);
    disposeLater(watch->writeNotifier);
    watch->readNotifier = watch->writeNotifier = nullptr;
    if (watch->dispatching)
        watch->freed = true;
    else
        delete watch;
}

void timeoutUpdate(AvahiTimeout *timeout, const struct timeval *tv)
{
    if (!tv) {
        timeout->timer->stop();
        return;
    }
    // Avahi gives wall-clock times from gettimeofday.
    struct timeval now {};
    gettimeofday(&now, nullptr);
    const qint64 milliseconds =
        (qint64(tv->tv_sec) - now.tv_sec) * 1000 + (qint64(tv->tv_usec) - now.tv_usec + 999) / 1000;
    timeout->timer->start(std::chrono::milliseconds(qMax<qint64>(milliseconds, 0)));
}

AvahiTimeout *timeoutNew(const AvahiPoll *api, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *owner = static_cast<QtAvahiPoll *>(api->userdata);
    auto *timeout = new AvahiTimeout{new QTimer(owner), callback, userdata};
    timeout->timer->setSingleShot(true);
    timeout->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timeout->timer, &QTimer::timeout, owner, [timeout] {
        timeout->dispatching = true;
        timeout->callback(timeout, timeout->userdata);
        timeout->dispatching = false;
        if (timeout->freed)
            delete timeout;
    });
    timeoutUpdate(timeout, tv);
    return timeout;
}

void timeoutFree(AvahiTimeout *timeout)
{
    disposeLater(timeout->timer);
    timeout->timer = nullptr;
    if (timeout->dispatching)
        timeout->freed = true;
    else
        delete timeout;
}

} // namespace

namespace servicedirectory {

QtAvahiPoll::QtAvahiPoll(QObject *parent)
    : QObject(parent), m_poll{this,      watchNew,   watchUpdate,   watchGetEvents,
                              watchFree, timeoutNew, timeoutUpdate, timeoutFree}
{}

QtAvahiPoll::~QtAvahiPoll() = default;

} // namespace servicedirectory
