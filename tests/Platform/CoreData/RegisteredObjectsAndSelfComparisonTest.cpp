/*
 * Checks how long a context keeps fetched objects alive, and that a to-one relationship can be
 * compared in a fetch with the object being tested. Both tests save through one context and then
 * open another, so the fetches start from stored data.
 */
#include "CoreDataTestSupport.h"

#include "Expression.h"

namespace {

class RegisteredObjectsAndSelfComparisonTest : public StoreFixture {};

} // namespace

TEST_F(RegisteredObjectsAndSelfComparisonTest, RetainedRegisteredObjectsLiveUntilTheirDeletionIsSaved)
{
    auto root = insert("Shelf", {{"name", QStringLiteral("root")}});
    root->setValueForKey(foundation::objectValue(root), QStringLiteral("library"));
    save();
    context = open();
    context->setRetainsRegisteredObjects(true);
    // The fetched list is a temporary that is gone after this statement, so from here on only the
    // context can be keeping the object alive.
    std::weak_ptr<coredata::ManagedObject> weak = fetch("Shelf").value(0);
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(context->registeredObjects().size(), 1);

    // `lock` gives a temporary owner that ends with the call, so the test itself does not prolong
    // the object's life.
    context->deleteObject(weak.lock());
    save();
    EXPECT_TRUE(weak.expired());

    // Without retention nothing keeps a fetched object alive.
    auto other = insert("Shelf", {{"name", QStringLiteral("other")}});
    other->setValueForKey(foundation::objectValue(other), QStringLiteral("library"));
    save();
    other.reset();
    context = open();
    std::weak_ptr<coredata::ManagedObject> unretained = fetch("Shelf").value(0);
    EXPECT_TRUE(unretained.expired());
}

TEST_F(RegisteredObjectsAndSelfComparisonTest, ToOneComparedWithTheObjectItselfMatchesSavedObjects)
{
    auto root = insert("Shelf", {{"name", QStringLiteral("root")}});
    root->setValueForKey(foundation::objectValue(root), QStringLiteral("library"));
    auto child = insert("Shelf", {{"name", QStringLiteral("child")}});
    // The child has a library too, but a different shelf, so a comparison that merely found the
    // relationship set would return two objects instead of one.
    child->setValueForKey(foundation::objectValue(root), QStringLiteral("library"));
    save();
    context = open();
    coredata::FetchRequest request(QStringLiteral("Shelf"));
    request.setPredicate(foundation::Predicate::comparisonPredicate(
        foundation::Expression::expressionForKeyPath(QStringLiteral("library")),
        foundation::Expression::expressionForEvaluatedObject(), foundation::Predicate::Operator::EqualTo));
    foundation::Error error;
    const auto found = context->executeFetchRequest(request, &error);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->valueForKey(QStringLiteral("name")), QVariant(QStringLiteral("root")));
}
