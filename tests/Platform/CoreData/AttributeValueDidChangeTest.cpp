/*
 * Checks when a managed object's attributeValueDidChange hook runs and with which values. SetUp
 * saves a book through one context and fetches it through a new one, so the tests start with a
 * RecordingBook whose record is still empty. One test puts that object through a series of changes
 * and compares the record after each; the other changes the book in a second context and waits for
 * the merge.
 */
#include "CoreDataTestSupport.h"

#include "Dispatch.h"
#include "KeyValueCoding.h"

#include <QtTest/QTest>

namespace {

using namespace coredata;

// Writes down every attribute change it is told of, as "key: old -> new".
class RecordingBook : public ManagedObject {
public:
    QStringList heard;

protected:
    // Values are written with QVariant::toString, so an unset old value leaves nothing between the
    // colon and the arrow, as in "scratch:  -> notes" with its two spaces.
    void attributeValueDidChange(const AttributeDescription &attribute, const QVariant &oldValue,
                                 const QVariant &newValue) override
    {
        heard.append(attribute.name() + QStringLiteral(": ") + oldValue.toString() + QStringLiteral(" -> ") +
                     newValue.toString());
    }
};

class AttributeValueDidChangeTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The factory has to be set before the book is fetched: if the object were of another
        // class, the cast at the end of SetUp would give null and both tests would stop at their
        // first assertion.
        model->setObjectFactory(QStringLiteral("TestBook"), [] { return foundation::makeOwned<RecordingBook>(); });
        context = open();
        const auto book = insert("Book", {{QStringLiteral("title"), QStringLiteral("Dune")}});
        shelf = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("All")}});
        shelf->setValueForKey(foundation::objectValue(shelf), QStringLiteral("library"));
        save();
        // A new context makes the fetch build the book from the store. The shelf field still holds
        // an object of the replaced context, so the relationship case below fetches its own copy.
        context = open();
        const auto fetched = fetch("Book");
        EXPECT_EQ(fetched.size(), 1);
        recording = fetched.isEmpty() ? nullptr : std::dynamic_pointer_cast<RecordingBook>(fetched.first());
    }

    ManagedObjectPtr shelf;
    std::shared_ptr<RecordingBook> recording;
};

TEST_F(AttributeValueDidChangeTest, EverySetIsHeardUnobservedAndReadingIsNot)
{
    ASSERT_TRUE(recording);
    EXPECT_TRUE(recording->heard.isEmpty());

    const QString title = QStringLiteral("title");
    struct Case {
        const char *path;
        std::function<void(ManagedObject &)> change;
        QStringList expected;
    };
    // The cases run in order on one object and build on each other: the title goes from Dune to
    // Emma, is set to Emma again without a record, then goes to Ulysses. Moving a case changes the
    // old values that later ones expect.
    const Case cases[] = {
        {"key-value coding",
         [&](ManagedObject &book) { book.setValueForKey(QStringLiteral("Emma"), title); },
         {QStringLiteral("title: Dune -> Emma")}},
        {"the same value again", [&](ManagedObject &book) { book.setValueForKey(QStringLiteral("Emma"), title); }, {}},
        {"primitive",
         [&](ManagedObject &book) { book.setPrimitiveValueForKey(QStringLiteral("Ulysses"), title); },
         {QStringLiteral("title: Emma -> Ulysses")}},
        {"a transient attribute",
         [](ManagedObject &book) { book.setValueForKey(QStringLiteral("notes"), QStringLiteral("scratch")); },
         {QStringLiteral("scratch:  -> notes")}},
        {"a relationship",
         [&](ManagedObject &book) {
             book.setValueForKey(foundation::objectValue(fetch("Shelf").first()), QStringLiteral("shelf"));
         },
         {}},
        {"turning into a fault and back",
         [&](ManagedObject &book) {
             // Neither giving up the values nor loading them again on the next read may be
             // recorded as a change.
             context->refreshObject(book.shared_from_this(), false);
             book.valueForKey(title);
         },
         {}},
    };
    for (const Case &c : cases) {
        // Clearing here keeps each expected list down to what its own case causes.
        recording->heard.clear();
        c.change(*recording);
        EXPECT_EQ(recording->heard, c.expected) << c.path;
    }
}

TEST_F(AttributeValueDidChangeTest, ValueAnotherContextSavedIsHeardBeforeObservers)
{
    ASSERT_TRUE(recording);
    QStringList heardFirst;
    // The observer copies the record at the moment it is told. Had it run before the hook, the
    // copy would be empty and the last check would fail.
    recording->addObserver(QStringLiteral("title"), {},
                           [&](const foundation::KeyValueChange &) { heardFirst = recording->heard; });
    const auto other = std::make_shared<ManagedObjectContext>();
    other->setPersistentStoreCoordinator(context->persistentStoreCoordinator());
    const auto theirs = testing_support::fetchObjects(*other, QStringLiteral("Book"));
    ASSERT_EQ(theirs.size(), 1);
    theirs.first()->setValueForKey(QStringLiteral("Emma"), QStringLiteral("title"));
    testing_support::saveContext(*other);
    // The save reaches this context through the main queue.
    bool merged = false;
    // This relies on the main queue running blocks in the order they were added: the block goes in
    // after the save, so once it has run, the merge has too.
    foundation::dispatchAsyncMain([&] { merged = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return merged; }, 5000));

    EXPECT_EQ(recording->heard, QStringList{QStringLiteral("title: Dune -> Emma")});
    EXPECT_EQ(heardFirst, recording->heard);
}

} // namespace
