#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVariant>

namespace foundation {

class Error;

// The binary property-list form ("bplist00"). The reader trusts nothing in the data: every offset, count and
// reference is checked against the bounds, reference cycles and nesting past the maximum depth are refused.
// The writer shares equal scalars and sizes offsets and references to fit. Prefer PropertyListSerialization,
// which detects the format. Any thread.
class PropertyListBinaryFormat {
public:
    static QVariant read(const QByteArray &data, Error *error = nullptr);
    static QByteArray write(const QVariant &propertyList, Error *error = nullptr);
};

} // namespace foundation
