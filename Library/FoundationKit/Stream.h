#pragma once

namespace foundation {
class Error;
}

namespace BK {

// A byte stream in one direction that never blocks: callers poll its status and its readiness, which the blocking
// operations (BKStreamExtensions.h and its siblings) do for them. Implementations may be called from any thread,
// one caller at a time; open() needs no particular thread.
class Stream {
public:
    enum Status {
        NotOpen = 0,
        Opening = 1,
        Open = 2,
        Reading = 3,
        Writing = 4,
        AtEnd = 5,
        Closed = 6,
        Error = 7,
    };

    virtual ~Stream() = default;

    virtual Status streamStatus() const = 0;
    // Why the stream failed, once its status is Error; kept after close().
    virtual foundation::Error streamError() const = 0;
    // Starts opening; only a stream that was never opened opens.
    virtual void open() = 0;
    virtual void close() = 0;
};

} // namespace BK
