/*
 * Checks a cache that stores generated values by owner, token and key, and runs the generator only
 * when there is no entry yet. The tests tell a cached answer from a fresh one by counting runs or
 * by offering a different value the second time. They also cover threads asking at once,
 * generators that nest or throw, and the release of values with their owner.
 */
#include "BKMemoize.h"
#include "KeyValueCoding.h"
#include "KeyValueObject.h"
#include "LifetimeOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using foundation::LifetimeOwner;

class Template : public LifetimeOwner {};

// Only the addresses matter, not the zeros: two distinct objects select two separate tables under
// the same owner.
const char geometryToken = 0;
const char dimensionsToken = 0;

TEST(BKMemoizeTest, TenThreadsAskingForOneMissingKeyRunTheGeneratorOnce)
{
    foundation::Owned<Template> owner;
    std::atomic<int> generatorRuns = 0;
    std::vector<QVariant> answers(10);
    std::vector<std::thread> threads;
    for (QVariant &answer : answers) {
        // Each thread writes to its own element of a vector that no longer grows, so the answers
        // need no lock; they are read only after the joins.
        threads.emplace_back([&] {
            answer = BKMemoize::cachedValueForKey(QStringLiteral("spine"), owner, &geometryToken, [&] {
                // The run number becomes part of the value, so a second run would show as "value
                // 2" in some answer.
                const int run = ++generatorRuns;
                // Long enough for the other threads to arrive while it computes.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return QVariant(QStringLiteral("value %1").arg(run));
            });
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(generatorRuns, 1);
    for (const QVariant &answer : answers)
        EXPECT_EQ(answer, QVariant(QStringLiteral("value 1")));
}

TEST(BKMemoizeTest, NilResultsAreCachedAndKeysAndTokensAreSeparate)
{
    foundation::Owned<Template> owner;
    int runs = 0;
    // The value offered is used only if the generator runs. A second call for the same key with
    // another value therefore shows whether the first result was kept.
    const auto answer = [&](const QVariant &key, const void *token, const QVariant &value) {
        return BKMemoize::cachedValueForKey(key, owner, token, [&] {
            ++runs;
            return value;
        });
    };
    EXPECT_FALSE(answer(QStringLiteral("missing"), &geometryToken, QVariant()).isValid());
    EXPECT_FALSE(answer(QStringLiteral("missing"), &geometryToken, QStringLiteral("late")).isValid());
    EXPECT_EQ(runs, 1);

    // A null key is allowed and differs from an empty string; each keeps its own entry.
    EXPECT_EQ(answer(QVariant(), &geometryToken, QStringLiteral("for nil")), QVariant(QStringLiteral("for nil")));
    EXPECT_EQ(answer(QStringLiteral(""), &geometryToken, QStringLiteral("for empty")),
              QVariant(QStringLiteral("for empty")));
    EXPECT_EQ(answer(QVariant(), &geometryToken, QStringLiteral("again")), QVariant(QStringLiteral("for nil")));
    EXPECT_EQ(answer(QVariant(), &dimensionsToken, QStringLiteral("other table")),
              QVariant(QStringLiteral("other table")));
    EXPECT_EQ(answer(42, &geometryToken, QStringLiteral("number")), QVariant(QStringLiteral("number")));
    EXPECT_EQ(answer(42, &geometryToken, QStringLiteral("again")), QVariant(QStringLiteral("number")));
    // The five runs are: missing, the null key, the empty string, the null key under the other
    // token, and 42. The three repeated calls add none.
    EXPECT_EQ(runs, 5);

    foundation::Owned<Template> otherOwner;
    // The same key and token under another owner start afresh, so this gives 7 and not "number".
    EXPECT_EQ(BKMemoize::cachedValueForKey(42, otherOwner, &geometryToken, [] { return QVariant(7); }), QVariant(7));
}

TEST(BKMemoizeTest, ValuesAreReleasedWithTheirOwner)
{
    std::weak_ptr<foundation::KeyValueObject> cached;
    {
        foundation::Owned<Template> owner;
        BKMemoize::cachedValueForKey(QStringLiteral("node"), owner, &geometryToken, [&] {
            auto node = std::make_shared<foundation::KeyValueObject>();
            // Only a weak reference leaves the generator. Once the call is over, the cache alone
            // keeps the node alive.
            cached = node;
            return foundation::objectValue(node);
        });
        EXPECT_FALSE(cached.expired());
    }
    EXPECT_TRUE(cached.expired());
}

TEST(BKMemoizeTest, GeneratorsMayNestButNeverWaitForThemselves)
{
    foundation::Owned<Template> owner;
    const QVariant outer = BKMemoize::cachedValueForKey(QStringLiteral("outer"), owner, &geometryToken, [&] {
        const QVariant inner =
            BKMemoize::cachedValueForKey(QStringLiteral("inner"), owner, &geometryToken, [] { return QVariant(1); });
        // This thread is already computing "outer", so waiting for the result would block for
        // ever. The call returns an invalid value at once, and its generator, which would give 99,
        // is not used.
        const QVariant self =
            BKMemoize::cachedValueForKey(QStringLiteral("outer"), owner, &geometryToken, [] { return QVariant(99); });
        EXPECT_FALSE(self.isValid());
        return QVariant(inner.toInt() + 1);
    });
    EXPECT_EQ(outer, QVariant(2));
}

TEST(BKMemoizeTest, AThrowingGeneratorCachesNothing)
{
    foundation::Owned<Template> owner;
    EXPECT_THROW(BKMemoize::cachedValueForKey(QStringLiteral("k"), owner, &geometryToken,
                                              []() -> QVariant { throw std::runtime_error("no"); }),
                 std::runtime_error);
    // The failed attempt must leave the key free: neither an entry nor a computation still marked
    // as running may stop this generator.
    EXPECT_EQ(BKMemoize::cachedValueForKey(QStringLiteral("k"), owner, &geometryToken, [] { return QVariant(3); }),
              QVariant(3));
}

} // namespace
