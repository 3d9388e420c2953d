#include "TWPendingUserWorkToken.h"

#include "InMemoryPowerManagement.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "OperationQueue.h"
#include "PersistentStoreCoordinator.h"
#include "ProcessTermination.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

using power::ProcessTermination;
using namespace std::chrono_literals;

// Global because a Qt message handler is a plain function and cannot carry a fixture pointer;
// SetUp empties it for each test.
QStringList capturedLog;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog.append(message);
}

// Every test runs against the in-memory power manager and a clock it sets by hand; the termination counts are
// process-wide, so tests compare them with what they were before.
class TWPendingUserWorkTokenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        powerManagement = std::make_shared<power::InMemoryPowerManagement>();
        power::PowerManagement::setShared(powerManagement);
        // The clock reads the `uptime` member through `this`, so a test moves time by assigning to
        // it. TearDown has to remove the source before the fixture is destroyed.
        TWPendingUserWorkToken::setSystemUptimeSource([this] { return uptime; });
        suddenBefore = ProcessTermination::suddenTerminationDisabledCount();
        automaticBefore = ProcessTermination::automaticTerminationDisabledCount();
        capturedLog.clear();
        previousHandler = qInstallMessageHandler(captureMessage);
    }

    // Tokens local to a test body are already gone here, so their release still reached the
    // in-memory manager and the captured log.
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        TWPendingUserWorkToken::setSystemUptimeSource(nullptr);
        power::PowerManagement::setShared(nullptr);
    }

    int suddenBlocks() const { return ProcessTermination::suddenTerminationDisabledCount() - suddenBefore; }
    int automaticBlocks() const { return ProcessTermination::automaticTerminationDisabledCount() - automaticBefore; }

    std::shared_ptr<power::InMemoryPowerManagement> powerManagement;
    // In seconds; a token created before a test changes it starts at 100.
    double uptime = 100.0;
    int suddenBefore = 0;
    int automaticBefore = 0;
    QtMessageHandler previousHandler = nullptr;
};

// Two tokens overlap so that the counts can show one release at a time. An assertion ID of 0 means
// that no sleep block is held.
TEST_F(TWPendingUserWorkTokenTest, EachTokenHoldsOneBlockUntilInvalidatedOnce)
{
    auto first = std::make_shared<TWPendingUserWorkToken>(QStringLiteral("Importing"));
    auto second =
        TWPendingUserWorkToken::tokenWithReasonFormat("%s waiting until app has finished launching", "openFiles");
    EXPECT_EQ(second->reason(), QStringLiteral("openFiles waiting until app has finished launching"));
    EXPECT_EQ(suddenBlocks(), 2);
    EXPECT_EQ(automaticBlocks(), 2);
    EXPECT_TRUE(ProcessTermination::automaticTerminationReasons().contains(QStringLiteral("Importing")));
    EXPECT_EQ(powerManagement->heldInhibitorReasons(),
              (QStringList{"Importing", "openFiles waiting until app has finished launching"}));
    EXPECT_NE(first->powerAssertionID(), 0u);
    EXPECT_FALSE(ProcessTermination::isSuddenTerminationAllowed());

    first->invalidate();
    // If this lowered the counts again, it would take away the block that belongs to `second`.
    first->invalidate();
    EXPECT_TRUE(first->isInvalidated());
    EXPECT_EQ(first->powerAssertionID(), 0u);
    EXPECT_EQ(suddenBlocks(), 1) << "a second invalidate changes nothing";
    EXPECT_EQ(automaticBlocks(), 1);
    EXPECT_FALSE(ProcessTermination::automaticTerminationReasons().contains(QStringLiteral("Importing")));
    EXPECT_EQ(powerManagement->heldInhibitorReasons().size(), 1);

    second->invalidate();
    EXPECT_EQ(suddenBlocks(), 0);
    EXPECT_EQ(automaticBlocks(), 0);
    EXPECT_TRUE(powerManagement->heldInhibitorReasons().isEmpty());
    // Failed power calls are logged, so an empty log shows that both assertions were released
    // without error.
    EXPECT_TRUE(capturedLog.isEmpty()) << capturedLog.join('\n').toStdString();
}

TEST_F(TWPendingUserWorkTokenTest, DroppedTokenLiftsItsBlocks)
{
    {
        // The inner scope holds the only reference; its end destroys the token without an
        // invalidate() call.
        auto token = std::make_shared<TWPendingUserWorkToken>(QStringLiteral("Forgotten"));
        EXPECT_EQ(suddenBlocks(), 1);
    }
    EXPECT_EQ(suddenBlocks(), 0);
    EXPECT_EQ(automaticBlocks(), 0);
    EXPECT_TRUE(powerManagement->heldInhibitorReasons().isEmpty());
}

TEST_F(TWPendingUserWorkTokenTest, IdleSleepPartIsOptionalAndReleasedOnItsOwn)
{
    // Lives to the end of the test, which is why the later termination counts are 2 and not 1.
    TWPendingUserWorkToken awakeless(QStringLiteral("No sleep block"), false);
    EXPECT_EQ(awakeless.powerAssertionID(), 0u);
    EXPECT_EQ(powerManagement->inhibitCount(), 0);
    EXPECT_EQ(suddenBlocks(), 1);

    TWPendingUserWorkToken token(QStringLiteral("Exporting"));
    EXPECT_EQ(powerManagement->inhibitCount(), 1);
    // Gives up the sleep block alone. The token stays valid and keeps both termination blocks.
    token.invalidateIdleSleep();
    EXPECT_EQ(token.powerAssertionID(), 0u);
    EXPECT_TRUE(powerManagement->heldInhibitorReasons().isEmpty());
    EXPECT_FALSE(token.isInvalidated());
    EXPECT_EQ(suddenBlocks(), 2) << "termination stays blocked";
    EXPECT_EQ(automaticBlocks(), 2);
}

TEST_F(TWPendingUserWorkTokenTest, AssertionLapsesAfterHalfAnHourWhileTerminationStaysBlocked)
{
    TWPendingUserWorkToken token(QStringLiteral("Long import"));
    // 1800 seconds are the half hour after which the sleep block ends by itself.
    EXPECT_EQ(powerManagement->pendingTimeouts(), (QList<std::chrono::milliseconds>{1800s}));
    // Fires the pending timeout at once instead of waiting for it.
    powerManagement->lapseTimeouts();
    EXPECT_TRUE(powerManagement->heldInhibitorReasons().isEmpty()) << "the machine may sleep again";
    EXPECT_EQ(suddenBlocks(), 1);
    EXPECT_EQ(automaticBlocks(), 1);

    token.invalidate();
    EXPECT_EQ(token.powerAssertionID(), 0u) << "a lapsed assertion is still released without error";
    // Lapsing ends the effect of the assertion but not the token's claim on it; invalidate() still
    // has to release it, or it would remain in this count.
    EXPECT_EQ(powerManagement->assertionCount(), 0);
    EXPECT_TRUE(capturedLog.isEmpty()) << capturedLog.join('\n').toStdString();
}

TEST_F(TWPendingUserWorkTokenTest, UnavailablePowerManagerIsLoggedOnceAndTerminationStillBlocked)
{
    // Comes before the token is created, because the constructor is what requests the assertion.
    powerManagement->setAvailable(false);
    auto token = std::make_shared<TWPendingUserWorkToken>(QStringLiteral("Offline"));
    EXPECT_EQ(token->powerAssertionID(), 0u);
    EXPECT_EQ(suddenBlocks(), 1);
    // Fatal, since first() on an empty list is not allowed.
    ASSERT_EQ(capturedLog.size(), 1);
    EXPECT_TRUE(capturedLog.first().startsWith(QStringLiteral("<TWPendingUserWorkToken 0x")));
    EXPECT_TRUE(capturedLog.first().endsWith(QStringLiteral(": Error 1 creating power assertion")))
        << capturedLog.first().toStdString();
    token->invalidate();
    EXPECT_EQ(suddenBlocks(), 0);
    EXPECT_EQ(capturedLog.size(), 1) << "nothing to release, nothing more to say";

    // Every later token fails alike (a start-up makes dozens): the first line said it.
    std::vector<std::shared_ptr<TWPendingUserWorkToken>> later;
    // The vector keeps all 40 alive together. The first token is already invalidated, so the block
    // count is exactly 40.
    for (int index = 0; index < 40; ++index)
        later.push_back(std::make_shared<TWPendingUserWorkToken>(QStringLiteral("Offline %1").arg(index)));
    EXPECT_EQ(suddenBlocks(), 40) << "termination is blocked all the same";
    EXPECT_EQ(capturedLog.size(), 1) << capturedLog.join('\n').toStdString();

    // Another power manager failing is news again.
    auto another = std::make_shared<power::InMemoryPowerManagement>();
    another->setAvailable(false);
    power::PowerManagement::setShared(another);
    TWPendingUserWorkToken elsewhere(QStringLiteral("Elsewhere"));
    // The logged-once rule applies per power manager: one line for the first, one for this one.
    EXPECT_EQ(capturedLog.size(), 2);
}

TEST_F(TWPendingUserWorkTokenTest, DescriptionShowsStateAndKeepsTheActiveTimeOnceInvalidated)
{
    TWPendingUserWorkToken token(QStringLiteral("Saving covers"));
    const QString address = QStringLiteral("0x") + QString::number(quintptr(&token), 16);
    // 101.25 − 100 = 1.25 lies exactly halfway between two tenths and is expected to print as 1.2.
    uptime = 101.25;
    EXPECT_EQ(token.description(),
              QStringLiteral("<TWPendingUserWorkToken %1 active for 1.2s, reason: \"Saving covers\">").arg(address));
    uptime = 102.5;
    token.invalidate();
    // Time moves on after the invalidation at 102.5, but the active time must stay at 102.5 − 100
    // = 2.5.
    uptime = 5000.0;
    EXPECT_DOUBLE_EQ(token.activeUptime(), 2.5);
    EXPECT_EQ(token.description(),
              QStringLiteral("<TWPendingUserWorkToken %1 (invalidated) active for 2.5s, reason: \"Saving covers\">")
                  .arg(address));

    TWPendingUserWorkToken unnamed;
    EXPECT_TRUE(unnamed.description().endsWith(QStringLiteral("reason: \"(null)\">")));
    // NaN marks a token that has not been invalidated. It is unequal even to itself, so it needs
    // isnan().
    EXPECT_TRUE(std::isnan(unnamed.invalidatedUptime()));
}

// A context on an in-memory store with one entity to edit.
class TWPendingUserWorkTokenContextTest : public TWPendingUserWorkTokenTest {
protected:
    // The base part runs first, so the power manager and clock are in place before a context can
    // cause a token. A failed ASSERT in SetUp makes GoogleTest skip the test body.
    void SetUp() override
    {
        TWPendingUserWorkTokenTest::SetUp();
        auto model = coredata::ManagedObjectModel::modelFromJSON(
            R"({"entities": [{"name": "Note", "attributes": [{"name": "text", "type": "string"}]}]})");
        ASSERT_TRUE(model);
        auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(model);
        ASSERT_TRUE(coordinator->addPersistentStore(coredata::InMemoryStoreType, {}, {}, nullptr));
        context = std::make_shared<coredata::ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
    }

    // Inserting an object is enough to leave the context with unsaved changes; no attribute has to
    // be set.
    void edit() { context->insertNewObjectForEntityForName(QStringLiteral("Note")); }

    void save()
    {
        foundation::Error error;
        ASSERT_TRUE(context->save(&error));
    }

    // Runs the event loop until the main queue is empty, which lets a queued token retirement take
    // place. It fails if that does not happen within qWaitFor's time limit.
    static void drainMainQueue()
    {
        ASSERT_TRUE(QTest::qWaitFor([] { return foundation::OperationQueue::mainQueue().operationCount() == 0; }));
    }

    std::shared_ptr<coredata::ManagedObjectContext> context;
};

TEST_F(TWPendingUserWorkTokenContextTest, TokenLivesWhileChangesAreUnsavedAndOneMainQueueTurnAfterTheSave)
{
    TWPendingUserWorkToken::disableAutomaticAndSuddenTerminationWhenManagedObjectContextHasUnsavedChanges(*context);
    EXPECT_EQ(suddenBlocks(), 0) << "a clean context holds no token";

    edit();
    EXPECT_EQ(suddenBlocks(), 1);
    // Fatal because last() below needs an entry.
    ASSERT_EQ(ProcessTermination::automaticTerminationReasons().size(), automaticBefore + 1);
    EXPECT_TRUE(ProcessTermination::automaticTerminationReasons().last().endsWith(" has unsaved changes"));
    EXPECT_EQ(powerManagement->heldInhibitorReasons().size(), 1);

    save();
    // A save ends the token in two steps: the sleep block goes at once, the termination blocks
    // only when the main queue gets to the queued retirement.
    EXPECT_TRUE(powerManagement->heldInhibitorReasons().isEmpty()) << "sleep is allowed right after the save";
    EXPECT_EQ(suddenBlocks(), 1) << "termination waits for the work queued behind the save";
    drainMainQueue();
    EXPECT_EQ(suddenBlocks(), 0);
    EXPECT_EQ(automaticBlocks(), 0);
}

TEST_F(TWPendingUserWorkTokenContextTest, ChangesPresentWhenFollowingStartsCountAtOnce)
{
    edit();
    TWPendingUserWorkToken::disableAutomaticAndSuddenTerminationWhenManagedObjectContextHasUnsavedChanges(*context);
    EXPECT_EQ(suddenBlocks(), 1);
    // Drops the last reference, which destroys the context while its change is still unsaved.
    context.reset();
    EXPECT_EQ(suddenBlocks(), 0) << "the follower ends with its context, and its token with it";
    EXPECT_EQ(automaticBlocks(), 0);
}

TEST_F(TWPendingUserWorkTokenContextTest, NewChangeWhileRetiringReplacesTheRetiringToken)
{
    TWPendingUserWorkToken::disableAutomaticAndSuddenTerminationWhenManagedObjectContextHasUnsavedChanges(*context);
    edit();
    save();
    // The queue has not been drained since the save, so the first token is still waiting to retire
    // when this change arrives.
    edit();
    EXPECT_EQ(suddenBlocks(), 1) << "the retiring token went at once; the new one holds the block";
    EXPECT_EQ(powerManagement->heldInhibitorReasons().size(), 1);
    // Runs the retirement queued by the first save. It must apply to that token alone; otherwise
    // the unsaved second change would lose its block.
    drainMainQueue();
    EXPECT_EQ(suddenBlocks(), 1) << "the queued retirement leaves the new token alone";

    save();
    drainMainQueue();
    EXPECT_EQ(suddenBlocks(), 0);
    // Two tokens over the whole test, each with one request for a sleep block.
    EXPECT_EQ(powerManagement->inhibitCount(), 2);
}

} // namespace
