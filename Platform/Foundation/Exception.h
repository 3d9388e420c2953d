#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <exception>

namespace foundation {

// Raised where the design raises rather than returns an error: a broken invariant, a failed save, a library failure
// that cannot happen in practice. It carries a name, a reason and user info. Not for failures a caller is expected
// to handle.
class Exception : public std::exception {
public:
    Exception(QString name, QString reason, QVariantMap userInfo = {});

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

// The name of exceptions for library failures that are not expected in practice.
inline const QString InternalErrorException = QStringLiteral("Internal Error");

} // namespace foundation
