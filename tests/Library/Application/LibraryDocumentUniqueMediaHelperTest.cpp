#include "LibraryDocumentUniqueMediaHelper.h"

#include "FetchRequest.h"
#include "LibraryDataFileLocation.h"
#include "LibraryDocument.h"
#include "NotificationCenter.h"
#include "TWDocumentController.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedObject.h"
#include "TWRecommendationsSourceViewController.h"
#include "TWRootSource.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <gtest/gtest.h>

using Helper = LibraryDocumentUniqueMediaHelper;

namespace {

const QVariant nil;

struct UniqueKeyCase {
    const char *name;
    QVariant title, creators, type;
    QString key;
};

TEST(LibraryDocumentUniqueMediaKeys, UniqueKeyUsesTypeTitleAndFirstCreatorWithPlaceholders)
{
    const QString cr = QStringLiteral("\r");
    const UniqueKeyCase cases[] = {
        {"all parts", QStringLiteral("Dune"), QStringLiteral("Frank Herbert\nX"), QStringLiteral("Book"),
         QStringLiteral("Book\rDune\rFrank Herbert")},
        {"no second creator", QStringLiteral("Dune"), QStringLiteral("Frank Herbert"), QStringLiteral("Book"),
         QStringLiteral("Book\rDune\rFrank Herbert")},
        {"missing creators", QStringLiteral("Dune"), nil, QStringLiteral("Book"),
         QStringLiteral("Book\rDune\r(*_=no creators=_*)")},
        {"empty creators stay empty", QStringLiteral("Dune"), QString(""), QStringLiteral("Book"),
         QStringLiteral("Book\rDune\r")},
        {"missing title", nil, QStringLiteral("A"), QStringLiteral("Book"),
         QStringLiteral("Book\r(*_=untitled=_*)\rA")},
        {"empty title stays empty", QString(""), QStringLiteral("A"), QStringLiteral("Book"),
         QStringLiteral("Book\r\rA")},
        {"missing type", QStringLiteral("T"), QStringLiteral("A"), nil,
         QStringLiteral("(*_=primordial medium=_*)\rT\rA")},
        {"empty type", QStringLiteral("T"), QStringLiteral("A"), QString(""),
         QStringLiteral("(*_=primordial medium=_*)\rT\rA")},
        {"case is kept", QStringLiteral("dune"), QStringLiteral("frank herbert"), QStringLiteral("Book"),
         QStringLiteral("Book\rdune\rfrank herbert")},
    };
    for (const UniqueKeyCase &c : cases) {
        EXPECT_EQ(Helper::uniqueMediaKeyFromTitle(c.title, c.creators, c.type), c.key) << c.name;
        QVariantMap container;
        if (c.title.isValid())
            container.insert(QStringLiteral("title"), c.title);
        if (c.creators.isValid())
            container.insert(QStringLiteral("creatorsCompositeString"), c.creators);
        if (c.type.isValid())
            container.insert(QStringLiteral("type"), c.type);
        EXPECT_EQ(Helper::uniqueMediaKeyFromKeyValueContainer(container), c.key) << c.name << " (dictionary)";
    }
    EXPECT_EQ(Helper::abstractMediumKeysAffectingUniqueMediaKey(),
              (QSet<QString>{"title", "creatorsCompositeString", "type"}));
}

TEST(LibraryDocumentUniqueMediaKeys, StoreKeyNeedsBothNumberAndCountry)
{
    const struct {
        QVariant asin, countryCode;
        QString key;
    } cases[] = {
        {QStringLiteral("0441013597"), QStringLiteral("us"), QStringLiteral("0441013597\rus")},
        {QStringLiteral("0441013597"), QString(""), Helper::invalidAmazonMediaKey},
        {QStringLiteral("0441013597"), nil, Helper::invalidAmazonMediaKey},
        {QString(""), QStringLiteral("us"), Helper::invalidAmazonMediaKey},
        {nil, nil, Helper::invalidAmazonMediaKey},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Helper::amazonMediaKeyFromAsin(c.asin, c.countryCode), c.key);
        EXPECT_EQ(
            Helper::amazonMediaKeyFromKeyValueContainer(QVariantMap{{"asin", c.asin}, {"countryCode", c.countryCode}}),
            c.key);
    }
    EXPECT_EQ(Helper::invalidAmazonMediaKey, QStringLiteral("(*_=invalid amazon key=_*)"));
}

// A library document opened on fresh stores, with items put into its context.
struct UniqueMediaIndex : ::testing::Test {
    TWDocumentController controller;
    LibraryDocument *document = nullptr;

    void SetUp() override
    {
        for (const QUrl &store : {LibraryDocument::libraryDatabaseURL(), LibraryDocument::iTunesLibraryDatabaseURL()})
            for (const QUrl &url : LibraryDataFileLocation::possibleConstituentURLsOfSQLiteDatabaseAtURL(store))
                QFile::remove(url.toLocalFile());
        reopen();
    }
    void TearDown() override { closeDocument(); }
    void closeDocument()
    {
        if (document)
            document->close();
        document = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void reopen()
    {
        closeDocument();
        foundation::Error error;
        document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
        ASSERT_NE(document, nullptr) << error.debugDescription().toStdString();
    }
    Helper &helper() { return *document->uniqueMediaHelper(); }
    TWLibraryManagedObjectContext &context() { return *document->libraryManagedObjectContext(); }

    Helper::MediumPtr insert(const QString &entity, const QVariantMap &values,
                             const std::shared_ptr<coredata::ManagedObject> &rootShelf = nullptr)
    {
        auto medium = std::dynamic_pointer_cast<TWManagedObject>(context().insertNewObjectForEntityForName(entity));
        for (auto it = values.begin(); it != values.end(); ++it)
            medium->setValueForKey(it.value(), it.key());
        if (rootShelf)
            medium->setValueForKey(foundation::objectValue(rootShelf), QStringLiteral("rootShelf"));
        return medium;
    }
    Helper::MediumPtr insertOwned(const QVariantMap &values)
    {
        return insert(QStringLiteral("PhysicalMedium"), values, document->library());
    }
    // Two passes: the helper's own changes are handled in the pass after the one that made them.
    void settle()
    {
        context().processPendingChanges();
        context().processPendingChanges();
    }
    qint64 ratingHolderCount()
    {
        foundation::Error error;
        return context().countForFetchRequest(coredata::FetchRequest(QStringLiteral("RatingHolderMedium")), &error);
    }
};

const QVariantMap dune(const char *creators)
{
    return {{"title", "Dune"}, {"creatorsCompositeString", QString::fromUtf8(creators)}, {"type", "Book"}};
}

TEST_F(UniqueMediaIndex, CopiesWithTheSameFirstCreatorAreFoundTogether)
{
    int uniqueChanges = 0;
    const LibraryDocumentInterface *sender = document;
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        Helper::uniqueMediaDidChangeNotification, sender,
        [&uniqueChanges](const foundation::Notification &) { ++uniqueChanges; });
    const auto first = insertOwned(dune("Frank Herbert\nX"));
    const auto second = insertOwned(dune("Frank Herbert\nY"));
    const auto untitledAuthor = insertOwned({{"title", "Notes"}, {"type", "Book"}});
    settle();
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_GE(uniqueChanges, 1);

    const QString key = Helper::uniqueMediaKeyFromKeyValueContainer(foundation::objectValue(first));
    const Helper::MediaSet found = helper().mediaMatchingUniqueMediaKey(key);
    EXPECT_EQ(found.size(), 2);
    EXPECT_TRUE(found.contains(first) && found.contains(second));
    EXPECT_EQ(helper().mediaMatchingUniqueMediaKey(key, document->library().get()).size(), 2);
    EXPECT_TRUE(helper().mediaMatchingUniqueMediaKey(key, document->iTunesRootShelf().get()).isEmpty())
        << "members all elsewhere: nothing, not an empty match";
    EXPECT_TRUE(Helper::uniqueMediaKeyFromKeyValueContainer(foundation::objectValue(untitledAuthor))
                    .endsWith(QStringLiteral("(*_=no creators=_*)")));

    // A changed title files the item anew; a deleted one leaves.
    foundation::Error error;
    ASSERT_TRUE(context().save(&error));
    second->setValueForKey(QStringLiteral("Dune Messiah"), QStringLiteral("title"));
    settle();
    EXPECT_EQ(helper().mediaMatchingUniqueMediaKey(key), Helper::MediaSet{first});
    context().deleteObject(first);
    settle();
    EXPECT_TRUE(helper().mediaMatchingUniqueMediaKey(key).isEmpty());
    EXPECT_GE(document->rootSource()->libraryHeaderSource()->recommendationsSource()->changeNotificationsReceived(), 3);
}

TEST_F(UniqueMediaIndex, RatingOneCopyRatesTheHolderAndTheOtherCopies)
{
    const QVariantMap item{{"title", "Dune"}, {"type", "Book"}, {"asin", "0441013597"}, {"countryCode", "us"}};
    const auto first = insertOwned(item);
    const auto second = insertOwned(item);
    settle();
    const QString key = Helper::amazonMediaKeyFromAsin(QStringLiteral("0441013597"), QStringLiteral("us"));
    const Helper::MediumPtr ratingHolder = helper().ratingHolderForAmazonMediaKey(key);
    ASSERT_TRUE(ratingHolder) << "an owned item with a valid store key always has a holder";
    EXPECT_EQ(ratingHolderCount(), 1);

    first->setValueForKey(4.0, QStringLiteral("rating"));
    settle();
    EXPECT_DOUBLE_EQ(ratingHolder->valueForKey(QStringLiteral("rating")).toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(second->valueForKey(QStringLiteral("rating")).toDouble(), 4.0);

    // Closer than the threshold: neither the holder nor the other copy moves.
    first->setValueForKey(4.03, QStringLiteral("rating"));
    settle();
    EXPECT_DOUBLE_EQ(ratingHolder->valueForKey(QStringLiteral("rating")).toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(second->valueForKey(QStringLiteral("rating")).toDouble(), 4.0);

    const Helper::MediaSet copies = helper().mediaMatchingAmazonMediaKey(key, document->library().get());
    EXPECT_EQ(copies.size(), 2);
}

TEST_F(UniqueMediaIndex, FriendsUnratedItemGetsNoHolderAndItemsWithoutANumberGetNone)
{
    const auto friendLibrary = insert(QStringLiteral("Friend"), {{"firstName", "Jo"}});
    friendLibrary->setValueForKey(
        foundation::objectValue(std::static_pointer_cast<coredata::ManagedObject>(friendLibrary)),
        QStringLiteral("rootShelf"));
    insert(QStringLiteral("PhysicalMedium"),
           {{"title", "Emma"}, {"asin", "B000000001"}, {"countryCode", "gb"}, {"rating", 0.0}}, friendLibrary);
    // Items always have a country (the default marketplace), so only a missing number makes a key invalid.
    const auto noNumber = insertOwned({{"title", "Persuasion"}, {"countryCode", "gb"}});
    settle();
    EXPECT_FALSE(helper().ratingHolderForAmazonMediaKey(
        Helper::amazonMediaKeyFromAsin(QStringLiteral("B000000001"), QStringLiteral("gb"))));
    EXPECT_EQ(ratingHolderCount(), 0);
    EXPECT_EQ(helper().mediaMatchingAmazonMediaKey(Helper::invalidAmazonMediaKey), Helper::MediaSet{noNumber});

    // Rated, the friend's item earns one.
    insert(QStringLiteral("PhysicalMedium"),
           {{"title", "Emma"}, {"asin", "B000000002"}, {"countryCode", "gb"}, {"rating", 3.0}}, friendLibrary);
    settle();
    EXPECT_TRUE(helper().ratingHolderForAmazonMediaKey(
        Helper::amazonMediaKeyFromAsin(QStringLiteral("B000000002"), QStringLiteral("gb"))));
}

TEST_F(UniqueMediaIndex, OpeningKeepsOneHolderPerStoreItemAndDropsSuperfluousOnes)
{
    const QVariantMap rated{{"asin", "B000000100"},
                            {"countryCode", "us"},
                            {"rating", 3.0},
                            {"type", "Book"},
                            {"amazonProductGroup", "Book"}};
    insert(QStringLiteral("RatingHolderMedium"), rated);
    insert(QStringLiteral("RatingHolderMedium"), rated);
    insert(QStringLiteral("RatingHolderMedium"), {{"asin", "B000000101"}, {"countryCode", "us"}}); // unrated, no copies
    insert(QStringLiteral("RatingHolderMedium"), {{"asin", ""}, {"countryCode", "us"}, {"rating", 2.0}}); // invalid key
    foundation::Error error;
    ASSERT_TRUE(context().save(&error)) << error.debugDescription().toStdString();
    reopen();

    EXPECT_EQ(ratingHolderCount(), 1);
    const Helper::MediumPtr kept = helper().ratingHolderForAmazonMediaKey(
        Helper::amazonMediaKeyFromAsin(QStringLiteral("B000000100"), QStringLiteral("us")));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isDeleted());
    EXPECT_EQ(helper().mostCommonMediaTypeForAmazonProductGroup(QStringLiteral("Book")), QStringLiteral("Book"));
    EXPECT_TRUE(helper().mostCommonMediaTypeForAmazonProductGroup(QString()).isEmpty());
    EXPECT_TRUE(helper().mostCommonMediaTypeForAmazonProductGroup(QStringLiteral("Toy")).isEmpty());
}

TEST_F(UniqueMediaIndex, MostCommonTypeFollowsTheHoldersOfAGroup)
{
    const auto holder = [this](const char *asin, const char *type) {
        return insert(
            QStringLiteral("RatingHolderMedium"),
            {{"asin", asin}, {"countryCode", "us"}, {"rating", 4.0}, {"type", type}, {"amazonProductGroup", "DVD"}});
    };
    holder("D000000001", "Video");
    holder("D000000002", "Video");
    const auto changing = holder("D000000003", "Music");
    settle();
    EXPECT_EQ(helper().mostCommonMediaTypeForAmazonProductGroup(QStringLiteral("DVD")), QStringLiteral("Video"));
    foundation::Error error;
    ASSERT_TRUE(context().save(&error));
    changing->setValueForKey(QStringLiteral("Video"), QStringLiteral("type"));
    holder("D000000004", "Music");
    holder("D000000005", "Music");
    settle();
    EXPECT_EQ(helper().mostCommonMediaTypeForAmazonProductGroup(QStringLiteral("DVD")), QStringLiteral("Video"))
        << "3 to 2";
    context().deleteObject(changing);
    holder("D000000006", "Music");
    settle();
    EXPECT_EQ(helper().mostCommonMediaTypeForAmazonProductGroup(QStringLiteral("DVD")), QStringLiteral("Music"))
        << "2 to 3";
}

} // namespace
