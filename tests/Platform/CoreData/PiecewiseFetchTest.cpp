#include "PiecewiseFetch.h"
#include "CoreDataTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <any>
#include <optional>

namespace {

using coredata::PiecewiseFetch;

class PiecewiseFetchTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        saveManyItems();
    }

    coredata::FetchRequest request(const QString &format = QStringLiteral("rating >= 2")) const
    {
        coredata::FetchRequest request(QStringLiteral("Item"));
        request.setPredicate(foundation::Predicate::predicateWithFormat(format));
        return request;
    }

    std::unique_ptr<PiecewiseFetch> start(const coredata::FetchRequest &fetchRequest, qint64 moreRowsThan = 100)
    {
        result.reset();
        return PiecewiseFetch::start(context, fetchRequest, moreRowsThan, [this](PiecewiseFetch::Result answer) {
            result = std::move(answer);
            ++answers;
        });
    }

    void waitForResult()
    {
        QElapsedTimer clock;
        clock.start();
        while (!result && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_TRUE(result) << "the fetch never finished";
    }

    static QSet<const coredata::ManagedObject *> identities(const QList<coredata::ManagedObjectPtr> &objects)
    {
        QSet<const coredata::ManagedObject *> set;
        for (const auto &object : objects)
            set.insert(object.get());
        return set;
    }

    std::optional<PiecewiseFetch::Result> result;
    int answers = 0;
};

TEST_F(PiecewiseFetchTest, AnswersWhatAFetchAnswers)
{
    context = open();
    const quint64 fetchesBefore = context->executedFetchRequestCount();
    const auto fetch = start(request());
    ASSERT_TRUE(fetch);
    EXPECT_EQ(context->executedFetchRequestCount(), fetchesBefore + 1);
    waitForResult();
    EXPECT_TRUE(result->error.isNull());
    const auto expected = context->executeFetchRequest(request(), nullptr);
    ASSERT_EQ(result->objects.size(), 900);
    EXPECT_EQ(identities(result->objects), identities(expected));
    for (const auto &object : std::as_const(result->objects))
        ASSERT_FALSE(object->isFault());
    // Read in ranges of keys side by side, and joined in key order, as one query reads them.
    for (qsizetype i = 1; i < result->objects.size(); ++i)
        ASSERT_LT(result->objects[i - 1]->objectID().primaryKey(), result->objects[i]->objectID().primaryKey());
}

// The rows were read before these changes; the answer must still be the one a fetch gives after them.
TEST_F(PiecewiseFetchTest, FollowsChangesMadeWhileItReads)
{
    const auto all = fetch("Item", QStringLiteral("rating >= 2"));
    const auto fetch = start(request());
    ASSERT_TRUE(fetch);
    // The reader takes milliseconds: its rows now predate the changes below.
    QThread::msleep(300);
    // Saved: one item deleted, one changed to leave the answer, one to join it.
    context->deleteObject(all.at(0));
    all.at(1)->setValueForKey(0, QStringLiteral("rating"));
    const auto joining = this->fetch("Item", QStringLiteral("rating = 0")).constFirst();
    joining->setValueForKey(4, QStringLiteral("rating"));
    save();
    // Unsaved: one inserted, one deleted, one changed to leave.
    insert("Book", {{"title", QStringLiteral("New")}, {"rating", 3}});
    context->deleteObject(all.at(2));
    all.at(3)->setValueForKey(1, QStringLiteral("rating"));
    context->processPendingChanges();
    waitForResult();

    const auto expected = context->executeFetchRequest(request(), nullptr);
    EXPECT_EQ(identities(result->objects), identities(expected));
    EXPECT_EQ(result->objects.size(), expected.size()) << "no object twice";
}

// A predicate SQL cannot read (here: an unsaved object among the constants) is tested on each object as it is made.
TEST_F(PiecewiseFetchTest, TestsAPredicateSQLCannotReadOnTheObjects)
{
    const auto shelved = fetch("Item", QStringLiteral("rating = 4")).mid(0, 3);
    const auto shelf = insert("Shelf", {{"name", QStringLiteral("Saved")}});
    shelf->setValueForKey(foundation::objectValue(shelf), QStringLiteral("library"));
    for (const auto &item : shelved)
        item->setValueForKey(foundation::objectValue(shelf), QStringLiteral("shelf"));
    save();
    const auto unsaved = insert("Shelf", {{"name", QStringLiteral("Unsaved")}});
    coredata::FetchRequest onShelves(QStringLiteral("Item"));
    onShelves.setPredicate(foundation::Predicate::comparisonPredicate(
        foundation::Expression::expressionForKeyPath(QStringLiteral("shelf")),
        foundation::Expression::expressionForConstantValue(
            QVariantList{foundation::objectValue(shelf), foundation::objectValue(unsaved)}),
        foundation::Predicate::Operator::In));
    const auto fetch = start(onShelves);
    ASSERT_TRUE(fetch);
    waitForResult();
    EXPECT_EQ(identities(result->objects), identities(shelved));
}

TEST_F(PiecewiseFetchTest, LeavesSmallRequestsToAPlainFetch)
{
    EXPECT_FALSE(start(request(), 2000)) << "fewer rows than asked for";
    coredata::FetchRequest limited = request();
    limited.setFetchLimit(10);
    EXPECT_FALSE(start(limited));
    coredata::FetchRequest sorted = request();
    sorted.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
    EXPECT_FALSE(start(sorted));

    auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addPersistentStore(coredata::InMemoryStoreType, QString(), {}, nullptr));
    context = std::make_shared<coredata::ManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    for (int i = 0; i < 200; ++i)
        insert("Book", {{"rating", 3}});
    save();
    EXPECT_FALSE(start(request())) << "an in-memory store";
}

TEST_F(PiecewiseFetchTest, ADroppedFetchNeverAnswers)
{
    auto fetch = start(request());
    ASSERT_TRUE(fetch);
    fetch.reset();
    // Fetches read one after another: once a later one has answered, the dropped one has stopped.
    const auto later = start(request());
    ASSERT_TRUE(later);
    waitForResult();
    QCoreApplication::processEvents();
    EXPECT_EQ(result->objects.size(), 900);
    EXPECT_EQ(answers, 1);
}

// What a fetch's answer changes on screen (a view lays itself out on a timer, then paints) comes before the next
// fetch's slices, even when that one's rows are all read.
TEST_F(PiecewiseFetchTest, TheNextFetchWaitsUntilWhatTheAnswerChangedIsShown)
{
    context = open();
    qsizetype madeWhenAnswered = -1, madeWhenShown = -1;
    PiecewiseFetch::Result shown;
    const auto first = PiecewiseFetch::start(context, request(), 100, [&](PiecewiseFetch::Result answer) {
        shown = std::move(answer);
        madeWhenAnswered = context->registeredObjects().size();
        QTimer::singleShot(0, [&] { madeWhenShown = context->registeredObjects().size(); });
    });
    const auto next = start(request(QStringLiteral("rating < 2")));
    ASSERT_TRUE(first && next);
    QThread::msleep(300);
    waitForResult();
    EXPECT_EQ(result->objects.size(), 600);
    ASSERT_GT(madeWhenAnswered, 0);
    EXPECT_EQ(madeWhenShown, madeWhenAnswered) << "the next fetch made objects first";
}

TEST_F(PiecewiseFetchTest, WorkWaitingForNoFetchRunsOnceTheLastHasAnswered)
{
    int ran = 0;
    PiecewiseFetch::whenNoneRunning([&] { ++ran; });
    EXPECT_EQ(ran, 1) << "none was running";
    const auto fetch = start(request());
    ASSERT_TRUE(fetch);
    bool answeredFirst = false;
    PiecewiseFetch::whenNoneRunning([&] {
        ++ran;
        answeredFirst = result.has_value();
    });
    EXPECT_EQ(ran, 1);
    waitForResult();
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(answeredFirst);
}

// Keeps what its class made of its row, and whether it had it by the time it woke.
class PreparedBook : public coredata::ManagedObject {
public:
    std::any taken;
    bool hadItWhenAwoken = false;

protected:
    void takeValuesPreparedFromRow(std::any &&values) override { taken = std::move(values); }
    void awakeFromFetch() override { hadItWhenAwoken = taken.has_value(); }
};

// A class's row preparation runs where the rows are read, and each object of the class takes what it made of its
// own row before it wakes; a plain fetch makes none.
TEST_F(PiecewiseFetchTest, HandsEachObjectWhatItsClassPreparedFromItsRow)
{
    QSet<Qt::HANDLE> preparingThreads;
    QMutex lock;
    model->setObjectFactory(
        QStringLiteral("TestBook"), [] { return foundation::makeOwned<PreparedBook>(); },
        [&](const coredata::EntityDescription &entity, const coredata::AttributeStorage &attributes) -> std::any {
            QMutexLocker locker(&lock);
            preparingThreads.insert(QThread::currentThreadId());
            return attributes.value(entity.attribute(QStringLiteral("title"))->index()).toString() + u'!';
        });
    context = open();
    const auto piecewise = start(request(QStringLiteral("rating >= 0")));
    ASSERT_TRUE(piecewise);
    waitForResult();
    ASSERT_EQ(result->objects.size(), 1500);
    int books = 0;
    for (const auto &object : std::as_const(result->objects)) {
        const auto book = std::dynamic_pointer_cast<PreparedBook>(object);
        if (!book)
            continue;
        ++books;
        ASSERT_TRUE(book->hadItWhenAwoken);
        ASSERT_EQ(std::any_cast<QString>(book->taken), book->valueForKey(QStringLiteral("title")).toString() + u'!');
    }
    EXPECT_EQ(books, 1000);
    EXPECT_FALSE(preparingThreads.isEmpty());
    EXPECT_FALSE(preparingThreads.contains(QThread::currentThreadId()));

    context = open();
    for (const auto &object : fetch("Book")) {
        const auto book = std::dynamic_pointer_cast<PreparedBook>(object);
        ASSERT_TRUE(book);
        EXPECT_FALSE(book->taken.has_value());
    }
}

} // namespace
