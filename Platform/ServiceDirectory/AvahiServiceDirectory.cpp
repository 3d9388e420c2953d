#include "AvahiServiceDirectory.h"

#include "AvahiTxtRecord.h"
#include "QtAvahiPoll.h"

#include <QtCore/QTimer>

#include <avahi-client/client.h>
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

// One client of the daemon for a directory and its registrations. Callbacks from the client library come from the
// event loop through the poll adaptor; entry groups are freed only outside them.
class AvahiConnection : public QObject {
public:
    AvahiConnection();
    ~AvahiConnection() override;

    void add(AvahiRegistration *registration);
    void remove(AvahiRegistration *registration);
    bool isInCallback() const { return m_callbackDepth > 0; }

private:
    static void clientCallback(AvahiClient *client, AvahiClientState state, void *userdata);
    static void groupCallback(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata);

    void connectClient();
    void reconnect();
    void clientStateChanged(AvahiClient *client, AvahiClientState state);
    void announce(AvahiRegistration *registration);
    void withdraw(AvahiRegistration *registration);
    void freeGroupSoon(AvahiEntryGroup *group);

    QtAvahiPoll m_poll;
    AvahiClient *m_client = nullptr;
    bool m_running = false;
    int m_callbackDepth = 0;
    QList<AvahiRegistration *> m_registrations;
    QList<AvahiEntryGroup *> m_groupsToFree;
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

AvahiConnection::AvahiConnection()
{
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(reconnectInterval);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &AvahiConnection::reconnect);
}

AvahiConnection::~AvahiConnection()
{
    // Freeing the client frees its entry groups too, those waiting to be freed among them.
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
    if (m_registrations.isEmpty())
        m_reconnectTimer.stop();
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
    for (AvahiRegistration *registration : std::as_const(m_registrations))
        registration->setState(Registration::State::NotRunning);
    if (!m_registrations.isEmpty())
        m_reconnectTimer.start();
}

void AvahiConnection::reconnect()
{
    if (m_client) {
        for (AvahiRegistration *registration : std::as_const(m_registrations))
            registration->group = nullptr; // freed with the client
        m_groupsToFree.clear();
        avahi_client_free(m_client);
        m_client = nullptr;
    }
    if (!m_registrations.isEmpty())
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
    // Copies: a slot reacting to a state change may destroy its registration.
    const QList<AvahiRegistration *> registrations = m_registrations;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        m_running = true;
        for (AvahiRegistration *registration : registrations)
            if (m_registrations.contains(registration))
                announce(registration);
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
        break;
    case AVAHI_CLIENT_CONNECTING:
        m_running = false;
        for (AvahiRegistration *registration : registrations) {
            if (!m_registrations.contains(registration))
                continue;
            withdraw(registration);
            registration->setState(Registration::State::NotRunning);
        }
        break;
    case AVAHI_CLIENT_FAILURE:
        // The connection is lost for good; a new client waits for the daemon again. It cannot be freed in here.
        m_running = false;
        for (AvahiRegistration *registration : registrations)
            if (m_registrations.contains(registration))
                registration->setState(Registration::State::NotRunning);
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
        freeGroupSoon(registration->group);
    registration->group = nullptr;
}

void AvahiConnection::freeGroupSoon(AvahiEntryGroup *group)
{
    if (m_callbackDepth == 0) {
        avahi_entry_group_free(group);
        return;
    }
    m_groupsToFree.append(group);
    if (m_groupsToFree.size() == 1) {
        QTimer::singleShot(0, this, [this] {
            const QList<AvahiEntryGroup *> groups = std::exchange(m_groupsToFree, {});
            for (AvahiEntryGroup *group : groups)
                avahi_entry_group_free(group);
        });
    }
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

} // namespace servicedirectory
