/*
 * Exercises the directory that keeps its services in memory, from both sides: registrations that
 * are published, renamed and withdrawn, and browsers that hear of services added by hand. A
 * registration settles, and a new browser gets its first reports, on a later pass of the event
 * loop, so the tests look both before and after that pass. Stopping the directory reaches its
 * registrations and browsers within the call to setRunning(). The caller owns both kinds of object
 * through unique_ptr, which is why some tests destroy them inside their own signals or after the
 * directory.
 */
#include "InMemoryServiceDirectory.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using servicedirectory::FoundService;
using servicedirectory::InMemoryServiceDirectory;
using servicedirectory::Registration;
using servicedirectory::ServiceBrowser;
using servicedirectory::TxtRecord;
using State = Registration::State;

namespace {

const QString hostType = QStringLiteral("_bkscannerhost._tcp.");
const QString longHostType = QStringLiteral("_bramblyscannerhost._tcp.");
const TxtRecord scannerRecord{{QStringLiteral("pairingCodePublicString"), QByteArray("4C7A19")}};

// Runs the event loop until the registration reaches the state, and returns false after 5 seconds
// without it. The pointer is followed again on each check, so the registration must not be
// destroyed while this waits.
bool settlesAs(const std::unique_ptr<Registration> &registration, State state)
{
    return QTest::qWaitFor([&] { return registration->state() == state; }, 5000);
}

// Builds another computer's service. The interface index is part of what tells two services apart,
// so phone("Pocket") and phone("Pocket", 3) are different ones.
FoundService phone(const QString &name, int interfaceIndex = 2)
{
    return {name, QStringLiteral("_bkscannerclient._tcp"), QStringLiteral("local"), interfaceIndex,
            FoundService::Protocol::IPv4};
}

// What a browser reported: "+name" found, "-name" removed.
QStringList &recordReports(ServiceBrowser &browser, QStringList &reports)
{
    // The slots run during the emission itself, so a test can read the list right after the call
    // that caused a report. They hold a reference to the list, so it must still exist whenever the
    // browser emits.
    QObject::connect(&browser, &ServiceBrowser::serviceFound,
                     [&reports](const FoundService &found) { reports.append(u'+' + found.name); });
    QObject::connect(&browser, &ServiceBrowser::serviceRemoved,
                     [&reports](const FoundService &found) { reports.append(u'-' + found.name); });
    return reports;
}

} // namespace

TEST(InMemoryServiceDirectoryTest, PublishingSettlesOnTheNextPassAndWithdrawsOnDestruction)
{
    InMemoryServiceDirectory directory;
    auto registration = directory.publish(QStringLiteral("Study"), hostType, 50123, scannerRecord);
    // The spy is attached after publish() has returned, with the state already Registering. The
    // single change it counts is therefore the one to Registered.
    QSignalSpy stateChanges(registration.get(), &Registration::stateChanged);
    EXPECT_EQ(registration->state(), State::Registering);
    EXPECT_TRUE(directory.announcedServices().isEmpty());

    ASSERT_TRUE(settlesAs(registration, State::Registered));
    EXPECT_EQ(stateChanges.count(), 1);
    EXPECT_TRUE(registration->errorString().isEmpty());
    const QList<InMemoryServiceDirectory::Service> expected{{QStringLiteral("Study"), hostType, 50123, scannerRecord}};
    EXPECT_EQ(directory.announcedServices(), expected);

    // Withdrawal does not wait for the event loop: the service is gone from the list as soon as
    // the registration is destroyed.
    registration.reset();
    EXPECT_TRUE(directory.announcedServices().isEmpty());
}

TEST(InMemoryServiceDirectoryTest, StoppedDirectoryIsToldApartAndAnnouncesWhenItStarts)
{
    InMemoryServiceDirectory directory;
    directory.setRunning(false);
    auto registration = directory.publish(QStringLiteral("Study"), hostType, 50123, scannerRecord);
    EXPECT_EQ(registration->state(), State::NotRunning);
    EXPECT_EQ(registration->errorString(), Registration::notRunningDescription());
    EXPECT_TRUE(directory.announcedServices().isEmpty());

    // The same registration object is announced once the directory starts; the caller does not
    // publish again.
    directory.setRunning(true);
    ASSERT_TRUE(settlesAs(registration, State::Registered));
    EXPECT_EQ(directory.announcedServices().size(), 1);

    // Stopping takes effect within the call, so the state and the empty list are checked without
    // running the event loop.
    directory.setRunning(false);
    EXPECT_EQ(registration->state(), State::NotRunning);
    EXPECT_TRUE(directory.announcedServices().isEmpty());
}

TEST(InMemoryServiceDirectoryTest, NameCollisionsRenameTheService)
{
    InMemoryServiceDirectory directory;
    // One name is occupied under the type without its final dot and the other under the type with
    // it, and both must count against the published service. "Study" and "Study #2" are taken, so
    // the service ends up as "Study #3".
    directory.occupyName(QStringLiteral("Study"), QStringLiteral("_bkscannerhost._tcp"));
    directory.occupyName(QStringLiteral("Study #2"), hostType);
    auto renamed = directory.publish(QStringLiteral("Study"), hostType, 50123, scannerRecord);
    // The same name under the other type is no collision: the scanner announces both under one name.
    auto otherType = directory.publish(QStringLiteral("Study"), longHostType, 50123, scannerRecord);
    ASSERT_TRUE(settlesAs(renamed, State::Registered));
    ASSERT_TRUE(settlesAs(otherType, State::Registered));
    EXPECT_EQ(renamed->name(), QStringLiteral("Study #3"));
    EXPECT_EQ(otherType->name(), QStringLiteral("Study"));

    // Names compare regardless of case, and our own services count too.
    auto second = directory.publish(QStringLiteral("STUDY #3"), hostType, 50124, {});
    ASSERT_TRUE(settlesAs(second, State::Registered));
    EXPECT_EQ(second->name(), QStringLiteral("STUDY #4"));

    // A computer that comes later with the name takes it from the announced service.
    QSignalSpy stateChanges(otherType.get(), &Registration::stateChanged);
    // The service falls back to Registering within this call and settles again later, which makes
    // the two state changes counted below. "Study #2" is free here, because it was occupied only
    // under the other type.
    directory.occupyName(QStringLiteral("Study"), longHostType);
    EXPECT_EQ(otherType->state(), State::Registering);
    ASSERT_TRUE(settlesAs(otherType, State::Registered));
    EXPECT_EQ(otherType->name(), QStringLiteral("Study #2"));
    EXPECT_EQ(stateChanges.count(), 2);
}

TEST(InMemoryServiceDirectoryTest, BadArgumentsFailAndAnnounceNothing)
{
    InMemoryServiceDirectory directory;
    // The type has neither an underscore nor a protocol. That is found inside publish(), and the
    // pass of the event loop that would settle a good registration leaves this one Failed.
    auto registration = directory.publish(QStringLiteral("Study"), QStringLiteral("bkscannerhost"), 50123, {});
    EXPECT_EQ(registration->state(), State::Failed);
    EXPECT_FALSE(registration->errorString().isEmpty());
    QTest::qWait(0);
    EXPECT_EQ(registration->state(), State::Failed);
    EXPECT_TRUE(directory.announcedServices().isEmpty());
}

TEST(InMemoryServiceDirectoryTest, RegistrationsMayGoAtAnyTime)
{
    auto directory = std::make_unique<InMemoryServiceDirectory>();
    // Destroyed before it settles: the pending settling must not touch it.
    directory->publish(QStringLiteral("Gone"), hostType, 1, {}).reset();

    // Destroyed by a slot hearing that the directory stopped, while others still hear the news.
    auto first = directory->publish(QStringLiteral("First"), hostType, 1, {});
    auto second = directory->publish(QStringLiteral("Second"), hostType, 2, {});
    ASSERT_TRUE(settlesAs(second, State::Registered));
    // Connected after the wait, so that the slot answers the stop and not the settling. The
    // directory is then still going through its registrations when one of them disappears, and it
    // must not touch the destroyed one.
    QObject::connect(first.get(), &Registration::stateChanged, [&] { second.reset(); });
    directory->setRunning(false);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(first->state(), State::NotRunning);

    // Outliving the directory.
    directory.reset();
    QTest::qWait(0);
    first.reset();
}

TEST(InMemoryServiceDirectoryTest, BrowsersHearOfOtherComputersServices)
{
    InMemoryServiceDirectory directory;
    directory.addNetworkService(phone(QStringLiteral("Pocket")));
    // This service has another type, so the browser below must not report it.
    directory.addNetworkService({QStringLiteral("Printer"), QStringLiteral("_ipp._tcp"), QStringLiteral("local"), 2,
                                 FoundService::Protocol::IPv4});
    // The type asked for may end in a dot or not.
    auto browser = directory.browse(QStringLiteral("_bkscannerclient._tcp."));
    QStringList reports;
    // Connecting after browse() loses nothing, because the services already present are reported
    // only on the next pass.
    recordReports(*browser, reports);
    EXPECT_EQ(browser->state(), ServiceBrowser::State::Browsing);
    EXPECT_TRUE(reports.isEmpty()) << "what is there already comes on the next pass";
    QTest::qWait(0);
    EXPECT_EQ(reports, QStringList{QStringLiteral("+Pocket")});

    // The same name on another interface is another report; repeats and unknown removals are none.
    directory.addNetworkService(phone(QStringLiteral("Pocket"), 3));
    // Of these four calls two are reported. Pocket on interface 3 is new, its repeat is not,
    // Tablet was never there, and the last call removes Pocket on interface 2, which leaves the
    // one on interface 3.
    directory.addNetworkService(phone(QStringLiteral("Pocket"), 3));
    directory.removeNetworkService(phone(QStringLiteral("Tablet")));
    directory.removeNetworkService(phone(QStringLiteral("Pocket")));
    EXPECT_EQ(reports, (QStringList{QStringLiteral("+Pocket"), QStringLiteral("+Pocket"), QStringLiteral("-Pocket")}));
    EXPECT_EQ(browser->services(), QList<FoundService>{phone(QStringLiteral("Pocket"), 3)});

    // A stopped directory takes back what was seen; started again, it is seen again at once.
    reports.clear();
    directory.setRunning(false);
    EXPECT_EQ(browser->state(), ServiceBrowser::State::NotRunning);
    EXPECT_EQ(browser->errorString(), Registration::notRunningDescription());
    // Added while the directory is stopped, Tablet is remembered but not reported. The start then
    // reports both services within the call, with no event loop in between.
    directory.addNetworkService(phone(QStringLiteral("Tablet")));
    directory.setRunning(true);
    EXPECT_EQ(browser->state(), ServiceBrowser::State::Browsing);
    EXPECT_EQ(reports, (QStringList{QStringLiteral("-Pocket"), QStringLiteral("+Pocket"), QStringLiteral("+Tablet")}));
}

TEST(InMemoryServiceDirectoryTest, BrowsersWaitForAStoppedDirectoryAndRefuseBadTypes)
{
    InMemoryServiceDirectory directory;
    directory.setRunning(false);
    directory.addNetworkService(phone(QStringLiteral("Pocket")));
    auto waiting = directory.browse(QStringLiteral("_bkscannerclient._tcp"));
    QStringList reports;
    recordReports(*waiting, reports);
    QTest::qWait(0);
    EXPECT_EQ(waiting->state(), ServiceBrowser::State::NotRunning);
    EXPECT_TRUE(reports.isEmpty());

    // A bad type fails even while the directory is stopped, so it is not mistaken for a browser
    // that is merely waiting. Starting the directory does not revive it.
    auto failed = directory.browse(QStringLiteral("bkscannerclient"));
    EXPECT_EQ(failed->state(), ServiceBrowser::State::Failed);
    EXPECT_FALSE(failed->errorString().isEmpty());
    directory.setRunning(true);
    EXPECT_EQ(failed->state(), ServiceBrowser::State::Failed);
    EXPECT_EQ(reports, QStringList{QStringLiteral("+Pocket")});
}

TEST(InMemoryServiceDirectoryTest, BrowsersMayGoAtAnyTime)
{
    auto directory = std::make_unique<InMemoryServiceDirectory>();
    directory->addNetworkService(phone(QStringLiteral("Pocket")));
    directory->addNetworkService(phone(QStringLiteral("Tablet")));
    // Before the first report.
    directory->browse(QStringLiteral("_bkscannerclient._tcp")).reset();
    // This is the pass on which the destroyed browser would have had its first reports.
    QTest::qWait(0);

    // From their own reports, while other browsers still hear the news.
    auto onFound = directory->browse(QStringLiteral("_bkscannerclient._tcp"));
    auto onRemoved = directory->browse(QStringLiteral("_bkscannerclient._tcp"));
    // Two services are waiting to be reported, and the browser is destroyed by the first of them.
    // Its remaining report must be dropped, while the other browser still gets both.
    QObject::connect(onFound.get(), &ServiceBrowser::serviceFound, [&] { onFound.reset(); });
    QObject::connect(onRemoved.get(), &ServiceBrowser::serviceRemoved, [&] { onRemoved.reset(); });
    QTest::qWait(0);
    EXPECT_EQ(onFound, nullptr);
    ASSERT_NE(onRemoved, nullptr);
    EXPECT_EQ(onRemoved->services().size(), 2);
    // Stopping takes back two services, and the first removal already destroys the browser that is
    // reporting it.
    directory->setRunning(false);
    EXPECT_EQ(onRemoved, nullptr);

    // Outliving the directory.
    auto survivor = directory->browse(QStringLiteral("_bkscannerclient._tcp"));
    // The browser is only just made, so its first reports are still due when the directory goes.
    directory.reset();
    QTest::qWait(0);
    survivor.reset();
}
