/*
 * Runs a work block over a replaceable list of items on a serial queue. setWorkItems parks the new
 * list under a mutex, and a queued block takes it over and schedules a drain. A drain runs the
 * work block for at most one item, then looks for a newer list before it queues the next drain.
 * Queued blocks share ownership of the state, so the destructor only has to cancel and wait for a
 * running block.
 */
#include "JQWorkManager.h"

#include "SerialQueue.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QWaitCondition>

#include <optional>

// Everything the queued blocks need; they hold it, so it lives until the last of them has run.
struct JQWorkManager::State : std::enable_shared_from_this<JQWorkManager::State> {
    State(const QString &queueName, WorkBlock block) : workQueue(queueName), workBlock(std::move(block)) {}

    foundation::SerialQueue workQueue;
    const WorkBlock workBlock;

    QMutex nextWorkItemsMutex;
    std::optional<QList<Item>> nextWorkItems; // handed over by setWorkItems, waiting for the queue
    QWaitCondition workBlockEnded;
    bool cancelled = false;        // under nextWorkItemsMutex
    bool workBlockRunning = false; // under nextWorkItemsMutex

    // Processed marks, by item identity; an expired item's mark counts as gone.
    QMutex marksMutex;
    QHash<const void *, std::weak_ptr<void>> processed;

    // Touched only on the queue.
    bool isDrainingWorkQueue = false;
    QList<Item> workItemsWorkQueue;

    void updateWorkItemsAndScheduleDrainIfNeeded()
    {
        {
            QMutexLocker locker(&nextWorkItemsMutex);
            if (nextWorkItems) {
                workItemsWorkQueue = std::move(*nextWorkItems);
                nextWorkItems.reset();
                forgetExpiredMarks();
            }
        }
        if (workItemsWorkQueue.isEmpty() || isDrainingWorkQueue)
            return;
        isDrainingWorkQueue = true;
        workQueue.dispatchAsync([self = shared_from_this()] { self->drain(); });
    }

    void drain()
    {
        // Cleared first, or the call after a processed item would see a drain still pending and
        // never schedule the next one.
        isDrainingWorkQueue = false;
        while (!workItemsWorkQueue.isEmpty()) {
            if (processNextWorkItem()) {
                // With A and B listed and C handed over while A runs, this takes the new list, so
                // B is dropped and C comes next. Items that were skipped need no such round and
                // the loop just goes on.
                updateWorkItemsAndScheduleDrainIfNeeded();
                return;
            }
        }
    }

    bool processNextWorkItem()
    {
        const Item item = workItemsWorkQueue.takeFirst();
        if (!item || isProcessed(item))
            return false;
        {
            QMutexLocker locker(&nextWorkItemsMutex);
            if (cancelled)
                return false;
            workBlockRunning = true;
        }
        {
            QMutexLocker locker(&marksMutex);
            // Marked before the block runs, so a request for reprocessing made during the run
            // finds the mark; its removal is queued behind the run.
            processed.insert(item.get(), item);
        }
        workBlock(item);
        QMutexLocker locker(&nextWorkItemsMutex);
        workBlockRunning = false;
        workBlockEnded.wakeAll();
        return true;
    }

    bool isProcessed(const Item &item)
    {
        QMutexLocker locker(&marksMutex);
        const auto found = processed.constFind(item.get());
        // The address alone is not enough: a new object may sit where an expired one was, and then
        // lock() gives null or another owner.
        return found != processed.cend() && found->lock() == item;
    }

    void forgetExpiredMarks()
    {
        // Taken while the caller holds nextWorkItemsMutex; keep that order and never take the two
        // the other way round.
        QMutexLocker locker(&marksMutex);
        processed.removeIf([](const auto &entry) { return entry.value().expired(); });
    }
};

JQWorkManager::JQWorkManager(const QString &queueName, WorkBlock workBlock)
    : d(std::make_shared<State>(queueName, std::move(workBlock)))
{}

JQWorkManager::~JQWorkManager()
{
    QMutexLocker locker(&d->nextWorkItemsMutex);
    d->cancelled = true;
    // An empty list, not a missing one, so the next takeover also clears the items already on the
    // queue.
    d->nextWorkItems = QList<Item>();
    // A work block that destroys its own manager cannot wait for itself.
    if (d->workQueue.isCurrent())
        return;
    while (d->workBlockRunning)
        d->workBlockEnded.wait(&d->nextWorkItemsMutex);
}

void JQWorkManager::setWorkItems(const QList<Item> &items)
{
    {
        QMutexLocker locker(&d->nextWorkItemsMutex);
        if (d->cancelled)
            return;
        d->nextWorkItems = items; // replaces a list the queue has not taken over yet
    }
    d->workQueue.dispatchAsync([state = d] { state->updateWorkItemsAndScheduleDrainIfNeeded(); });
}

bool JQWorkManager::noteWorkItemNeedsReprocessing(const Item &item)
{
    if (!item || !d->isProcessed(item))
        return false;
    d->workQueue.dispatchAsync([state = d, item] {
        QMutexLocker locker(&state->marksMutex);
        const auto found = state->processed.constFind(item.get());
        if (found != state->processed.cend() && found->lock() == item)
            state->processed.erase(found);
    });
    return true;
}
