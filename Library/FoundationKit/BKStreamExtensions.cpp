/*
 * Waits for streams by polling: a status or a predicate is checked, the thread sleeps a fixed
 * slice, and the elapsed time is compared with a limit in seconds.
 */
#include "BKStreamExtensions.h"

#include "Stream.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

namespace BK {

namespace {

constexpr unsigned long OpeningPollMilliseconds = 100;
constexpr unsigned long TransferPollMilliseconds = 50;

bool passed(const QElapsedTimer &timer, double seconds)
{
    return double(timer.nsecsElapsed()) > seconds * 1e9;
}

} // namespace

bool openWithTimeout(Stream &stream, double timeout)
{
    if (stream.streamStatus() != Stream::NotOpen)
        return false;
    stream.open();
    QElapsedTimer waited;
    waited.start();
    while (stream.streamStatus() == Stream::Opening && !passed(waited, timeout))
        QThread::msleep(OpeningPollMilliseconds);
    return stream.streamStatus() == Stream::Open;
}

namespace detail {

bool waitForStream(double timeout, const std::function<bool()> &ready, const std::function<bool()> &shouldContinue)
{
    QElapsedTimer waited;
    waited.start();
    // `ready` is asked before the limit, so a condition already met succeeds even with a zero
    // timeout; the last sleep may overrun the limit by a slice.
    while (!ready()) {
        if (!shouldContinue() || passed(waited, timeout))
            return false;
        QThread::msleep(TransferPollMilliseconds);
    }
    return true;
}

} // namespace detail
} // namespace BK
