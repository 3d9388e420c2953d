/*
 * Tests AvahiServiceDirectory against an imitation of the Avahi daemon that answers on a bus of
 * the tests' own. Client calls reach FakeAvahiServer, which exports an entry group or service
 * browser object per request; these read and change one Network under its mutex and answer with
 * signals sent to the client that asked. The tests change the same Network from their own thread,
 * then run the event loop until the registration or browser under test shows the expected result.
 * Owning the bus name stands for the daemon running, so stopDaemon gives the name up and
 * startDaemon takes it again.
 */
#include "AvahiServiceDirectory.h"
#include "PrivateBus.h"
#include "SystemBusEnvironment.h"

#include <QtCore/QMutex>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using servicedirectory::AvahiServiceDirectory;
using servicedirectory::FoundService;
using servicedirectory::Registration;
using servicedirectory::ServiceBrowser;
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

// The fake's code looks its connection up by this name whenever it sends a signal or registers an
// object, so it must match the name the fixture gives its PrivateBusService.
const QString fakeConnection = QStringLiteral("fake-avahi");
const QString browserInterface = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");

// One service browser of the daemon's, as far as the network needs to know it.
struct Browsing {
    QString path;
    QString client;
    QString type;
};

// What the fake daemon knows: the names other computers and other programs here hold, the services it announces,
// the services other computers announce, and its browsers.
struct Network {
    // Guards the members below, which D-Bus calls use on the daemon's thread and the tests on
    // theirs. It is not recursive, so code that holds it must not call forget, announced,
    // browserCount or change.
    QMutex mutex;
    QStringList occupiedNames;
    QStringList localNames;
    // Keyed by the entry group's object path, so one group announces at most one service and a
    // second Commit replaces the first.
    QHash<QString, Announced> announcedByGroup;
    QList<FoundService> services;
    QList<Browsing> browsers;
};

// The service's type as the daemon gives it, without the trailing dot.
QString bareType(const QString &type)
{
    // A browser asked for "_ipp._tcp." so matches a service whose type is "_ipp._tcp"; a type
    // without the dot comes back as it is.
    return type.endsWith(u'.') ? type.chopped(1) : type;
}

// A browser's signal, sent to the client that made it alone, as the daemon sends them.
void sendBrowserSignal(const Browsing &browser, const QString &member, const QVariantList &arguments = {})
{
    QDBusMessage signal = QDBusMessage::createTargetedSignal(browser.client, browser.path, browserInterface, member);
    signal.setArguments(arguments);
    QDBusConnection(fakeConnection).send(signal);
}

void sendItem(const Browsing &browser, const QString &member, const FoundService &service)
{
    // The order and the integer types make up the signal's signature: interface, protocol, name,
    // type, domain, flags. The last is written 0u since flags are unsigned; a plain 0 would go out
    // as a signed integer.
    sendBrowserSignal(browser, member,
                      {service.interfaceIndex, service.protocol == FoundService::Protocol::IPv6 ? 1 : 0, service.name,
                       service.type, service.domain, 0u});
}

// Tells a new browser of the services of its type already there. Called with the mutex held.
void showServices(const Browsing &browser, const QList<FoundService> &services)
{
    for (const FoundService &service : services)
        if (service.type == bareType(browser.type))
            sendItem(browser, QStringLiteral("ItemNew"), service);
    // Sent even if no service matched, so a client that waits for the end of the first batch gets
    // it.
    sendBrowserSignal(browser, QStringLiteral("CacheExhausted"));
    sendBrowserSignal(browser, QStringLiteral("AllForNow"));
}

// One service browser of the daemon's, forgotten on Free.
class FakeServiceBrowser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Avahi.ServiceBrowser")

public:
    FakeServiceBrowser(Network *network, const QString &path) : m_network(network), m_path(path) {}

public slots:
    void Free()
    {
        QMutexLocker locker(&m_network->mutex);
        m_network->browsers.removeIf([this](const Browsing &browser) { return browser.path == m_path; });
        QDBusConnection(fakeConnection).unregisterObject(m_path);
        // Free runs as a slot of this very object, so the deletion waits for the event loop; by
        // then the locker has let go of the mutex.
        deleteLater();
    }

private:
    Network *m_network;
    QString m_path;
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
    // Only one service is held per group: a second call replaces the first. Nothing is announced
    // until Commit. A local collision leaves m_pending as it was, and the error reply takes the
    // place of the normal one.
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
        // An empty group collides with nothing and so ends in state 2 with nothing announced. For
        // a pending "Study" with "Study" in occupiedNames the client hears 1, then 3, and
        // announcedByGroup stays as it was.
        const bool collides = m_pending && m_network->occupiedNames.contains(m_pending->name);
        if (m_pending && !collides)
            m_network->announcedByGroup.insert(m_path, *m_pending);
        locker.unlock();
        setState(1);
        setState(collides ? 3 : 2);
    }
    // Withdraws the service but keeps the object exported, so the client can add a service under
    // another name and commit the same group again.
    void Reset()
    {
        forget();
        m_pending.reset();
        setState(0);
    }
    void Free()
    {
        forget();
        QDBusConnection(fakeConnection).unregisterObject(m_path);
        deleteLater();
    }

private:
    void setState(int state)
    {
        m_state = state;
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            m_client, m_path, QStringLiteral("org.freedesktop.Avahi.EntryGroup"), QStringLiteral("StateChanged"));
        signal << state << QString();
        QDBusConnection(fakeConnection).send(signal);
    }
    void forget()
    {
        QMutexLocker locker(&m_network->mutex);
        // Removing a path that isn't there does nothing, so a group that never committed, or was
        // reset before, can be freed the same way.
        m_network->announcedByGroup.remove(m_path);
    }

    Network *m_network;
    QString m_path;
    QString m_client;
    int m_state = 0;
    std::optional<Announced> m_pending;
};

// The daemon's server object, as far as publishing and browsing for services go.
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
        // The counter goes on across a stop and start of the daemon, so a path is not used twice
        // and late calls to an old group can't reach a new one.
        const QString path = QStringLiteral("/Client1/EntryGroup%1").arg(++m_groups);
        auto *group = new FakeEntryGroup(m_network, path, message().service());
        group->setParent(this); // those never freed go with the daemon
        QDBusConnection(fakeConnection).registerObject(path, group, QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }
    QDBusObjectPath ServiceBrowserNew(int, int, const QString &type, const QString &, uint)
    {
        const QString path = QStringLiteral("/Client1/ServiceBrowser%1").arg(++m_browsers);
        auto *browser = new FakeServiceBrowser(m_network, path);
        browser->setParent(this);
        QDBusConnection(fakeConnection).registerObject(path, browser, QDBusConnection::ExportAllSlots);
        QMutexLocker locker(&m_network->mutex);
        m_network->browsers.append({path, message().service(), type});
        // What it sees already comes right after the reply that names it.
        QTimer::singleShot(0, this, [this, path] {
            // The timer fires after this slot has returned, when the outer locker is gone, so the
            // mutex is taken anew. The browser is looked up by path because the client may have
            // freed it meanwhile; then nothing is sent.
            QMutexLocker locker(&m_network->mutex);
            for (const Browsing &browser : std::as_const(m_network->browsers))
                if (browser.path == path)
                    showServices(browser, m_network->services);
        });
        return QDBusObjectPath(path);
    }

private:
    Network *m_network;
    int m_groups = 0;
    int m_browsers = 0;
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
        // The name comes last, so a client that sees the daemon appear finds the server object
        // already in place.
        startDaemon();
    }

    void startDaemon() { ASSERT_TRUE(service.registerService(serviceName)); }
    // A daemon that stops forgets what it announced and its browsers.
    void stopDaemon()
    {
        ASSERT_TRUE(service.unregisterService(serviceName));
        QMutexLocker locker(&network.mutex);
        // network.services is left alone: other computers go on announcing while the daemon here
        // is down, so a browser hears of them again after startDaemon.
        network.announcedByGroup.clear();
        network.browsers.clear();
    }

    // Another computer's service appears or goes; browsers of its type hear of it.
    void appear(const FoundService &found) { change(found, true); }
    void disappear(const FoundService &found) { change(found, false); }
    void change(const FoundService &found, bool appears)
    {
        // The list changes first and the signals follow under the same lock, so successive changes
        // reach a browser in the order they were made. Browsers made later learn of the service
        // through showServices.
        QMutexLocker locker(&network.mutex);
        if (appears)
            network.services.append(found);
        else
            network.services.removeOne(found);
        for (const Browsing &browser : std::as_const(network.browsers))
            if (found.type == bareType(browser.type))
                sendItem(browser, appears ? QStringLiteral("ItemNew") : QStringLiteral("ItemRemove"), found);
    }
    // The browsers stay in the list after failing; only a Free from the client, or stopDaemon,
    // takes them out. That lets a test see whether the client cleans up.
    void failBrowsers()
    {
        QMutexLocker locker(&network.mutex);
        for (const Browsing &browser : std::as_const(network.browsers))
            sendBrowserSignal(browser, QStringLiteral("Failure"),
                              {QStringLiteral("org.freedesktop.Avahi.TimeoutError")});
    }
    qsizetype browserCount()
    {
        QMutexLocker locker(&network.mutex);
        return network.browsers.size();
    }

    QList<Announced> announced()
    {
        QMutexLocker locker(&network.mutex);
        // QHash gives its values in no set order, so a comparison with a list holds reliably only
        // for a single service.
        return network.announcedByGroup.values();
    }

    static bool settlesAs(const std::unique_ptr<Registration> &registration, State state)
    {
        // qWaitFor runs the event loop, through which the daemon's signals arrive, and checks
        // again until the state matches or 5 seconds have passed. The pointer must stay set
        // meanwhile, since each check reads through it.
        return QTest::qWaitFor([&] { return registration->state() == state; }, 5000);
    }

    // Browses for `type` and records what the browser reports.
    std::unique_ptr<ServiceBrowser> browse(AvahiServiceDirectory &directory, const QString &type)
    {
        auto browser = directory.browse(type);
        // Connected only once directory.browse has returned, so a report made inside that call
        // would be missed; the tests count on reports coming later, from the event loop.
        QObject::connect(browser.get(), &ServiceBrowser::serviceFound, [this](const FoundService &found) {
            heard.append({true, found});
        });
        QObject::connect(browser.get(), &ServiceBrowser::serviceRemoved, [this](const FoundService &found) {
            heard.append({false, found});
        });
        return browser;
    }
    bool hears(qsizetype reports)
    {
        // Counts all reports since the test began, not since the last wait: after hears(2), two
        // more need hears(4). It may return with more than asked for, so exact counts are checked
        // on heard itself.
        return QTest::qWaitFor([&] { return heard.size() >= reports; }, 5000);
    }

    struct Report {
        bool found = false;
        FoundService service;
        friend bool operator==(const Report &, const Report &) = default;
    };
    QList<Report> heard;
    PrivateBus bus{systemBusSocketPath()};
    Network network;
    // Declared last and so destroyed first: its fake objects point into network, and its
    // connection needs the bus, so both must outlive it.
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
    // Commit refuses "Study" and "Study #2" in turn with state 3, so the third name is the first
    // to reach state 2.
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
    // These names fail in AddService's reply, before a Commit, so the client has to handle a
    // collision without a state change.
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
            // Deletes the sender while its signal is still being delivered, so the registration
            // must not touch its members after emitting. The flag belongs to the test, so it can
            // still be set.
            registration.reset();
            destroyed = true;
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return destroyed; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return announced().isEmpty(); }, 5000));
}

namespace {

const QString clientType = QStringLiteral("_bkscannerclient._tcp.");

FoundService phone(const QString &name, int interfaceIndex = 2,
                   FoundService::Protocol protocol = FoundService::Protocol::IPv4)
{
    return {name, QStringLiteral("_bkscannerclient._tcp"), QStringLiteral("local"), interfaceIndex, protocol};
}

} // namespace

TEST_F(AvahiDaemonTest, BrowserReportsServicesAsTheDaemonDoes)
{
    // One phone seen over both address families and a service of another type.
    appear(phone(QStringLiteral("Pocket")));
    // Differs from the first in protocol alone, yet counts as a service of its own: it is
    // reported, listed and removed separately.
    appear(phone(QStringLiteral("Pocket"), 2, FoundService::Protocol::IPv6));
    appear({QStringLiteral("Printer"), QStringLiteral("_ipp._tcp"), QStringLiteral("local"), 2,
            FoundService::Protocol::IPv4});
    AvahiServiceDirectory directory;
    auto browser = browse(directory, clientType);
    EXPECT_EQ(browser->type(), clientType);
    EXPECT_EQ(browser->state(), ServiceBrowser::State::Browsing);
    EXPECT_TRUE(browser->errorString().isEmpty());
    ASSERT_TRUE(hears(2));
    // hears(2) returns at the second report; the extra 50 ms give a wrong third one, such as the
    // printer, time to show up.
    QTest::qWait(50);
    const QList<Report> seen{{true, phone(QStringLiteral("Pocket"))},
                             {true, phone(QStringLiteral("Pocket"), 2, FoundService::Protocol::IPv6)}};
    EXPECT_EQ(heard, seen);

    appear(phone(QStringLiteral("Tablet"), 3));
    disappear(phone(QStringLiteral("Pocket")));
    ASSERT_TRUE(hears(4));
    EXPECT_EQ(heard.mid(2),
              (QList<Report>{{true, phone(QStringLiteral("Tablet"), 3)}, {false, phone(QStringLiteral("Pocket"))}}));
    EXPECT_EQ(browser->services(),
              (QList<FoundService>{phone(QStringLiteral("Pocket"), 2, FoundService::Protocol::IPv6),
                                   phone(QStringLiteral("Tablet"), 3)}));

    // Destroying the browser frees the daemon's and reports nothing.
    browser.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return browserCount() == 0; }, 5000));
    EXPECT_EQ(heard.size(), 4);
}

TEST_F(AvahiDaemonTest, BrowsingFollowsTheDaemonStoppingAndStarting)
{
    appear(phone(QStringLiteral("Pocket")));
    AvahiServiceDirectory directory;
    auto browser = browse(directory, clientType);
    ASSERT_TRUE(hears(1));

    // What was seen goes with the daemon.
    stopDaemon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->state() == ServiceBrowser::State::NotRunning; }, 5000));
    EXPECT_EQ(browser->errorString(), Registration::notRunningDescription());
    EXPECT_EQ(heard,
              (QList<Report>{{true, phone(QStringLiteral("Pocket"))}, {false, phone(QStringLiteral("Pocket"))}}));
    EXPECT_TRUE(browser->services().isEmpty());

    startDaemon();
    // Found, removed with the daemon, found again: three reports in all, the last because the
    // phone stayed in network.services.
    ASSERT_TRUE(hears(3));
    EXPECT_EQ(heard.last(), (Report{true, phone(QStringLiteral("Pocket"))}));
    EXPECT_EQ(browser->state(), ServiceBrowser::State::Browsing);
    EXPECT_EQ(browserCount(), 1);
}

TEST_F(AvahiDaemonTest, BrowserWaitsForADaemonThatStartsLater)
{
    stopDaemon();
    appear(phone(QStringLiteral("Pocket")));
    AvahiServiceDirectory directory;
    auto browser = browse(directory, clientType);
    EXPECT_EQ(browser->state(), ServiceBrowser::State::NotRunning);
    startDaemon();
    ASSERT_TRUE(hears(1));
    EXPECT_EQ(browser->state(), ServiceBrowser::State::Browsing);
    EXPECT_EQ(heard, (QList<Report>{{true, phone(QStringLiteral("Pocket"))}}));
}

TEST_F(AvahiDaemonTest, BrowserFailingReportsWhatItSawAsRemovedAndTriesAgainWithTheDaemon)
{
    appear(phone(QStringLiteral("Pocket")));
    AvahiServiceDirectory directory;
    auto browser = browse(directory, clientType);
    ASSERT_TRUE(hears(1));
    failBrowsers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->state() == ServiceBrowser::State::Failed; }, 5000));
    EXPECT_FALSE(browser->errorString().isEmpty());
    EXPECT_EQ(heard.last(), (Report{false, phone(QStringLiteral("Pocket"))}));
    // Checked before stopDaemon, which empties the list itself and would hide a failed browser
    // that was never freed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return browserCount() == 0; }, 5000));

    stopDaemon();
    startDaemon();
    ASSERT_TRUE(hears(3));
    EXPECT_EQ(heard.last(), (Report{true, phone(QStringLiteral("Pocket"))}));
    EXPECT_EQ(browser->state(), ServiceBrowser::State::Browsing);
}

TEST_F(AvahiDaemonTest, BrowserMayBeDestroyedFromItsOwnReports)
{
    appear(phone(QStringLiteral("Pocket")));
    AvahiServiceDirectory directory;
    // On hearing of a service, and on hearing that it went with the daemon.
    auto onFound = browse(directory, clientType);
    auto onRemoved = browse(directory, clientType);
    // Each handler deletes the sender in the middle of its signal, after the recording slot, which
    // was connected first.
    QObject::connect(onFound.get(), &ServiceBrowser::serviceFound, [&] { onFound.reset(); });
    QObject::connect(onRemoved.get(), &ServiceBrowser::serviceRemoved, [&] { onRemoved.reset(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !onFound; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return browserCount() == 1; }, 5000));
    ASSERT_TRUE(onRemoved);
    stopDaemon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !onRemoved; }, 5000));

    // Straight after browsing, and outliving the directory.
    auto directoryGone = std::make_unique<AvahiServiceDirectory>();
    directoryGone->browse(clientType).reset();
    auto survivor = directoryGone->browse(clientType);
    directoryGone.reset();
    startDaemon();
    // No result is checked here; the waits let events reach the survivor with its directory gone,
    // and then whatever is left after its destruction, so that a use of freed memory can show up.
    QTest::qWait(50);
    survivor.reset();
    QTest::qWait(20);
}

#include "AvahiDaemonTest.moc"
