/*
 * Checks that a memoized predicate remembers its answer for a medium and evaluates again once a
 * value its rule reads has changed. The rule joins a title test with a block that counts its own
 * calls, so the counter tells a remembered answer from a fresh one. The tests change a value, let
 * the context process its pending changes, and then ask again.
 */
#include "TWMemoizedMediaPredicate.h"
#include "KeyValueCoding.h"
#include "MediumTestSupport.h"
#include "Predicate.h"

#include <gtest/gtest.h>

namespace {

using foundation::Predicate;

class TWMemoizedMediaPredicateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dune = document.insertMedium({{"title", "Dune"}, {"type", "Book"}});
        messiah = document.insertMedium({{"title", "Dune Messiah"}, {"type", "Book"}});
        library.save();
        // Counts how often the wrapped rule is really evaluated (after the title test, which it follows).
        counting = Predicate::predicateWithBlock([this](const QVariant &, const QVariantMap &) {
            ++evaluations;
            return true;
        });
        predicate = TWMemoizedMediaPredicate::initWithType(
            Predicate::CompoundType::And,
            {Predicate::predicateWithFormat(QStringLiteral("title CONTAINS 'Dune'")), counting});
    }

    bool evaluate(const std::shared_ptr<TWManagedPhysicalMedium> &medium) const
    {
        return predicate->evaluateWithObject(foundation::objectValue(medium));
    }

    FakeMediumDocument document;
    // Refers to a member of document, so document has to stay declared before it: members are
    // initialised in the order of their declaration.
    TemporaryLibrary &library = document.temporaryLibrary;
    std::shared_ptr<TWManagedPhysicalMedium> dune;
    std::shared_ptr<TWManagedPhysicalMedium> messiah;
    foundation::PredicatePtr counting;
    std::shared_ptr<TWMemoizedMediaPredicate> predicate;
    int evaluations = 0;
};

TEST_F(TWMemoizedMediaPredicateTest, AnswersAreRememberedUntilARelevantValueChanges)
{
    ASSERT_TRUE(predicate->memoizes());
    EXPECT_TRUE(evaluate(dune));
    EXPECT_TRUE(evaluate(dune));
    EXPECT_EQ(evaluations, 1);
    EXPECT_TRUE(evaluate(messiah));
    EXPECT_EQ(evaluations, 2);
    // Both media live in the same context, which is observed once and not once per medium.
    EXPECT_EQ(predicate->observedManagedObjectContextCount(), 1);

    // An unrelated change keeps the answer.
    dune->setValueForKey(QStringLiteral("a note"), QStringLiteral("notes"));
    library.context->processPendingChanges();
    EXPECT_TRUE(evaluate(dune));
    EXPECT_EQ(evaluations, 2);

    // A title change re-evaluates that medium only.
    dune->setValueForKey(QStringLiteral("Children of Dune"), QStringLiteral("title"));
    library.context->processPendingChanges();
    EXPECT_TRUE(evaluate(dune));
    EXPECT_TRUE(evaluate(messiah));
    EXPECT_EQ(evaluations, 3);

    // This title fails the first test, so the block isn't reached and the count stays at 3. The
    // change from yes to no is what proves that the old answer was dropped.
    dune->setValueForKey(QStringLiteral("Arrakis"), QStringLiteral("title"));
    library.context->processPendingChanges();
    EXPECT_FALSE(evaluate(dune));
    EXPECT_EQ(evaluations, 3);
}

TEST_F(TWMemoizedMediaPredicateTest, PlainObjectsAndConstantRulesAreNeverRemembered)
{
    // A plain map is no managed object, so the same question asked twice runs the block twice and
    // stores no result.
    const QVariantMap plain{{"title", "Dune"}};
    EXPECT_TRUE(predicate->evaluateWithObject(plain));
    EXPECT_TRUE(predicate->evaluateWithObject(plain));
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(predicate->memoizedResultCount(), 0);

    // A constant rule reads no value that could change, so the predicate neither stores results
    // nor observes a context.
    const auto constant = TWMemoizedMediaPredicate::initWithPredicate(Predicate::predicateWithValue(true), nullptr);
    ASSERT_TRUE(constant);
    EXPECT_FALSE(constant->memoizes());
    EXPECT_TRUE(constant->evaluateWithObject(foundation::objectValue(dune)));
    EXPECT_EQ(constant->observedManagedObjectContextCount(), 0);
    EXPECT_EQ(constant->memoizedResultCount(), 0);

    // Without a rule to wrap there is no predicate, and the result is null.
    EXPECT_FALSE(TWMemoizedMediaPredicate::initWithPredicate(nullptr, nullptr));
}

TEST_F(TWMemoizedMediaPredicateTest, ARuleThatRaisesAnswersNo)
{
    // The rule names a key that the medium doesn't have. The answer must be no, while the key
    // still counts as one of the rule's key paths and the predicate still memoizes.
    const auto raising = TWMemoizedMediaPredicate::initWithPredicate(
        Predicate::predicateWithFormat(QStringLiteral("noSuchKey == 1")), nullptr);
    ASSERT_TRUE(raising->memoizes());
    EXPECT_FALSE(raising->evaluateWithObjectRaising(foundation::objectValue(dune), {}));
    EXPECT_EQ(raising->keyPaths(), QSet<QString>{QStringLiteral("noSuchKey")});
}

} // namespace
