#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <exception>

namespace foundation {

inline const QString UndefinedKeyException = QStringLiteral("NSUndefinedKeyException");
inline const QString InvalidArgumentException = QStringLiteral("NSInvalidArgumentException");

// User-info key naming the key that was not understood.
inline const QString UnknownKeyUserInfoKey = QStringLiteral("NSUnknownUserInfoKey");

// Raised by key-value coding for a key an object does not answer, a nil for a scalar and a value of the wrong
// type, and by expression evaluation for a variable missing from the bindings. Predicate evaluation turns it into
// a false answer; everyone else lets it travel as the platform's exceptions do.
class KeyValueCodingException : public std::exception {
public:
    KeyValueCodingException(QString name, QString reason, QVariantMap userInfo = {});

    static KeyValueCodingException undefinedKey(const QString &key, const QString &targetDescription);

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
    QByteArray m_what;
};

} // namespace foundation
