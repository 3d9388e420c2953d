#pragma once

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

} // namespace foundation
