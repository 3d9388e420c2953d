#include "AvahiServiceDirectory.h"
#include "PrivateBus.h"
#include "SystemBusEnvironment.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using servicedirectory::AvahiServiceDirectory;
using servicedirectory::Registration;
using servicedirectory::TxtRecord;
using State = Registration::State;

namespace {

const QString hostType = QStringLiteral("_bramblyscannerhost._tcp.");
const TxtRecord scannerRecord{{QStringLiteral("pairingCodePublicString"), QByteArray("4C7A19")}};

// Publishes, lets the event loop run a while, and checks the registration waits for the daemon.
void expectNotRunning(AvahiServiceDirectory &directory)
{
    auto registration = directory.publish(QStringLiteral("Study"), hostType, 50123, scannerRecord);
    ASSERT_TRUE(QTest::qWaitFor([&] { return registration->state() == State::NotRunning; }, 5000))
        << registration->errorString().toStdString();
    QTest::qWait(50);
    EXPECT_EQ(registration->state(), State::NotRunning);
    EXPECT_EQ(registration->errorString(), Registration::notRunningDescription());
    EXPECT_EQ(registration->name(), QStringLiteral("Study"));
}

} // namespace

// No bus runs at the system bus's address, as on a machine without one.
TEST(AvahiServiceDirectoryTest, WithoutSystemBusRegistrationsWaitForTheDaemon)
{
    AvahiServiceDirectory directory;
    expectNotRunning(directory);
}

TEST(AvahiServiceDirectoryTest, WithoutDaemonOnTheBusRegistrationsWaitForIt)
{
    PrivateBus bus(systemBusSocketPath());
    if (bus.address().isEmpty())
        GTEST_SKIP() << bus.error().toStdString();
    AvahiServiceDirectory directory;
    expectNotRunning(directory);
    // A second service on the same connection, and both destroyed in any order.
    auto first = directory.publish(QStringLiteral("Study"), QStringLiteral("_bkscannerhost._tcp."), 50123, {});
    auto second = directory.publish(QStringLiteral("Study"), hostType, 50123, scannerRecord);
    EXPECT_EQ(first->state(), State::NotRunning);
    EXPECT_EQ(second->state(), State::NotRunning);
    first.reset();
    QTest::qWait(20);
    second.reset();
}

TEST(AvahiServiceDirectoryTest, RegistrationsMayGoAtAnyTime)
{
    auto directory = std::make_unique<AvahiServiceDirectory>();
    // Straight after publishing, before the event loop ran.
    directory->publish(QStringLiteral("Gone"), hostType, 1, {}).reset();

    // Outliving its directory, which it keeps connected until it goes.
    auto survivor = directory->publish(QStringLiteral("Survivor"), hostType, 3, {});
    directory.reset();
    QTest::qWait(50);
    EXPECT_EQ(survivor->state(), State::NotRunning);
    survivor.reset();
    QTest::qWait(20);
}

TEST(AvahiServiceDirectoryTest, BadArgumentsFailWithAReason)
{
    AvahiServiceDirectory directory;
    const TxtRecord badRecord{{QStringLiteral("a=b"), QByteArray("c")}};
    for (const auto &[type, record] :
         {std::pair{QStringLiteral("_x._tcp"), TxtRecord{}}, std::pair{hostType, badRecord}}) {
        auto registration = directory.publish(QStringLiteral("Study"), type, 50123, record);
        EXPECT_EQ(registration->state(), State::Failed);
        EXPECT_FALSE(registration->errorString().isEmpty());
        QTest::qWait(20);
        EXPECT_EQ(registration->state(), State::Failed);
    }
}
