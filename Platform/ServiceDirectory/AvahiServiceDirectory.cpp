#include "AvahiServiceDirectory.h"

#include "AvahiTxtRecord.h"
#include "QtAvahiPoll.h"

#include <QtCore/QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <chrono>

using namespace std::chrono_literals;

namespace servicedirectory {

namespace {

// How often to try again to reach the daemon when the system bus does not answer. With a bus, the client library
// notices the daemon starting by itself.
constexpr auto reconnectInterval = 15s;

// Renames after which a collision counts as a failure rather than bad luck.
constexpr int maximumRenames = 100;

QString alternativeName(const QString &name)
{
    char *alternative = avahi_alternative_service_name(name.toUtf8().constData());
    const QString result = QString::fromUtf8(alternative);
    avahi_free(alternative);
    return result;
}

QString avahiErrorString(int error)
{
    return QString::fromUtf8(avahi_strerror(error));
}

} // namespace

class AvahiRegistration;
class AvahiBrowser;

// One client of the daemon for a directory, its registrations and its browsers. Callbacks from the client library
// come from the event loop through the poll adaptor; entry groups and browsers are freed only outside them.
class AvahiConnection : public QObject {
public:
    AvahiConnection();
    ~AvahiConnection() override;

    void add(AvahiRegistration *registration);
    void remove(AvahiRegistration *registration);
    void add(AvahiBrowser *browser);
    void remove(AvahiBrowser *browser);
    bool isInCallback() const { return m_callbackDepth > 0; }

private:
    static void clientCallback(AvahiClient *client, AvahiClientState state, void *userdata);
    static void groupCallback(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata);
    static void browserCallback(AvahiServiceBrowser *avahiBrowser, AvahiIfIndex interface, AvahiProtocol protocol,
                                AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                                AvahiLookupResultFlags flags, void *userdata);

    bool hasUsers() const { return !m_registrations.isEmpty() || !m_browsers.isEmpty(); }
    // Whether the daemon answers, also while it settles the host's name.
    bool isConnected() const;
    void connectClient();
    void reconnect();
    void clientStateChanged(AvahiClient *client, AvahiClientState state);
    void announce(AvahiRegistration *registration);
    void withdraw(AvahiRegistration *registration);
    void open(AvahiBrowser *browser);
    void close(AvahiBrowser *browser);
    void freeSoon(AvahiEntryGroup *group, AvahiServiceBrowser *avahiBrowser);
    void freePending();

    QtAvahiPoll m_poll;
    AvahiClient *m_client = nullptr;
    bool m_running = false;
    int m_callbackDepth = 0;
    QList<AvahiRegistration *> m_registrations;
    QList<AvahiBrowser *> m_browsers;
    QList<AvahiEntryGroup *> m_groupsToFree;
    QList<AvahiServiceBrowser *> m_browsersToFree;
    QTimer m_reconnectTimer;
};

class AvahiRegistration : public Registration {
public:
    AvahiRegistration(std::shared_ptr<AvahiConnection> connection, const QString &name, const QString &type,
                      quint16 port, const TxtRecord &txtRecord)
        : Registration(name, type, port, txtRecord), m_connection(std::move(connection))
    {}

    ~AvahiRegistration() override
    {
        m_connection->remove(this);
        // The last registration may go from a slot called back by the client library, which must not be freed
        // under its own feet.
        if (m_connection->isInCallback())
            QTimer::singleShot(0, [connection = m_connection] {});
    }

    void start() { m_connection->add(this); }
    void fail(const QString &reason) { setState(State::Failed, reason); }

    using Registration::setName;
    using Registration::setState;

    AvahiEntryGroup *group = nullptr;

private:
    std::shared_ptr<AvahiConnection> m_connection;
};

class AvahiBrowser : public ServiceBrowser {
public:
    AvahiBrowser(std::shared_ptr<AvahiConnection> connection, const QString &type)
        : ServiceBrowser(type), m_connection(std::move(connection))
    {}

    ~AvahiBrowser() override
    {
        m_connection->remove(this);
        // As with registrations: the connection must outlive the callback that destroys its last user.
        if (m_connection->isInCallback())
            QTimer::singleShot(0, [connection = m_connection] {});
    }

    void start() { m_connection->add(this); }

    using ServiceBrowser::addService;
    using ServiceBrowser::removeService;
    using ServiceBrowser::setState;

    AvahiServiceBrowser *avahiBrowser = nullptr;

private:
    std::shared_ptr<AvahiConnection> m_connection;
};

AvahiConnection::AvahiConnection()
{
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(reconnectInterval);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &AvahiConnection::reconnect);
}

AvahiConnection::~AvahiConnection()
{
    // Freeing the client frees its entry groups and browsers too, those waiting to be freed among them.
    if (m_client)
        avahi_client_free(m_client);
}

void AvahiConnection::add(AvahiRegistration *registration)
{
    m_registrations.append(registration);
    if (!m_client && !m_reconnectTimer.isActive()) {
        // A new client tells its first state, which settles every registration, before it is returned.
        connectClient();
        return;
    }
    if (m_running)
        announce(registration);
    else if (!m_client || avahi_client_get_state(m_client) == AVAHI_CLIENT_CONNECTING)
        registration->setState(Registration::State::NotRunning);
}

void AvahiConnection::remove(AvahiRegistration *registration)
{
    m_registrations.removeOne(registration);
    withdraw(registration);
    if (!hasUsers())
        m_reconnectTimer.stop();
}

void AvahiConnection::add(AvahiBrowser *browser)
{
    m_browsers.append(browser);
    if (!m_client && !m_reconnectTimer.isActive()) {
        // A new client tells its first state, which opens or holds the browser, before it is returned.
        connectClient();
        return;
    }
    if (isConnected())
        open(browser);
    else
        browser->setState(ServiceBrowser::State::NotRunning);
}

void AvahiConnection::remove(AvahiBrowser *browser)
{
    m_browsers.removeOne(browser);
    close(browser);
    if (!hasUsers())
        m_reconnectTimer.stop();
}

bool AvahiConnection::isConnected() const
{
    if (!m_client)
        return false;
    const AvahiClientState state = avahi_client_get_state(m_client);
    return state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_REGISTERING || state == AVAHI_CLIENT_S_COLLISION;
}

void AvahiConnection::connectClient()
{
    int error = AVAHI_OK;
    ++m_callbackDepth;
    // The callback runs inside avahi_client_new already, and stores the client itself.
    AvahiClient *client =
        avahi_client_new(m_poll.poll(), AVAHI_CLIENT_NO_FAIL, &AvahiConnection::clientCallback, this, &error);
    --m_callbackDepth;
    m_client = client;
    if (client)
        return;
    // No system bus, or no sense from the daemon on it: try again from time to time.
    m_running = false;
    // Copies: a slot hearing the news may destroy its registration or browser.
    const QList<AvahiRegistration *> registrations = m_registrations;
    for (AvahiRegistration *registration : registrations)
        if (m_registrations.contains(registration))
            registration->setState(Registration::State::NotRunning);
    const QList<AvahiBrowser *> browsers = m_browsers;
    for (AvahiBrowser *browser : browsers)
        if (m_browsers.contains(browser))
            browser->setState(ServiceBrowser::State::NotRunning);
    if (hasUsers())
        m_reconnectTimer.start();
}

void AvahiConnection::reconnect()
{
    if (m_client) {
        for (AvahiRegistration *registration : std::as_const(m_registrations))
            registration->group = nullptr; // freed with the client
        for (AvahiBrowser *browser : std::as_const(m_browsers))
            browser->avahiBrowser = nullptr;
        m_groupsToFree.clear();
        m_browsersToFree.clear();
        avahi_client_free(m_client);
        m_client = nullptr;
    }
    if (hasUsers())
        connectClient();
}

void AvahiConnection::clientCallback(AvahiClient *client, AvahiClientState state, void *userdata)
{
    auto *connection = static_cast<AvahiConnection *>(userdata);
    ++connection->m_callbackDepth;
    connection->clientStateChanged(client, state);
    --connection->m_callbackDepth;
}

void AvahiConnection::clientStateChanged(AvahiClient *client, AvahiClientState state)
{
    m_client = client;
    // Copies: a slot reacting to a state change may destroy its registration or browser.
    const QList<AvahiRegistration *> registrations = m_registrations;
    const QList<AvahiBrowser *> browsers = m_browsers;
    const auto forEachBrowser = [&](const auto &action) {
        for (AvahiBrowser *browser : browsers)
            if (m_browsers.contains(browser))
                action(browser);
    };
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        m_running = true;
        for (AvahiRegistration *registration : registrations)
            if (m_registrations.contains(registration))
                announce(registration);
        forEachBrowser([this](AvahiBrowser *browser) { open(browser); });
        break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        // The daemon is settling the host's own name; services are announced again once it runs.
        m_running = false;
        for (AvahiRegistration *registration : registrations) {
            if (!m_registrations.contains(registration))
                continue;
            if (registration->group)
                avahi_entry_group_reset(registration->group);
            registration->setState(Registration::State::Registering);
        }
        // Browsing goes on meanwhile.
        forEachBrowser([this](AvahiBrowser *browser) { open(browser); });
        break;
    case AVAHI_CLIENT_CONNECTING:
        m_running = false;
        for (AvahiRegistration *registration : registrations) {
            if (!m_registrations.contains(registration))
                continue;
            withdraw(registration);
            registration->setState(Registration::State::NotRunning);
        }
        // What was seen is gone with the daemon; new browsers look again once it is back.
        forEachBrowser([this](AvahiBrowser *browser) {
            close(browser);
            browser->setState(ServiceBrowser::State::NotRunning);
        });
        break;
    case AVAHI_CLIENT_FAILURE:
        // The connection is lost for good; a new client waits for the daemon again. It cannot be freed in here.
        m_running = false;
        for (AvahiRegistration *registration : registrations)
            if (m_registrations.contains(registration))
                registration->setState(Registration::State::NotRunning);
        forEachBrowser([this](AvahiBrowser *browser) {
            close(browser);
            browser->setState(ServiceBrowser::State::NotRunning);
        });
        QTimer::singleShot(0, this, &AvahiConnection::reconnect);
        break;
    }
}

void AvahiConnection::announce(AvahiRegistration *registration)
{
    if (registration->state() == Registration::State::Failed)
        return;
    if (!registration->group)
        registration->group = avahi_entry_group_new(m_client, &AvahiConnection::groupCallback, this);
    if (!registration->group) {
        registration->fail(avahiErrorString(avahi_client_errno(m_client)));
        return;
    }
    avahi_entry_group_reset(registration->group);
    AvahiStringList *txt = avahiStringList(registration->txtRecord());
    int result = AVAHI_ERR_COLLISION;
    for (int renames = 0; result == AVAHI_ERR_COLLISION && renames <= maximumRenames; ++renames) {
        result = avahi_entry_group_add_service_strlst(registration->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                      AvahiPublishFlags(0), registration->name().toUtf8().constData(),
                                                      registration->type().toUtf8().constData(), nullptr, nullptr,
                                                      registration->port(), txt);
        // Another service of ours holds the name already.
        if (result == AVAHI_ERR_COLLISION)
            registration->setName(alternativeName(registration->name()));
    }
    avahi_string_list_free(txt);
    if (result >= 0)
        result = avahi_entry_group_commit(registration->group);
    if (result < 0) {
        registration->fail(avahiErrorString(result));
        return;
    }
    registration->setState(Registration::State::Registering);
}

void AvahiConnection::withdraw(AvahiRegistration *registration)
{
    if (registration->group)
        freeSoon(registration->group, nullptr);
    registration->group = nullptr;
}

// A browser that failed is tried again too, as the daemon comes back or settles its name again.
void AvahiConnection::open(AvahiBrowser *browser)
{
    if (browser->avahiBrowser)
        return;
    browser->avahiBrowser =
        avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, browser->type().toUtf8().constData(),
                                  nullptr, AvahiLookupFlags(0), &AvahiConnection::browserCallback, this);
    if (browser->avahiBrowser)
        browser->setState(ServiceBrowser::State::Browsing);
    else
        browser->setState(ServiceBrowser::State::Failed, avahiErrorString(avahi_client_errno(m_client)));
}

void AvahiConnection::close(AvahiBrowser *browser)
{
    if (browser->avahiBrowser)
        freeSoon(nullptr, browser->avahiBrowser);
    browser->avahiBrowser = nullptr;
}

void AvahiConnection::freeSoon(AvahiEntryGroup *group, AvahiServiceBrowser *avahiBrowser)
{
    if (group)
        m_groupsToFree.append(group);
    if (avahiBrowser)
        m_browsersToFree.append(avahiBrowser);
    if (m_callbackDepth == 0)
        freePending();
    else if (m_groupsToFree.size() + m_browsersToFree.size() == 1)
        QTimer::singleShot(0, this, &AvahiConnection::freePending);
}

void AvahiConnection::freePending()
{
    for (AvahiEntryGroup *group : std::exchange(m_groupsToFree, {}))
        avahi_entry_group_free(group);
    for (AvahiServiceBrowser *avahiBrowser : std::exchange(m_browsersToFree, {}))
        avahi_service_browser_free(avahiBrowser);
}

void AvahiConnection::groupCallback(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata)
{
    auto *connection = static_cast<AvahiConnection *>(userdata);
    AvahiRegistration *registration = nullptr;
    for (AvahiRegistration *candidate : std::as_const(connection->m_registrations))
        if (candidate->group == group)
            registration = candidate;
    // A withdrawn service's group, waiting to be freed, or one still being made.
    if (!registration)
        return;
    ++connection->m_callbackDepth;
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        registration->setState(Registration::State::Registered);
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        // Another computer announces the name: take the next one, as "Name #2".
        registration->setName(alternativeName(registration->name()));
        connection->announce(registration);
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        registration->fail(avahiErrorString(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
    --connection->m_callbackDepth;
}

void AvahiConnection::browserCallback(AvahiServiceBrowser *avahiBrowser, AvahiIfIndex interface, AvahiProtocol protocol,
                                      AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                                      AvahiLookupResultFlags, void *userdata)
{
    auto *connection = static_cast<AvahiConnection *>(userdata);
    AvahiBrowser *browser = nullptr;
    for (AvahiBrowser *candidate : std::as_const(connection->m_browsers))
        if (candidate->avahiBrowser == avahiBrowser)
            browser = candidate;
    // A closed browser's news, waiting to be freed, or one still being made.
    if (!browser)
        return;
    ++connection->m_callbackDepth;
    const auto found = [&] {
        return FoundService{QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(domain), interface,
                            protocol == AVAHI_PROTO_INET6 ? FoundService::Protocol::IPv6
                                                          : FoundService::Protocol::IPv4};
    };
    switch (event) {
    case AVAHI_BROWSER_NEW:
        browser->addService(found());
        break;
    case AVAHI_BROWSER_REMOVE:
        browser->removeService(found());
        break;
    case AVAHI_BROWSER_FAILURE: {
        const QString error = avahiErrorString(avahi_client_errno(avahi_service_browser_get_client(avahiBrowser)));
        connection->close(browser);
        browser->setState(ServiceBrowser::State::Failed, error);
        break;
    }
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
    case AVAHI_BROWSER_ALL_FOR_NOW:
        break;
    }
    --connection->m_callbackDepth;
}

AvahiServiceDirectory::AvahiServiceDirectory(QObject *parent)
    : ServiceDirectory(parent), m_connection(std::make_shared<AvahiConnection>())
{}

AvahiServiceDirectory::~AvahiServiceDirectory() = default;

std::unique_ptr<Registration> AvahiServiceDirectory::publish(const QString &name, const QString &type, quint16 port,
                                                             const TxtRecord &txtRecord)
{
    auto registration = std::make_unique<AvahiRegistration>(m_connection, name, type, port, txtRecord);
    if (const QString error = publicationError(name, type, port, txtRecord); !error.isEmpty())
        registration->fail(error);
    else
        registration->start();
    return registration;
}

std::unique_ptr<ServiceBrowser> AvahiServiceDirectory::browse(const QString &type)
{
    auto browser = std::make_unique<AvahiBrowser>(m_connection, type);
    if (const QString error = typeError(type); !error.isEmpty())
        browser->setState(ServiceBrowser::State::Failed, error);
    else
        browser->start();
    return browser;
}

} // namespace servicedirectory
