#pragma once

#include "Error.h"
#include "OutputStream.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>

#include <cerrno>
#include <limits>

namespace BK {

// A stand-in output stream that records what is written, for tests of code that writes streams: it opens after a
// set time (or never), takes at most a set count per write, can stop taking bytes for a while once a given count
// is written, and can fail once a given count is written. Any thread.
class ScriptedOutputStream : public OutputStream {
public:
    // A negative opening time keeps the stream opening for ever.
    explicit ScriptedOutputStream(int openingMilliseconds = 0);

    void setMaximumWriteLength(qint64 length);
    // Once `afterBytes` are written, no space for `milliseconds` (negative: for ever).
    void setStall(qint64 afterBytes, int milliseconds);
    // Once `afterBytes` are written, the stream fails.
    void setFailure(qint64 afterBytes, foundation::Error error = foundation::Error::posixError(EPIPE));

    QByteArray writtenData() const;
    int openCount() const;

    Status streamStatus() const override;
    foundation::Error streamError() const override;
    void open() override;
    void close() override;
    bool hasSpaceAvailable() const override;
    qint64 write(const char *buffer, qint64 length) override;

private:
    Status statusLocked() const;
    bool isStalledLocked() const;

    static constexpr qint64 Never = std::numeric_limits<qint64>::max();

    mutable QMutex m_mutex;
    int m_openingMilliseconds;
    QElapsedTimer m_sinceOpen;
    int m_openCount = 0;
    bool m_closed = false;
    QByteArray m_written;
    qint64 m_maximumWriteLength = Never;
    qint64 m_stallAfter = Never;
    int m_stallMilliseconds = 0;
    mutable QElapsedTimer m_sinceStall;
    qint64 m_failAfter = Never;
    foundation::Error m_failure;
};

} // namespace BK
