/*
 * Checks how a notification carries the identifier of a library source and what happens when the
 * user clicks it. Most activation tests put notifications into the default centre, hand one to the
 * delegate directly, and then look at the selected source, the beeps and the notifications that
 * remain. That centre is shared by the whole process, so the fixture empties it before and after
 * each test. The last test takes the longer way round, through a private D-Bus and a mock
 * notification service.
 */
#include "TWUserNotificationCenterDelegate.h"
#include "../../Platform/UserNotifications/NotificationDaemonMock.h"
#include "OpenLibraryDocumentFixture.h"
#include "TWRootSource.h"
#include "TWSourceUserNotificationInfo.h"
#include "UserNotification.h"
#include "UserNotificationCenter.h"

#include <QtCore/QUuid>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using usernotifications::UserNotification;
using usernotifications::UserNotificationCenter;

namespace {

// Identifiers of two sources that the fixture's library contains; the tests look them up through
// the root source.
const QString ownedItems = QStringLiteral("Library/OwnedItems");
const QString wishlist = QStringLiteral("Library/Wishlist");

UserNotification notificationAbout(const QString &identifier, const QString &sourceIdentifier)
{
    UserNotification notification;
    notification.identifier = identifier;
    notification.title = QStringLiteral("Export Complete");
    // A null identifier leaves userInfo empty, which makes a notification that names no source at
    // all.
    if (!sourceIdentifier.isNull())
        notification.userInfo = TWSourceUserNotificationInfo{sourceIdentifier}.dictionary();
    return notification;
}

// Keeps the order of the list, so comparisons made with it check the order of the notifications as
// well as their presence.
QStringList identifiers(const QList<UserNotification> &notifications)
{
    QStringList identifiers;
    for (const UserNotification &notification : notifications)
        identifiers.append(notification.identifier);
    return identifiers;
}

// Lines the application writes to the system log while it lives.
class SystemLogCapture {
public:
    SystemLogCapture()
    {
        // The lines are static, so those of an earlier capture are dropped here. Two captures
        // alive at once would share one list.
        s_lines.clear();
        // Qt takes a plain function pointer as message handler, so the lambda can't capture this
        // and has to write to static storage. While it is installed, messages are collected and
        // not passed on to the previous handler.
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { s_lines.append(text); });
    }
    ~SystemLogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST(TWSourceUserNotificationInfoTest, WritesOnlyWhatIsSet)
{
    // Fields left at their defaults produce no key, so the dictionary has exactly one entry, with
    // neither alwaysPresent nor type.
    EXPECT_EQ(TWSourceUserNotificationInfo{ownedItems}.dictionary(),
              (QVariantMap{{"sourcePersistentIdentifier", ownedItems}}));
    const QVariantMap publishing =
        TWSourceUserNotificationInfo{QStringLiteral("Site/1"), true, TWSourceUserNotificationInfo::publishStatusType}
            .dictionary();
    EXPECT_EQ(publishing, (QVariantMap{{"sourcePersistentIdentifier", QStringLiteral("Site/1")},
                                       {"alwaysPresent", true},
                                       {"type", QStringLiteral("publishStatus")}}));
    // Pins the stored type itself: comparing variants by value need not tell true from the number
    // 1.
    EXPECT_EQ(publishing.value(QStringLiteral("alwaysPresent")).metaType().id(), QMetaType::Bool);
}

TEST(TWSourceUserNotificationInfoTest, MistypedValuesReadAsMissing)
{
    // Each value has the wrong type for its key. QVariant could turn 7 into the text "7", but the
    // reader must not convert: each field keeps its default.
    const TWSourceUserNotificationInfo read = TWSourceUserNotificationInfo::fromDictionary(
        {{"sourcePersistentIdentifier", 7}, {"alwaysPresent", QStringLiteral("YES")}, {"type", true}});
    EXPECT_TRUE(read.sourcePersistentIdentifier.isNull());
    EXPECT_FALSE(read.alwaysPresent);
    EXPECT_TRUE(read.type.isNull());
    // The counterpart with correct types: what dictionary() writes must be read back unchanged.
    const TWSourceUserNotificationInfo roundTrip = TWSourceUserNotificationInfo::fromDictionary(
        TWSourceUserNotificationInfo{QStringLiteral("Site/1"), true, QStringLiteral("publishStatus")}.dictionary());
    EXPECT_EQ(roundTrip.sourcePersistentIdentifier, QStringLiteral("Site/1"));
    EXPECT_TRUE(roundTrip.alwaysPresent);
    EXPECT_EQ(roundTrip.type, QStringLiteral("publishStatus"));
}

TEST(TWUserNotificationCenterDelegateTest, ShouldPresentOnlyWhenAlwaysPresentIsYes)
{
    // Numbers count by being zero or not, while text and lists count as no, even "YES". An invalid
    // variant marks the case in which the key is absent.
    const struct {
        const char *name;
        QVariant alwaysPresent;
        bool expected;
    } cases[] = {
        {"YES", true, true},
        {"NO", false, false},
        {"missing", QVariant(), false},
        {"a number other than zero", 1, true},
        {"zero", 0, false},
        {"the string YES", QStringLiteral("YES"), false},
        {"a list", QVariantList{true}, false},
    };
    TWUserNotificationCenterDelegate delegate;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        UserNotification notification = notificationAbout(QStringLiteral("status"), QStringLiteral("Site/1"));
        // Inserting the invalid variant would create the key with an empty value, which is a
        // different case from a missing key.
        if (each.alwaysPresent.isValid())
            notification.userInfo.insert(QStringLiteral("alwaysPresent"), each.alwaysPresent);
        EXPECT_EQ(
            delegate.shouldPresentNotification(UserNotificationCenter::defaultUserNotificationCenter(), notification),
            each.expected);
    }
}

// A library open in the document, the default centre (there is no session bus in tests, so it only records)
// holding the notifications, and a delegate that finds the library in the fixture.
struct UserNotificationActivation : OpenLibraryDocumentFixture {
    void SetUp() override
    {
        // The base class opens the document, so it must run before document is read below.
        OpenLibraryDocumentFixture::SetUp();
        center().removeAllDeliveredNotifications();
        // The provider reads the member at each call, so a test can take the library away and
        // bring it back just by assigning frontmost.
        delegate.setFrontmostLibraryDocumentProvider([this] { return frontmost; });
        frontmost = document;
    }

    void TearDown() override
    {
        center().removeAllDeliveredNotifications();
        OpenLibraryDocumentFixture::TearDown();
    }

    static UserNotificationCenter &center() { return UserNotificationCenter::defaultUserNotificationCenter(); }
    TWRootSource *root() const { return document->rootSource(); }
    TWSourceViewController *selected() const
    {
        // Null when nothing or more than one source is selected. A comparison with a source
        // therefore also demands that it is the sole selection.
        return root()->selectedSources().size() == 1 ? root()->selectedSources().first().get() : nullptr;
    }

    // Three notifications of the owned items, one of the wish list, one naming no source.
    void deliverSeveral()
    {
        // The sources are interleaved on purpose, so that removing one source's notifications has
        // to pick out entries that are not next to each other and keep the rest in order.
        center().deliverNotification(notificationAbout(QStringLiteral("export 1"), ownedItems));
        center().deliverNotification(notificationAbout(QStringLiteral("wish"), wishlist));
        center().deliverNotification(notificationAbout(QStringLiteral("export 2"), ownedItems));
        center().deliverNotification(notificationAbout(QStringLiteral("no source"), QString()));
        center().deliverNotification(notificationAbout(QStringLiteral("export 3"), ownedItems));
    }

    UserNotification delivered(const QString &identifier) const
    {
        for (const UserNotification &notification : center().deliveredNotifications())
            if (notification.identifier == identifier)
                return notification;
        // Records a failure without stopping the test, which then continues with an empty
        // notification.
        ADD_FAILURE() << "not delivered: " << identifier.toStdString();
        return {};
    }

    TWUserNotificationCenterDelegate delegate;
    LibraryDocument *frontmost = nullptr;
};

TEST_F(UserNotificationActivation, ClickSelectsTheSourceAndRemovesItsNotifications)
{
    TWSourceViewController *owned = root()->sourceWithPersistentIdentifier(ownedItems);
    ASSERT_NE(owned, nullptr);
    // Moves the selection away first, so that finding the owned items selected later must be the
    // effect of the click.
    root()->selectSource(root()->sourceWithPersistentIdentifier(wishlist));
    ASSERT_NE(selected(), owned);
    deliverSeveral();

    // The middle one of three is clicked, so the check at the end shows that "export 1" and
    // "export 3" go along with it.
    UserNotification clicked = delivered(QStringLiteral("export 2"));
    clicked.activationType = UserNotification::ActivationTypeContentsClicked;
    delegate.didActivateNotification(center(), clicked);

    EXPECT_EQ(selected(), owned);
    EXPECT_EQ(root()->sourceForDisplay(), owned);
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(identifiers(center().deliveredNotifications()), (QStringList{"wish", "no source"}))
        << "every notification of the source goes, the others stay";
}

TEST_F(UserNotificationActivation, ClickLeavesEditingMode)
{
    root()->setEditing(true);
    ASSERT_TRUE(root()->isEditing());
    center().deliverNotification(notificationAbout(QStringLiteral("export"), ownedItems));
    // One click has to do both: end editing and select the source.
    delegate.didActivateNotification(center(), delivered(QStringLiteral("export")));
    EXPECT_FALSE(root()->isEditing());
    EXPECT_EQ(selected(), root()->sourceWithPersistentIdentifier(ownedItems));
}

TEST_F(UserNotificationActivation, ClickForAGoneSourceBeepsLogsAndStillRemoves)
{
    // Has the form of a source identifier, but the library holds no such source.
    const QString gone = QStringLiteral("Shelf/5D3F0B6E-0000-4000-8000-000000000001");
    center().deliverNotification(notificationAbout(QStringLiteral("gone 1"), gone));
    center().deliverNotification(notificationAbout(QStringLiteral("gone 2"), gone));
    center().deliverNotification(notificationAbout(QStringLiteral("export"), ownedItems));
    TWSourceViewController *before = selected();

    // Installed after the notifications are delivered, so the captured lines start with the click.
    SystemLogCapture log;
    delegate.didActivateNotification(center(), delivered(QStringLiteral("gone 1")));

    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Beep! No source for activated user notification; sourcePersistentIdentifier ") + gone))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(selected(), before) << "the selection stays";
    // "gone 2" was not clicked and its source can't be found, yet it goes too: removal compares
    // identifiers and doesn't need the source itself.
    EXPECT_EQ(identifiers(center().deliveredNotifications()), QStringList{"export"});
}

TEST_F(UserNotificationActivation, ClickBeforeTheLibraryIsOpenWaitsForIt)
{
    root()->selectSource(root()->sourceWithPersistentIdentifier(wishlist));
    center().deliverNotification(notificationAbout(QStringLiteral("export"), ownedItems));
    // With no document in front the delegate has nowhere to look for the source, so the click has
    // to be kept for later.
    frontmost = nullptr;
    delegate.didActivateNotification(center(), delivered(QStringLiteral("export")));
    // Tried again each second while there is no library.
    QTest::qWait(1500);
    // One and a half seconds leave time for a retry that still finds no library. Until one
    // succeeds, neither the selection nor the notification may change.
    EXPECT_EQ(selected(), root()->sourceWithPersistentIdentifier(wishlist));
    EXPECT_EQ(center().deliveredNotifications().size(), 1);

    // The next retry reads this through the provider. The wait of up to 3 seconds leaves room for
    // more than one attempt at one-second intervals.
    frontmost = document;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return selected() == root()->sourceWithPersistentIdentifier(ownedItems); }, 3000));
    EXPECT_TRUE(center().deliveredNotifications().isEmpty());
    // Waiting for the library is not a failure; the beep belongs to a source that can't be found
    // in an open library.
    EXPECT_EQ(beeps, 0);
}

TEST_F(UserNotificationActivation, RemovalBySourceSkipsNotificationsNamingNone)
{
    deliverSeveral();
    // Without this rule, an empty identifier could match "no source", whose identifier is missing.
    // The count stays at 5, drops to 4 with the wish list's notification, and ends at 1 after the
    // three exports.
    delegate.removeNotificationsWithSourcePersistentIdentifier(QString());
    EXPECT_EQ(center().deliveredNotifications().size(), 5) << "an empty identifier matches nothing";
    delegate.removeNotificationsWithSourcePersistentIdentifier(wishlist);
    EXPECT_EQ(identifiers(center().deliveredNotifications()),
              (QStringList{"export 1", "export 2", "no source", "export 3"}));
    delegate.removeNotificationsWithSourcePersistentIdentifier(ownedItems);
    EXPECT_EQ(identifiers(center().deliveredNotifications()), QStringList{"no source"});
}

TEST_F(UserNotificationActivation, LoadInstallsOneDelegateForTheProcess)
{
    TWUserNotificationCenterDelegate::load();
    // The cast confirms that load put an object of this class in place, not some other delegate.
    auto *installed = dynamic_cast<TWUserNotificationCenterDelegate *>(center().delegate());
    ASSERT_NE(installed, nullptr);
    // A second call must leave the installed object where it is, hence the comparison of pointers.
    TWUserNotificationCenterDelegate::load();
    EXPECT_EQ(center().delegate(), installed);
}

// A centre for an application in the background, whatever windows other tests left active.
class BackgroundCenter : public UserNotificationCenter {
public:
    using UserNotificationCenter::UserNotificationCenter;

protected:
    // With false here, the export notification reaches the service although it doesn't set
    // alwaysPresent.
    bool applicationIsActive() const override { return false; }
};

// The whole path on a private bus with a mock notification service: posting, the click, the close.
TEST_F(UserNotificationActivation, ClickOnTheDesktopSelectsTheSourceAndClosesTheNotification)
{
    NotificationDaemonMock daemon;
    const QString problem = daemon.start();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    // Qt keeps bus connections by name for the whole process, so a random part prevents a clash
    // with another connection.
    const QString connectionName = QStringLiteral("delegate-test-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        // The inner block destroys the centre, and with it its use of the connection, before the
        // connection is closed by name below.
        BackgroundCenter desktop(QDBusConnection::connectToBus(daemon.address(), connectionName));
        desktop.setDelegate(&delegate);
        root()->selectSource(root()->sourceWithPersistentIdentifier(wishlist));

        desktop.deliverNotification(notificationAbout(QStringLiteral("export"), ownedItems));
        ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), 1));
        const QList<QVariantList> notifies = daemon.calls(QStringLiteral("Notify"));
        // Guards the call to first() below and shows that a single delivery posts a single
        // notification.
        ASSERT_EQ(notifies.size(), 1);
        // Argument 6 of the desktop Notify call is the map of hints. The userInfo travels inside
        // it under the centre's own key, and must still name the source when it arrives.
        const QVariantMap userInfo =
            notifies.first().value(6).toMap().value(UserNotificationCenter::userInfoHint).toMap();
        EXPECT_EQ(userInfo.value(QStringLiteral("sourcePersistentIdentifier")), QVariant(ownedItems));

        // The service numbers its first notification 1; its answer arrives before the signal.
        ASSERT_TRUE(daemon.emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                                      {QVariant::fromValue(quint32(1)), QStringLiteral("default")}));
        // The signal comes in through the event loop, so the selection changes some time after
        // emitSignal returns, and the test has to keep processing events until then.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return selected() == root()->sourceWithPersistentIdentifier(ownedItems); }, 5000));
        ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("CloseNotification"), 1));
        // Exactly one close, for number 1: the click takes the notification off the desktop as
        // well as out of the centre's own list.
        EXPECT_EQ(daemon.calls(QStringLiteral("CloseNotification")), (QList<QVariantList>{{QVariant(quint32(1))}}));
        EXPECT_TRUE(desktop.deliveredNotifications().isEmpty());
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

} // namespace
