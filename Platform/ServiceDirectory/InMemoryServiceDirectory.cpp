#include "InMemoryServiceDirectory.h"

#include <QtCore/QTimer>

#include <avahi-common/alternative.h>
#include <avahi-common/malloc.h>

namespace servicedirectory {

class InMemoryRegistration;

namespace {

// Types compare without a trailing dot, as the network sees them.
QString canonicalType(const QString &type)
{
    return type.endsWith(u'.') ? type.chopped(1) : type;
}

} // namespace

struct InMemoryServiceDirectory::State {
    bool running = true;
    QList<Service> occupied;                     // held by other computers
    QList<InMemoryRegistration *> registrations; // in the order they were published
    QObject context;                             // runs the deferred settling; gone with the state

    bool isTaken(const QString &name, const QString &type, const InMemoryRegistration *asking) const;
    void settle(InMemoryRegistration *registration);
    void settleSoon(InMemoryRegistration *registration);
};

class InMemoryRegistration : public Registration {
public:
    InMemoryRegistration(std::shared_ptr<InMemoryServiceDirectory::State> state, const QString &name,
                         const QString &type, quint16 port, const TxtRecord &txtRecord)
        : Registration(name, type, port, txtRecord), m_state(std::move(state))
    {}

    ~InMemoryRegistration() override { m_state->registrations.removeOne(this); }

    using Registration::setName;
    using Registration::setState;

private:
    std::shared_ptr<InMemoryServiceDirectory::State> m_state;
};

bool InMemoryServiceDirectory::State::isTaken(const QString &name, const QString &type,
                                              const InMemoryRegistration *asking) const
{
    const QString wantedType = canonicalType(type);
    const auto sameService = [&](const QString &otherName, const QString &otherType) {
        return otherName.compare(name, Qt::CaseInsensitive) == 0 && canonicalType(otherType) == wantedType;
    };
    for (const Service &service : occupied)
        if (sameService(service.name, service.type))
            return true;
    for (const InMemoryRegistration *other : registrations)
        if (other != asking && other->state() == Registration::State::Registered &&
            sameService(other->name(), other->type()))
            return true;
    return false;
}

void InMemoryServiceDirectory::State::settle(InMemoryRegistration *registration)
{
    if (!registrations.contains(registration) || registration->state() != Registration::State::Registering)
        return;
    if (!running) {
        registration->setState(Registration::State::NotRunning);
        return;
    }
    while (isTaken(registration->name(), registration->type(), registration)) {
        char *alternative = avahi_alternative_service_name(registration->name().toUtf8().constData());
        registration->setName(QString::fromUtf8(alternative));
        avahi_free(alternative);
    }
    registration->setState(Registration::State::Registered);
}

void InMemoryServiceDirectory::State::settleSoon(InMemoryRegistration *registration)
{
    registration->setState(Registration::State::Registering);
    QTimer::singleShot(0, &context, [this, registration] { settle(registration); });
}

InMemoryServiceDirectory::InMemoryServiceDirectory(QObject *parent)
    : ServiceDirectory(parent), m_state(std::make_shared<State>())
{}

InMemoryServiceDirectory::~InMemoryServiceDirectory() = default;

std::unique_ptr<Registration> InMemoryServiceDirectory::publish(const QString &name, const QString &type, quint16 port,
                                                                const TxtRecord &txtRecord)
{
    auto registration = std::make_unique<InMemoryRegistration>(m_state, name, type, port, txtRecord);
    if (const QString error = publicationError(name, type, port, txtRecord); !error.isEmpty()) {
        registration->setState(Registration::State::Failed, error);
        return registration;
    }
    m_state->registrations.append(registration.get());
    if (m_state->running)
        m_state->settleSoon(registration.get());
    else
        registration->setState(Registration::State::NotRunning);
    return registration;
}

void InMemoryServiceDirectory::setRunning(bool running)
{
    if (m_state->running == running)
        return;
    m_state->running = running;
    // A copy: a slot may destroy its registration on hearing the news.
    const QList<InMemoryRegistration *> registrations = m_state->registrations;
    for (InMemoryRegistration *registration : registrations) {
        if (!m_state->registrations.contains(registration))
            continue;
        if (running)
            m_state->settleSoon(registration);
        else
            registration->setState(Registration::State::NotRunning);
    }
}

bool InMemoryServiceDirectory::isRunning() const
{
    return m_state->running;
}

void InMemoryServiceDirectory::occupyName(const QString &name, const QString &type)
{
    m_state->occupied.append({name, type});
    // A service of ours already announced under the name loses it, as on a late collision.
    const QList<InMemoryRegistration *> registrations = m_state->registrations;
    for (InMemoryRegistration *registration : registrations)
        if (m_state->registrations.contains(registration) && registration->state() == Registration::State::Registered &&
            m_state->isTaken(registration->name(), registration->type(), registration))
            m_state->settleSoon(registration);
}

QList<InMemoryServiceDirectory::Service> InMemoryServiceDirectory::announcedServices() const
{
    QList<Service> services;
    for (const InMemoryRegistration *registration : std::as_const(m_state->registrations))
        if (registration->state() == Registration::State::Registered)
            services.append(
                {registration->name(), registration->type(), registration->port(), registration->txtRecord()});
    return services;
}

} // namespace servicedirectory
