/*
 * Checks how failed handshakes lead to an address being refused for a time. Each throttle reads
 * its time from a lambda over a local `now`, so the tests move the clock by hand and never sleep.
 * They cover the doubling refusals and their upper bound, the reset after a success, the limit on
 * remembered addresses, and the key under which addresses are counted together.
 */
#include "ZSHandshakeThrottle.h"

#include <gtest/gtest.h>

namespace {

TEST(ZSHandshakeThrottle, RefusesAnAddressForLongerWithEveryFailure)
{
    qint64 now = 0;
    ZSHandshakeThrottle throttle([&] { return now; });
    const QHostAddress guesser(QStringLiteral("192.0.2.7")), phone(QStringLiteral("192.0.2.8"));
    // Starts at 1, so it notes one failure fewer than `FreeFailures`; the first failure of the
    // next loop is the one that brings a refusal.
    for (int i = 1; i < ZSHandshakeThrottle::FreeFailures; ++i) {
        throttle.noteFailedHandshakeFromAddress(guesser);
        EXPECT_TRUE(throttle.allowsConnectionFromAddress(guesser)) << i;
    }
    // Refusals of 1 s, 2 s, 4 s, ... after the free failures.
    qint64 expected = ZSHandshakeThrottle::FirstRefusalMilliseconds;
    for (int round = 0; round < 5; ++round) {
        throttle.noteFailedHandshakeFromAddress(guesser);
        EXPECT_FALSE(throttle.allowsConnectionFromAddress(guesser));
        EXPECT_TRUE(throttle.allowsConnectionFromAddress(phone)) << "other addresses are untouched";
        // Probes both sides of the limit: for a refusal of 1000 ms, the address is still refused
        // after 999 ms and allowed at 1000 ms.
        now += expected - 1;
        EXPECT_FALSE(throttle.allowsConnectionFromAddress(guesser));
        now += 1;
        EXPECT_TRUE(throttle.allowsConnectionFromAddress(guesser));
        expected *= 2;
    }
    // Never longer than the longest refusal.
    for (int i = 0; i < 100; ++i)
        throttle.noteFailedHandshakeFromAddress(guesser);
    // The clock stood still during the hundred failures, so one step of the longest refusal must
    // be enough however often the doubling was applied.
    now += ZSHandshakeThrottle::LongestRefusalMilliseconds;
    EXPECT_TRUE(throttle.allowsConnectionFromAddress(guesser));

    throttle.noteSucceededHandshakeFromAddress(guesser);
    throttle.noteFailedHandshakeFromAddress(guesser);
    EXPECT_TRUE(throttle.allowsConnectionFromAddress(guesser)) << "a success starts the count again";
}

TEST(ZSHandshakeThrottle, RemembersABoundedNumberOfAddresses)
{
    qint64 now = 0;
    ZSHandshakeThrottle throttle([&] { return now; });
    const QHostAddress persistent(QStringLiteral("198.51.100.1"));
    // Enough failures to have this address refused before the flood of others begins.
    for (int i = 0; i < ZSHandshakeThrottle::FreeFailures; ++i)
        throttle.noteFailedHandshakeFromAddress(persistent);
    for (int i = 0; i < 3 * ZSHandshakeThrottle::MaximumRememberedAddresses; ++i) {
        ++now;
        // Gives a different address each time: i = 300 ends in 1 and 44. Three times the limit
        // forces the throttle to forget some, while the persistent address fails again every
        // hundred steps and must not be among them.
        throttle.noteFailedHandshakeFromAddress(QHostAddress(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256)));
        if (i % 100 == 0)
            throttle.noteFailedHandshakeFromAddress(persistent);
    }
    EXPECT_FALSE(throttle.allowsConnectionFromAddress(persistent)) << "an address that keeps failing stays refused";
}

TEST(ZSHandshakeThrottle, CountsIPv6HostsByTheirNetwork)
{
    // An IPv4 address written in IPv6 form shares its key with the plain one. Other IPv6 addresses
    // keep their first 64 bits, and a link-local scope is dropped.
    const struct {
        const char *address;
        const char *key;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"fe80::1%lo", "fe80::/64"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZSHandshakeThrottle::keyForAddress(QHostAddress(QString::fromLatin1(c.address))),
                  QString::fromLatin1(c.key))
            << c.address;

    qint64 now = 0;
    ZSHandshakeThrottle throttle([&] { return now; });
    // A guesser stepping through its own /64 is refused as one host.
    for (int i = 0; i < ZSHandshakeThrottle::FreeFailures; ++i)
        throttle.noteFailedHandshakeFromAddress(QHostAddress(QStringLiteral("2001:db8:1:2::%1").arg(i + 1)));
    // This address has never failed itself; it is refused because its network has used up the free
    // failures.
    EXPECT_FALSE(throttle.allowsConnectionFromAddress(QHostAddress(QStringLiteral("2001:db8:1:2::99"))));
    EXPECT_TRUE(throttle.allowsConnectionFromAddress(QHostAddress(QStringLiteral("2001:db8:1:3::1"))));
}

} // namespace
