#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace foundation {

// Runs work items one at a time, in the order they were added, on threads of the process-wide pool. While an item
// runs, its thread's objectName is the queue's label (the log windows show it). Items added keep the queue's state
// alive, so a queue may be destroyed with work still pending; that work still runs. Any thread.
class SerialQueue {
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    QString label() const;
    void dispatchAsync(std::function<void()> work);
    // Runs `work` on the queue and waits for it; runs it at once when already there. A pool thread lends its place
    // in the pool while it waits, so callers on every pool thread cannot starve the queue of a thread to run on.
    void dispatchSync(const std::function<void()> &work);
    // True on a thread that is running one of this queue's items.
    bool isCurrent() const;

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace foundation
