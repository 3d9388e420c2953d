/*
 * Moves operations from a waiting list to a thread and reports the number left after each change.
 * add() installs the handlers and lists the operations, schedule() picks those that may start,
 * run() hands them to the pool or the main thread, and finished() frees the slot and calls
 * schedule() again. The State is shared with those handlers, so it outlives the queue object while
 * work is pending. Where both locks are held, countMutex is taken before mutex, and observers run
 * under countMutex alone.
 */
#include "OperationQueue.h"

#include "BlockOperation.h"
#include "Dispatch.h"

#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>

namespace foundation {

namespace {

// Shared by every queue. Roomy, because operations often wait on the network and may wait on one another; never
// destroyed, because operations may still finish while the process exits.
QThreadPool &operationThreadPool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(std::max(64, QThread::idealThreadCount()));
        return created;
    }();
    return *pool;
}

} // namespace

struct OperationQueue::State : std::enable_shared_from_this<State> {
    bool isMainQueue = false;

    mutable std::mutex mutex;
    std::condition_variable emptied;
    QString name;
    int maxConcurrent = defaultMaxConcurrentOperationCount;
    std::vector<std::shared_ptr<Operation>> operations; // added and not finished, in the order added
    std::vector<std::shared_ptr<Operation>> waiting;    // not started yet, in the order added
    std::vector<const Operation *> inSlots;             // started within the concurrency limit, not finished
    // Calls of finished() that have shrunk the list but not yet told the observers; the queue
    // counts as empty only at 0.
    int countsInDelivery = 0;

    // Held across a change of the count and its delivery, so that observers see the changes in order.
    std::recursive_mutex countMutex;
    std::vector<std::pair<Token, std::function<void(int)>>> countObservers;
    Token lastToken = 0;

    void deliverCount(int count)
    {
        // A copy, because an observer may add or remove observers through the recursive mutex
        // while this loop runs; one removed then is still called in this round.
        const auto observers = countObservers;
        for (const auto &[token, observer] : observers)
            observer(count);
    }

    void add(const std::vector<std::shared_ptr<Operation>> &added)
    {
        {
            std::lock_guard countLocker(countMutex);
            // A batch is delivered once: three operations accepted into an empty queue report 3,
            // not 1, 2, 3.
            int count = 0;
            bool addedAny = false;
            for (const std::shared_ptr<Operation> &operation : added) {
                if (!operation)
                    continue;
                // The handler keeps a bare pointer, used only for comparison; a shared pointer
                // stored in the operation itself would keep it alive in a cycle.
                const Operation *identity = operation.get();
                // Handlers go in before the operation is listed. A readiness call in between does
                // not find it, and the schedule() at the end catches up.
                const bool accepted =
                    operation->setQueueHandlers([self = shared_from_this()] { self->schedule(); },
                                                [self = shared_from_this(), identity] { self->finished(identity); });
                if (!accepted)
                    continue;
                std::unique_lock locker(mutex);
                operations.push_back(operation);
                waiting.push_back(operation);
                count = int(operations.size());
                addedAny = true;
            }
            if (addedAny)
                deliverCount(count);
        }
        schedule();
    }

    int limit() const
    {
        if (isMainQueue)
            return INT_MAX; // every ready operation is posted at once, to keep the main queue's one order
        return maxConcurrent > 0 ? maxConcurrent : std::max(1, QThread::idealThreadCount());
    }

    void schedule()
    {
        std::vector<std::shared_ptr<Operation>> starting;
        {
            std::unique_lock locker(mutex);
            // Cancelled operations only finish; they need no slot.
            for (auto it = waiting.begin(); it != waiting.end();) {
                if ((*it)->isCancelled()) {
                    starting.push_back(*it);
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            }
            // Each pass fills one slot with the ready operation of highest priority. The strict >
            // keeps the earlier one on a tie: with ready priorities 0, 4, 4 and two free slots,
            // the second and third start and the first waits. isReady() is tested last because it
            // locks and copies the dependency list.
            while (qsizetype(inSlots.size()) < limit()) {
                auto best = waiting.end();
                for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                    if ((best == waiting.end() || (*it)->queuePriority() > (*best)->queuePriority()) &&
                        (*it)->isReady())
                        best = it;
                }
                if (best == waiting.end())
                    break;
                starting.push_back(*best);
                inSlots.push_back(best->get());
                waiting.erase(best);
            }
        }
        for (const std::shared_ptr<Operation> &operation : starting)
            run(operation);
    }

    void run(const std::shared_ptr<Operation> &operation)
    {
        auto execute = [operation] { operation->start(); };
        if (isMainQueue) {
            dispatchAsyncMain(std::move(execute));
            return;
        }
        operationThreadPool().start([self = shared_from_this(), execute = std::move(execute)] {
            QThread *thread = QThread::currentThread();
            const QString previousName = thread->objectName();
            // Read when the work begins, so a new queue name shows on operations that start later.
            // The old name goes back afterwards, since the thread serves other queues too.
            const QString queueName = self->currentName();
            if (!queueName.isEmpty())
                thread->setObjectName(queueName);
            execute();
            thread->setObjectName(previousName);
        });
    }

    // Called by the operation as it finishes, after its completion block.
    void finished(const Operation *operation)
    {
        {
            std::lock_guard countLocker(countMutex);
            int count = 0;
            {
                std::unique_lock locker(mutex);
                // Removes nothing for an operation cancelled while waiting, which never took a
                // slot.
                std::erase(inSlots, operation);
                std::erase_if(operations, [operation](const auto &candidate) { return candidate.get() == operation; });
                count = int(operations.size());
                ++countsInDelivery;
            }
            deliverCount(count);
            std::unique_lock locker(mutex);
            // An observer that finishes another operation on this thread nests a second call; only
            // the outermost brings the counter to 0 and wakes the waiters.
            if (--countsInDelivery == 0 && operations.empty())
                emptied.notify_all();
        }
        schedule();
    }

    QString currentName() const
    {
        std::unique_lock locker(mutex);
        return name;
    }
};

OperationQueue::OperationQueue() : OperationQueue(false) {}

OperationQueue::OperationQueue(bool isMainQueue) : d(std::make_shared<State>())
{
    d->isMainQueue = isMainQueue;
    if (isMainQueue) {
        d->name = QStringLiteral("main");
        // Only what the getter reports; limit() ignores it for the main queue.
        d->maxConcurrent = 1;
    }
}

OperationQueue::~OperationQueue()
{
    // Waits for a delivery running on another thread, so no observer is called from there once the
    // destructor returns.
    std::lock_guard countLocker(d->countMutex);
    d->countObservers.clear();
}

OperationQueue &OperationQueue::mainQueue()
{
    static OperationQueue *queue = new OperationQueue(true);
    return *queue;
}

QString OperationQueue::name() const
{
    return d->currentName();
}

void OperationQueue::setName(const QString &name)
{
    std::unique_lock locker(d->mutex);
    d->name = name;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::unique_lock locker(d->mutex);
    return d->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    if (d->isMainQueue)
        return;
    {
        std::unique_lock locker(d->mutex);
        d->maxConcurrent = count;
    }
    // A higher limit may start waiting work now. A lower one stops nothing; new starts pause until
    // enough slots are free.
    d->schedule();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation> &operation)
{
    d->add({operation});
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>> &operations, bool waitUntilFinished)
{
    d->add(operations);
    if (waitUntilFinished) {
        for (const std::shared_ptr<Operation> &operation : operations)
            operation->waitUntilFinished();
    }
}

void OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    d->add({BlockOperation::create(std::move(block))});
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::unique_lock locker(d->mutex);
    return d->operations;
}

int OperationQueue::operationCount() const
{
    std::unique_lock locker(d->mutex);
    return int(d->operations.size());
}

void OperationQueue::cancelAllOperations()
{
    // Goes over a copy, because cancel() calls back into schedule(), which locks the same mutex
    // and changes the lists.
    for (const std::shared_ptr<Operation> &operation : operations())
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock locker(d->mutex);
    // Not to be called from an operation of this queue or from a count observer, since either
    // could end up waiting for itself.
    d->emptied.wait(locker, [this] { return d->operations.empty() && d->countsInDelivery == 0; });
}

OperationQueue::Token OperationQueue::addOperationCountObserver(std::function<void(int count)> observer)
{
    if (!observer)
        return 0;
    std::lock_guard countLocker(d->countMutex);
    d->countObservers.emplace_back(++d->lastToken, std::move(observer));
    return d->lastToken;
}

void OperationQueue::removeOperationCountObserver(Token token)
{
    // Once this returns the observer is not called again, except when this runs inside a delivery,
    // whose copy still holds it.
    std::lock_guard countLocker(d->countMutex);
    std::erase_if(d->countObservers, [token](const auto &entry) { return entry.first == token; });
}

} // namespace foundation
