/*
 * Plays a prepared list of steps as an input stream, with no thread or timer of its own. The first
 * open() starts a clock, and each query or read first applies the steps that have come due to the
 * shared buffer, end flag and error. The status is then worked out from those fields. A mutex
 * guards this state, and the methods ending in Locked expect it to be held.
 */
#include "ScriptedInputStream.h"

#include <cstring>

namespace BK {

ScriptedInputStream::Step ScriptedInputStream::bytes(QByteArray bytes, int delayMilliseconds)
{
    return {Step::Bytes, delayMilliseconds, std::move(bytes), {}};
}

ScriptedInputStream::Step ScriptedInputStream::end(int delayMilliseconds)
{
    return {Step::End, delayMilliseconds, {}, {}};
}

ScriptedInputStream::Step ScriptedInputStream::failure(int delayMilliseconds, foundation::Error error)
{
    return {Step::Failure, delayMilliseconds, {}, std::move(error)};
}

ScriptedInputStream::ScriptedInputStream(QList<Step> script, int openingMilliseconds)
    : m_script(std::move(script)), m_openingMilliseconds(openingMilliseconds)
{
    // Turns relative delays into times since open(). Opening in 100 ms with delays of 50, 0 and
    // 200 gives 150, 150 and 350; a negative opening time counts as 0 here.
    qint64 due = qMax(0, openingMilliseconds);
    for (const Step &step : m_script) {
        due += step.delayMilliseconds;
        m_dueMilliseconds.append(due);
    }
}

int ScriptedInputStream::openCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_openCount;
}

int ScriptedInputStream::stalledQueries() const
{
    QMutexLocker lock(&m_mutex);
    return m_stalledQueries;
}

Stream::Status ScriptedInputStream::streamStatus() const
{
    QMutexLocker lock(&m_mutex);
    advanceLocked();
    return statusLocked();
}

foundation::Error ScriptedInputStream::streamError() const
{
    QMutexLocker lock(&m_mutex);
    advanceLocked();
    return m_error;
}

void ScriptedInputStream::open()
{
    QMutexLocker lock(&m_mutex);
    ++m_openCount;
    // Later calls are counted but do not restart the clock, which would shift the whole script.
    if (!m_sinceOpen.isValid())
        m_sinceOpen.start();
}

void ScriptedInputStream::close()
{
    QMutexLocker lock(&m_mutex);
    m_closed = true;
}

bool ScriptedInputStream::hasBytesAvailable() const
{
    QMutexLocker lock(&m_mutex);
    advanceLocked();
    const Status status = statusLocked();
    // A reached end counts as available, since a read is needed to notice it. Statuses other than
    // Opening and Open answer yes too, because read() then returns its result without waiting.
    const bool available = status != Opening && (status != Open || !m_buffer.isEmpty() || m_endReached);
    if (!available)
        ++m_stalledQueries;
    return available;
}

qint64 ScriptedInputStream::read(char *buffer, qint64 maxLength)
{
    QMutexLocker lock(&m_mutex);
    advanceLocked();
    switch (statusLocked()) {
    case Open:
        break;
    case AtEnd:
        return 0;
    default:
        return -1;
    }
    if (m_buffer.isEmpty()) {
        // The status turns to AtEnd only once a read has met the end. Before that, 0 just means
        // that nothing has arrived yet.
        if (m_endReached)
            m_endRead = true;
        return 0;
    }
    const qint64 count = qMin<qint64>(maxLength, m_buffer.size());
    std::memcpy(buffer, m_buffer.constData(), size_t(count));
    m_buffer.remove(0, count);
    return count;
}

Stream::Status ScriptedInputStream::statusLocked() const
{
    // The order sets the precedence: closing hides a failure, and a failure hides bytes still in
    // the buffer.
    if (m_closed)
        return Closed;
    if (!m_sinceOpen.isValid())
        return NotOpen;
    if (m_openingMilliseconds < 0 || m_sinceOpen.elapsed() < m_openingMilliseconds)
        return Opening;
    if (!m_error.isNull())
        return Error;
    return m_endRead ? AtEnd : Open;
}

void ScriptedInputStream::advanceLocked() const
{
    if (!m_sinceOpen.isValid() || m_closed)
        return;
    const qint64 elapsed = m_sinceOpen.elapsed();
    // Catches up on every step due by now, so two byte steps due between polls arrive as one run.
    // An end or failure stops the script, and steps after it are not played.
    while (m_nextStep < m_script.size() && m_dueMilliseconds.at(m_nextStep) <= elapsed && m_error.isNull() &&
           !m_endReached) {
        const Step &step = m_script.at(m_nextStep++);
        if (step.kind == Step::Bytes)
            m_buffer += step.bytes;
        else if (step.kind == Step::End)
            m_endReached = true;
        else
            m_error = step.error;
    }
}

} // namespace BK
