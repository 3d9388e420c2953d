#include "LearnedDowncast.h"

#include <gtest/gtest.h>

namespace {

struct Root {
    virtual ~Root() = default;
    int rootValue = 1;
};
struct Other {
    virtual ~Other() = default;
    int otherValue = 2;
};
// The wanted part sits behind another base, so a cast moves the pointer.
struct Wanted : Other, Root {
    int wantedValue = 3;
};
struct MoreWanted : Wanted {};
struct Unwanted : Root {};
struct Shared : virtual Root {};
// Two Roots on purpose: a cast from one of them must still find the wanted part.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winaccessible-base"
struct Diamond : Shared, Wanted {};
#pragma GCC diagnostic pop

template <class Object> void expectSameAsDynamicCast(Root *root)
{
    // The first cast learns the class, the second answers from what was learned.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(foundation::learnedDowncast<Wanted>(root), dynamic_cast<Wanted *>(root)) << typeid(Object).name();
        EXPECT_EQ(foundation::learnedDowncast<Other>(root), dynamic_cast<Other *>(root)) << typeid(Object).name();
    }
}

TEST(LearnedDowncastTest, AnswersWhatDynamicCastAnswersForEveryClassAndEveryTime)
{
    Wanted wanted;
    MoreWanted moreWanted;
    Unwanted unwanted;
    Shared shared;
    expectSameAsDynamicCast<Wanted>(static_cast<Root *>(&wanted));
    expectSameAsDynamicCast<MoreWanted>(static_cast<Root *>(&moreWanted));
    expectSameAsDynamicCast<Unwanted>(&unwanted);
    expectSameAsDynamicCast<Shared>(&shared);
    EXPECT_EQ(foundation::learnedDowncast<Wanted>(static_cast<Root *>(&moreWanted))->wantedValue, 3);
    EXPECT_EQ(foundation::learnedDowncast<Wanted>(static_cast<Root *>(nullptr)), nullptr);

    // Both of its Roots lead to the one Wanted part, each from its own place.
    Diamond diamond;
    expectSameAsDynamicCast<Diamond>(static_cast<Shared *>(&diamond));
    expectSameAsDynamicCast<Diamond>(static_cast<Wanted *>(&diamond));
}

TEST(LearnedDowncastTest, SharedPointersKeepTheirOwner)
{
    std::shared_ptr<Root> root = std::make_shared<MoreWanted>();
    std::shared_ptr<Wanted> wanted = foundation::learnedDowncast<Wanted>(root);
    ASSERT_TRUE(wanted);
    EXPECT_EQ(wanted.use_count(), 2);
    EXPECT_EQ(wanted.get(), dynamic_cast<Wanted *>(root.get()));
    EXPECT_FALSE(foundation::learnedDowncast<Wanted>(std::shared_ptr<Root>(std::make_shared<Unwanted>())));
}

} // namespace
