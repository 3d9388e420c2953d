/*
 * Hands work to other threads: the main thread's event loop, the global pool, or threads started
 * for a single call. The main thread is the one the QCoreApplication object lives in, so that
 * object must exist before work is posted there.
 */
#include "Dispatch.h"

#include "Timer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <thread>
#include <vector>

namespace foundation {

bool isMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void dispatchAsyncMain(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void dispatchAfterMain(std::chrono::milliseconds delay, std::function<void()> work)
{
    // Off the main thread the timer is created by a posted call, so the delay counts from when the
    // main loop reaches it.
    auto schedule = [delay, work = std::move(work)]() mutable {
        Timer::scheduledTimer(delay, false, std::move(work), Timer::Modes::Common);
    };
    if (isMainThread())
        schedule();
    else
        dispatchAsyncMain(std::move(schedule));
}

void dispatchSyncMain(const std::function<void()> &work)
{
    if (isMainThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}

void concurrentlyPerform(qsizetype count, const std::function<void(qsizetype share)> &work)
{
    // Each jthread joins when this vector is destroyed, which keeps `work` valid for the threads
    // using it. A count of 3 starts two threads and runs share 0 here.
    std::vector<std::jthread> others;
    for (qsizetype share = 1; share < count; ++share)
        others.emplace_back([&work, share] { work(share); });
    if (count > 0)
        work(0);
}

qsizetype concurrentShareCount()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

void dispatchAsyncGlobal(std::function<void()> work, DispatchPriority priority)
{
    QThreadPool::globalInstance()->start(std::move(work), static_cast<int>(priority));
}

} // namespace foundation
