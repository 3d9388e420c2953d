#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace foundation {

// A unit of work, run by an operation queue or directly with start(). Subclasses put the work in main() and look
// at isCancelled() where stopping early matters. Held by std::shared_ptr; every member may be called from any
// thread.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    Operation();
    virtual ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    // Runs main() on the calling thread unless the operation was cancelled, then finishes it: dependent operations
    // become ready, the completion block runs, the queue lets it go and waiters wake, in that order. Only the first
    // call does anything.
    void start();
    // A cancelled operation that has not started yet finishes without running main(), whatever its dependencies.
    void cancel();

    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    // Every dependency has finished, or the operation was cancelled.
    bool isReady() const;

    void addDependency(const std::shared_ptr<Operation> &operation);
    void removeDependency(const std::shared_ptr<Operation> &operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    int queuePriority() const;
    void setQueuePriority(int priority);

    // Runs once on the thread that finished the operation, after it finished.
    void setCompletionBlock(std::function<void()> block);

    // Blocks until the operation has finished; never on the thread that has to run it.
    void waitUntilFinished();

protected:
    virtual void main() = 0;

private:
    friend class OperationQueue;
    // The queue holding the operation learns when it may have become ready, and when it has finished.
    bool setQueueHandlers(std::function<void()> readiness, std::function<void()> finished);
    void readinessChanged();
    void finish();

    struct State;
    std::unique_ptr<State> d;
};

} // namespace foundation
