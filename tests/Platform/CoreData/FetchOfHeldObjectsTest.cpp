// A fetch whose rows are all objects the context already holds with their values reads the rows by key alone; these
// tests pin that its answer is the one the full read gives: the same objects in the same order, faults filled, new
// rows read, deleted objects left out.
#include "CoreDataTestSupport.h"
#include "SortDescriptor.h"

namespace {

using coredata::ManagedObjectPtr;

class FetchOfHeldObjects : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // Books and movies alternate, so the rows are of two entities.
        for (qsizetype i = 0; i < titles.size(); ++i)
            insert(i % 2 ? "Movie" : "Book", {{QStringLiteral("title"), titles.at(i)}});
        save();
    }

    // The items by title, as shelves fetch them: full objects.
    QList<ManagedObjectPtr> itemsByTitle(coredata::ManagedObjectContext &in, const QString &format = {})
    {
        coredata::FetchRequest request(QStringLiteral("Item"));
        if (!format.isEmpty())
            request.setPredicate(foundation::Predicate::predicateWithFormat(format, {}));
        request.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"), true)});
        request.setIncludesPropertyValues(true);
        foundation::Error error;
        const auto results = in.executeFetchRequest(request, &error);
        EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
        return results;
    }

    static QStringList titlesOf(const QList<ManagedObjectPtr> &objects)
    {
        QStringList result;
        for (const auto &object : objects)
            result.append(object->valueForKey(QStringLiteral("title")).toString());
        return result;
    }

    const QStringList titles{"Emma", "Dune", "Kim", "Alien", "Brazil"};
};

TEST_F(FetchOfHeldObjects, ASecondFetchAnswersTheSameObjectsInTheSameOrder)
{
    auto reader = open();
    const auto first = itemsByTitle(*reader);
    const auto second = itemsByTitle(*reader);
    EXPECT_EQ(titlesOf(first), (QStringList{"Alien", "Brazil", "Dune", "Emma", "Kim"}));
    ASSERT_EQ(second.size(), first.size());
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(second.at(i).get(), first.at(i).get()) << i;
}

TEST_F(FetchOfHeldObjects, RowsNotHeldOrHeldAsFaultsAreReadWithTheirValues)
{
    // Each case answers the objects the reader holds (the context keeps them only while someone does).
    struct Case {
        const char *name;
        std::function<QList<ManagedObjectPtr>(coredata::ManagedObjectContext &)> prepare;
    };
    const Case cases[] = {
        {"some rows held, others not",
         [this](coredata::ManagedObjectContext &reader) { return itemsByTitle(reader, QStringLiteral("title < 'E'")); }},
        {"every row held, one of them a fault",
         [this](coredata::ManagedObjectContext &reader) {
             const auto held = itemsByTitle(reader);
             reader.refreshObject(held.at(2), false);
             EXPECT_TRUE(held.at(2)->isFault());
             return held;
         }},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        auto reader = open();
        const auto held = each.prepare(*reader);
        ASSERT_FALSE(held.isEmpty());
        const auto all = itemsByTitle(*reader);
        EXPECT_EQ(titlesOf(all), (QStringList{"Alien", "Brazil", "Dune", "Emma", "Kim"}));
        for (const auto &object : all)
            EXPECT_FALSE(object->isFault()) << object->valueForKey(QStringLiteral("title")).toString().toStdString();
    }
}

TEST_F(FetchOfHeldObjects, HeldObjectsDeletedInTheContextAreLeftOut)
{
    auto reader = open();
    const auto held = itemsByTitle(*reader);
    reader->deleteObject(held.at(1));
    EXPECT_EQ(titlesOf(itemsByTitle(*reader)), (QStringList{"Alien", "Dune", "Emma", "Kim"}));
}

} // namespace
