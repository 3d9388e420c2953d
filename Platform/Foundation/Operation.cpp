/*
 * Takes one unit of work from Pending through Executing to Finished, with its changing data in a
 * State guarded by one mutex or held in atomics. start() claims the work, runs main() and hands
 * over to finish(), which passes on the news in a fixed order. An operation holds its dependencies
 * strongly and they point back weakly, so that finishing can prompt the dependents. Handlers and
 * completion blocks run with the mutex released, because they may come back to isReady() or
 * isFinished(), which take it.
 */
#include "Operation.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace foundation {

struct Operation::State {
    enum class Phase { Pending, Executing, Finished };

    mutable std::mutex mutex;
    std::condition_variable finished;
    Phase phase = Phase::Pending;
    bool waitersMayGo = false; // finished, and everything that follows finishing is done
    std::atomic<bool> cancelled = false;
    std::atomic<int> priority = Normal;
    // Set once and never cleared, so an operation enters at most one queue in its life.
    bool enqueued = false;
    std::vector<std::shared_ptr<Operation>> dependencies;
    std::vector<std::weak_ptr<Operation>> dependents;
    std::function<void()> completion;
    std::function<void()> readinessHandler;
    std::function<void()> finishedHandler;
};

Operation::Operation() : d(std::make_unique<State>()) {}

Operation::~Operation() = default;

void Operation::start()
{
    {
        std::unique_lock locker(d->mutex);
        // Claiming the phase under the mutex lets exactly one caller through when two threads
        // start the same operation.
        if (d->phase != State::Phase::Pending)
            return;
        d->phase = State::Phase::Executing;
    }
    // Read once: a cancel() that comes later stops main() early only if main() looks at
    // isCancelled().
    if (!d->cancelled)
        main();
    finish();
}

void Operation::finish()
{
    std::function<void()> completion;
    std::function<void()> finishedHandler;
    std::vector<std::weak_ptr<Operation>> dependents;
    {
        std::unique_lock locker(d->mutex);
        d->phase = State::Phase::Finished;
        completion = std::move(d->completion);
        finishedHandler = std::move(d->finishedHandler);
        dependents = std::move(d->dependents);
        d->readinessHandler = nullptr; // it holds the queue
    }
    for (const std::weak_ptr<Operation> &weakDependent : dependents) {
        if (const std::shared_ptr<Operation> dependent = weakDependent.lock())
            dependent->readinessChanged();
    }
    if (completion)
        completion();
    if (finishedHandler)
        finishedHandler();
    std::unique_lock locker(d->mutex);
    d->waitersMayGo = true;
    d->finished.notify_all();
}

void Operation::cancel()
{
    // Only the first cancel prompts the queue, which then starts the operation without waiting for
    // dependencies or a slot.
    if (d->cancelled.exchange(true))
        return;
    readinessChanged();
}

bool Operation::isCancelled() const
{
    return d->cancelled;
}

bool Operation::isExecuting() const
{
    std::unique_lock locker(d->mutex);
    return d->phase == State::Phase::Executing;
}

bool Operation::isFinished() const
{
    std::unique_lock locker(d->mutex);
    return d->phase == State::Phase::Finished;
}

bool Operation::isReady() const
{
    if (d->cancelled)
        return true;
    // Each dependency is asked without holding this operation's lock, so two operations never wait on each other.
    const std::vector<std::shared_ptr<Operation>> dependencies = this->dependencies();
    // With no dependencies this is true. A cancelled dependency counts only once it has finished.
    return std::all_of(dependencies.begin(), dependencies.end(), [](const auto &other) { return other->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation> &operation)
{
    if (!operation || operation.get() == this)
        return;
    {
        std::unique_lock locker(d->mutex);
        if (std::find(d->dependencies.begin(), d->dependencies.end(), operation) != d->dependencies.end())
            return;
        d->dependencies.push_back(operation);
    }
    // The two mutexes are taken one after the other, never together, so two operations adding each
    // other cannot deadlock.
    std::unique_lock locker(operation->d->mutex);
    if (operation->d->phase != State::Phase::Finished)
        operation->d->dependents.push_back(weak_from_this());
}

void Operation::removeDependency(const std::shared_ptr<Operation> &operation)
{
    {
        std::unique_lock locker(d->mutex);
        const auto found = std::find(d->dependencies.begin(), d->dependencies.end(), operation);
        if (found == d->dependencies.end())
            return;
        d->dependencies.erase(found);
    }
    // The weak link in the other operation stays; when that one finishes it causes one more
    // readiness call, and the queue simply checks again.
    readinessChanged();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::unique_lock locker(d->mutex);
    return d->dependencies;
}

int Operation::queuePriority() const
{
    return d->priority;
}

void Operation::setQueuePriority(int priority)
{
    d->priority = priority;
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::unique_lock locker(d->mutex);
    d->completion = std::move(block);
}

void Operation::waitUntilFinished()
{
    std::unique_lock locker(d->mutex);
    // Waits for the flag, not the phase, so isFinished() can be true while this still blocks. It
    // must not be called from inside the completion block, which runs before the flag is set.
    d->finished.wait(locker, [this] { return d->waitersMayGo; });
}

bool Operation::setQueueHandlers(std::function<void()> readiness, std::function<void()> finished)
{
    std::unique_lock locker(d->mutex);
    if (d->enqueued || d->phase != State::Phase::Pending)
        return false;
    d->enqueued = true;
    d->readinessHandler = std::move(readiness);
    d->finishedHandler = std::move(finished);
    return true;
}

void Operation::readinessChanged()
{
    std::function<void()> handler;
    {
        // Copied under the mutex and called after it: the queue's handler asks isReady(), which
        // would lock the same mutex again.
        std::unique_lock locker(d->mutex);
        handler = d->readinessHandler;
    }
    if (handler)
        handler();
}

} // namespace foundation
