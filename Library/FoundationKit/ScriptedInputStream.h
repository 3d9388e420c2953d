#pragma once

#include "Error.h"
#include "InputStream.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QMutex>

#include <cerrno>

namespace BK {

// A stand-in input stream that plays a script against the clock, for tests of code that reads streams: it opens
// after a set time (or never), then delivers bytes, ends or fails at set delays. Any thread.
class ScriptedInputStream : public InputStream {
public:
    struct Step {
        enum Kind { Bytes, End, Failure };
        Kind kind = Bytes;
        int delayMilliseconds = 0; // after the step before it, or after the stream finished opening
        QByteArray bytes;
        foundation::Error error;
    };
    static Step bytes(QByteArray bytes, int delayMilliseconds = 0);
    static Step end(int delayMilliseconds = 0);
    static Step failure(int delayMilliseconds = 0, foundation::Error error = foundation::Error::posixError(ECONNRESET));

    // A negative opening time keeps the stream opening for ever.
    explicit ScriptedInputStream(QList<Step> script, int openingMilliseconds = 0);

    int openCount() const;
    // How many times hasBytesAvailable() answered NO.
    int stalledQueries() const;

    Status streamStatus() const override;
    foundation::Error streamError() const override;
    void open() override;
    void close() override;
    bool hasBytesAvailable() const override;
    qint64 read(char *buffer, qint64 maxLength) override;

private:
    Status statusLocked() const;
    void advanceLocked() const;

    mutable QMutex m_mutex;
    QList<Step> m_script;
    QList<qint64> m_dueMilliseconds; // of each step, counted from open()
    int m_openingMilliseconds;
    QElapsedTimer m_sinceOpen;
    int m_openCount = 0;
    bool m_closed = false;
    mutable int m_stalledQueries = 0;
    mutable qsizetype m_nextStep = 0;
    mutable QByteArray m_buffer;
    mutable bool m_endReached = false;
    bool m_endRead = false;
    mutable foundation::Error m_error;
};

} // namespace BK
