#include "ArrayController.h"
#include "ContextTestHelpers.h"
#include "KeyValuePropertyTable.h"
#include "ModelTestSupport.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SelectionMarker.h"
#include "SelectionProxy.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

namespace {

using appkit::ArrayController;
using appkit::SelectionMarker;

// A context over a store of books (title, year) in a temporary folder.
class BookStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto model = coredata::ManagedObjectModel::modelFromFile(QStringLiteral(TEST_DATA_DIR "/Books.json"));
        ASSERT_TRUE(model);
        auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(model);
        foundation::Error error;
        ASSERT_TRUE(coordinator->addPersistentStore(coredata::SQLiteStoreType,
                                                    folder.filePath(QStringLiteral("b.sqlite")), {}, &error));
        context = std::make_shared<coredata::ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
    }

    coredata::ManagedObjectPtr insert(const QString &title, int year = 2000)
    {
        auto book = context->insertNewObjectForEntityForName(QStringLiteral("Book"));
        book->setValueForKey(title, QStringLiteral("title"));
        book->setValueForKey(year, QStringLiteral("year"));
        return book;
    }

    QStringList titles(const ArrayController &controller) const
    {
        QStringList titles;
        for (int row = 0; row < controller.rowCount(); ++row)
            titles.append(controller.index(row, 0).data().toString());
        return titles;
    }

    QTemporaryDir folder;
    std::shared_ptr<coredata::ManagedObjectContext> context;
};

TEST_F(BookStore, FetchedObjectsMoveOnlyWhenRearrangedAndKeepTheirSelection)
{
    insert(QStringLiteral("Emma"));
    const auto dune = insert(QStringLiteral("Dune"));
    testing_support::saveContext(*context);

    ArrayController controller;
    const CheckedModel checked(&controller);
    controller.setColumnKeyPaths({QStringLiteral("title")});
    controller.setManagedObjectContext(context);
    controller.setEntityName(QStringLiteral("Book"));
    controller.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
    ASSERT_TRUE(controller.fetch(nullptr));
    EXPECT_EQ(titles(controller), (QStringList{"Dune", "Emma"}));
    controller.setSelectionIndexes({1});
    const QVariantList emma = controller.selectedObjects();

    const auto anathem = insert(QStringLiteral("Anathem"));
    testing_support::saveContext(*context);
    EXPECT_EQ(titles(controller), (QStringList{"Dune", "Emma", "Anathem"})) << "appended, not sorted in";

    controller.rearrangeObjects();
    EXPECT_EQ(titles(controller), (QStringList{"Anathem", "Dune", "Emma"}));
    EXPECT_EQ(controller.selectedObjects(), emma);
    EXPECT_EQ(controller.selectionIndexes(), QList<int>{2});

    QSignalSpy changed(&controller, &QAbstractItemModel::dataChanged);
    dune->setValueForKey(QStringLiteral("Zorba"), QStringLiteral("title"));
    context->processPendingChanges();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(titles(controller), (QStringList{"Anathem", "Zorba", "Emma"})) << "an update redraws in place";

    context->deleteObject(anathem);
    context->processPendingChanges();
    EXPECT_EQ(titles(controller), (QStringList{"Zorba", "Emma"}));
    EXPECT_EQ(controller.selectedObjects(), emma);

    controller.setFilterPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("title BEGINSWITH 'E'")));
    EXPECT_EQ(titles(controller), QStringList{"Emma"});
    EXPECT_EQ(controller.selectedObjects(), emma);
    controller.setFilterPredicate(nullptr);
    EXPECT_EQ(titles(controller), (QStringList{"Emma", "Zorba"}));
    EXPECT_EQ(controller.selectedObjects(), emma);

    EXPECT_TRUE(checked.reports().isEmpty()) << checked.reports().join(u'\n').toStdString();
}

TEST_F(BookStore, TheFetchPredicateDecidesWhichInsertedAndUpdatedObjectsBelong)
{
    ArrayController controller;
    controller.setColumnKeyPaths({QStringLiteral("title")});
    controller.setManagedObjectContext(context);
    controller.setEntityName(QStringLiteral("Book"));
    controller.setFetchPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("year > 1960")));
    ASSERT_TRUE(controller.fetch(nullptr));

    const auto old = insert(QStringLiteral("Old"), 1950);
    insert(QStringLiteral("New"), 1990);
    context->processPendingChanges();
    EXPECT_EQ(titles(controller), QStringList{"New"});

    old->setValueForKey(1970, QStringLiteral("year"));
    context->processPendingChanges();
    EXPECT_EQ(titles(controller), (QStringList{"New", "Old"}));
    old->setValueForKey(1940, QStringLiteral("year"));
    context->processPendingChanges();
    EXPECT_EQ(titles(controller), QStringList{"New"});
}

TEST_F(BookStore, FetchingControllersAreSharedByPredicateValueWhileSomeoneHoldsThem)
{
    insert(QStringLiteral("Dune"), 1965);
    insert(QStringLiteral("Emma"), 1815);
    const auto predicate = [](const char *format) {
        return foundation::Predicate::predicateWithFormat(QString::fromLatin1(format));
    };
    auto modern = ArrayController::sharedFetchingController(context, QStringLiteral("Book"), predicate("year > 1900"));
    ASSERT_TRUE(modern);
    EXPECT_EQ(modern->arrangedObjects().size(), 1) << "already fetched";
    EXPECT_EQ(ArrayController::sharedFetchingController(context, QStringLiteral("Book"), predicate("year > 1900")),
              modern);
    EXPECT_NE(ArrayController::sharedFetchingController(context, QStringLiteral("Book"), predicate("year > 1800")),
              modern);
    EXPECT_NE(ArrayController::sharedFetchingController(context, QStringLiteral("Book"), nullptr), modern);

    const std::weak_ptr<ArrayController> released = modern;
    modern.reset();
    EXPECT_TRUE(released.expired()) << "the context holds its controllers weakly";
    EXPECT_TRUE(ArrayController::sharedFetchingController(context, QStringLiteral("Book"), predicate("year > 1900")));
}

// A plain observable item with a title.
class Item : public foundation::KeyValueObject {
public:
    explicit Item(QString title) : m_title(std::move(title)) {}
    QString title() const { return m_title; }
    void setTitle(const QString &title)
    {
        changeValueForKey(QStringLiteral("title"), [&] { m_title = title; });
    }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        static const foundation::KeyValuePropertyTable table =
            foundation::KeyValuePropertyTable().property(QStringLiteral("title"), &Item::title, &Item::setTitle);
        return &table;
    }

private:
    QString m_title;
};

TEST(ArrayControllerSelection, TheSelectionAnswersOneValueAMarkerOrAFurtherProxyAndWritesToEveryObject)
{
    const QList<std::shared_ptr<Item>> items{std::make_shared<Item>("X"), std::make_shared<Item>("X"),
                                             std::make_shared<Item>("Y")};
    ArrayController controller;
    controller.setContent(
        {foundation::objectValue(items[0]), foundation::objectValue(items[1]), foundation::objectValue(items[2])});
    const auto title = [&] { return controller.valueForKeyPath(QStringLiteral("selection.title")); };

    QVariantList seen;
    controller.addObserver(QStringLiteral("selection.title"), foundation::KeyValueObservingOption::New,
                           [&](const foundation::KeyValueChange &change) { seen.append(change.newValue); });

    const struct {
        QList<int> rows;
        QVariant expected;
    } cases[] = {
        {{}, appkit::selectionMarkerValue(SelectionMarker::NoSelection)},
        {{0, 1}, QStringLiteral("X")},
        {{0, 1, 2}, appkit::selectionMarkerValue(SelectionMarker::MultipleValues)},
        {{2}, QStringLiteral("Y")},
    };
    for (const auto &selection : cases) {
        controller.setSelectionIndexes(selection.rows);
        EXPECT_EQ(title(), selection.expected);
    }
    EXPECT_EQ(controller.valueForKeyPath(QStringLiteral("selection.pages")),
              appkit::selectionMarkerValue(SelectionMarker::NotApplicable));

    controller.setSelectionIndexes({0, 2});
    seen.clear();
    items[1]->setTitle(QStringLiteral("unselected"));
    EXPECT_TRUE(seen.isEmpty()) << "only selected objects are observed";
    items[2]->setTitle(QStringLiteral("X"));
    EXPECT_EQ(seen, QVariantList{QStringLiteral("X")});

    controller.setValueForKeyPath(QStringLiteral("Z"), QStringLiteral("selection.title"));
    EXPECT_EQ(items[0]->title(), "Z");
    EXPECT_EQ(items[1]->title(), "unselected");
    EXPECT_EQ(items[2]->title(), "Z");
}

} // namespace
