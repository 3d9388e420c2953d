#include "LogindPowerManagement.h"
#include "PrivateBus.h"

#include <QtCore/QMutex>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// logind's manager as far as inhibitors go: hands out the write end of a pipe per inhibitor, so the test sees the
// inhibitor end when every copy of that end is closed. A "why" of "refuse" is answered with access denied.
class FakeLogindManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Call {
        QStringList arguments;
        int readEnd = -1;
    };

    ~FakeLogindManager() override
    {
        for (const Call &call : m_calls)
            if (call.readEnd >= 0)
                ::close(call.readEnd);
    }

    QList<Call> calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        Call call{{what, who, why, mode}};
        if (why == QLatin1String("refuse")) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
            QMutexLocker locker(&m_mutex);
            m_calls.append(call);
            return {};
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        call.readEnd = ends[0];
        QDBusUnixFileDescriptor descriptor(ends[1]); // a duplicate travels with the reply
        ::close(ends[1]);
        QMutexLocker locker(&m_mutex);
        m_calls.append(call);
        return descriptor;
    }

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
};

// True once every write end of the pipe is closed.
bool pipeIsClosed(int readEnd)
{
    const int flags = ::fcntl(readEnd, F_GETFL);
    ::fcntl(readEnd, F_SETFL, flags | O_NONBLOCK);
    char byte = 0;
    return ::read(readEnd, &byte, 1) == 0;
}

// A private message bus with the fake manager under logind's name, served from a thread of its own so the code
// under test may make blocking calls from the main thread.
class LogindPowerManagementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bus.address().isEmpty())
            GTEST_SKIP() << bus.error().toStdString();
        ASSERT_TRUE(service.isConnected());
        manager = new FakeLogindManager;
        ASSERT_TRUE(service.serve(manager, QStringLiteral("/org/freedesktop/login1"),
                                  QStringLiteral("org.freedesktop.login1")));
    }

    PrivateBus bus;
    const QString address = bus.address();
    PrivateBusService service{bus, QStringLiteral("fake-logind")};
    FakeLogindManager *manager = nullptr;
};

TEST_F(LogindPowerManagementTest, AssertionHoldsAnIdleBlockInhibitorUntilReleased)
{
    auto powerManagement = std::make_shared<power::LogindPowerManagement>(address);
    int error = -1;
    const quint32 assertion =
        powerManagement->createIdleSleepAssertion(QStringLiteral("Library has unsaved changes"), 1800s, &error);
    ASSERT_NE(assertion, 0u);
    EXPECT_EQ(error, power::PowerSuccess);
    const auto calls = manager->calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().arguments,
              (QStringList{"idle", "Brambly Library", "Library has unsaved changes", "block"}));
    EXPECT_FALSE(pipeIsClosed(calls.first().readEnd)) << "the inhibitor is held";

    ASSERT_TRUE(powerManagement->releaseAssertion(assertion));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pipeIsClosed(calls.first().readEnd); }, 5000))
        << "releasing closes the descriptor";
}

TEST_F(LogindPowerManagementTest, RefusalAndMissingLogindAreToldApart)
{
    auto powerManagement = std::make_shared<power::LogindPowerManagement>(address);
    int error = power::PowerSuccess;
    EXPECT_EQ(powerManagement->createIdleSleepAssertion(QStringLiteral("refuse"), 1800s, &error), 0u);
    EXPECT_EQ(error, power::PowerRefused);

    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    // The connection closes behind the scenes; only the bus knows when the name is gone.
    QDBusConnection probe = QDBusConnection::connectToBus(address, QStringLiteral("probe"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value(); },
        5000));
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    EXPECT_EQ(powerManagement->createIdleSleepAssertion(QStringLiteral("anything"), 1800s, &error), 0u);
    EXPECT_EQ(error, power::PowerNotAvailable) << "a bus without logind";
    EXPECT_EQ(powerManagement->assertionCount(), 0);
}

TEST(LogindPowerManagementWithoutBusTest, UnreachableBusIsNotAvailable)
{
    auto noBus = std::make_shared<power::LogindPowerManagement>(QStringLiteral("unix:path=/nonexistent/bus"));
    int error = power::PowerSuccess;
    EXPECT_EQ(noBus->createIdleSleepAssertion(QStringLiteral("anything"), 1800s, &error), 0u);
    EXPECT_EQ(error, power::PowerNotAvailable);
    EXPECT_FALSE(noBus->releaseAssertion(1));
}

} // namespace

#include "LogindPowerManagementTest.moc"
