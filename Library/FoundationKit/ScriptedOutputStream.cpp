/*
 * Records written bytes and imitates a slow or failing receiver. Opening runs on a clock started
 * by the first open(), while stalls and failures are triggered by the number of bytes recorded so
 * far. Readiness and writing consult the same status and stall checks, so they agree on when a
 * write would have to wait. A mutex guards the state, and the methods ending in Locked expect it
 * to be held.
 */
#include "ScriptedOutputStream.h"

namespace BK {

ScriptedOutputStream::ScriptedOutputStream(int openingMilliseconds) : m_openingMilliseconds(openingMilliseconds) {}

void ScriptedOutputStream::setMaximumWriteLength(qint64 length)
{
    QMutexLocker lock(&m_mutex);
    m_maximumWriteLength = length;
}

void ScriptedOutputStream::setStall(qint64 afterBytes, int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_stallAfter = afterBytes;
    m_stallMilliseconds = milliseconds;
}

void ScriptedOutputStream::setFailure(qint64 afterBytes, foundation::Error error)
{
    QMutexLocker lock(&m_mutex);
    m_failAfter = afterBytes;
    m_failure = std::move(error);
}

QByteArray ScriptedOutputStream::writtenData() const
{
    QMutexLocker lock(&m_mutex);
    return m_written;
}

int ScriptedOutputStream::openCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_openCount;
}

Stream::Status ScriptedOutputStream::streamStatus() const
{
    QMutexLocker lock(&m_mutex);
    return statusLocked();
}

foundation::Error ScriptedOutputStream::streamError() const
{
    QMutexLocker lock(&m_mutex);
    return statusLocked() == Error ? m_failure : foundation::Error();
}

void ScriptedOutputStream::open()
{
    QMutexLocker lock(&m_mutex);
    ++m_openCount;
    if (!m_sinceOpen.isValid())
        m_sinceOpen.start();
}

void ScriptedOutputStream::close()
{
    QMutexLocker lock(&m_mutex);
    m_closed = true;
}

bool ScriptedOutputStream::hasSpaceAvailable() const
{
    QMutexLocker lock(&m_mutex);
    const Status status = statusLocked();
    // A stream that is failed, closed or not yet opened answers yes, because write() then returns
    // -1 at once.
    return status != Opening && (status != Open || !isStalledLocked());
}

qint64 ScriptedOutputStream::write(const char *buffer, qint64 length)
{
    QMutexLocker lock(&m_mutex);
    if (statusLocked() != Open)
        return -1;
    if (isStalledLocked())
        return 0;
    qint64 count = qMin(length, m_maximumWriteLength);
    // Stalls and failures happen exactly at their byte counts.
    for (const qint64 mark : {m_stallAfter, m_failAfter}) {
        // Only marks still ahead cut the count; a passed one would make it zero or negative. With
        // a maximum of 10, a stall at 4 and a failure at 8, a write of 20 takes 4 bytes, and the
        // next one after the stall takes 4 more.
        if (mark > m_written.size())
            count = qMin(count, mark - m_written.size());
    }
    m_written.append(buffer, count);
    return count;
}

Stream::Status ScriptedOutputStream::statusLocked() const
{
    if (m_closed)
        return Closed;
    if (!m_sinceOpen.isValid())
        return NotOpen;
    if (m_openingMilliseconds < 0 || m_sinceOpen.elapsed() < m_openingMilliseconds)
        return Opening;
    return m_written.size() >= m_failAfter ? Error : Open;
}

bool ScriptedOutputStream::isStalledLocked() const
{
    if (m_written.size() < m_stallAfter)
        return false;
    // The stall is timed from the first check after its byte count is reached, not from the write
    // that reached it. The clock is not restarted, so a stall that has run out stays over.
    if (!m_sinceStall.isValid())
        m_sinceStall.start();
    return m_stallMilliseconds < 0 || m_sinceStall.elapsed() < m_stallMilliseconds;
}

} // namespace BK
