/*
 * Checks the notification centre from the outside: the calls it makes to a mock service, its
 * reaction to the service's signals, and what remains when the service or the bus is missing. The
 * fixture starts a private bus, gives the centre a connection of its own and installs a delegate
 * that records what it is asked and told. deliverAndWait() brings a notification to the point
 * where the centre knows the service's id, which the signal and removal tests build on. Results
 * are read from the mock's call log, the delegate and the centre's delivered list. The tests
 * without a bus do without the fixture and build or fetch a centre themselves.
 */
#include "UserNotificationCenter.h"
#include "NotificationDaemonMock.h"
#include "UserNotificationCenterDelegate.h"
#include "QtWarningGuard.h"

#include <QtCore/QUuid>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

using usernotifications::UserNotification;
using usernotifications::UserNotificationCenter;

namespace {

// Records what the centre asks and answers "should present" as told.
struct RecordingDelegate : usernotifications::UserNotificationCenterDelegate {
    bool shouldPresentNotification(UserNotificationCenter &, const UserNotification &notification) override
    {
        // Recorded before answering, so a test can tell a notification that was declined from one
        // the delegate was not asked about.
        asked.append(notification.identifier);
        return answer;
    }
    void didActivateNotification(UserNotificationCenter &, const UserNotification &notification) override
    {
        // The whole notification is kept, because the tests look at its activation type and user
        // info too.
        activated.append(notification);
    }

    bool answer = false;
    QStringList asked;
    QList<UserNotification> activated;
};

// Title, text and user info are the same for each notification made here, so tests tell them apart
// by identifier. Without an argument the identifier stays empty and the centre has to make one up.
UserNotification exportNotification(const QString &identifier = QString())
{
    UserNotification notification;
    notification.identifier = identifier;
    notification.title = QStringLiteral("Export Complete");
    notification.informativeText = QStringLiteral("Your library was exported.");
    notification.userInfo = {{QStringLiteral("sourcePersistentIdentifier"), QStringLiteral("Library/OwnedItems")}};
    return notification;
}

// Warnings written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The message handler is a plain function pointer, so the lambda cannot capture this
        // object and the lines have to be static. That allows one capture at a time, and clearing
        // here drops what an earlier one left. Messages of other types are swallowed while it
        // lives.
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                s_lines.append(text);
        });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// A centre that is told whether the application is active, so no test depends on the windows of another.
class CenterWithApplicationState : public UserNotificationCenter {
public:
    using UserNotificationCenter::UserNotificationCenter;
    // False to begin with, so a test that leaves it alone delivers as if from the background,
    // where the delegate is not asked.
    bool active = false;

protected:
    bool applicationIsActive() const override { return active; }
};

// A centre of its own on the test's private bus, with the mock notification service.
class UserNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // withDaemon() is called here and not in a constructor, so the override of a derived
        // fixture takes effect.
        const QString problem = daemon.start(withDaemon());
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        // The centre gets a connection separate from the mock's control connection. Messages a
        // test sends through control() therefore come from another sender, even though both live
        // in this process.
        connectionName = QStringLiteral("notification-test-centre-") + QUuid::createUuid().toString(QUuid::Id128);
        center = std::make_unique<CenterWithApplicationState>(
            QDBusConnection::connectToBus(daemon.address(), connectionName));
        center->setDelegate(&delegate);
    }

    void TearDown() override
    {
        // The centre is destroyed while its connection is still registered; after that the name is
        // given up. The bus itself stops later, when the daemon member is destroyed.
        center.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    virtual bool withDaemon() const { return true; }

    // Delivers the notification and waits until the service has given it its id.
    quint32 deliverAndWait(const UserNotification &notification)
    {
        // The count so far serves twice, as the number to wait beyond and as the basis of the
        // expected id. With two earlier calls the wait is for a third, and 3 is returned. It suits
        // notifications that really are sent: one the delegate declines makes no call, so the wait
        // would time out and the expectation fail.
        const qsizetype before = daemon.calls(QStringLiteral("Notify")).size();
        center->deliverNotification(notification);
        EXPECT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), before + 1));
        // The service numbers its notifications from 1 in order.
        const auto id = quint32(before + 1);
        // Its answer reaches the centre on the next turns of the event loop; a round trip on the same connection
        // comes after it.
        QDBusConnection(connectionName)
            .call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return id;
    }

    // Declared first and so destroyed last, which keeps the bus running until the centre and the
    // delegate are gone.
    NotificationDaemonMock daemon;
    QString connectionName;
    RecordingDelegate delegate;
    std::unique_ptr<CenterWithApplicationState> center;
};

TEST_F(UserNotificationCenterTest, NotifyCarriesTitleBodyActionsAndHints)
{
    UserNotification notification = exportNotification();
    // A value D-Bus does not carry as it is stays out of the hint, and the call still goes out.
    notification.userInfo.insert(QStringLiteral("when"), QDateTime::currentDateTime());
    notification.userInfo.insert(QStringLiteral("alwaysPresent"), true);
    deliverAndWait(notification);

    const QList<QVariantList> calls = daemon.calls(QStringLiteral("Notify"));
    ASSERT_EQ(calls.size(), 1);
    const QVariantList &arguments = calls.first();
    // The indexes below follow the order of the Notify method: application name, id to replace,
    // icon, summary, body, actions, hints and timeout.
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(arguments.at(0), QVariant(QStringLiteral("Brambly Library")));
    EXPECT_EQ(arguments.at(1).toUInt(), 0u) << "replaces nothing";
    EXPECT_EQ(arguments.at(2).toString(), QString());
    EXPECT_EQ(arguments.at(3), QVariant(QStringLiteral("Export Complete")));
    EXPECT_EQ(arguments.at(4), QVariant(QStringLiteral("Your library was exported.")));
    // Actions come as pairs of key and label. The key "default" stands for a click on the
    // notification itself, and its label here is the title.
    EXPECT_EQ(arguments.at(5).toStringList(), (QStringList{"default", "Export Complete"}));
    const QVariantMap hints = arguments.at(6).toMap();
    EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")), QVariant(QStringLiteral("com.bramblykestrane.library3")));
    // The user info travels as a map inside the hints map. The date is missing from the expected
    // value, while the string and the boolean come through with their types.
    const QVariantMap userInfo = hints.value(QStringLiteral("x-bramblykestrane-user-info")).toMap();
    EXPECT_EQ(userInfo, (QVariantMap{{"sourcePersistentIdentifier", QStringLiteral("Library/OwnedItems")},
                                     {"alwaysPresent", true}}));
    EXPECT_EQ(arguments.at(7).toInt(), -1) << "the service's own timeout";

    const QList<UserNotification> delivered = center->deliveredNotifications();
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_FALSE(delivered.first().identifier.isEmpty()) << "an identifier is made up when none is given";
    EXPECT_TRUE(delivered.first().presented);
    EXPECT_TRUE(delivered.first().deliveryDate.isValid());
    // Compared with the original, date included: the filtering applies to the hint that is sent,
    // not to the notification the centre keeps.
    EXPECT_EQ(delivered.first().userInfo, notification.userInfo) << "the user info is kept whole";
}

TEST_F(UserNotificationCenterTest, ActionsReachTheDelegateWithTheirActivationType)
{
    // The key "default" means a click on the contents; the second row shows that another key
    // counts as the action button.
    const struct {
        const char *actionKey;
        UserNotification::ActivationType expected;
    } cases[] = {
        {"default", UserNotification::ActivationTypeContentsClicked},
        {"open-site", UserNotification::ActivationTypeActionButtonClicked},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.actionKey);
        // Emptied in each round, or the wait below would be met at once by the activation of the
        // round before.
        delegate.activated.clear();
        // The action key doubles as the identifier, so the second round delivers a new
        // notification instead of replacing the first.
        const quint32 id = deliverAndWait(exportNotification(QString::fromLatin1(each.actionKey)));
        ASSERT_TRUE(daemon.emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                                      {QVariant::fromValue(id), QString::fromLatin1(each.actionKey)}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.activated.isEmpty(); }, 5000));
        ASSERT_EQ(delegate.activated.size(), 1);
        EXPECT_EQ(delegate.activated.first().identifier, QString::fromLatin1(each.actionKey));
        EXPECT_EQ(delegate.activated.first().activationType, each.expected);
        // The signal carries just an id and a key, so the user info must come from the centre's
        // own record of the notification.
        EXPECT_EQ(delegate.activated.first().userInfo.value(QStringLiteral("sourcePersistentIdentifier")),
                  QVariant(QStringLiteral("Library/OwnedItems")));
    }
}

TEST_F(UserNotificationCenterTest, RemovingClosesEachNotificationByItsId)
{
    const quint32 first = deliverAndWait(exportNotification(QStringLiteral("first")));
    const quint32 second = deliverAndWait(exportNotification(QStringLiteral("second")));
    ASSERT_NE(first, second);

    // A newly built notification is enough to remove the delivered one. Both delivered ones share
    // title and text, so the identifier has to decide which goes.
    center->removeDeliveredNotification(exportNotification(QStringLiteral("second")));
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("CloseNotification"), 1));
    // The ids handed out were 1 and 2, and the one close so far must carry 2.
    EXPECT_EQ(daemon.calls(QStringLiteral("CloseNotification")), (QList<QVariantList>{{QVariant(second)}}));
    ASSERT_EQ(center->deliveredNotifications().size(), 1);
    EXPECT_EQ(center->deliveredNotifications().first().identifier, QStringLiteral("first"));

    // One notification is left, so this adds a single close with id 1. It stands at index 1 of the
    // log, behind the close from the removal above.
    center->removeAllDeliveredNotifications();
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("CloseNotification"), 2));
    EXPECT_EQ(daemon.calls(QStringLiteral("CloseNotification")).at(1), QVariantList{QVariant(first)});
    EXPECT_TRUE(center->deliveredNotifications().isEmpty());
}

TEST_F(UserNotificationCenterTest, RemovalBeforeTheServiceAnswersClosesOnceTheIdArrives)
{
    // The event loop does not turn between these two calls, so the centre cannot know the
    // service's id yet when it is told to remove the notification.
    center->deliverNotification(exportNotification(QStringLiteral("quick")));
    center->removeDeliveredNotification(exportNotification(QStringLiteral("quick")));
    // The record disappears at once, although the close has to wait for the id.
    EXPECT_TRUE(center->deliveredNotifications().isEmpty());
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("CloseNotification"), 1));
    // This is the first notification on a fresh bus, so its id is 1. Seeing that number shows that
    // the centre waited for the real id.
    EXPECT_EQ(daemon.calls(QStringLiteral("CloseNotification")), (QList<QVariantList>{{QVariant(quint32(1))}}));
}

TEST_F(UserNotificationCenterTest, DeliveringTheSameIdentifierAgainReplacesTheNotification)
{
    const quint32 first = deliverAndWait(exportNotification(QStringLiteral("status")));
    deliverAndWait(exportNotification(QStringLiteral("status")));
    // The second delivery is given id 2. Replacing shows as a close of id 1 and one record left in
    // the list instead of two.
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("CloseNotification"), 1));
    EXPECT_EQ(daemon.calls(QStringLiteral("CloseNotification")), (QList<QVariantList>{{QVariant(first)}}));
    EXPECT_EQ(center->deliveredNotifications().size(), 1);
}

TEST_F(UserNotificationCenterTest, ClosingByTheServiceLeavesTheDeliveredList)
{
    deliverAndWait(exportNotification(QStringLiteral("kept")));
    const quint32 closed = deliverAndWait(exportNotification(QStringLiteral("closed")));
    // The signature stands for two unsigned numbers, the id and the reason for closing. Both are
    // passed as quint32 to match it.
    ASSERT_TRUE(daemon.emitSignal(QStringLiteral("NotificationClosed"), QStringLiteral("uu"),
                                  {QVariant::fromValue(closed), QVariant::fromValue(quint32(2))}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return center->deliveredNotifications().size() == 1; }, 5000));
    EXPECT_EQ(center->deliveredNotifications().first().identifier, QStringLiteral("kept"));
    // A call that should not happen cannot be waited for, so a mistaken close is given a little
    // time to show up.
    QTest::qWait(100);
    EXPECT_TRUE(daemon.calls(QStringLiteral("CloseNotification")).isEmpty()) << "nothing to close any more";
}

TEST_F(UserNotificationCenterTest, MalformedOrForeignSignalsAreIgnored)
{
    const quint32 id = deliverAndWait(exportNotification(QStringLiteral("target")));
    // Each row departs from a genuine signal in one way: a wrong type, a missing or extra
    // argument, or an id that was not handed out. For example, "is" carries the right number as a
    // signed integer, while "us" with 999 has the right form but an unknown id; the service has
    // given out just 1 here.
    const struct {
        const char *name;
        const char *signature;
        QVariantList arguments;
    } malformed[] = {
        {"ActionInvoked", "ss", {QString::number(id), QStringLiteral("default")}},
        {"ActionInvoked", "is", {qint32(id), QStringLiteral("default")}},
        {"ActionInvoked", "uu", {QVariant::fromValue(id), QVariant::fromValue(id)}},
        {"ActionInvoked", "u", {QVariant::fromValue(id)}},
        {"ActionInvoked", "", {}},
        {"ActionInvoked", "uss", {QVariant::fromValue(id), QStringLiteral("default"), QStringLiteral("x")}},
        {"ActionInvoked", "us", {QVariant::fromValue(quint32(999)), QStringLiteral("default")}},
        {"ActionInvoked", "us", {QVariant::fromValue(quint32(0)), QStringLiteral("default")}},
        {"NotificationClosed", "su", {QString::number(id), QVariant::fromValue(quint32(2))}},
        {"NotificationClosed", "iu", {qint32(id), QVariant::fromValue(quint32(2))}},
        {"NotificationClosed", "u", {QVariant::fromValue(id)}},
        {"NotificationClosed", "us", {QVariant::fromValue(id), QStringLiteral("2")}},
        {"NotificationClosed", "uu", {QVariant::fromValue(quint32(999)), QVariant::fromValue(quint32(2))}},
    };
    // Checks that the mock accepted each request. Otherwise a signal that was not emitted would
    // pass for one that the centre ignored.
    for (const auto &each : malformed)
        ASSERT_TRUE(
            daemon.emitSignal(QString::fromLatin1(each.name), QString::fromLatin1(each.signature), each.arguments))
            << each.name << " " << each.signature;
    // The same signals from someone who is not the notification service.
    for (const char *name : {"ActionInvoked", "NotificationClosed"}) {
        // Path, interface and member equal those of the service, so the sender is what sets this
        // signal apart.
        QDBusMessage forged =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(name));
        // The arguments have the proper types and the real id. A refusal can therefore not be put
        // down to their form.
        if (QByteArray(name) == "ActionInvoked")
            forged << id << QStringLiteral("default");
        else
            forged << id << quint32(2);
        ASSERT_TRUE(daemon.control().send(forged));
    }
    // A well-formed click after all of them: once it has arrived, so have the ones before.
    ASSERT_TRUE(daemon.emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                                  {QVariant::fromValue(id), QStringLiteral("default")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.activated.isEmpty(); }, 5000));
    // Leaves time for a second, mistaken activation to arrive before they are counted.
    QTest::qWait(100);
    EXPECT_EQ(delegate.activated.size(), 1);
    // The notification is still listed, so none of the bogus close signals took effect. A click
    // does not take it off the list either.
    ASSERT_EQ(center->deliveredNotifications().size(), 1);
    EXPECT_EQ(center->deliveredNotifications().first().identifier, QStringLiteral("target"));
}

TEST_F(UserNotificationCenterTest, ScheduledNotificationIsDeliveredOnTheNextTurn)
{
    center->scheduleNotification(exportNotification(QStringLiteral("later")));
    // Checked before the event loop runs: scheduling alone must not deliver.
    EXPECT_TRUE(center->deliveredNotifications().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !center->deliveredNotifications().isEmpty(); }, 5000));
    EXPECT_EQ(center->deliveredNotifications().first().identifier, QStringLiteral("later"));
    EXPECT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), 1));
}

TEST_F(UserNotificationCenterTest, WhileActiveOnlyWhatTheDelegateWantsIsShown)
{
    // Not asked while the application is in the background.
    deliverAndWait(exportNotification(QStringLiteral("background")));
    EXPECT_TRUE(delegate.asked.isEmpty());

    center->active = true;
    delegate.answer = false;
    // Delivered without waiting, because a declined notification makes no call that
    // deliverAndWait() could see.
    center->deliverNotification(exportNotification(QStringLiteral("declined")));
    delegate.answer = true;
    deliverAndWait(exportNotification(QStringLiteral("wanted")));
    // The one from the background is absent, and the other two appear in the order they were
    // delivered.
    EXPECT_EQ(delegate.asked, (QStringList{"declined", "wanted"}));

    const QList<QVariantList> calls = daemon.calls(QStringLiteral("Notify"));
    // The two calls belong to "background" and "wanted".
    ASSERT_EQ(calls.size(), 2) << "the declined one is not sent";
    EXPECT_EQ(calls.at(1).at(3), QVariant(QStringLiteral("Export Complete")));
    const QList<UserNotification> delivered = center->deliveredNotifications();
    ASSERT_EQ(delivered.size(), 3) << "but it is recorded as delivered";
    // The list keeps the order of delivery: "background" at 0, "declined" at 1 and "wanted" at 2.
    EXPECT_EQ(delivered.at(1).identifier, QStringLiteral("declined"));
    EXPECT_FALSE(delivered.at(1).presented);
    EXPECT_TRUE(delivered.at(2).presented);

    // Without a delegate nothing is shown while active.
    center->setDelegate(nullptr);
    center->deliverNotification(exportNotification(QStringLiteral("no delegate")));
    // Gives a call that should not come time to arrive; the count must stay at two.
    QTest::qWait(100);
    EXPECT_EQ(daemon.calls(QStringLiteral("Notify")).size(), 2);
}

// Exercises the real check, which the fixture's centre overrides. It needs a platform on which a
// window can become active.
TEST(UserNotificationCenterApplicationStateTest, ActiveWhileAWindowOfTheApplicationIsActive)
{
    QWidget window;
    window.show();
    window.activateWindow();
    // Windows become active asynchronously, so both the window and the application state are
    // polled instead of being read once.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(QTest::qWaitFor([] { return UserNotificationCenter::isApplicationActive(); }, 5000));
}

// The bus is there but nobody serves notifications.
class UserNotificationCenterWithoutServiceTest : public UserNotificationCenterTest {
protected:
    bool withDaemon() const override { return false; }
};

TEST_F(UserNotificationCenterWithoutServiceTest, DeliveryIsRecordedAndLoggedOnce)
{
    delegate.answer = true; // shown whether or not the application is active
    // Created after SetUp has run, so it counts only warnings from the deliveries below and not
    // from connecting.
    LogCapture log;
    center->deliverNotification(exportNotification(QStringLiteral("one")));
    center->deliverNotification(exportNotification(QStringLiteral("two")));
    // The bus refuses a call to a name without an owner, and that answer may take some turns of
    // the event loop. Hence the wait until both records exist and are marked as not presented.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto delivered = center->deliveredNotifications();
            return delivered.size() == 2 && !delivered.at(0).presented && !delivered.at(1).presented;
        },
        5000));
    // Two deliveries failed but one line is written, so the centre does not repeat the warning.
    // The lines are printed if the count is off.
    EXPECT_EQ(log.lines().size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    // Removal works by identifier even though no service ever gave this notification an id.
    center->removeDeliveredNotification(exportNotification(QStringLiteral("one")));
    EXPECT_EQ(center->deliveredNotifications().size(), 1);
}

TEST(UserNotificationCenterWithoutBusTest, DeliveryIsRecordedAndLoggedOnce)
{
    const QString name = QStringLiteral("notification-test-no-bus");
    QTemporaryDir folder;
    // The socket path lies in a new, empty folder, so nothing can be listening there and the
    // centre is given a connection that is not connected.
    UserNotificationCenter center(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("none")), name));
    RecordingDelegate delegate;
    delegate.answer = true; // shown whether or not the application is active
    center.setDelegate(&delegate);
    LogCapture log;
    center.deliverNotification(exportNotification(QStringLiteral("one")));
    // One notification is delivered directly and one through the schedule, so the single warning
    // expected below covers both ways in.
    center.scheduleNotification(exportNotification(QStringLiteral("two")));
    // The scheduled one arrives on a later turn of the event loop, so the list is polled until it
    // holds both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return center.deliveredNotifications().size() == 2; }, 5000));
    for (const UserNotification &notification : center.deliveredNotifications())
        EXPECT_FALSE(notification.presented);
    EXPECT_EQ(log.lines().size(), 1);
    center.removeAllDeliveredNotifications();
    EXPECT_TRUE(center.deliveredNotifications().isEmpty());
    // The name is fixed here, not random, so it is given up for a later connection in the same
    // process.
    QDBusConnection::disconnectFromBus(name);
}

TEST(UserNotificationCenterWithoutBusTest, DefaultCenterWorksWithoutASessionBus)
{
    // The test environment points the session bus at a socket that does not exist, which the center says once.
    const testing_support::ExpectQtWarning noDesktop(QStringLiteral("User notifications are not shown on the desktop"));
    // The guard above has to exist before this first use, so that a warning given on creation
    // falls within its lifetime too.
    UserNotificationCenter &center = UserNotificationCenter::defaultUserNotificationCenter();
    RecordingDelegate delegate;
    // Keeps the outcome the same whether or not the application happens to be active.
    delegate.answer = true;
    center.setDelegate(&delegate);
    // The same object must come back on a second request. State left in it would therefore be seen
    // by later tests in this process.
    EXPECT_EQ(&center, &UserNotificationCenter::defaultUserNotificationCenter());
    center.deliverNotification(exportNotification(QStringLiteral("default")));
    ASSERT_EQ(center.deliveredNotifications().size(), 1);
    center.removeAllDeliveredNotifications();
    EXPECT_TRUE(center.deliveredNotifications().isEmpty());
    // The default centre outlives this test while the delegate is a local variable, so the pointer
    // must be taken back before the function ends.
    center.setDelegate(nullptr);
}

} // namespace
