#pragma once

#include <QtCore/QtGlobal>

#include <chrono>
#include <functional>

namespace foundation {

bool isMainThread();

// The main queue is the main thread's event loop: work posted here runs in posting order, together with the
// operations of the main operation queue, and also inside nested loops (modal dialogs).

// Runs `work` on the main thread's event loop, after everything queued there before it. Any thread.
void dispatchAsyncMain(std::function<void()> work);

// Runs `work` on the main thread after `delay`, whatever mode the loop runs in. Any thread.
void dispatchAfterMain(std::chrono::milliseconds delay, std::function<void()> work);

// Runs `work` on the main thread and waits for it. Called on the main thread it runs at once, so it never
// deadlocks there; a worker calling it must hold nothing the main thread waits for.
void dispatchSyncMain(const std::function<void()> &work);

enum class DispatchPriority { Background, Default, UserInitiated };

// Runs `work` on a thread of the process-wide pool (QThreadPool's global instance); higher priorities start
// first when the pool is busy. Any thread.
void dispatchAsyncGlobal(std::function<void()> work, DispatchPriority priority = DispatchPriority::Default);

// Runs work(0) … work(count − 1) at once, the first on the calling thread and each other on a thread of its own, and
// returns when all are done: for a long loop cut into shares, each share reading what the caller owns while it
// waits, and writing only its own results.
void concurrentlyPerform(qsizetype count, const std::function<void(qsizetype share)> &work);
// How many shares such a loop is worth cutting into: one per processor, up to 4 (more wait on memory together).
qsizetype concurrentShareCount();

} // namespace foundation
