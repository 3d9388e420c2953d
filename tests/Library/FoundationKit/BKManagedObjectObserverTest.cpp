/*
 * Checks that an observer on one entity of a managed object context names the instances whose key
 * paths a change affects. SetUp() saves a small graph of media, a creator, an agency and a
 * publisher. observe() then attaches an observer to Medium whose action copies what it is told
 * into report, and changeAndReport() clears report, makes a change, flushes the context and
 * returns the copy. The tests compare that set with the media reachable backwards from the changed
 * object, so the outcome depends on which relationships in the model have an inverse.
 */
#include "BKKeyValueObserver.h"
#include "BKManagedObjectObserver.h"
#include "KeyValueCoding.h"
#include "LifetimeOwner.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"

#include <gtest/gtest.h>

namespace {

using coredata::ManagedObject;
using coredata::ManagedObjectPtr;

// Media with creators (a to-many with inverse), creators with an agency (to-one with inverse), and publishers that
// media reach without a way back.
const char modelJSON[] = R"({"entities": [
    {"name": "Medium", "className": "TestMedium",
     "attributes": [{"name": "title", "type": "string"}, {"name": "notes", "type": "string"}],
     "relationships": [
        {"name": "creators", "destination": "Creator", "inverse": "media", "toMany": true},
        {"name": "publisher", "destination": "Publisher"}]},
    {"name": "Book", "parent": "Medium", "attributes": [{"name": "pages", "type": "integer32"}]},
    {"name": "Creator",
     "attributes": [{"name": "name", "type": "string"}, {"name": "born", "type": "integer32"}],
     "relationships": [
        {"name": "media", "destination": "Medium", "inverse": "creators", "toMany": true},
        {"name": "agency", "destination": "Agency", "inverse": "creators"}]},
    {"name": "Agency", "attributes": [{"name": "name", "type": "string"}],
     "relationships": [{"name": "creators", "destination": "Creator", "inverse": "agency", "toMany": true}]},
    {"name": "Publisher", "attributes": [{"name": "name", "type": "string"}]}
]})";

// Declares derived keys, two of which depend on each other.
class TestMedium : public ManagedObject {
public:
    // displayTitle is no property of the model, so observing it works only by expanding it into
    // title on the medium itself and name across creators. ping and pong expand into each other
    // and reach nothing modelled, so whoever follows these answers has to notice the cycle to come
    // to an end.
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override
    {
        if (key == QLatin1String("displayTitle"))
            return {QStringLiteral("title"), QStringLiteral("creators.name")};
        if (key == QLatin1String("ping"))
            return {QStringLiteral("pong")};
        if (key == QLatin1String("pong"))
            return {QStringLiteral("ping")};
        return ManagedObject::keyPathsForValuesAffectingValueForKey(key);
    }
};

// Adds nothing to LifetimeOwner; the tests only need something whose end also ends the observers
// attached to it.
class Index : public foundation::LifetimeOwner {};

// Keeps the call count beside the objects, because being called with an empty set and not being
// called at all are different results.
struct Report {
    int calls = 0;
    // Takes the place of naming objects: after a context reset it is true while objects is empty.
    bool invalidatedAll = false;
    BKManagedObjectObserver::ObjectSet objects;
};

// The graph is uneven on purpose: media 0 to 2 share one creator, who has the agency, media[3] has
// only the publisher, and the book has no relationships. A report that names too many media
// therefore shows up.
class BKManagedObjectObserverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = coredata::ManagedObjectModel::modelFromJSON(modelJSON);
        ASSERT_TRUE(model);
        // The string has to match className in the JSON, and the registration comes before the
        // first insertion, so that media are built as TestMedium from the start.
        model->setObjectFactory(QStringLiteral("TestMedium"), [] { return foundation::makeOwned<TestMedium>(); });
        auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(model);
        ASSERT_TRUE(coordinator->addPersistentStore(coredata::InMemoryStoreType, {}, {}, nullptr));
        context = std::make_shared<coredata::ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);

        for (int index = 0; index < 4; ++index)
            media.append(insert("Medium", QStringLiteral("Medium %1").arg(index)));
        book = insert("Book", QStringLiteral("A book"));
        shared = insert("Creator", QStringLiteral("Shared"));
        // Only the creators side is set here. The tests walk from the creator back to its media,
        // so they also rely on the inverse being filled in.
        for (int index = 0; index < 3; ++index)
            media[index]->addObjectToRelationship(shared, QStringLiteral("creators"));
        agency = insert("Agency", QStringLiteral("Agency"));
        shared->setValueForKey(foundation::objectValue(agency), QStringLiteral("agency"));
        publisher = insert("Publisher", QStringLiteral("Press"));
        media[3]->setValueForKey(foundation::objectValue(publisher), QStringLiteral("publisher"));
        foundation::Error error;
        ASSERT_TRUE(context->save(&error));
        // Flushes what is left of the setup, so that the first changeAndReport() of a test hears
        // of its own change alone.
        context->processPendingChanges();
    }

    // The label goes into title for the two media entities and into name for the others. The
    // choice goes by entity name, so another sub-entity of Medium would have to be added to the
    // condition.
    ManagedObjectPtr insert(const char *entity, const QString &name)
    {
        auto object = context->insertNewObjectForEntityForName(QString::fromLatin1(entity));
        object->setValueForKey(name, QString::fromLatin1(entity) == QLatin1String("Medium") ||
                                             QString::fromLatin1(entity) == QLatin1String("Book")
                                         ? QStringLiteral("title")
                                         : QStringLiteral("name"));
        return object;
    }

    // Returns null when the key paths reach no modelled property, so callers assert the result
    // before using it. The action captures this and writes to report, which ties the observer to
    // the fixture.
    std::shared_ptr<BKManagedObjectObserver> observe(const QStringList &keyPaths)
    {
        return BKManagedObjectObserver::observerWithManagedObjectContext(
            *context, model->entity(QStringLiteral("Medium")), keyPaths, index,
            [this](bool invalidatedAll, const BKManagedObjectObserver::ObjectSet &objects, auto *notification,
                   foundation::LifetimeOwner *owner, BKManagedObjectObserver &) {
                EXPECT_NE(notification, nullptr);
                EXPECT_EQ(owner, &index);
                // The fields below are overwritten by each call, so after two notifications only
                // the second would be visible; the count is what reveals that there were two.
                ++report.calls;
                report.invalidatedAll = invalidatedAll;
                report.objects = objects;
            });
    }

    // What the next change notification reports.
    Report changeAndReport(const std::function<void()> &change)
    {
        // Without this, a change that caused no notification would return the result of the
        // previous one; now it returns calls as 0.
        report = Report();
        change();
        // report is read on the next line, so the action has to run before this call returns.
        context->processPendingChanges();
        return report;
    }

    static BKManagedObjectObserver::ObjectSet set(const QList<ManagedObjectPtr> &objects)
    {
        return {objects.cbegin(), objects.cend()};
    }

    std::shared_ptr<coredata::ManagedObjectModel> model;
    std::shared_ptr<coredata::ManagedObjectContext> context;
    QList<ManagedObjectPtr> media;
    ManagedObjectPtr book, shared, agency, publisher;
    // Declared after context and therefore destroyed before it, so the observers it owns end while
    // their context still exists.
    foundation::Owned<Index> index;
    Report report;
};

TEST_F(BKManagedObjectObserverTest, AttributeOfTheBaseEntity)
{
    const auto observer = observe({QStringLiteral("title")});
    ASSERT_TRUE(observer);
    EXPECT_EQ(observer->baseEntity()->name(), QStringLiteral("Medium"));

    Report changed = changeAndReport([&] { media[1]->setValueForKey(QStringLiteral("New"), QStringLiteral("title")); });
    EXPECT_EQ(changed.calls, 1);
    EXPECT_FALSE(changed.invalidatedAll);
    EXPECT_EQ(changed.objects, set({media[1]}));

    // Book has Medium as its parent and inherits title, so its instances count as base objects and
    // are reported like media.
    changed = changeAndReport([&] { book->setValueForKey(QStringLiteral("Sub"), QStringLiteral("title")); });
    EXPECT_EQ(changed.objects, set({book}));

    // notes is not observed, yet the action still runs, with an empty set. An action must look at
    // the objects and not take the call itself as news of a change.
    changed = changeAndReport([&] { media[1]->setValueForKey(QStringLiteral("n"), QStringLiteral("notes")); });
    EXPECT_EQ(changed.calls, 1);
    EXPECT_TRUE(changed.objects.empty());
}

TEST_F(BKManagedObjectObserverTest, RelatedAttributeThroughAToManyReportsEveryMediumOnce)
{
    const auto observer = observe({QStringLiteral("creators.name")});
    ASSERT_TRUE(observer);
    // The changed object is a creator, not a medium. Following media back from it gives media 0, 1
    // and 2, while media[3] and the book, which have no creators, stay out.
    Report changed =
        changeAndReport([&] { shared->setValueForKey(QStringLiteral("Renamed"), QStringLiteral("name")); });
    EXPECT_FALSE(changed.invalidatedAll);
    EXPECT_EQ(changed.objects, set({media[0], media[1], media[2]}));

    // born belongs to the same creator but lies on no observed path, so nothing is traced back.
    changed = changeAndReport([&] { shared->setValueForKey(1970, QStringLiteral("born")); });
    EXPECT_EQ(changed.calls, 1);
    EXPECT_TRUE(changed.objects.empty());

    // Inserted or deleted base objects always count; related ones alone do not.
    changed = changeAndReport([&] { insert("Creator", QStringLiteral("Alone")); });
    EXPECT_TRUE(changed.objects.empty());
    ManagedObjectPtr inserted;
    changed = changeAndReport([&] { inserted = insert("Medium", QStringLiteral("Fresh")); });
    EXPECT_EQ(changed.objects, set({inserted}));
    changed = changeAndReport([&] { context->deleteObject(media[3]); });
    EXPECT_EQ(changed.objects, set({media[3]}));

    // A reset leaves no individual objects to name, so the flag stands for all of them and the set
    // stays empty.
    changed = changeAndReport([&] { context->reset(); });
    EXPECT_TRUE(changed.invalidatedAll);
    EXPECT_TRUE(changed.objects.empty());
}

TEST_F(BKManagedObjectObserverTest, PathsBackComposeAcrossSeveralRelationships)
{
    const auto observer = observe({QStringLiteral("creators.agency.name")});
    ASSERT_TRUE(observer);
    // The agency is two relationships away from Medium: its creators lead to the shared creator,
    // whose media are 0, 1 and 2.
    const Report changed =
        changeAndReport([&] { agency->setValueForKey(QStringLiteral("Renamed"), QStringLiteral("name")); });
    EXPECT_EQ(changed.objects, set({media[0], media[1], media[2]}));

    const auto medium = model->entity(QStringLiteral("Medium"));
    const QStringList keyPaths{QStringLiteral("creators.agency.name")};
    // The way back is built from the inverses in reverse order. Creator returns by media; Agency
    // first goes by creators and then by media, which gives creators.media.
    const auto inverse =
        BKManagedObjectObserver::entityNamesToInverseRelationshipKeyPathsAffectedByKeyPaths(keyPaths, medium);
    EXPECT_EQ(inverse.value(QStringLiteral("Creator")), std::optional<QString>(QStringLiteral("media")));
    EXPECT_EQ(inverse.value(QStringLiteral("Agency")), std::optional<QString>(QStringLiteral("creators.media")));
    // Each entity along the path contributes the property that the path uses there: creators on
    // Medium, agency on Creator, name on Agency. A relationship thus counts as well as the final
    // attribute, and Book gets the same entry as its parent.
    const auto names = BKManagedObjectObserver::entityNamesToModeledPropertyNamesAffectingKeyPaths(keyPaths, medium);
    EXPECT_EQ(names.value(QStringLiteral("Medium")), QSet<QString>{QStringLiteral("creators")});
    EXPECT_EQ(names.value(QStringLiteral("Book")), QSet<QString>{QStringLiteral("creators")});
    EXPECT_EQ(names.value(QStringLiteral("Creator")), QSet<QString>{QStringLiteral("agency")});
    EXPECT_EQ(names.value(QStringLiteral("Agency")), QSet<QString>{QStringLiteral("name")});
    // Walks the composed path by hand from the agency, and must find the same media as the
    // notification did.
    EXPECT_EQ(BKManagedObjectObserver::setByTraversingRelationshipKeyPath(QStringLiteral("creators.media"), *agency),
              set({media[0], media[1], media[2]}));
}

TEST_F(BKManagedObjectObserverTest, DerivedKeysFollowTheirDeclaredDependencies)
{
    const auto observer = observe({QStringLiteral("displayTitle")});
    ASSERT_TRUE(observer);
    // Neither change touches displayTitle itself. The creator's name arrives through creators.name
    // and the title below through title, so both declared dependencies are covered.
    Report changed = changeAndReport([&] { shared->setValueForKey(QStringLiteral("Other"), QStringLiteral("name")); });
    EXPECT_EQ(changed.objects, set({media[0], media[1], media[2]}));
    changed = changeAndReport([&] { media[3]->setValueForKey(QStringLiteral("T"), QStringLiteral("title")); });
    EXPECT_EQ(changed.objects, set({media[3]}));
}

TEST_F(BKManagedObjectObserverTest, KeyPathsReachingNoModelledPropertyGiveNoObserver)
{
    // Three ways to end with nothing to watch: an unknown key, a pair of derived keys that lead
    // only to each other, and no key at all. The second also shows that the expansion ends.
    for (const QStringList &keyPaths :
         {QStringList{QStringLiteral("nonsense")}, QStringList{QStringLiteral("ping")}, QStringList{}})
        EXPECT_FALSE(observe(keyPaths)) << keyPaths.join(QLatin1Char(',')).toStdString();
}

TEST_F(BKManagedObjectObserverTest, RelatedEntityWithoutInverseWarnsAndReportsEverythingChanged)
{
    // Capturing has to begin before observe(), because the warning is written while the observer
    // is being created.
    testing::internal::CaptureStderr();
    const auto observer = observe({QStringLiteral("publisher.name")});
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(observer);
    EXPECT_NE(log.find("*** WARNING: No inverse relationship from entity Publisher to Medium, will not be able to "
                       "notify about which Medium instances are affected by change in some of the given key paths: "
                       "(publisher.name)"),
              std::string::npos)
        << log;
    // Only media[3] has this publisher, but with no inverse there is no way to find that out, so
    // the whole entity is reported as changed.
    const Report changed =
        changeAndReport([&] { publisher->setValueForKey(QStringLiteral("Other"), QStringLiteral("name")); });
    EXPECT_EQ(changed.calls, 1);
    EXPECT_TRUE(changed.invalidatedAll);
}

TEST_F(BKManagedObjectObserverTest, OwnerTeardownStopsReports)
{
    // Held by a plain pointer so that the test can destroy the owner halfway through while it
    // still has its own reference to the observer.
    auto *owner = new foundation::Owned<Index>;
    int calls = 0;
    const auto observer = BKManagedObjectObserver::observerWithManagedObjectContext(
        *context, model->entity(QStringLiteral("Medium")), {QStringLiteral("title")}, *owner,
        [&](auto, auto &, auto *, auto *, auto &) { ++calls; });
    ASSERT_TRUE(observer);
    delete owner;
    EXPECT_TRUE(observer->isInvalidated());
    // Used here only to make and flush the change; the returned report belongs to the fixture's
    // action, which this observer does not use.
    changeAndReport([&] { media[0]->setValueForKey(QStringLiteral("x"), QStringLiteral("title")); });
    EXPECT_EQ(calls, 0);
}

// Managed objects are lifetime owners: a key-value observer of one ends when the object does.
TEST_F(BKManagedObjectObserverTest, KeyValueObserverOfAManagedObjectEndsWithIt)
{
    int calls = 0;
    auto medium = insert("Medium", QStringLiteral("Short-lived"));
    const auto observer = BKKeyValueObserver::observerWithKeyPath(
        QStringLiteral("title"), *medium, index, [&](const foundation::KeyValueChange *, foundation::LifetimeOwner *, BKKeyValueObserver &) {
            ++calls;
        });
    // The action runs within the set itself, with no flush of the context in between.
    medium->setValueForKey(QStringLiteral("Renamed"), QStringLiteral("title"));
    EXPECT_EQ(calls, 1);
    foundation::Error error;
    // Saved first, so that the reset below gives up the last strong reference; the check of weak
    // confirms that the object is really gone.
    ASSERT_TRUE(context->save(&error));
    const std::weak_ptr<coredata::ManagedObject> weak = medium;
    medium.reset();
    ASSERT_TRUE(weak.expired());
    // The observer outlives the object through the test's reference, but firing it by hand no
    // longer reaches the action, so calls stays 1.
    observer->fireActionWithObject(nullptr, nullptr);
    EXPECT_EQ(calls, 1);
}

} // namespace
