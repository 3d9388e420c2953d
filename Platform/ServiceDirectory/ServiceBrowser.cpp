/*
 * Turns the additions, removals and state changes that a derived class feeds in into signals,
 * dropping those that change nothing.
 */
#include "ServiceBrowser.h"

#include "Registration.h"

#include <QtCore/QPointer>

namespace servicedirectory {

namespace {

QString errorFor(ServiceBrowser::State state, const QString &errorString)
{
    switch (state) {
    case ServiceBrowser::State::NotRunning:
        return Registration::notRunningDescription();
    case ServiceBrowser::State::Failed:
        return errorString;
    case ServiceBrowser::State::Browsing:
        break;
    }
    return {};
}

} // namespace

ServiceBrowser::ServiceBrowser(const QString &type) : m_type(type) {}

ServiceBrowser::~ServiceBrowser() = default;

void ServiceBrowser::addService(const FoundService &service)
{
    // Equality covers all five fields, so one name seen over IPv4 and IPv6 makes two entries.
    if (m_services.contains(service))
        return;
    m_services.append(service);
    emit serviceFound(service);
}

void ServiceBrowser::removeService(const FoundService &service)
{
    if (m_services.removeOne(service))
        emit serviceRemoved(service);
}

void ServiceBrowser::setState(State state, const QString &errorString)
{
    const QPointer<ServiceBrowser> self(this);
    if (state != State::Browsing) {
        while (self && !m_services.isEmpty())
            removeService(m_services.last());
        if (!self)
            return;
    }
    const QString newError = errorFor(state, errorString);
    if (state == m_state && newError == m_errorString)
        return;
    // Stored only now, so slots that run during the removals above still read the earlier state
    // and error. Both are set before the signal, so its slots read the new pair.
    m_state = state;
    m_errorString = newError;
    emit stateChanged(state);
}

} // namespace servicedirectory
