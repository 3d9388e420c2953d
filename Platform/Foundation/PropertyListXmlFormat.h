#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVariant>

namespace foundation {

class Error;

// The XML property-list form (format 100). The reader refuses documents that declare or refer to entities
// and never loads a DTD. Prefer PropertyListSerialization, which detects the format. Any thread.
class PropertyListXmlFormat {
public:
    // Whether the data starts (after a byte-order mark and white space) like an XML document.
    static bool looksLikeXml(const QByteArray &data);
    static QVariant read(const QByteArray &data, Error *error = nullptr);
    static QByteArray write(const QVariant &propertyList, Error *error = nullptr);
};

} // namespace foundation
