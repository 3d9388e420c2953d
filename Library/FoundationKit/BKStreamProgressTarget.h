#pragma once

#include <QtCore/QtGlobal>

namespace BK {
class InputStream;
class OutputStream;
} // namespace BK

// Asked by the blocking stream operations while they wait, on the waiting thread, whether to go on; answering NO
// cancels the operation. `byteCount` is the expected total, or 0 when the caller did not ask for it to be sent.
class BKStreamProgressTarget {
public:
    virtual ~BKStreamProgressTarget() = default;

    // Arguments: the stream, the bytes gathered (or written) so far, the byte count.
    virtual bool shouldContinueReadingFromInputStream(BK::InputStream &, quint64, quint64) { return true; }
    virtual bool shouldContinueWritingToOutputStream(BK::OutputStream &, quint64, quint64) { return true; }
};
