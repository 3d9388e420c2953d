#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVariantMap>

namespace foundation {

class Error;

// The OpenStep text form: { key = value; }, ( a, b ), <0fbd>, quoted or bare strings, C comments.
// Every scalar in it is a string. Also reads string tables (.strings files), which are dictionaries whose
// outer braces may be left out. Text is UTF-8 or, with a byte-order mark, UTF-16. Any thread.
class PropertyListOpenStepFormat {
public:
    // A root that is a bare string followed by "=" or ";" is read as a dictionary without braces.
    static QVariant read(const QByteArray &data, Error *error = nullptr);
    // An empty table reads as an empty dictionary.
    static QVariantMap readStringsTable(const QByteArray &data, Error *error = nullptr);
};

} // namespace foundation
