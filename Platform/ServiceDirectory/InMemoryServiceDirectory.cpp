/*
 * Simulates a service directory inside the process, with name collisions, restarts and other
 * computers' services. The directory, its registrations and its browsers share one State, which
 * lists the live objects by raw pointer; each object takes itself off the list when destroyed.
 * Publishing marks a registration Registering and queues a settle, which resolves its name and
 * marks it Registered. State changes and reports can run slots that destroy objects or change the
 * lists, so loops that notify walk a copy and look each pointer up in the live list before using
 * it.
 */
#include "InMemoryServiceDirectory.h"

#include <QtCore/QTimer>

#include <avahi-common/alternative.h>
#include <avahi-common/malloc.h>

namespace servicedirectory {

class InMemoryRegistration;
class InMemoryBrowser;

namespace {

// Types compare without a trailing dot, as the network sees them.
QString canonicalType(const QString &type)
{
    return type.endsWith(u'.') ? type.chopped(1) : type;
}

} // namespace

// Owns none of the registrations and browsers it points to; the callers of publish and browse do.
// Because they hold the state in turn, it lives until the last of them and the directory are gone.
struct InMemoryServiceDirectory::State {
    bool running = true;
    QList<Service> occupied;                     // held by other computers
    QList<InMemoryRegistration *> registrations; // in the order they were published
    QList<FoundService> network;                 // other computers' services
    QList<InMemoryBrowser *> browsers;
    QObject context; // runs the deferred settling; gone with the state

    bool isTaken(const QString &name, const QString &type, const InMemoryRegistration *asking) const;
    void settle(InMemoryRegistration *registration);
    void settleSoon(InMemoryRegistration *registration);
    // Tells the browser of the services of its type on the network.
    void showNetwork(InMemoryBrowser *browser);
};

class InMemoryRegistration : public Registration {
public:
    InMemoryRegistration(std::shared_ptr<InMemoryServiceDirectory::State> state, const QString &name,
                         const QString &type, quint16 port, const TxtRecord &txtRecord)
        : Registration(name, type, port, txtRecord), m_state(std::move(state))
    {}

    // Leaving the list is what lets a queued settle see that its pointer is dead. A registration
    // that failed in publish was never listed, and removing it does nothing.
    ~InMemoryRegistration() override { m_state->registrations.removeOne(this); }

    using Registration::setName;
    using Registration::setState;

private:
    std::shared_ptr<InMemoryServiceDirectory::State> m_state;
};

class InMemoryBrowser : public ServiceBrowser {
public:
    InMemoryBrowser(std::shared_ptr<InMemoryServiceDirectory::State> state, const QString &type)
        : ServiceBrowser(type), m_state(std::move(state))
    {}

    ~InMemoryBrowser() override { m_state->browsers.removeOne(this); }

    // A waiting or failed browser matches nothing, so services that appear while the directory is
    // stopped reach it only through showNetwork after the start.
    bool isBrowsing(const FoundService &service) const
    {
        return state() == State::Browsing && canonicalType(service.type) == canonicalType(type());
    }

    using ServiceBrowser::addService;
    using ServiceBrowser::removeService;
    using ServiceBrowser::setState;

private:
    std::shared_ptr<InMemoryServiceDirectory::State> m_state;
};

// Names compare without regard to case, and types without one trailing dot, so "tv" of
// "_http._tcp." collides with "TV" of "_http._tcp". The asking registration is skipped, or it
// would collide with itself.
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
    // Only Registered ones hold their name. Of two still settling under one name, the first to
    // settle keeps it and the second is renamed.
    for (const InMemoryRegistration *other : registrations)
        if (other != asking && other->state() == Registration::State::Registered &&
            sameService(other->name(), other->type()))
            return true;
    return false;
}

void InMemoryServiceDirectory::State::settle(InMemoryRegistration *registration)
{
    // The list lookup must come first: it compares only addresses, while state() would read a
    // registration that may be destroyed. The state check drops a settle that is out of date, as
    // when the directory stopped meanwhile or an earlier queued settle already finished.
    if (!registrations.contains(registration) || registration->state() != Registration::State::Registering)
        return;
    if (!running) {
        registration->setState(Registration::State::NotRunning);
        return;
    }
    // Each new name is checked again. With "TV" and "TV #2" both taken, "TV" becomes "TV #2", then
    // "TV #3". The search starts from the current name, so a renamed registration doesn't return
    // to its first name after a restart.
    while (isTaken(registration->name(), registration->type(), registration)) {
        char *alternative = avahi_alternative_service_name(registration->name().toUtf8().constData());
        registration->setName(QString::fromUtf8(alternative));
        avahi_free(alternative);
    }
    registration->setState(Registration::State::Registered);
}

void InMemoryServiceDirectory::State::settleSoon(InMemoryRegistration *registration)
{
    // Set before the timer fires, since settle ignores a registration in any other state. Until
    // then the registration holds no name and is missing from announcedServices.
    registration->setState(Registration::State::Registering);
    // Capturing this is sound because context is a member of the state: when the state goes, the
    // pending timer goes with it.
    QTimer::singleShot(0, &context, [this, registration] { settle(registration); });
}

void InMemoryServiceDirectory::State::showNetwork(InMemoryBrowser *browser)
{
    // A copy, and the browser looked for again after each report: a slot may change either.
    const QList<FoundService> services = network;
    // The browser's presence is tested before isBrowsing, which reads the browser itself.
    for (const FoundService &service : services)
        if (browsers.contains(browser) && network.contains(service) && browser->isBrowsing(service))
            browser->addService(service);
}

InMemoryServiceDirectory::InMemoryServiceDirectory(QObject *parent)
    : ServiceDirectory(parent), m_state(std::make_shared<State>())
{}

// Releases only the directory's share of the state. While a registration or browser remains,
// settles already queued still run.
InMemoryServiceDirectory::~InMemoryServiceDirectory() = default;

std::unique_ptr<Registration> InMemoryServiceDirectory::publish(const QString &name, const QString &type, quint16 port,
                                                                const TxtRecord &txtRecord)
{
    auto registration = std::make_unique<InMemoryRegistration>(m_state, name, type, port, txtRecord);
    // A refused registration is returned as Failed without joining the list, so later starts,
    // stops and collisions pass it by.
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

std::unique_ptr<ServiceBrowser> InMemoryServiceDirectory::browse(const QString &type)
{
    auto browser = std::make_unique<InMemoryBrowser>(m_state, type);
    if (const QString error = typeError(type); !error.isEmpty()) {
        browser->setState(ServiceBrowser::State::Failed, error);
        return browser;
    }
    m_state->browsers.append(browser.get());
    if (!m_state->running)
        browser->setState(ServiceBrowser::State::NotRunning);
    // Waiting for the event loop gives the caller time to connect to the browser before the first
    // report. The raw pointers are enough: the timer ends with the state, and the browser is
    // looked up before use.
    QTimer::singleShot(0, &m_state->context, [state = m_state.get(), browser = browser.get()] {
        if (state->browsers.contains(browser))
            state->showNetwork(browser);
    });
    return browser;
}

void InMemoryServiceDirectory::setRunning(bool running)
{
    if (m_state->running == running)
        return;
    // Changed before anyone is told, so a slot that publishes or browses in response already meets
    // the new state.
    m_state->running = running;
    const QList<InMemoryBrowser *> browsers = m_state->browsers;
    for (InMemoryBrowser *browser : browsers) {
        if (!m_state->browsers.contains(browser))
            continue;
        browser->setState(running ? ServiceBrowser::State::Browsing : ServiceBrowser::State::NotRunning);
        // Replays the whole network, including what was added during the stop. showNetwork does
        // its own lookup, in case the state change destroyed the browser.
        if (running)
            m_state->showNetwork(browser);
    }
    // A copy: a slot may destroy its registration on hearing the news.
    const QList<InMemoryRegistration *> registrations = m_state->registrations;
    for (InMemoryRegistration *registration : registrations) {
        if (!m_state->registrations.contains(registration))
            continue;
        // Names are resolved anew on each start, so one occupied during the stop leads to a rename
        // now.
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
    // Only name and type matter for a collision, so port and record stay empty. Nothing takes an
    // entry off this list again: the name stays held as long as the state lives.
    m_state->occupied.append({name, type, 0, {}});
    // A service of ours already announced under the name loses it, as on a late collision.
    const QList<InMemoryRegistration *> registrations = m_state->registrations;
    for (InMemoryRegistration *registration : registrations)
        if (m_state->registrations.contains(registration) && registration->state() == Registration::State::Registered &&
            m_state->isTaken(registration->name(), registration->type(), registration))
            m_state->settleSoon(registration);
}

void InMemoryServiceDirectory::addNetworkService(const FoundService &service)
{
    if (m_state->network.contains(service))
        return;
    // Recorded even while stopped or without a matching browser, for showNetwork to report later.
    m_state->network.append(service);
    const QList<InMemoryBrowser *> browsers = m_state->browsers;
    // The service is looked up again too, because a slot of an earlier browser may have removed
    // it.
    for (InMemoryBrowser *browser : browsers)
        if (m_state->browsers.contains(browser) && m_state->network.contains(service) && browser->isBrowsing(service))
            browser->addService(service);
}

void InMemoryServiceDirectory::removeNetworkService(const FoundService &service)
{
    if (!m_state->network.removeOne(service))
        return;
    const QList<InMemoryBrowser *> browsers = m_state->browsers;
    // Unlike adding, this checks neither type nor state, so removeService is also called on
    // browsers that were never told of the service.
    for (InMemoryBrowser *browser : browsers)
        if (m_state->browsers.contains(browser))
            browser->removeService(service);
}

// Gives names as they stand after renaming. The result is a copy and doesn't follow later changes.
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
