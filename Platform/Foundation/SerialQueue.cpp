/*
 * Chains a queue's items through the global thread pool: dispatchAsync starts a pool task only
 * when none is pending, and each task runs one item, then starts the next or marks the queue as
 * stopped. The mutex guards the list and that mark, while a thread-local pointer tells isCurrent
 * which queue a thread is serving.
 */
#include "SerialQueue.h"

#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <deque>

namespace foundation {

namespace {

// Only compared with a state's address, never dereferenced.
thread_local const void *currentQueueState = nullptr;

} // namespace

struct SerialQueue::State : std::enable_shared_from_this<State> {
    QString label;
    QMutex mutex;
    std::deque<std::function<void()>> items;
    // True from the scheduling of a task until one finds no items left, so at most one task exists
    // and front() always has an item.
    bool draining = false;

    // One item per pool task, so a long queue does not hold a pool thread for all of its items.
    void startNext()
    {
        QThreadPool::globalInstance()->start([self = shared_from_this()] { self->runOne(); });
    }

    void runOne()
    {
        std::function<void()> work;
        {
            QMutexLocker locker(&mutex);
            work = std::move(items.front());
            items.pop_front();
        }
        QThread *thread = QThread::currentThread();
        const QString previousName = thread->objectName();
        thread->setObjectName(label);
        const void *previousQueue = currentQueueState;
        currentQueueState = this;
        // Called without the mutex, so an item may add more work to its own queue.
        work();
        currentQueueState = previousQueue;
        thread->setObjectName(previousName);
        // Checked under the lock: an item added meanwhile is either seen here or finds draining
        // false and starts a task itself.
        QMutexLocker locker(&mutex);
        if (items.empty())
            draining = false;
        else
            startNext();
    }
};

SerialQueue::SerialQueue(const QString &label) : d(std::make_shared<State>())
{
    d->label = label;
}

SerialQueue::~SerialQueue() = default;

QString SerialQueue::label() const
{
    return d->label;
}

void SerialQueue::dispatchAsync(std::function<void()> work)
{
    QMutexLocker locker(&d->mutex);
    d->items.push_back(std::move(work));
    if (!d->draining) {
        d->draining = true;
        d->startNext();
    }
}

void SerialQueue::dispatchSync(const std::function<void()> &work)
{
    // Queuing here would deadlock, since the new item could not start until the current one
    // returned.
    if (isCurrent()) {
        work();
        return;
    }
    QSemaphore done;
    dispatchAsync([&] {
        work();
        done.release();
    });
    QThreadPool *pool = QThreadPool::globalInstance();
    const bool onPoolThread = pool->contains(QThread::currentThread());
    if (onPoolThread)
        pool->releaseThread();
    done.acquire();
    if (onPoolThread)
        pool->reserveThread();
}

bool SerialQueue::isCurrent() const
{
    return currentQueueState == d.get();
}

} // namespace foundation
