/*
 * Keeps a registration's state and its error text in step and announces a change of either with
 * one signal.
 */
#include "Registration.h"

namespace servicedirectory {

Registration::Registration(const QString &name, const QString &type, quint16 port, const TxtRecord &txtRecord)
    : m_name(name), m_type(type), m_port(port), m_txtRecord(txtRecord)
{}

Registration::~Registration() = default;

QString Registration::notRunningDescription()
{
    return QStringLiteral("The service directory is not running on this computer.");
}

void Registration::setState(State state, const QString &errorString)
{
    const QString newError = state == State::NotRunning ? notRunningDescription()
                             : state == State::Failed   ? errorString
                                                        : QString();
    // Both are compared, so a second Failed with another reason emits again, while Failed with the
    // same text is dropped.
    if (state == m_state && newError == m_errorString)
        return;
    m_state = state;
    m_errorString = newError;
    emit stateChanged(state);
}

} // namespace servicedirectory
