/*
 * Drives the Avahi-backed directory in the cases where no daemon answers, and checks its argument
 * checks and object lifetimes. A helper publishes and browses, then expects both objects to rest
 * in NotRunning with a readable reason. One test calls it with no bus at all, another with a
 * private bus that nothing of Avahi's was started on. That bus is started before the directory is
 * created, at the socket path the test environment chose for the whole process.
 */
#include "AvahiServiceDirectory.h"
#include "PrivateBus.h"
#include "SystemBusEnvironment.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using servicedirectory::AvahiServiceDirectory;
using servicedirectory::Registration;
using servicedirectory::ServiceBrowser;
using servicedirectory::TxtRecord;
using State = Registration::State;

namespace {

const QString hostType = QStringLiteral("_bramblyscannerhost._tcp.");
const TxtRecord scannerRecord{{QStringLiteral("pairingCodePublicString"), QByteArray("4C7A19")}};

// Publishes and browses, lets the event loop run a while, and checks both wait for the daemon.
void expectNotRunning(AvahiServiceDirectory &directory)
{
    auto browser = directory.browse(QStringLiteral("_bkscannerclient._tcp."));
    EXPECT_EQ(browser->state(), ServiceBrowser::State::NotRunning);
    auto registration = directory.publish(QStringLiteral("Study"), hostType, 50123, scannerRecord);
    // The browser is NotRunning as soon as browse() returns, but the registration is given up to 5
    // seconds of event loop to get there. ASSERT_TRUE only leaves this helper, so after a timeout
    // the calling test goes on with its own next line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return registration->state() == State::NotRunning; }, 5000))
        << registration->errorString().toStdString();
    // A little more event loop shows that NotRunning is where the registration rests, and not a
    // stage on its way to Failed.
    QTest::qWait(50);
    EXPECT_EQ(registration->state(), State::NotRunning);
    EXPECT_EQ(registration->errorString(), Registration::notRunningDescription());
    EXPECT_EQ(registration->name(), QStringLiteral("Study"));
    EXPECT_EQ(browser->state(), ServiceBrowser::State::NotRunning);
    EXPECT_EQ(browser->errorString(), Registration::notRunningDescription());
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
    // An empty address means that the private bus did not start. The test is then skipped with the
    // reason, because the machine and not the directory is at fault.
    if (bus.address().isEmpty())
        GTEST_SKIP() << bus.error().toStdString();
    AvahiServiceDirectory directory;
    expectNotRunning(directory);
    // A second service on the same connection, and both destroyed in any order.
    auto first = directory.publish(QStringLiteral("Study"), QStringLiteral("_bkscannerhost._tcp."), 50123, {});
    auto second = directory.publish(QStringLiteral("Study"), hostType, 50123, scannerRecord);
    EXPECT_EQ(first->state(), State::NotRunning);
    EXPECT_EQ(second->state(), State::NotRunning);
    // The event loop runs between the two resets, so whatever the first one's end sets off is
    // handled while the second still uses the connection.
    first.reset();
    QTest::qWait(20);
    second.reset();
}

TEST(AvahiServiceDirectoryTest, RegistrationsMayGoAtAnyTime)
{
    auto directory = std::make_unique<AvahiServiceDirectory>();
    // Straight after publishing, before the event loop ran.
    directory->publish(QStringLiteral("Gone"), hostType, 1, {}).reset();

    directory->browse(hostType).reset();

    // Outliving its directory, which they keep connected until they go.
    auto survivor = directory->publish(QStringLiteral("Survivor"), hostType, 3, {});
    auto browser = directory->browse(hostType);
    directory.reset();
    QTest::qWait(50);
    EXPECT_EQ(survivor->state(), State::NotRunning);
    EXPECT_EQ(browser->state(), ServiceBrowser::State::NotRunning);
    survivor.reset();
    QTest::qWait(20);
    browser.reset();
    QTest::qWait(20);
}

TEST(AvahiServiceDirectoryTest, BadArgumentsFailWithAReason)
{
    AvahiServiceDirectory directory;
    // In a TXT string the first "=" ends the key, so key "a=b" with value "c" would be read back
    // as key "a" with value "b=c".
    const TxtRecord badRecord{{QStringLiteral("a=b"), QByteArray("c")}};
    for (const auto &[type, record] :
         {std::pair{QStringLiteral("_x._tcp"), TxtRecord{}}, std::pair{hostType, badRecord}}) {
        // Each pair has one fault: a type with a single character after its underscore, then a
        // good type with the bad record. Both fail inside publish() itself, and a later pass of
        // the event loop must not turn Failed into NotRunning.
        auto registration = directory.publish(QStringLiteral("Study"), type, 50123, record);
        EXPECT_EQ(registration->state(), State::Failed);
        EXPECT_FALSE(registration->errorString().isEmpty());
        QTest::qWait(20);
        EXPECT_EQ(registration->state(), State::Failed);
    }
    auto browser = directory.browse(QStringLiteral("_x._tcp"));
    EXPECT_EQ(browser->state(), ServiceBrowser::State::Failed);
    EXPECT_FALSE(browser->errorString().isEmpty());
}
