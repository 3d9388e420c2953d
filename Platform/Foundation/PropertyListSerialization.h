#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace foundation {

class Error;

enum class PropertyListFormat {
    OpenStep = 1, // read only
    Xml = 100,
    Binary = 200,
};

// Codes of the Cocoa error domain for property lists.
enum PropertyListErrorCode {
    PropertyListReadCorruptError = 3840,
    PropertyListReadUnknownVersionError = 3841,
    PropertyListReadStreamError = 3842,
    PropertyListWriteStreamError = 3851,
    PropertyListWriteInvalidError = 3852,
};

// Where a property-list error says what exactly was wrong, for logs rather than for users.
inline const QString DebugDescriptionErrorKey = QStringLiteral("NSDebugDescription");

// Converts property lists (see PropertyList.h for the values) to and from XML and binary data, and reads the
// OpenStep text form. Every reader takes outside input: sizes, counts and nesting are capped and anything
// malformed gives a PropertyListReadCorruptError naming the fault. Any thread.
class PropertyListSerialization {
public:
    static constexpr int MaximumDepth = 512;
    static constexpr qsizetype MaximumDataSize = qsizetype(256) * 1024 * 1024;
    // Values in the tree a reader returns, counting a value each time it is reached; binary data may share
    // one object many times and would otherwise unfold to an exponential tree for whoever walks it.
    static constexpr qint64 MaximumValueCount = qint64(1) << 24;

    // Reads binary, XML or OpenStep data, telling which through `format`; null with `error` set on failure.
    static QVariant propertyListWithData(const QByteArray &data, PropertyListFormat *format = nullptr,
                                         Error *error = nullptr);
    static QVariant propertyListWithContentsOfFile(const QString &path, PropertyListFormat *format = nullptr,
                                                   Error *error = nullptr);

    // XML output is deterministic: dictionary keys sorted, tab indentation, base64 lines as the platform
    // wraps them. Null values can only be written in binary. Empty with `error` set on failure.
    static QByteArray dataWithPropertyList(const QVariant &propertyList, PropertyListFormat format,
                                           Error *error = nullptr);

    static bool propertyListIsValidForFormat(const QVariant &propertyList, PropertyListFormat format);

    // The errors every codec reports, with `debugDescription` under DebugDescriptionErrorKey.
    static Error readError(const QString &debugDescription, PropertyListErrorCode code = PropertyListReadCorruptError);
    static Error writeError(const QString &debugDescription);
};

} // namespace foundation
