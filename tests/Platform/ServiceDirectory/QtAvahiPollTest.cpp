/*
 * Checks the adapter that runs Avahi's poll interface on Qt's event loop, by calling the AvahiPoll
 * function table as Avahi's client code would. Pipes supply real descriptors for the watches, and
 * the timeouts are given points in time. The callbacks count their calls in a struct passed as
 * user data and can free the watch or timeout that is calling them. The tests let the event loop
 * run and then compare the counts.
 */
#include "QtAvahiPoll.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

using servicedirectory::QtAvahiPoll;

namespace {

struct Pipe {
    // EXPECT and not ASSERT, since ASSERT returns from the function, which a constructor does not
    // allow. If pipe() fails, both ends stay at -1.
    Pipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~Pipe()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int ends[2] = {-1, -1};
};

// WatchCalls{api} sets the first member and leaves the others at their defaults, so api has to
// stay first. The watch keeps a plain pointer to this struct, which must live at least as long as
// the watch.
struct WatchCalls {
    const AvahiPoll *api = nullptr;
    int calls = 0;
    int lastEvent = 0;
    int eventsDuringCall = 0;
    bool freeInCallback = false;
};

void onWatch(AvahiWatch *watch, int fd, AvahiWatchEvent event, void *userdata)
{
    auto *calls = static_cast<WatchCalls *>(userdata);
    ++calls->calls;
    calls->lastEvent = event;
    // Asked here, during the call and before the watch may be freed, because the events are
    // reported only inside the callback.
    calls->eventsDuringCall = calls->api->watch_get_events(watch);
    char byte = 0;
    // Takes exactly one byte. Left unread, it would keep the descriptor readable and the watch
    // would be called again and again.
    if (event & AVAHI_WATCH_IN)
        EXPECT_EQ(::read(fd, &byte, 1), 1);
    if (calls->freeInCallback)
        calls->api->watch_free(watch);
}

struct TimeoutCalls {
    const AvahiPoll *api = nullptr;
    int calls = 0;
    bool freeInCallback = false;
};

void onTimeout(AvahiTimeout *timeout, void *userdata)
{
    auto *calls = static_cast<TimeoutCalls *>(userdata);
    ++calls->calls;
    if (calls->freeInCallback)
        calls->api->timeout_free(timeout);
}

// Avahi's timeouts take a time of day and not a delay, so the offset is added to the present time.
// Microseconds beyond a second are carried over: 10 s and 900000 µs plus 200 ms makes 1100000 µs,
// which becomes 11 s and 100000 µs.
timeval inMilliseconds(int milliseconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const qint64 microseconds = qint64(now.tv_usec) + qint64(milliseconds) * 1000;
    return timeval{now.tv_sec + time_t(microseconds / 1000000), suseconds_t(microseconds % 1000000)};
}

} // namespace

TEST(QtAvahiPollTest, WatchReportsReadableAndWritableOnlyWhenAskedFor)
{
    QtAvahiPoll poll;
    const AvahiPoll *api = poll.poll();
    Pipe pipe;
    WatchCalls readCalls{api};
    AvahiWatch *reader = api->watch_new(api, pipe.ends[0], AVAHI_WATCH_IN, onWatch, &readCalls);
    QTest::qWait(20);
    EXPECT_EQ(readCalls.calls, 0);
    ASSERT_EQ(::write(pipe.ends[1], "x", 1), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readCalls.calls == 1; }, 5000));
    EXPECT_EQ(readCalls.lastEvent, AVAHI_WATCH_IN);
    EXPECT_EQ(readCalls.eventsDuringCall, AVAHI_WATCH_IN);
    EXPECT_EQ(api->watch_get_events(reader), 0); // only meaningful inside the callback

    // Switched off, data waiting does not call back.
    api->watch_update(reader, AvahiWatchEvent(0));
    ASSERT_EQ(::write(pipe.ends[1], "y", 1), 1);
    QTest::qWait(20);
    EXPECT_EQ(readCalls.calls, 1);
    api->watch_free(reader);

    WatchCalls writeCalls{api};
    AvahiWatch *writer = api->watch_new(api, pipe.ends[1], AvahiWatchEvent(0), onWatch, &writeCalls);
    QTest::qWait(20);
    EXPECT_EQ(writeCalls.calls, 0);
    api->watch_update(writer, AVAHI_WATCH_OUT);
    // An empty pipe can be written to at once and stays that way, so the callback may run several
    // times before the wait looks. Hence more than zero, and not exactly one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writeCalls.calls > 0; }, 5000));
    EXPECT_EQ(writeCalls.lastEvent, AVAHI_WATCH_OUT);
    api->watch_free(writer);
}

TEST(QtAvahiPollTest, WatchAndTimeoutMayBeFreedInTheirOwnCallback)
{
    QtAvahiPoll poll;
    const AvahiPoll *api = poll.poll();
    Pipe pipe;
    WatchCalls watchCalls{api};
    watchCalls.freeInCallback = true;
    // The returned watch is not kept, because the callback frees it.
    api->watch_new(api, pipe.ends[0], AVAHI_WATCH_IN, onWatch, &watchCalls);
    ASSERT_EQ(::write(pipe.ends[1], "xy", 2), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchCalls.calls == 1; }, 5000));

    TimeoutCalls timeoutCalls{api};
    timeoutCalls.freeInCallback = true;
    const timeval soon = inMilliseconds(1);
    api->timeout_new(api, &soon, onTimeout, &timeoutCalls);
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeoutCalls.calls == 1; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(watchCalls.calls, 1); // a byte was left, but the watch is gone
    EXPECT_EQ(timeoutCalls.calls, 1);
}

TEST(QtAvahiPollTest, TimeoutFiresOnceAtItsTimeAndCanBeMovedOrDisabled)
{
    QtAvahiPoll poll;
    const AvahiPoll *api = poll.poll();
    TimeoutCalls calls{api};
    // A time already past fires at once.
    const timeval past = inMilliseconds(-1000);
    AvahiTimeout *timeout = api->timeout_new(api, &past, onTimeout, &calls);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.calls == 1; }, 5000));
    // Firing does not repeat, but the timeout still exists: it is armed again below and has to be
    // freed in the end.
    QTest::qWait(20);
    EXPECT_EQ(calls.calls, 1);

    // Re-armed far off, then disabled: it does not fire.
    const timeval later = inMilliseconds(60000);
    api->timeout_update(timeout, &later);
    // A null time disarms the timeout without freeing it.
    api->timeout_update(timeout, nullptr);
    QTest::qWait(20);
    EXPECT_EQ(calls.calls, 1);

    const timeval soon = inMilliseconds(5);
    api->timeout_update(timeout, &soon);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.calls == 2; }, 5000));
    api->timeout_free(timeout);

    // Never armed.
    AvahiTimeout *idle = api->timeout_new(api, nullptr, onTimeout, &calls);
    QTest::qWait(20);
    EXPECT_EQ(calls.calls, 2);
    api->timeout_free(idle);
}
