/*
 * Tests the counted blocks that keep the process from being ended suddenly or automatically. Each
 * disable call needs a matching enable call, and automatic blocks are matched by their reason. The
 * counts belong to the whole process, so the tests undo what they add.
 */
#include "ProcessTermination.h"

#include "QtWarningGuard.h"

#include <gtest/gtest.h>

using power::ProcessTermination;

TEST(ProcessTerminationTest, BlocksCountUpAndDownAndKeepTheirReasons)
{
    // Compared against later, so the test holds even if blocks are already in place.
    const int suddenBefore = ProcessTermination::suddenTerminationDisabledCount();
    const QStringList reasonsBefore = ProcessTermination::automaticTerminationReasons();

    ProcessTermination::disableSuddenTermination();
    ProcessTermination::disableSuddenTermination();
    ProcessTermination::disableAutomaticTermination(QStringLiteral("Saving"));
    ProcessTermination::disableAutomaticTermination(QStringLiteral("Importing"));
    ProcessTermination::disableAutomaticTermination(QStringLiteral("Saving"));
    EXPECT_EQ(ProcessTermination::suddenTerminationDisabledCount(), suddenBefore + 2);
    EXPECT_FALSE(ProcessTermination::isSuddenTerminationAllowed());
    EXPECT_FALSE(ProcessTermination::isAutomaticTerminationAllowed());
    EXPECT_EQ(ProcessTermination::automaticTerminationReasons(),
              (reasonsBefore + QStringList{"Saving", "Importing", "Saving"}));

    // The earliest "Saving" goes, which leaves "Importing" ahead of the other "Saving".
    ProcessTermination::enableAutomaticTermination(QStringLiteral("Saving"));
    EXPECT_EQ(ProcessTermination::automaticTerminationReasons(), (reasonsBefore + QStringList{"Importing", "Saving"}))
        << "one block of a reason held twice goes";

    ProcessTermination::enableSuddenTermination();
    ProcessTermination::enableSuddenTermination();
    ProcessTermination::enableAutomaticTermination(QStringLiteral("Saving"));
    ProcessTermination::enableAutomaticTermination(QStringLiteral("Importing"));
    EXPECT_EQ(ProcessTermination::suddenTerminationDisabledCount(), suddenBefore);
    EXPECT_EQ(ProcessTermination::automaticTerminationReasons(), reasonsBefore);
}

TEST(ProcessTerminationTest, UnbalancedEnableCannotCancelALaterBlock)
{
    // The count has to be zero here, or the enable call below would be a balanced one and give no
    // warning.
    ASSERT_TRUE(ProcessTermination::isSuddenTerminationAllowed());
    // Each unbalanced call is a caller's fault, and says so.
    const testing_support::ExpectQtWarning unbalancedSudden(QStringLiteral("Sudden termination enabled more often"));
    // Both guards must exist before the calls whose warnings they count.
    const testing_support::ExpectQtWarning unbalancedAutomatic(QStringLiteral("Automatic termination enabled without"));
    ProcessTermination::enableSuddenTermination();
    ProcessTermination::enableAutomaticTermination(QStringLiteral("never disabled"));
    EXPECT_EQ(unbalancedSudden.count(), 1);
    EXPECT_EQ(unbalancedAutomatic.count(), 1);
    EXPECT_EQ(ProcessTermination::suddenTerminationDisabledCount(), 0);
    EXPECT_EQ(ProcessTermination::automaticTerminationDisabledCount(), 0);

    // One disable must be enough to block. Had the stray enable taken the count to -1, this would
    // bring it to 0 and termination would still be allowed.
    ProcessTermination::disableSuddenTermination();
    EXPECT_FALSE(ProcessTermination::isSuddenTerminationAllowed());
    ProcessTermination::enableSuddenTermination();
}
