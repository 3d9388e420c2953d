#include "AvahiServiceDirectory.h"
#include "PrivateBus.h"
#include "SystemBusEnvironment.h"

#include <QtCore/QMutex>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using servicedirectory::AvahiServiceDirectory;
using servicedirectory::Registration;
using servicedirectory::TxtRecord;
using State = Registration::State;

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Avahi");

struct Announced {
    QString name;
    QString type;
    quint16 port = 0;
    QByteArrayList txt;
    friend bool operator==(const Announced &, const Announced &) = default;
};

// What the fake daemon knows: the names other computers and other programs here hold, and the services it
// announces.
struct Network {
    QMutex mutex;
    QStringList occupiedNames;
    QStringList localNames;
    QHash<QString, Announced> announcedByGroup;
};

// One entry group of the daemon's: announces its service on Commit unless another computer holds the name. Its state
// changes go to the client that made it alone, as the daemon sends them.
class FakeEntryGroup : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Avahi.EntryGroup")

public:
    FakeEntryGroup(Network *network, const QString &path, const QString &client)
        : m_network(network), m_path(path), m_client(client)
    {}

public slots:
    int GetState() { return m_state; }
    bool IsEmpty() { return !m_pending.has_value(); }
    void AddService(int, int, uint, const QString &name, const QString &type, const QString &, const QString &,
                    ushort port, const QByteArrayList &txt)
    {
        QMutexLocker locker(&m_network->mutex);
        if (m_network->localNames.contains(name))
            sendErrorReply(QStringLiteral("org.freedesktop.Avahi.CollisionError"),
                           QStringLiteral("Local name collision"));
        else
            m_pending = Announced{name, type, port, txt};
    }
    void Commit()
    {
        QMutexLocker locker(&m_network->mutex);
        const bool collides = m_pending && m_network->occupiedNames.contains(m_pending->name);
        if (m_pending && !collides)
            m_network->announcedByGroup.insert(m_path, *m_pending);
        locker.unlock();
        setState(1);
        setState(collides ? 3 : 2);
    }
    void Reset()
    {
        forget();
        m_pending.reset();
        setState(0);
    }
    void Free()
    {
        forget();
        QDBusConnection(QStringLiteral("fake-avahi")).unregisterObject(m_path);
        deleteLater();
    }

private:
    void setState(int state)
    {
        m_state = state;
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            m_client, m_path, QStringLiteral("org.freedesktop.Avahi.EntryGroup"), QStringLiteral("StateChanged"));
        signal << state << QString();
        QDBusConnection(QStringLiteral("fake-avahi")).send(signal);
    }
    void forget()
    {
        QMutexLocker locker(&m_network->mutex);
        m_network->announcedByGroup.remove(m_path);
    }

    Network *m_network;
    QString m_path;
    QString m_client;
    int m_state = 0;
    std::optional<Announced> m_pending;
};

// The daemon's server object, as far as publishing goes.
class FakeAvahiServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Avahi.Server")

public:
    explicit FakeAvahiServer(Network *network) : m_network(network) {}

public slots:
    uint GetAPIVersion() { return 515; }
    QString GetVersionString() { return QStringLiteral("fake"); }
    int GetState() { return 2; } // running
    QDBusObjectPath EntryGroupNew()
    {
        const QString path = QStringLiteral("/Client1/EntryGroup%1").arg(++m_groups);
        auto *group = new FakeEntryGroup(m_network, path, message().service());
        group->setParent(this); // those never freed go with the daemon
        QDBusConnection(QStringLiteral("fake-avahi")).registerObject(path, group, QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    Network *m_network;
    int m_groups = 0;
};

// The tests' system bus, with the fake daemon on it, served from a thread of its own since
// Avahi's client library waits for its replies.
class AvahiDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bus.address().isEmpty())
            GTEST_SKIP() << bus.error().toStdString();
        qDBusRegisterMetaType<QByteArrayList>();
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.serve(new FakeAvahiServer(&network), QStringLiteral("/"), QString()));
        startDaemon();
    }

    void startDaemon() { ASSERT_TRUE(service.registerService(serviceName)); }
    // A daemon that stops forgets what it announced.
    void stopDaemon()
    {
        ASSERT_TRUE(service.unregisterService(serviceName));
        QMutexLocker locker(&network.mutex);
        network.announcedByGroup.clear();
    }

    QList<Announced> announced()
    {
        QMutexLocker locker(&network.mutex);
        return network.announcedByGroup.values();
    }

    static bool settlesAs(const std::unique_ptr<Registration> &registration, State state)
    {
        return QTest::qWaitFor([&] { return registration->state() == state; }, 5000);
    }

    PrivateBus bus{systemBusSocketPath()};
    Network network;
    PrivateBusService service{bus, QStringLiteral("fake-avahi")};
};

} // namespace

TEST_F(AvahiDaemonTest, ServiceIsAnnouncedWithItsRecordAndWithdrawnOnDestruction)
{
    AvahiServiceDirectory directory;
    const TxtRecord record{{QStringLiteral("pairingCodePublicString"), QByteArray("4C7A19")}};
    auto registration =
        directory.publish(QStringLiteral("Käthe’s Study"), QStringLiteral("_bramblyscannerhost._tcp."), 50123, record);
    ASSERT_TRUE(settlesAs(registration, State::Registered)) << registration->errorString().toStdString();
    EXPECT_EQ(registration->name(), QStringLiteral("Käthe’s Study"));
    const QList<Announced> expected{{QStringLiteral("Käthe’s Study"),
                                     QStringLiteral("_bramblyscannerhost._tcp."),
                                     50123,
                                     {QByteArray("pairingCodePublicString=4C7A19")}}};
    EXPECT_EQ(announced(), expected);

    registration.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return announced().isEmpty(); }, 5000));
}

TEST_F(AvahiDaemonTest, NameTakenOnTheNetworkIsReplaced)
{
    network.occupiedNames = {QStringLiteral("Study"), QStringLiteral("Study #2")};
    AvahiServiceDirectory directory;
    auto registration = directory.publish(QStringLiteral("Study"), QStringLiteral("_bkscannerhost._tcp."), 50123, {});
    ASSERT_TRUE(settlesAs(registration, State::Registered)) << registration->errorString().toStdString();
    EXPECT_EQ(registration->name(), QStringLiteral("Study #3"));
    ASSERT_EQ(announced().size(), 1);
    EXPECT_EQ(announced().first().name, QStringLiteral("Study #3"));
}

TEST_F(AvahiDaemonTest, NameTakenByAnotherProgramHereIsReplacedAtOnce)
{
    network.localNames = {QStringLiteral("Study"), QStringLiteral("Study #2")};
    AvahiServiceDirectory directory;
    auto registration = directory.publish(QStringLiteral("Study"), QStringLiteral("_bkscannerhost._tcp."), 50123, {});
    ASSERT_TRUE(settlesAs(registration, State::Registered)) << registration->errorString().toStdString();
    EXPECT_EQ(registration->name(), QStringLiteral("Study #3"));
}

TEST_F(AvahiDaemonTest, DaemonStoppingAndStartingIsFollowed)
{
    AvahiServiceDirectory directory;
    auto registration = directory.publish(QStringLiteral("Study"), QStringLiteral("_bkscannerhost._tcp."), 50123, {});
    ASSERT_TRUE(settlesAs(registration, State::Registered));

    stopDaemon();
    ASSERT_TRUE(settlesAs(registration, State::NotRunning));
    EXPECT_EQ(registration->errorString(), Registration::notRunningDescription());

    startDaemon();
    ASSERT_TRUE(settlesAs(registration, State::Registered)) << registration->errorString().toStdString();
    EXPECT_EQ(announced().size(), 1);
}

TEST_F(AvahiDaemonTest, DaemonStartingLaterAnnouncesWaitingServices)
{
    stopDaemon();
    AvahiServiceDirectory directory;
    auto registration = directory.publish(QStringLiteral("Study"), QStringLiteral("_bkscannerhost._tcp."), 50123, {});
    ASSERT_TRUE(settlesAs(registration, State::NotRunning));
    startDaemon();
    ASSERT_TRUE(settlesAs(registration, State::Registered)) << registration->errorString().toStdString();
}

TEST_F(AvahiDaemonTest, RegistrationMayBeDestroyedFromItsOwnStateChange)
{
    AvahiServiceDirectory directory;
    auto registration = directory.publish(QStringLiteral("Study"), QStringLiteral("_bkscannerhost._tcp."), 50123, {});
    bool destroyed = false;
    QObject::connect(registration.get(), &Registration::stateChanged, [&](State state) {
        if (state == State::Registered) {
            registration.reset();
            destroyed = true;
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return destroyed; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return announced().isEmpty(); }, 5000));
}

#include "AvahiDaemonTest.moc"
