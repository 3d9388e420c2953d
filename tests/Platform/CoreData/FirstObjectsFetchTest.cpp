/*
 * Checks a fetch that delivers its objects through a callback against the plain fetch of the same
 * request. start() empties the shared answer and hands over a callback that fills it;
 * waitForAnswer() then runs the event loop until that has happened. The tests keep the returned
 * fetch alive meanwhile, since one that is dropped must not answer.
 */
#include "FirstObjectsFetch.h"
#include "CoreDataTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <optional>

namespace {

using coredata::FirstObjectsFetch;
using foundation::SortDescriptor;

class FirstObjectsFetchTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        saveManyItems();
        context = open();
    }

    static coredata::FetchRequest request(const QList<SortDescriptor> &descriptors, int limit,
                                          const QString &format = QStringLiteral("rating >= 1"))
    {
        coredata::FetchRequest request(QStringLiteral("Item"));
        request.setPredicate(foundation::Predicate::predicateWithFormat(format));
        request.setSortDescriptors(descriptors);
        request.setFetchLimit(limit);
        return request;
    }

    // Gives null where the request is refused. The old answer goes first, or waitForAnswer() would
    // take it for the new one. The callback captures the fixture, so a fetch must not outlive the
    // test.
    std::unique_ptr<FirstObjectsFetch> start(const coredata::FetchRequest &fetchRequest)
    {
        answer.reset();
        return FirstObjectsFetch::start(context, fetchRequest, {QStringLiteral("title"), QStringLiteral("rating")},
                                        [this](QList<coredata::ManagedObjectPtr> objects) { answer = objects; });
    }

    // Gives up after 30 seconds, so that a fetch without an answer fails the test and does not
    // hang it.
    void waitForAnswer()
    {
        QElapsedTimer clock;
        clock.start();
        while (!answer && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_TRUE(answer) << "the fetch never answered";
    }

    // Optional, because an answer of no objects is still an answer and must end the wait.
    std::optional<QList<coredata::ManagedObjectPtr>> answer;
};

TEST_F(FirstObjectsFetchTest, AnswersTheFirstObjectsOfTheSortedFetch)
{
    const SortDescriptor title(QStringLiteral("title"), true, SortDescriptor::Comparison::NaturalCompare);
    const SortDescriptor titleDown(QStringLiteral("title"), false, SortDescriptor::Comparison::NaturalCompare);
    const SortDescriptor rating(QStringLiteral("rating"), true);
    const SortDescriptor ratingDown(QStringLiteral("rating"), false);
    const struct {
        QList<SortDescriptor> descriptors;
        int limit;
    } cases[] = {
        {{title}, 25},
        {{titleDown}, 25},
        // Ties of the first key go to the next; ties of all to the order of the rows.
        {{ratingDown, title}, 40},
        {{rating}, 30},
        // More than there are.
        {{rating, titleDown}, 5000},
    };
    for (const auto &c : cases) {
        const quint64 fetchesBefore = context->executedFetchRequestCount();
        const auto fetch = start(request(c.descriptors, c.limit));
        ASSERT_TRUE(fetch);
        // Starting costs the context exactly one executed fetch, counted before the event loop has
        // run.
        EXPECT_EQ(context->executedFetchRequestCount(), fetchesBefore + 1);
        waitForAnswer();
        const auto expected = context->executeFetchRequest(request(c.descriptors, c.limit), nullptr);
        // 1200 items match the predicate: a limit of 25 answers 25, the limit of 5000 answers
        // 1200.
        ASSERT_EQ(answer->size(), std::min(c.limit, 1200)) << c.descriptors.constFirst().key().toStdString();
        EXPECT_EQ(*answer, expected) << c.descriptors.constFirst().key().toStdString() << " " << c.limit;
        for (const auto &object : std::as_const(*answer))
            ASSERT_FALSE(object->isFault());
    }
}

TEST_F(FirstObjectsFetchTest, IsOnlyForASortedLimitedRequestTheStoresCanAnswer)
{
    const SortDescriptor title(QStringLiteral("title"), true, SortDescriptor::Comparison::NaturalCompare);
    EXPECT_FALSE(start(request({}, 10))) << "no sort";
    EXPECT_FALSE(start(request({title}, 0))) << "no limit";
    auto offset = request({title}, 10);
    offset.setFetchOffset(5);
    EXPECT_FALSE(start(offset)) << "an offset";
    // An unsaved object among the constants: SQL cannot read it.
    const auto unsaved = context->insertNewObjectForEntityForName(QStringLiteral("Book"));
    auto unreadable = request({title}, 10);
    unreadable.setPredicate(
        foundation::Predicate::predicateWithFormat(QStringLiteral("self != %@"), {foundation::objectValue(unsaved)}));
    EXPECT_FALSE(start(unreadable)) << "a predicate SQL cannot read";
    // start() uses the context member, so replacing it sends the next request to a coordinator
    // whose sole store is in memory.
    auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addPersistentStore(coredata::InMemoryStoreType, {}, {}, nullptr));
    context = std::make_shared<coredata::ManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    EXPECT_FALSE(start(request({title}, 10))) << "an in-memory store";
}

TEST_F(FirstObjectsFetchTest, LeavesOutObjectsDeletedSinceTheRowsWereReadAndADroppedOneNeverAnswers)
{
    const QList<SortDescriptor> byTitle{
        SortDescriptor(QStringLiteral("title"), true, SortDescriptor::Comparison::NaturalCompare)};
    const auto before = context->executeFetchRequest(request(byTitle, 10), nullptr);
    auto dropped = start(request(byTitle, 10));
    ASSERT_TRUE(dropped);
    dropped.reset();
    const auto fetch = start(request(byTitle, 10));
    ASSERT_TRUE(fetch);
    // Deleted between the start and the answer. The limit has already been spent on ten rows, so
    // nine objects are expected and no eleventh moves up.
    context->deleteObject(before.at(2));
    waitForAnswer();
    // One more pass lets a late callback of the dropped fetch arrive before the answer is
    // compared.
    QCoreApplication::processEvents();
    auto expected = before;
    expected.removeAt(2);
    EXPECT_EQ(*answer, expected);
}

} // namespace
