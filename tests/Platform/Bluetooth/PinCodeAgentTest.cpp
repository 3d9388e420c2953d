#include "PinCodeAgent.h"
#include "PrivateBus.h"

#include <QtCore/QMutex>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// The Bluetooth service's agent manager as far as agents go: records who registered which agent, and refuses a
// second registration of the same path as the service does.
class FakeAgentManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.AgentManager1")

public:
    struct Registration {
        QString sender;
        QString path;
        QString capability;
    };

    QList<Registration> registrations() const
    {
        // The slots run on the service's thread and the tests read on the main one. A copy made
        // under the lock stays steady while more calls arrive.
        QMutexLocker locker(&m_mutex);
        return m_registrations;
    }
    QStringList unregistered() const
    {
        QMutexLocker locker(&m_mutex);
        return m_unregistered;
    }

public slots:
    void RegisterAgent(const QDBusObjectPath &agent, const QString &capability)
    {
        QMutexLocker locker(&m_mutex);
        // message() comes from QDBusContext and is meaningful only while a D-Bus call is being
        // handled. Its service() is the unique bus name of the caller.
        m_registrations.append({message().service(), agent.path(), capability});
    }
    void UnregisterAgent(const QDBusObjectPath &agent)
    {
        QMutexLocker locker(&m_mutex);
        m_unregistered.append(agent.path());
    }
    void RequestDefaultAgent(const QDBusObjectPath &agent)
    {
        QMutexLocker locker(&m_mutex);
        // Recorded so that a test can show that the list stays empty.
        m_defaultRequests.append(agent.path());
    }

public:
    QStringList defaultRequests() const
    {
        QMutexLocker locker(&m_mutex);
        return m_defaultRequests;
    }

private:
    // Mutable because the const readers have to lock it too.
    mutable QMutex m_mutex;
    QList<Registration> m_registrations;
    QStringList m_unregistered;
    QStringList m_defaultRequests;
};

// A private message bus with the fake manager under the Bluetooth service's name, served from a thread of its own
// so the agent may register with a blocking call.
class PinCodeAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Where no private bus could be started the test is skipped, with the reason, and does not
        // fail. The skip also leaves SetUp() before the service is used.
        if (bus.address().isEmpty())
            GTEST_SKIP() << bus.error().toStdString();
        ASSERT_TRUE(service.isConnected());
        manager = new FakeAgentManager;
        ASSERT_TRUE(service.serve(manager, QStringLiteral("/org/bluez"), QStringLiteral("org.bluez")));
    }

    // Connection names are shared by the whole process. Left open, "agent" would be handed to the
    // next test still connected to this test's bus.
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("agent")); }

    // The first call opens the connection; later calls with the same name return that same
    // connection, so it can be asked for wherever it is needed.
    QDBusConnection agentConnection() { return QDBusConnection::connectToBus(address, QStringLiteral("agent")); }

    // What the service would ask the agent: a call from the service's connection, waited for while the main
    // thread's loop lets the agent answer.
    QDBusMessage askAgent(const QString &method, const QVariantList &arguments)
    {
        // The call goes to the unique name of the agent's connection, the same name the manager
        // saw as the sender of the registration.
        QDBusMessage call =
            QDBusMessage::createMethodCall(agentConnection().baseService(), bluetooth::PinCodeAgent::objectPath(),
                                           QStringLiteral("org.bluez.Agent1"), method);
        call.setArguments(arguments);
        // The agent answers on this very thread, so a blocking call would stop the loop that has
        // to deliver the request. qWaitFor() keeps it running, for up to ten seconds.
        QDBusPendingCall pending = QDBusConnection(QStringLiteral("fake-bluez")).asyncCall(call);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000));
        return pending.reply();
    }

    static QVariant device(const char *path) { return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(path))); }

    // The order of the members matters: the address and the service are built from the bus, and on
    // the way out the service goes before the bus.
    PrivateBus bus;
    const QString address = bus.address();
    PrivateBusService service{bus, QStringLiteral("fake-bluez")};
    FakeAgentManager *manager = nullptr;
};

TEST_F(PinCodeAgentTest, RegistersAsAKeyboardAndDisplayAgentWithoutClaimingToBeTheDefault)
{
    {
        // The inner block ends the agent's life before the checks on unregistering.
        bluetooth::PinCodeAgent agent(agentConnection());
        QString error;
        ASSERT_TRUE(agent.registerAgent(&error)) << qPrintable(error);
        EXPECT_TRUE(agent.isRegistered());
        const auto registrations = manager->registrations();
        ASSERT_EQ(registrations.size(), 1);
        EXPECT_EQ(registrations.first().path, bluetooth::PinCodeAgent::objectPath());
        EXPECT_EQ(registrations.first().capability, QStringLiteral("KeyboardDisplay"));
        // Shows that the registration came over the connection given to the agent and not over
        // another one.
        EXPECT_EQ(registrations.first().sender, agentConnection().baseService());
    }
    // Going away unregisters; nothing ever asked to be the default agent.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager->unregistered().isEmpty(); }, 5000));
    // Comparing the whole list also shows that the path was unregistered once, not twice.
    EXPECT_EQ(manager->unregistered(), QStringList{bluetooth::PinCodeAgent::objectPath()});
    EXPECT_TRUE(manager->defaultRequests().isEmpty());
}

TEST_F(PinCodeAgentTest, WithoutTheServiceRegistrationFailsWithAReason)
{
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-bluez")); // the service's name goes with it
    // The bus handles the lost connection in its own time. Registering before the name is gone
    // could still reach the old owner.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !agentConnection().interface()->isServiceRegistered(QStringLiteral("org.bluez")).value(); },
        5000));
    bluetooth::PinCodeAgent agent(agentConnection());
    QString error;
    EXPECT_FALSE(agent.registerAgent(&error));
    EXPECT_FALSE(agent.isRegistered());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PinCodeAgentTest, AnswersPINRequestsThroughItsHandlerAndRefusesEverythingElse)
{
    bluetooth::PinCodeAgent agent(agentConnection());
    QStringList asked;
    // A string becomes the reply to the request, while nullopt becomes a Rejected error.
    agent.setPinCodeHandler([&](const QDBusObjectPath &path) -> std::optional<QString> {
        asked.append(path.path());
        if (path.path().endsWith(QLatin1String("dev_00_11_22_33_AB_0C")))
            return QStringLiteral("AB C");
        return std::nullopt;
    });
    ASSERT_TRUE(agent.registerAgent());

    QDBusMessage reply = askAgent(QStringLiteral("RequestPinCode"), {device("/org/bluez/hci0/dev_00_11_22_33_AB_0C")});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    EXPECT_EQ(reply.arguments().value(0).toString(), QStringLiteral("AB C"));

    // A device the program did not pair with gets no PIN from us.
    reply = askAgent(QStringLiteral("RequestPinCode"), {device("/org/bluez/hci0/dev_66_55_44_33_22_11")});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.bluez.Error.Rejected"));
    // Both requests reached the handler, so the refusal above was the handler's decision.
    EXPECT_EQ(asked.size(), 2);

    // Passkeys, confirmations and authorisations are never granted.
    const struct {
        const char *method;
        // The types must match what the D-Bus method takes: a device is an object path and a
        // passkey an unsigned 32-bit number, hence the uint. A plain int would be sent as another
        // type.
        QVariantList arguments;
    } refused[] = {
        {"RequestPasskey", {device("/org/bluez/hci0/dev_00_11_22_33_AB_0C")}},
        {"RequestConfirmation", {device("/org/bluez/hci0/dev_00_11_22_33_AB_0C"), QVariant::fromValue(uint(123456))}},
        {"RequestAuthorization", {device("/org/bluez/hci0/dev_00_11_22_33_AB_0C")}},
        {"AuthorizeService",
         {device("/org/bluez/hci0/dev_00_11_22_33_AB_0C"), QStringLiteral("00001101-0000-1000-8000-00805f9b34fb")}},
    };
    for (const auto &request : refused) {
        reply = askAgent(QString::fromLatin1(request.method), request.arguments);
        // A normal reply has an empty error name, so this one comparison also proves that an error
        // came back.
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.bluez.Error.Rejected")) << request.method;
    }
    EXPECT_EQ(askAgent(QStringLiteral("Cancel"), {}).type(), QDBusMessage::ReplyMessage);
    // Here the service itself lets the agent go, so the agent must count as unregistered although
    // the test did not ask it to unregister.
    EXPECT_EQ(askAgent(QStringLiteral("Release"), {}).type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(agent.isRegistered()) << "released by the service";
}

} // namespace

#include "PinCodeAgentTest.moc"
