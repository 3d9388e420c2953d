#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace foundation {
class Error;
}

// Turns the bytes of a chosen file into text: a byte-order mark settles the encoding, else the charset detector
// guesses it; rich text and HTML documents give their plain text (HTML without loading anything it links to).
namespace TWFlatFileTextReader {

// The ICU name of the encoding of the data: from its byte-order mark, else detected; empty when nothing fits.
QString detectedEncoding(const QByteArray &data);
// The data decoded from the encoding (without a byte-order mark); nullopt when the converter fails.
std::optional<QString> decode(const QByteArray &data, const QString &encoding);
// The plain text of the file at the path, or nullopt with the error set.
std::optional<QString> plainTextOfFile(const QString &path, foundation::Error *error);

} // namespace TWFlatFileTextReader
