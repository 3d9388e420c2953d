/*
 * These tests drive an operation queue from the test thread while its blocks run on worker
 * threads, and check limits, cancellation, priority, dependencies, completion and teardown. Most
 * hold a block at a semaphore gate, wait until it has started, arrange the situation under test
 * and then open the gate. The order matters: acting before the block has started would test a
 * different state. Results come back through atomics or lists behind a mutex and are read after a
 * wait on the queue or operation.
 */
#include "OperationQueue.h"

#include "BlockOperation.h"

#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace foundation;

namespace {

// Records every count the queue reports, in the order reported.
struct CountLog {
    // Guards counts, since a report may come from another thread while the test reads the list.
    QMutex mutex;
    QList<int> counts;

    // The returned function keeps a bare pointer to this log, so the log must stay in place for as
    // long as the queue can report.
    std::function<void(int)> observer()
    {
        return [this](int count) {
            QMutexLocker locker(&mutex);
            counts << count;
        };
    }
    // Copies under the lock, so the caller can examine the list without holding the mutex.
    QList<int> snapshot()
    {
        QMutexLocker locker(&mutex);
        return counts;
    }
};

// An operation that waits until the test opens the gate.
std::shared_ptr<BlockOperation> gatedOperation(QSemaphore &gate, std::atomic<bool> &started)
{
    // Both references point at the caller's objects, which must outlive the block. The flag is set
    // before the acquire, so once a test sees it, the block holds its slot and stays there until a
    // release.
    return BlockOperation::create([&] {
        started = true;
        gate.acquire();
    });
}

// Spins without a time limit: an operation that never starts shows up as a hang, not as a failed
// expectation.
void waitFor(const std::atomic<bool> &flag)
{
    while (!flag)
        QThread::yieldCurrentThread();
}

} // namespace

TEST(OperationQueueTest, MaxConcurrencyTwoNeverRunsThreeAndTheCountIsObservedToZero)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(2);
    CountLog log;
    queue.addOperationCountObserver(log.observer());
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    std::atomic<int> ran = 0;
    for (int i = 0; i < 10; ++i) {
        queue.addOperationWithBlock([&] {
            // Raises a shared maximum without a lock. If another thread changes mostAtOnce first,
            // the failed exchange reloads seen and the loop compares again; it ends once the
            // stored maximum is at least now.
            const int now = ++running;
            int seen = mostAtOnce;
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
            }
            // Keeps each block alive long enough for two to overlap. Without the pause, blocks
            // might run one after another and the maximum would stay at 1.
            QThread::msleep(10);
            --running;
            ++ran;
        });
    }
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_EQ(ran, 10);
    // Exactly 2 checks both sides: 3 would break the limit, and 1 would mean the queue never used
    // its second slot.
    EXPECT_EQ(mostAtOnce, 2);
    EXPECT_EQ(queue.operationCount(), 0);
    const QList<int> counts = log.snapshot();
    // Must stop the test when it fails, because last() needs a non-empty list.
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.last(), 0);
    // Reported one change at a time, in order: every step is one up or one down.
    for (qsizetype i = 1; i < counts.size(); ++i)
        EXPECT_EQ(std::abs(counts[i] - counts[i - 1]), 1) << "at " << i;
}

TEST(OperationQueueTest, CancelAllStopsPendingOperationsAndLetsTheRunningOneFinish)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    CountLog log;
    queue.addOperationCountObserver(log.observer());
    QSemaphore gate;
    std::atomic<bool> started = false;
    const auto running = gatedOperation(gate, started);
    queue.addOperation(running);
    std::atomic<int> pendingRan = 0;
    std::vector<std::shared_ptr<Operation>> pending;
    for (int i = 0; i < 5; ++i) {
        pending.push_back(BlockOperation::create([&] { ++pendingRan; }));
        queue.addOperation(pending.back());
    }
    // Cancelling before the gated block has begun could finish it unrun, and then no running
    // operation would be tested.
    waitFor(started);

    // Marks the running operation cancelled too, but its block carries on until the gate opens, so
    // it ends both cancelled and finished.
    queue.cancelAllOperations();
    for (const auto &operation : pending)
        operation->waitUntilFinished(); // they finish at once, without a free slot
    // Comes after the waits on purpose: the single slot is still taken there, so pending
    // operations that needed it would hang the test.
    gate.release();
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_EQ(pendingRan, 0);
    EXPECT_TRUE(running->isCancelled());
    EXPECT_TRUE(running->isFinished());
    for (const auto &operation : pending)
        EXPECT_TRUE(operation->isFinished() && operation->isCancelled());
    EXPECT_EQ(log.snapshot().last(), 0);
}

TEST(OperationQueueTest, HigherPriorityStartsFirstThenOrderAdded)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    QSemaphore gate;
    std::atomic<bool> started = false;
    queue.addOperation(gatedOperation(gate, started));
    // With the only slot taken, the six operations below pile up, and their start order depends on
    // the queue's choice rather than on when each was added.
    waitFor(started);

    QMutex mutex;
    QStringList order;
    const std::pair<const char *, int> operations[] = {
        {"low", Operation::Low},         {"normal 1", Operation::Normal},
        {"high", Operation::High},       {"very high", Operation::VeryHigh},
        {"normal 2", Operation::Normal}, {"very low", Operation::VeryLow},
    };
    for (const auto &[name, priority] : operations) {
        // The name is copied into the block because the block runs after this loop iteration is
        // over.
        auto operation = BlockOperation::create([&, name = QString::fromLatin1(name)] {
            QMutexLocker locker(&mutex);
            order << name;
        });
        operation->setQueuePriority(priority);
        queue.addOperation(operation);
    }
    gate.release();
    queue.waitUntilAllOperationsAreFinished();
    // The two Normal entries show the tie rule: "normal 1" was added before "normal 2" and so runs
    // first, although "very high" was added between them.
    EXPECT_EQ(order, (QStringList{"very high", "high", "normal 1", "normal 2", "low", "very low"}));
}

TEST(OperationQueueTest, DependenciesAcrossQueuesHoldBackUntilFinished)
{
    OperationQueue first;
    OperationQueue second;
    QMutex mutex;
    QStringList order;
    // Builds a block that appends its name under the lock, as the two queues may run blocks on
    // different threads.
    auto record = [&](const char *name) {
        return [&, name] {
            QMutexLocker locker(&mutex);
            order << QString::fromLatin1(name);
        };
    };
    QSemaphore gate;
    std::atomic<bool> started = false;
    const auto blocker = gatedOperation(gate, started);
    const auto prerequisite = BlockOperation::create(record("prerequisite"));
    const auto dependent = BlockOperation::create(record("dependent"));
    // Forms the chain blocker, prerequisite, dependent. The operations are then added in reverse,
    // so the expected order can come from the dependencies alone.
    prerequisite->addDependency(blocker);
    dependent->addDependency(prerequisite);
    EXPECT_FALSE(dependent->isReady());

    second.addOperation(dependent); // added first, on another queue
    first.addOperation(prerequisite);
    first.addOperation(blocker);
    waitFor(started);
    // Gives an operation that wrongly ignores its dependency time to start before the checks
    // below.
    QThread::msleep(20);
    EXPECT_FALSE(prerequisite->isExecuting() || prerequisite->isFinished());
    EXPECT_FALSE(dependent->isExecuting() || dependent->isFinished());

    gate.release();
    dependent->waitUntilFinished();
    EXPECT_EQ(order, (QStringList{"prerequisite", "dependent"}));
    // A finished dependency stays listed; finishing does not remove it.
    EXPECT_EQ(dependent->dependencies().size(), 1u);
}

TEST(OperationQueueTest, CancelledOperationFinishesWithoutWaitingForItsDependencies)
{
    OperationQueue queue;
    // Neither queued nor started, so it never finishes, and cancellation is the one way the
    // dependent operation can end.
    const auto neverRuns = BlockOperation::create([] {});
    bool ran = false;
    const auto operation = BlockOperation::create([&] { ran = true; });
    operation->addDependency(neverRuns);
    queue.addOperation(operation);
    operation->cancel();
    operation->waitUntilFinished();
    EXPECT_FALSE(ran);
    // Read straight after the wait, so the queue must have dropped the operation by the time its
    // waiters wake.
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueueTest, CompletionRunsAfterFinishingAndThreadCarriesTheQueueName)
{
    OperationQueue queue;
    queue.setName(QStringLiteral("Cover Image Loading"));
    QString threadName;
    std::atomic<bool> finishedBeforeCompletion = false;
    std::shared_ptr<BlockOperation> operation;
    operation = BlockOperation::create([&] { threadName = QThread::currentThread()->objectName(); });
    // Captures the pointer by reference. A copy held in the operation's own completion block would
    // keep the operation alive through itself.
    operation->setCompletionBlock([&] { finishedBeforeCompletion = operation->isFinished(); });
    queue.addOperations({operation}, true);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(threadName, queue.name());
    EXPECT_TRUE(finishedBeforeCompletion);
}

TEST(OperationQueueTest, OperationIsAddedOnceAndStartedOnce)
{
    OperationQueue queue;
    std::atomic<int> runs = 0;
    const auto operation = BlockOperation::create([&] { ++runs; });
    operation->start();
    // The second start must do nothing, which the run count of 1 confirms.
    operation->start();
    queue.addOperation(operation); // already finished: ignored
    queue.addOperation(nullptr);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueueTest, DestroyedQueueStillRunsItsWorkButReportsNoMore)
{
    QSemaphore gate;
    std::atomic<bool> started = false;
    std::atomic<int> ran = 0;
    std::atomic<int> reportsAfterDestruction = 0;
    std::atomic<bool> destroyed = false;
    std::shared_ptr<Operation> last;
    {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        // Adds 0 for a report made before the flag is set and 1 for one made after, so the sum
        // counts late reports alone.
        queue.addOperationCountObserver([&](int) { reportsAfterDestruction += destroyed.load(); });
        queue.addOperation(gatedOperation(gate, started));
        last = BlockOperation::create([&] { ++ran; });
        queue.addOperation(last);
        // The queue leaves scope with its gate still closed, so a destructor that waited for the
        // work would hang here.
        waitFor(started);
    }
    destroyed = true;
    gate.release();
    last->waitUntilFinished();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(reportsAfterDestruction, 0);
}
