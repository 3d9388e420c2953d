#pragma once

#include "Stream.h"

#include <QtCore/QtGlobal>

namespace BK {

// A stream to write to. hasSpaceAvailable() answers YES whenever write() would not have to wait: there is room,
// or a failure is pending. write() takes what fits and returns its count, or a negative value on failure.
class OutputStream : public Stream {
public:
    virtual bool hasSpaceAvailable() const = 0;
    virtual qint64 write(const char *buffer, qint64 length) = 0;
};

} // namespace BK
