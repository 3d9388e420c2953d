#pragma once

#include "Exception.h"

namespace foundation {

inline const QString UndefinedKeyException = QStringLiteral("NSUndefinedKeyException");
inline const QString InvalidArgumentException = QStringLiteral("NSInvalidArgumentException");

// User-info key naming the key that was not understood.
inline const QString UnknownKeyUserInfoKey = QStringLiteral("NSUnknownUserInfoKey");

// Raised by key-value coding for a key an object does not answer, a nil for a scalar and a value of the wrong
// type, and by expression evaluation for a variable missing from the bindings. Predicate evaluation turns it into
// a false answer; everyone else lets it travel as the platform's exceptions do.
class KeyValueCodingException : public Exception {
public:
    using Exception::Exception;
    static KeyValueCodingException undefinedKey(const QString &key, const QString &targetDescription);
};

} // namespace foundation
