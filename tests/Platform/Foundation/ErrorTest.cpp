/*
 * Checks an error value made of a domain, a code and a map of extra entries, which steer both
 * recovery and the text shown to users. Recovery goes to an attempter object if the map holds one,
 * otherwise to the block at the chosen index, and the answer of either is passed back. The
 * description uses the most specific entry present and falls back to a sentence built from domain
 * and code.
 */
#include "Error.h"

#include <gtest/gtest.h>

namespace {

using namespace foundation;

TEST(Error, RecoveryRunsTheChosenBlockAndRefusesMissingOnes)
{
    // Starts at -1, so that "no block ran" can be told from "block 0 ran".
    int ran = -1;
    const Error error(QStringLiteral("TWErrorDomain"), 7,
                      {{LocalizedRecoveryOptionsErrorKey, QStringList{QStringLiteral("Retry"), QStringLiteral("Give Up")}},
                       {RecoveryBlocksErrorKey, QVariant::fromValue(RecoveryBlocks{[&] { ran = 0; return true; },
                                                                                   [&] { ran = 1; return false; }})}});
    EXPECT_TRUE(error.attemptRecovery(0));
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(error.attemptRecovery(1));
    EXPECT_EQ(ran, 1);
    // More titles than blocks must not crash.
    EXPECT_FALSE(error.attemptRecovery(2));
    EXPECT_FALSE(Error(QStringLiteral("d"), 1).attemptRecovery(0));
}

TEST(Error, RecoveryAttempterTakesPrecedence)
{
    struct Attempter : ErrorRecoveryAttempter {
        int index = -1;
        bool attemptRecoveryFromError(const Error &, int optionIndex) override { index = optionIndex; return true; }
    };
    auto attempter = std::make_shared<Attempter>();
    // The pointer is stored as the base-class type on purpose: QVariant goes by the exact type,
    // and a pointer to Attempter would be a different one.
    const Error error(QStringLiteral("d"), 1,
                      {{RecoveryAttempterErrorKey, QVariant::fromValue(std::shared_ptr<ErrorRecoveryAttempter>(attempter))}});
    // There are no titles or blocks here, so index 3 can succeed only by reaching the attempter
    // unchanged.
    EXPECT_TRUE(error.attemptRecovery(3));
    EXPECT_EQ(attempter->index, 3);
}

TEST(Error, DescriptionFallsBackToReasonThenDomainAndCode)
{
    EXPECT_EQ(Error(QStringLiteral("D"), 5, {{LocalizedDescriptionKey, QStringLiteral("Broken.")}}).localizedDescription(),
              QStringLiteral("Broken."));
    EXPECT_EQ(Error(QStringLiteral("D"), 5, {{LocalizedFailureReasonErrorKey, QStringLiteral("Disk full.")}}).localizedDescription(),
              QStringLiteral("The operation couldn’t be completed. Disk full."));
    EXPECT_EQ(Error(QStringLiteral("D"), 5).localizedDescription(),
              QStringLiteral("The operation couldn’t be completed. (D error 5.)"));
    // The wording is left open here; what counts is the domain and that there is some text.
    const Error posix = Error::posixError(ENOENT, QStringLiteral("/x"));
    EXPECT_EQ(posix.domain(), POSIXErrorDomain);
    EXPECT_FALSE(posix.localizedDescription().isEmpty());
}

TEST(Error, UsersNeverReadTheOtherPlatformsDomainNames)
{
    // The code is the same in all rows, so the domain alone decides the text. An NS name without a
    // wording of its own is dropped altogether, while "Brambly Library" is shown as it stands.
    const struct {
        QString domain;
        const char *expected;
    } cases[] = {
        {CocoaErrorDomain, "The operation couldn’t be completed. (Brambly Library error 134100.)"},
        {POSIXErrorDomain, "The operation couldn’t be completed. (system error 134100.)"},
        {QStringLiteral("NSURLErrorDomain"), "The operation couldn’t be completed. (network error 134100.)"},
        {QStringLiteral("kCFErrorDomainCFNetwork"), "The operation couldn’t be completed. (network error 134100.)"},
        {QStringLiteral("NSOSStatusErrorDomain"), "The operation couldn’t be completed. (system error 134100.)"},
        {QStringLiteral("NSSomeOtherErrorDomain"), "The operation couldn’t be completed. (Error 134100.)"},
        {QStringLiteral("Brambly Library"), "The operation couldn’t be completed. (Brambly Library error 134100.)"},
    };
    for (const auto &each : cases) {
        const Error error(each.domain, 134100);
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(each.expected)) << each.domain.toStdString();
        EXPECT_TRUE(error.debugDescription().contains(each.domain)) << "logs keep the domain as it stands";
    }
}

} // namespace
