#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

// 7-bit text that keeps every character: each UTF-16 unit outside ASCII is written "\uXXXX" and a backslash is
// doubled, so the file decodes back to exactly the same text.
namespace TWNonLossyASCII {

QByteArray encode(const QString &text);
// nullopt for bytes outside ASCII or a malformed escape.
std::optional<QString> decode(const QByteArray &data);

} // namespace TWNonLossyASCII
