#pragma once

#include "Stream.h"

#include <QtCore/QtGlobal>

namespace BK {

// A stream to read from. hasBytesAvailable() answers YES whenever read() would not have to wait: bytes are there,
// or the end or a failure is pending. read() then returns the count read (at least one), 0 at the end (the status
// becomes AtEnd) or a negative value on failure (the status is Error). A failure shows in the status at once, even
// while bytes are still unread.
class InputStream : public Stream {
public:
    virtual bool hasBytesAvailable() const = 0;
    virtual qint64 read(char *buffer, qint64 maxLength) = 0;
};

} // namespace BK
