#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

namespace foundation {

class Operation;

// Runs operations once they are ready, at most maxConcurrentOperationCount at a time, higher queue priorities
// first and otherwise in the order added, on threads of a pool shared by all queues (a thread's objectName is the
// queue's name while it runs one of its operations). The main queue runs its operations on the main thread in the
// one order shared with dispatchAsyncMain. Operations keep their queue's state alive until they finish, so a queue
// may be destroyed with work pending: that work still runs, but the count observers are gone. Any thread.
class OperationQueue {
public:
    static constexpr int defaultMaxConcurrentOperationCount = -1; // as many as the machine has cores

    OperationQueue();
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    static OperationQueue &mainQueue();

    QString name() const;
    void setName(const QString &name);
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // An operation already in a queue, running or finished is not added again.
    void addOperation(const std::shared_ptr<Operation> &operation);
    void addOperations(const std::vector<std::shared_ptr<Operation>> &operations, bool waitUntilFinished);
    void addOperationWithBlock(std::function<void()> block);

    // The operations added and not finished yet, in the order added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    int operationCount() const;

    void cancelAllOperations();
    // Blocks until the queue is empty; for the main queue, never on the main thread.
    void waitUntilAllOperationsAreFinished();

    using Token = quint64; // 0 = none
    // Calls `observer` with the new count after every change, on the thread that made the change; the calls come
    // one at a time, in the order of the changes.
    Token addOperationCountObserver(std::function<void(int count)> observer);
    void removeOperationCountObserver(Token token);

private:
    explicit OperationQueue(bool isMainQueue);

    struct State;
    std::shared_ptr<State> d;
};

} // namespace foundation
