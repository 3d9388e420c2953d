/*
 * Builds the exception for a key its target does not answer, naming the key in both message and
 * user info.
 */
#include "KeyValueCodingException.h"

namespace foundation {

KeyValueCodingException KeyValueCodingException::undefinedKey(const QString &key, const QString &targetDescription)
{
    return KeyValueCodingException(
        UndefinedKeyException,
        QStringLiteral("%1 is not key value coding-compliant for the key %2.").arg(targetDescription, key),
        {{UnknownKeyUserInfoKey, key}});
}

} // namespace foundation
