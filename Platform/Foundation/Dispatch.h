#pragma once

#include <functional>

namespace foundation {

bool isMainThread();

// Runs `work` on the main thread's event loop, after everything queued there before it.
void dispatchAsyncMain(std::function<void()> work);

// Runs `work` on the main thread and waits for it. Called on the main thread it runs at once, so it never
// deadlocks there; a worker calling it must hold nothing the main thread waits for.
void dispatchSyncMain(const std::function<void()> &work);

} // namespace foundation
