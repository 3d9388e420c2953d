/*
 * Builds the UTF-8 "name: reason" bytes once at construction, since what() hands out a pointer
 * into them.
 */
#include "Exception.h"

namespace foundation {

Exception::Exception(QString name, QString reason, QVariantMap userInfo)
    : m_name(std::move(name)), m_reason(std::move(reason)), m_userInfo(std::move(userInfo)),
      m_what((m_name + QStringLiteral(": ") + m_reason).toUtf8())
{}

} // namespace foundation
