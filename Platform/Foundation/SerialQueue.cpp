#include "SerialQueue.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <deque>

namespace foundation {

namespace {

thread_local const void *currentQueueState = nullptr;

} // namespace

struct SerialQueue::State : std::enable_shared_from_this<State> {
    QString label;
    QMutex mutex;
    std::deque<std::function<void()>> items;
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
        work();
        currentQueueState = previousQueue;
        thread->setObjectName(previousName);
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

bool SerialQueue::isCurrent() const
{
    return currentQueueState == d.get();
}

} // namespace foundation
