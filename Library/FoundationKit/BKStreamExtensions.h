#pragma once

#include <functional>

namespace BK {

class Stream;

// Blocking operations on streams for worker threads: they poll and sleep on the calling thread, which a caller on
// the main thread would freeze for the whole wait.

// Opens a stream that was never opened and waits while it is opening, at most `timeout` seconds. Answers whether
// it is open; a stream still opening is left so, for the caller to close.
bool openWithTimeout(Stream &stream, double timeout);

namespace detail {

// Waits in slices of 50 ms until `ready` answers YES; before each slice asks `shouldContinue`. Answers NO when
// that said stop or when more than `timeout` seconds have passed since the wait began.
bool waitForStream(double timeout, const std::function<bool()> &ready, const std::function<bool()> &shouldContinue);

} // namespace detail
} // namespace BK
