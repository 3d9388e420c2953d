/*
 * Tests the bookkeeping of idle-sleep assertions against an in-memory power manager. Creating an
 * assertion gives a non-zero number and takes an inhibitor, and releasing that number ends both. A
 * time-out ends just the inhibitor, so the count of assertions and the count of active ones can
 * differ.
 */
#include "InMemoryPowerManagement.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(PowerManagementTest, AssertionsHoldInhibitorsUntilReleasedOnce)
{
    auto powerManagement = std::make_shared<power::InMemoryPowerManagement>();
    // Starts at a value other than PowerSuccess, so the check below shows that the call wrote it.
    int error = -1;
    const quint32 first = powerManagement->createIdleSleepAssertion(QStringLiteral("first"), 1800s, &error);
    EXPECT_EQ(error, power::PowerSuccess);
    const quint32 second = powerManagement->createIdleSleepAssertion(QStringLiteral("second"), 1800s, &error);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(powerManagement->heldInhibitorReasons(), (QStringList{"first", "second"}));
    EXPECT_EQ(powerManagement->activeAssertionCount(), 2);

    EXPECT_TRUE(powerManagement->releaseAssertion(first, &error));
    EXPECT_EQ(powerManagement->heldInhibitorReasons(), QStringList{"second"});
    EXPECT_FALSE(powerManagement->releaseAssertion(first, &error));
    EXPECT_EQ(error, power::PowerNoSuchAssertion);
    // Zero is what a failed create returns, so it never names an assertion.
    EXPECT_FALSE(powerManagement->releaseAssertion(0, &error));
    // Counts inhibitors taken, not held: still 2, though one has been released.
    EXPECT_EQ(powerManagement->inhibitCount(), 2);
}

TEST(PowerManagementTest, TimeOutEndsTheInhibitorButNotTheAssertion)
{
    auto powerManagement = std::make_shared<power::InMemoryPowerManagement>();
    const quint32 lapsing = powerManagement->createIdleSleepAssertion(QStringLiteral("lapsing"), 1800s);
    const quint32 released = powerManagement->createIdleSleepAssertion(QStringLiteral("released"), 60s);
    // A duration of zero means no time-out, so two are pending for three assertions.
    const quint32 endless = powerManagement->createIdleSleepAssertion(QStringLiteral("endless"), 0s);
    EXPECT_EQ(powerManagement->pendingTimeouts(), (QList<std::chrono::milliseconds>{1800s, 60s}));
    ASSERT_TRUE(powerManagement->releaseAssertion(released));

    // Runs the time-outs by hand, with no real waiting. "lapsing" and "endless" remain as
    // assertions, and of these "endless" alone is still active.
    powerManagement->lapseTimeouts();
    EXPECT_EQ(powerManagement->heldInhibitorReasons(), QStringList{"endless"}) << "a released one lapses quietly";
    EXPECT_EQ(powerManagement->assertionCount(), 2);
    EXPECT_EQ(powerManagement->activeAssertionCount(), 1);
    EXPECT_TRUE(powerManagement->releaseAssertion(lapsing)) << "a lapsed assertion is still released normally";
    EXPECT_TRUE(powerManagement->releaseAssertion(endless));
    EXPECT_EQ(powerManagement->assertionCount(), 0);
}

TEST(PowerManagementTest, UnavailablePowerManagerGivesNoAssertion)
{
    auto powerManagement = std::make_shared<power::InMemoryPowerManagement>();
    powerManagement->setAvailable(false);
    int error = power::PowerSuccess;
    EXPECT_EQ(powerManagement->createIdleSleepAssertion(QStringLiteral("nothing"), 1800s, &error), 0u);
    EXPECT_EQ(error, power::PowerNotAvailable);
    // A failed create must leave nothing behind, neither a time-out nor an assertion.
    EXPECT_TRUE(powerManagement->pendingTimeouts().isEmpty());
    EXPECT_EQ(powerManagement->assertionCount(), 0);
}
