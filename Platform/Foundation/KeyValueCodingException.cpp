#include "KeyValueCodingException.h"

namespace foundation {

KeyValueCodingException::KeyValueCodingException(QString name, QString reason, QVariantMap userInfo)
    : m_name(std::move(name)), m_reason(std::move(reason)), m_userInfo(std::move(userInfo)),
      m_what((m_name + QStringLiteral(": ") + m_reason).toUtf8())
{}

KeyValueCodingException KeyValueCodingException::undefinedKey(const QString &key, const QString &targetDescription)
{
    return KeyValueCodingException(
        UndefinedKeyException,
        QStringLiteral("%1 is not key value coding-compliant for the key %2.").arg(targetDescription, key),
        {{UnknownKeyUserInfoKey, key}});
}

} // namespace foundation
