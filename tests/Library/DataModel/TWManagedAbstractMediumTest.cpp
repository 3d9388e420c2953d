/*
 * Exercises media items: normalised identifiers, shared ratings, undo, display text, cached sort
 * keys, and the storing and downloading of covers. Items are inserted into a fake document that
 * also acts as the index of copies, so a rating set on an item travels through that index to a
 * holder shared by store number and country. The caching tests read a key first to fill the cache,
 * change a value by one of several routes, then read again. Locale, network watcher, URL opener,
 * image provider and cover fetcher are process-wide; the fixture sets the first two beforehand and
 * resets them all afterwards.
 */
#include "TWManagedAbstractMedium.h"
#include "Dispatch.h"
#include "FakeLibraryDocument.h"
#include "HTTPClient.h"
#include "JPEG2000Codec.h"
#include "KeyValueCodingException.h"
#include "LibraryDocumentUniqueMediaInterface.h"
#include "PiecewiseFetch.h"
#include "TWCoverImageLoader.h"
#include "TWEntityClassTable.h"
#include "TWImageHelpers.h"
#include "TWImageHolder.h"
#include "TWManagedCoverImageDataHolder.h"
#include "TWManagedRatingHolderMedium.h"
#include "TWNetworkWatcher.h"

#include <QtCore/QBuffer>
#include <QtCore/QLocale>
#include <QtCore/QMutex>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using graphics::Image;
using graphics::ImageRef;
using ItemPtr = std::shared_ptr<TWManagedAbstractMedium>;

// A document whose index of copies files rating holders by store number and country, as the real one does.
class DocumentWithCopies : public FakeLibraryDocument, public LibraryDocumentUniqueMediaInterface {
public:
    // Tries the cheap answers first: a rating holder is its own answer, an item without a store
    // number has none, and a holder already filed under the key is reused. Only then, and only if
    // asked, is one created. Two items with asin 0441013597 and country us both give the key
    // 0441013597, carriage return, us, and so share one holder.
    LibraryDocumentUniqueMediaInterface::MediumPtr
    updatedRatingHolderMediumForAbstractMedium(const LibraryDocumentUniqueMediaInterface::MediumPtr &medium,
                                               bool createIfNeeded) override
    {
        if (std::dynamic_pointer_cast<TWManagedRatingHolderMedium>(medium))
            return medium;
        const QString key = amazonMediaKeyOfKeyValueContainer(foundation::objectValue(medium));
        if (key.isEmpty())
            return nullptr;
        if (const auto holder = holders.value(key))
            return holder;
        if (!createIfNeeded)
            return nullptr;
        // The holder takes the item's number and country, so its own key equals the one it is
        // filed under.
        auto holder = insert<TWManagedRatingHolderMedium>(
            "RatingHolderMedium",
            {{"asin", medium->valueForKey("asin")}, {"countryCode", medium->valueForKey("countryCode")}});
        holders.insert(key, holder);
        return holder;
    }
    // Fetches the items anew on each call, so no list has to be kept in step with insertions and
    // deletions. A null rootShelf or kindOfClass places no limit. Callers should pass a real key:
    // an empty one equals the key of the items without a store number and would match them.
    QList<LibraryDocumentUniqueMediaInterface::MediumPtr>
    mediaMatchingAmazonMediaKey(const QString &key, const coredata::ManagedObject *rootShelf,
                                const TWManagedObjectClass *kindOfClass) const override
    {
        QList<LibraryDocumentUniqueMediaInterface::MediumPtr> media;
        for (const auto &object : files.fetch("AbstractMedium")) {
            auto medium = std::dynamic_pointer_cast<TWManagedObject>(object);
            if (amazonMediaKeyOfKeyValueContainer(foundation::objectValue(medium)) != key)
                continue;
            if (kindOfClass && !medium->objectClass().isSubclassOfClass(*kindOfClass))
                continue;
            // Compares object identity, so the shelf passed in must come from the same context as
            // the items.
            if (rootShelf && medium->objectForRelationship("rootShelf").get() != rootShelf)
                continue;
            media.append(medium);
        }
        return media;
    }
    // Joins number and country with a carriage return. The country is read through key-value
    // coding, so an item that was given none counts as us. Without a number the key is empty,
    // whatever the country.
    QString amazonMediaKeyOfKeyValueContainer(const QVariant &container) const override
    {
        const QString asin = foundation::valueForKey(container, "asin").toString();
        return asin.isEmpty() ? QString() : asin + u'\r' + foundation::valueForKey(container, "countryCode").toString();
    }
    void prepareForDeletionOfAbstractMedium(const LibraryDocumentUniqueMediaInterface::MediumPtr &) override
    {
        ++deletionsAnnounced;
    }

    ItemPtr medium(const QVariantMap &values = {}, const char *entity = "AbstractMedium")
    {
        return insert<TWManagedAbstractMedium>(entity, values);
    }

    // One holder for each key. The document keeps them here, so tests can count the holders made
    // and look one up by its key.
    QHash<QString, std::shared_ptr<TWManagedObject>> holders;
    // Counts the announcements; the deletion test expects one for one deleted item.
    int deletionsAnnounced = 0;
};

class TWManagedAbstractMediumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Box sizes and the fallback language follow the default locale, so it is fixed here;
        // tests that need another one change it themselves.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        // Whatever the machine's network looks like, covers are fetched from the test's own addresses.
        TWNetworkWatcher::setSharedNetworkWatcherForTesting(std::make_unique<TWNetworkWatcher>(nullptr));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        TWNetworkWatcher::setSharedNetworkWatcherForTesting(nullptr);
        TWManagedAbstractMedium::setURLOpenerForTesting({});
        TWCoverImageLoader::setFetcherForTesting({});
        // Addresses that failed for good are remembered beyond the test, and a later test using
        // the same address would otherwise get no download.
        TWCoverImageLoader::forgetFailedURLsForTesting();
        TWImageHolder::setImageProviderForTesting({});
    }

    // Constructed before SetUp runs and destroyed after TearDown, so nothing in its construction
    // may count on the locale set there.
    DocumentWithCopies document;
};

TEST_F(TWManagedAbstractMediumTest, IdentifiersAreNormalisedWhenSet)
{
    const ItemPtr medium = document.medium();
    struct Case {
        QVariant given;
        const char *stored;
    };
    // Case is ignored, UK and usa are turned into the codes used inside, and nil or empty text
    // gives the default, us.
    const Case countryCodes[] = {{"UK", "gb"},  {"uk", "gb"},       {"De", "de"},
                                 {"usa", "us"}, {QVariant(), "us"}, {"", "us"}};
    for (const Case &c : countryCodes) {
        medium->setValueForKey(c.given, "countryCode");
        EXPECT_EQ(medium->primitiveValueForKey("countryCode").toString(), c.stored) << c.given.toString().toStdString();
        EXPECT_EQ(medium->countryCode(), c.stored);
    }
    // The primitive setter skips the normalising and stores xyz as it is, so here the reading side
    // has to fall back to us.
    medium->setPrimitiveValueForKey("xyz", "countryCode");
    EXPECT_EQ(medium->valueForKey("countryCode").toString(), "us");

    // A 13-digit book number is turned into its 10-digit form: drop 978 and the last digit,
    // leaving 044101359, then work out a new check digit. The weights 10 down to 2 give the sum
    // 125, which is 4 modulo 11, so the check digit is 11 - 4 = 7.
    medium->setValueForKey("9780441013593", "asin");
    EXPECT_EQ(medium->asin(), "0441013597");
    medium->setValueForKey("B00005JKZY", "asin");
    EXPECT_EQ(medium->asin(), "B00005JKZY");
    // Text that is no product number is stored as nil, not kept as typed.
    medium->setValueForKey("not a number", "asin");
    EXPECT_TRUE(foundation::isNil(medium->primitiveValueForKey("asin")));
    // A 12-digit code becomes 13 digits by a leading zero. Two digits, as in the next case, are
    // too few for a code and give nil.
    medium->setValueForKey("036000291452", "ean");
    EXPECT_EQ(medium->ean(), "0036000291452");
    medium->setValueForKey("12", "ean");
    EXPECT_TRUE(foundation::isNil(medium->primitiveValueForKey("ean")));
}

TEST_F(TWManagedAbstractMediumTest, RatingsReachTheSharedRatingHolder)
{
    const ItemPtr medium = document.medium({{"asin", "0441013597"}, {"countryCode", "us"}});
    medium->setRating(3.0);
    ASSERT_EQ(document.holders.size(), 1);
    // Taking the first entry relies on the fatal size check above.
    const auto holder = std::dynamic_pointer_cast<TWManagedAbstractMedium>(document.holders.begin().value());
    EXPECT_DOUBLE_EQ(holder->rating(), 3.0);

    // A change smaller than the threshold changes nothing, on the item or the holder.
    medium->setRating(3.02);
    // The step from 3.0 to 3.02 is ignored, while the step to 3.5 below counts and reaches the
    // holder through key-value coding just as it does through the setter.
    EXPECT_DOUBLE_EQ(medium->rating(), 3.0);
    EXPECT_DOUBLE_EQ(holder->rating(), 3.0);
    medium->setValueForKey(3.5, "rating");
    EXPECT_DOUBLE_EQ(medium->rating(), 3.5);
    EXPECT_DOUBLE_EQ(holder->rating(), 3.5);

    // Clearing a rating never makes a holder; rating does.
    const ItemPtr other = document.medium({{"asin", "B00005JKZY"}});
    // A rating of 0.04 is too close to none to count, and 0 clears, so the holder count stays at 1
    // until the rating of 1.0 files the second.
    other->setRating(0.04);
    other->setRating(0);
    EXPECT_EQ(document.holders.size(), 1);
    other->setRating(1.0);
    EXPECT_EQ(document.holders.size(), 2);
}

TEST_F(TWManagedAbstractMediumTest, RatingStrings)
{
    struct Case {
        double rating;
        QString text;
    };
    // Ratings go to the nearest half star: 2.74 doubled is 5.48, which rounds to 5 halves, and
    // 0.75 doubled is 1.5, which rounds up to a whole star. From 0.05 on, at least half a star
    // shows, though 0.24 alone would round to none. Values above 5 show five stars, and negative
    // ones count as unrated.
    const Case cases[] = {{0, "unrated"}, {0.04, "unrated"}, {0.05, "½"},  {0.1, "½"},   {0.24, "½"},    {0.75, "★"},
                          {2.74, "★★½"},  {3.5, "★★★½"},     {5, "★★★★★"}, {7, "★★★★★"}, {-1, "unrated"}};
    for (const Case &c : cases)
        EXPECT_EQ(TWManagedAbstractMedium::localizedStringForRating(c.rating), c.text) << c.rating;
}

TEST_F(TWManagedAbstractMediumTest, UndoableRatingRestoresItemAndHolderAndNamesTheAction)
{
    const ItemPtr medium = document.medium({{"title", "Dune"}, {"asin", "0441013597"}});
    // Runs the change as one event, so that item and holder land in one undo step.
    document.asOneEvent([&] { medium->setUndoableUserRating(4); });
    EXPECT_EQ(document.undoManager()->undoActionName(), "Rate “Dune” ★★★★");
    // The item was given no country, so its holder is filed under the default, us.
    const auto holder = std::dynamic_pointer_cast<TWManagedAbstractMedium>(document.holders.value("0441013597\rus"));
    ASSERT_TRUE(holder);
    EXPECT_DOUBLE_EQ(holder->rating(), 4);

    document.undoManager()->undo();
    EXPECT_DOUBLE_EQ(medium->rating(), 0);
    EXPECT_DOUBLE_EQ(holder->rating(), 0);
    document.undoManager()->redo();
    EXPECT_DOUBLE_EQ(medium->rating(), 4);
    EXPECT_DOUBLE_EQ(holder->rating(), 4);

    // Too small a change records nothing and names nothing.
    document.asOneEvent([&] { EXPECT_FALSE(medium->setValue(4.01, "rating", true)); });
    // The refused change returned false, and the name still belongs to the earlier rating, so no
    // new action was recorded.
    EXPECT_EQ(document.undoManager()->undoActionName(), "Rate “Dune” ★★★★");
}

TEST_F(TWManagedAbstractMediumTest, ChangingTheStoreKeyWithUndoGivesTheRatingBack)
{
    const ItemPtr medium = document.medium({{"asin", "0441013597"}, {"rating", 4.0}});
    // An ASSERT inside a lambda leaves only the lambda; the rest of the test would still run after
    // a failure here.
    document.asOneEvent([&] { ASSERT_TRUE(medium->setValue("B00005JKZY", "asin", true)); });
    // The item now shares the other item's (empty) rating.
    medium->setRating(1.0);
    // One undo brings back the old number together with the old rating of 4, although the rating
    // was set to 1.0 after the recorded event.
    document.undoManager()->undo();
    EXPECT_EQ(medium->asin(), "0441013597");
    EXPECT_DOUBLE_EQ(medium->rating(), 4.0);
}

TEST_F(TWManagedAbstractMediumTest, ChoosingATypeTypesTheWholeProductGroupInOneUndoStep)
{
    const ItemPtr first = document.medium({{"amazonProductGroup", "Odd Group"}});
    const ItemPtr second = document.medium({{"amazonProductGroup", "Odd Group"}});
    const ItemPtr third = document.medium({{"amazonProductGroup", "Odd Group"}});
    // This item already has a type and must keep it; the next one is in another group and must
    // stay untyped. Together they mark the limits of the change.
    const ItemPtr typed = document.medium({{"amazonProductGroup", "Odd Group"}, {"type", "Music"}});
    const ItemPtr elsewhere = document.medium({{"amazonProductGroup", "Other"}});
    EXPECT_TRUE(foundation::isNil(first->valueForKey("type")));

    document.asOneEvent([&] { EXPECT_TRUE(first->setValue("Book", "type", true)); });
    // Only the first item was given a type; the other two follow because they share its product
    // group and had none.
    for (const auto &medium : {first, second, third})
        EXPECT_EQ(medium->type(), "Book");
    EXPECT_EQ(typed->type(), "Music");
    EXPECT_TRUE(elsewhere->type().isNull());

    document.undoManager()->undo();
    for (const auto &medium : {first, second, third})
        EXPECT_TRUE(foundation::isNil(medium->valueForKey("type")));
    EXPECT_EQ(typed->type(), "Music");
    // Still waiting for a type, so a later choice finds them again.
    EXPECT_EQ(document.files.fetch("AbstractMedium", "amazonProductGroup = %@ AND type = NULL", {"Odd Group"}).size(),
              3);
    // Nothing is left to undo, so typing the three items was a single step and not one for each
    // item.
    EXPECT_FALSE(document.undoManager()->canUndo());

    // Redo has to type the whole group again, not just the item that the user chose.
    document.undoManager()->redo();
    for (const auto &medium : {first, second, third})
        EXPECT_EQ(medium->type(), "Book");
}

TEST_F(TWManagedAbstractMediumTest, BoxSizeText)
{
    const ItemPtr medium = document.medium();
    EXPECT_TRUE(medium->widthLengthHeightString().isNull());
    // Sizes this small would show as zero, so the text stays null as if no size were known.
    medium->setBoxWidthInInches(0.005);
    medium->setBoxLengthInInches(0.005);
    medium->setBoxHeightInInches(0.005);
    EXPECT_TRUE(medium->widthLengthHeightString().isNull());

    medium->setBoxWidthInInches(10);
    medium->setBoxLengthInInches(2);
    medium->setBoxHeightInInches(5);
    // The text lists width, length and height, in that order, with one decimal.
    EXPECT_EQ(medium->widthLengthHeightString(), "10.0\" x 2.0\" x 5.0\"");
    // The stored inches stay as they are and only the text follows the locale: 10 x 2.54 = 25.4, 2
    // x 2.54 = 5.08, shown as 5.1, and 5 x 2.54 = 12.7.
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    EXPECT_EQ(medium->widthLengthHeightString(), "25.4cm x 5.1cm x 12.7cm");

    // Read under the British locale set above: 50.8cm is 20 inches, 2.54 without a unit is taken
    // as centimetres and gives 1 inch, and text that is no number gives 0.
    medium->setWidthLengthHeightString("50.8cm x 2.54 x junk");
    EXPECT_DOUBLE_EQ(medium->boxWidthInInches(), 20);
    EXPECT_DOUBLE_EQ(medium->boxLengthInInches(), 1);
    EXPECT_DOUBLE_EQ(medium->boxHeightInInches(), 0);
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // Setting nil through key-value coding clears the sizes parsed before.
    medium->setValueForKey(QVariant(), "widthLengthHeightString");
    EXPECT_DOUBLE_EQ(medium->boxWidthInInches(), 0);
}

TEST_F(TWManagedAbstractMediumTest, DisplayTitles)
{
    struct Case {
        QVariantMap values;
        const char *bestKnownTitle;
        const char *withMediaType;
    };
    // The cases fix the order of fallbacks: title before creators, ASIN before EAN, EAN before
    // ISBN. The second text puts the media type in front, or Item when there is none, and leaves
    // out the quotes when nothing is known to put between them.
    const Case cases[] = {
        {{{"title", "Dune"}, {"creatorsCompositeString", "Frank Herbert"}, {"type", "Book"}}, "Dune", "Book ‘Dune’"},
        {{{"creatorsCompositeString", "Frank Herbert"}}, "created by Frank Herbert", "Item ‘created by Frank Herbert’"},
        {{{"ean", "9780441013593"}, {"isbn", "0441013597"}}, "EAN 9780441013593", "Item ‘EAN 9780441013593’"},
        {{{"asin", "B00005JKZY"}, {"ean", "9780441013593"}}, "ASIN B00005JKZY", "Item ‘ASIN B00005JKZY’"},
        {{{"isbn", "0441013597"}, {"type", "Book"}}, "ISBN 0441013597", "Book ‘ISBN 0441013597’"},
        {{{"type", "Book"}}, "", "Book"},
        {{}, "", "Item"},
    };
    for (const Case &c : cases) {
        const ItemPtr medium = document.medium(c.values);
        EXPECT_EQ(medium->bestKnownTitle(), QString::fromUtf8(c.bestKnownTitle));
        EXPECT_EQ(medium->valueForKey("bestKnownTitleWithMediaType").toString(), QString::fromUtf8(c.withMediaType));
    }

    // Lists of people are stored one to a line; this key shows them joined by ampersands.
    const ItemPtr medium = document.medium({{"creatorsCompositeString", "A\nB"}});
    EXPECT_EQ(medium->valueForKey("creatorsCompositeStringWithAmpersands").toString(), "A & B");
    // Setting the same key goes the other way and splits the text at the ampersands into lines.
    medium->setValueForKey("X & Y & Z", "creatorsCompositeStringWithAmpersands");
    EXPECT_EQ(medium->creatorsCompositeString(), "X\nY\nZ");
    EXPECT_EQ(medium->buyButtonTitle(), "BUY");
    medium->setPrice("$9.99");
    EXPECT_EQ(medium->buyButtonTitle(), "$9.99 BUY");
    // Creators and a price don't identify a product, so the answer is false until the ISBN is set.
    EXPECT_FALSE(medium->hasUniqueIdentifier());
    medium->setIsbn("0441013597");
    EXPECT_TRUE(medium->valueForKey("hasUniqueIdentifier").toBool());
}

TEST_F(TWManagedAbstractMediumTest, KeyKindsAndRoles)
{
    // Both questions go to the class and not to an item, so the answers depend on the key alone.
    const TWManagedAbstractMediumClass &items = TWManagedAbstractMedium::classObject();
    struct Case {
        const char *key;
        int valueType;
        int role;
    };
    // The kind tells how a value is edited and shown, the role what it means. Names and genres are
    // both composite strings, but only the lists of people have the person list role.
    const Case cases[] = {
        {"type", TWMediumValueTypeMediaType, TWMediumKeyRoleOther},
        {"rating", TWMediumValueTypeRating, TWMediumKeyRoleOther},
        {"price", TWMediumValueTypeCurrency, TWMediumKeyRoleOther},
        {"currentValue", TWMediumValueTypeCurrency, TWMediumKeyRoleOther},
        {"coverImageColorsCompositeString", TWMediumValueTypeColorNames, TWMediumKeyRoleOther},
        {"title", TWMediumValueTypeString, TWMediumKeyRoleTitle},
        {"seriesSingularString", TWMediumValueTypeString, TWMediumKeyRoleSeries},
        {"screenwritersCompositeString", TWMediumValueTypeCompositeString, TWMediumKeyRolePersonList},
        {"creatorsCompositeString", TWMediumValueTypeCompositeString, TWMediumKeyRolePersonList},
        {"genresCompositeString", TWMediumValueTypeCompositeString, TWMediumKeyRoleOther},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(items.valueTypeForKey(c.key), c.valueType) << c.key;
        EXPECT_EQ(items.roleForKey(c.key), c.role) << c.key;
    }
}

TEST_F(TWManagedAbstractMediumTest, OwnedCopyKeysAnswerTheirDefaultsOnOtherItems)
{
    // A rating holder has no purchase details of its own. Known keys of owned copies still answer
    // with empty text or false, so mixed lists can be read alike, while a key known nowhere
    // throws.
    const ItemPtr holder = document.medium({}, "RatingHolderMedium");
    EXPECT_EQ(holder->valueForKey("buyPrice").toString(), "");
    EXPECT_EQ(holder->valueForKey("used").toBool(), false);
    EXPECT_THROW(holder->valueForKey("noSuchKeyAnywhere"), foundation::KeyValueCodingException);
}

TEST_F(TWManagedAbstractMediumTest, StoreActionsOpenTheStorePages)
{
    QList<QUrl> opened;
    // The opener replaces the browser and writes to a local list by reference, so it must not be
    // called after this test; TearDown clears it.
    TWManagedAbstractMedium::setURLOpenerForTesting([&](const QUrl &url) { opened.append(url); });
    const ItemPtr medium = document.medium({{"title", "Dune"}, {"type", "Book"}, {"countryCode", "ca"}});
    // There is no store number yet, so the page opened is found by the title.
    medium->viewOnAmazon();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.last().toString().contains("Dune")) << opened.last().toString().toStdString();
    medium->setValueForKey("0441013597", "asin");
    // With a number set, the address carries the number, and the host follows the item's country,
    // ca.
    medium->buyOnAmazon();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened.last().toString().contains("0441013597")) << opened.last().toString().toStdString();
    EXPECT_TRUE(opened.last().host().endsWith(".ca")) << opened.last().toString().toStdString();
    // Empty text gives nothing to search for, so no page opens and the count stays at 2.
    medium->viewOnAmazonUsingTitleString("");
    medium->viewOnAmazonWorksOfSingleCreatorString("");
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(TWManagedAbstractMediumTest, CopiesElsewhereAreFoundByStoreKey)
{
    const auto library = document.library();
    const ItemPtr result = document.medium({{"asin", "0441013597"}});
    EXPECT_FALSE(result->isInMainLibrary());
    EXPECT_FALSE(result->isInFriends());
    // Without this relation between the classes, the cast to an item below would yield null, so
    // the test is skipped and not failed.
    if (!TWEntityClassTable::classObjectForClassName("TWManagedPhysicalMedium")
             ->isSubclassOfClass(TWManagedAbstractMedium::classObject()))
        GTEST_SKIP() << "owned copies are not items yet";
    const auto owned = document.medium({{"asin", "0441013597"}}, "PhysicalMedium");
    // Setting the root shelf makes this copy part of the main library. The item asked about has no
    // shelf itself and is matched to the copy by number and country.
    owned->setValueForKey(foundation::objectValue(library), "rootShelf");
    EXPECT_TRUE(result->isInMainLibrary());
    EXPECT_FALSE(result->isInFriends());
}

TEST_F(TWManagedAbstractMediumTest, DeletionIsAnnouncedToTheIndexOfCopies)
{
    const ItemPtr medium = document.medium({{"asin", "0441013597"}});
    document.files.context->deleteObject(medium);
    // Pending changes are processed before counting, so that the deletion has taken full effect.
    // The count must then be exactly 1.
    document.files.context->processPendingChanges();
    EXPECT_EQ(document.deletionsAnnounced, 1);
}

// ---- Sort keys -----------------------------------------------------------------------------------------------------

TEST_F(TWManagedAbstractMediumTest, SortKeysDropArticlesOfTheItemsLanguageAndOrderPeopleByLastName)
{
    // For music the creator is taken as a band: the article goes, but the name isn't turned round.
    const ItemPtr beatles = document.medium({{"type", "Music"},
                                             {"languagesCompositeString", "English"},
                                             {"title", "The White Album"},
                                             {"creatorsCompositeString", "The Beatles"}});
    EXPECT_EQ(beatles->dominantLanguageCode(), "en");
    EXPECT_EQ(beatles->valueForKey("creatorsCompositeStringForSorting").toString(), "Beatles");
    EXPECT_EQ(beatles->valueForKey("titleForSorting").toString(), "White Album");
    // The item has no series, so its title stands in and gives the same key.
    EXPECT_EQ(beatles->valueForKey("seriesSingularStringForSorting").toString(), "White Album");

    // For books the creators and illustrators are people: only the first name in the list counts,
    // and it is turned round, so that Jane Doe becomes Doe, Jane.
    const ItemPtr book = document.medium({{"type", "Book"},
                                          {"creatorsCompositeString", "Jane Doe\nJohn Roe"},
                                          {"illustratorsCompositeString", "Ann Smith\nBob Jones"},
                                          {"seriesSingularString", "The Saga"}});
    EXPECT_EQ(book->valueForKey("creatorsCompositeStringForSorting").toString(), "Doe, Jane");
    EXPECT_EQ(book->valueForKey("illustratorsCompositeStringForSorting").toString(), "Smith, Ann");
    EXPECT_EQ(book->valueForKey("seriesSingularStringForSorting").toString(), "Saga");

    // A German article goes only when the item is in German.
    const ItemPtr german = document.medium({{"title", "Der Prozess"}, {"countryCode", "us"}});
    // The us marketplace makes the item English, and in English Der is no article.
    EXPECT_EQ(german->titleForSorting(), "Der Prozess");
    german->setLanguagesCompositeString("German");
    EXPECT_EQ(german->titleForSorting(), "Prozess");
    // Without languages the marketplace decides.
    const ItemPtr fromCanada = document.medium({{"title", "The Tin Drum"}, {"countryCode", "ca"}});
    // The user's language is now German, yet the ca marketplace still makes the item English and
    // drops The, so the marketplace outranks the user's locale.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(fromCanada->dominantLanguageCode(), "en");
    EXPECT_EQ(fromCanada->titleForSorting(), "Tin Drum");
}

TEST_F(TWManagedAbstractMediumTest, DominantLanguageFollowsLanguagesAndMarketplace)
{
    QLocale::setDefault(QLocale(QStringLiteral("fr_FR")));
    // There are no languages and zz is no known marketplace, so the user's own language is what
    // remains.
    const ItemPtr medium = document.medium({{"countryCode", "zz"}});
    EXPECT_EQ(medium->dominantLanguageCode(), "fr");
    QStringList heard;
    // The key is captured by value because the loop variable changes; the list is shared by both
    // observers.
    for (const char *key : {"dominantLanguageCode", "titleForSorting"})
        medium->addObserver(key, {}, [&heard, key](const foundation::KeyValueChange &) { heard.append(key); });

    // Anglais is the French word for English; with the French locale set above, language names in
    // the user's language are understood.
    medium->setLanguagesCompositeString("Anglais");
    EXPECT_TRUE(heard.contains("dominantLanguageCode"));
    EXPECT_TRUE(heard.contains("titleForSorting"));
    EXPECT_EQ(medium->dominantLanguageCode(), "en");

    heard.clear();
    medium->setLanguagesCompositeString("");
    medium->setCountryCode("us");
    // Emptying the languages and changing the country each announce the language once. The
    // observer hears of the change of a source value, whichever of the two it was.
    EXPECT_EQ(heard.count("dominantLanguageCode"), 2);
    EXPECT_EQ(medium->dominantLanguageCode(), "en");
    medium->setCountryCode("zz");
    EXPECT_EQ(medium->dominantLanguageCode(), "fr");
}

// The language is worked out once per item and kept; whichever way its languages or marketplace change, the sort
// keys read after the change (and by observers told of it) follow, and nothing else is disturbed.
TEST_F(TWManagedAbstractMediumTest, CachedLanguageFollowsEveryWayItsLanguagesAndMarketplaceChange)
{
    using Change = std::function<void(TWManagedAbstractMedium &)>;
    const QString languagesKey = QStringLiteral("languagesCompositeString");
    // One route by which the languages or the marketplace can change, with the starting values and
    // the title key expected afterwards.
    struct Case {
        const char *path;
        QVariantMap start;
        Change change;
        const char *titleAfter;
        // False for the primitive setter and the refresh, where the test asks for the right value
        // on reading but not for a notification.
        bool announced = true;
    };
    const QVariantMap english = {{"languagesCompositeString", ""}, {"countryCode", "us"}};
    const QVariantMap german = {{"languagesCompositeString", "German"}, {"countryCode", "us"}};
    // Away from the known marketplaces the language is the user's own, German here.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const QVariantMap elsewhere = {{"languagesCompositeString", ""}, {"countryCode", "zz"}};
    const Case cases[] = {
        {"setter", english, [](TWManagedAbstractMedium &m) { m.setLanguagesCompositeString("German"); }, "Prozess"},
        {"key-value coding", english, [&](TWManagedAbstractMedium &m) { m.setValueForKey("German", languagesKey); },
         "Prozess"},
        {"dictionary", english,
         [&](TWManagedAbstractMedium &m) { m.setValuesForKeysWithDictionary({{languagesKey, "German"}}); }, "Prozess"},
        {"primitive", english, [&](TWManagedAbstractMedium &m) { m.setPrimitiveValueForKey("German", languagesKey); },
         "Prozess", false},
        {"marketplace", elsewhere, [](TWManagedAbstractMedium &m) { m.setCountryCode("us"); }, "Der Prozess"},
        {"marketplace by key-value coding", elsewhere,
         [](TWManagedAbstractMedium &m) { m.setValueForKey("US", "countryCode"); }, "Der Prozess"},
        {"emptied", german, [](TWManagedAbstractMedium &m) { m.setLanguagesCompositeString(""); }, "Der Prozess"},
        {"undo", german,
         [this, &languagesKey](TWManagedAbstractMedium &m) {
             document.asOneEvent([&] { ASSERT_TRUE(m.setValue("English", languagesKey, true)); });
             // Reading here fills the cache with the English result, so the undo has a stale value
             // to replace.
             ASSERT_EQ(m.titleForSorting(), "Der Prozess");
             document.undoManager()->undo();
         },
         "Prozess"},
        // Refreshing drops the unsaved languages, and the language worked out from them.
        {"refresh", english,
         [this](TWManagedAbstractMedium &m) {
             // Saves the item first, so the refresh has a stored row without the German value to
             // return to.
             document.files.save();
             m.setPrimitiveValueForKey("German", "languagesCompositeString");
             ASSERT_EQ(m.titleForSorting(), "Prozess");
             document.files.context->refreshObject(m.shared_from_this(), false);
         },
         "Der Prozess", false},
    };
    for (const Case &c : cases) {
        QVariantMap values = c.start;
        values.insert("title", "Der Prozess");
        values.insert("creatorsCompositeString", "Die Ärzte");
        values.insert("type", "Music");
        const ItemPtr medium = document.medium(values);
        // Just the english start sorts as English at first. The german start has the language set,
        // and elsewhere gets it from the German locale, so both begin with Prozess.
        const bool startsGerman = c.start != english;
        const QString titleBefore = startsGerman ? "Prozess" : "Der Prozess";
        const QString creatorsBefore = startsGerman ? "Ärzte" : "Die Ärzte";
        // These two reads put the language into the cache before the change. Without them the test
        // would pass even if the cache were never renewed.
        ASSERT_EQ(medium->titleForSorting(), titleBefore) << c.path;
        ASSERT_EQ(medium->creatorsCompositeStringForSorting(), creatorsBefore) << c.path;
        QStringList titlesHeard;
        // The observer reads the key while it is being told, which catches a cache that is cleared
        // only after the notification has gone out.
        const auto token = medium->addObserver("titleForSorting", {}, [&](const foundation::KeyValueChange &) {
            titlesHeard.append(medium->titleForSorting());
        });
        c.change(*medium);
        // The observer refers to locals of this round of the loop, so it is taken off before they
        // go.
        medium->removeObserver(token);
        const QString titleAfter = QString::fromUtf8(c.titleAfter);
        EXPECT_EQ(medium->titleForSorting(), titleAfter) << c.path;
        EXPECT_EQ(medium->valueForKey("titleForSorting").toString(), titleAfter) << c.path;
        EXPECT_EQ(medium->creatorsCompositeStringForSorting(), titleAfter == u"Prozess" ? "Ärzte" : "Die Ärzte")
            << c.path;
        if (c.announced) {
            ASSERT_FALSE(titlesHeard.isEmpty()) << c.path;
            EXPECT_EQ(titlesHeard.last(), titleAfter) << c.path;
        }
    }
}

// Values another context saved reach the item when the save is merged, and so does the language read from them.
TEST_F(TWManagedAbstractMediumTest, CachedLanguageFollowsLanguagesAnotherContextSaved)
{
    const ItemPtr medium = document.medium({{"title", "Der Prozess"}, {"countryCode", "us"}});
    document.files.save();
    // Fills the cache with the English result before the other context saves.
    ASSERT_EQ(medium->titleForSorting(), "Der Prozess");
    QStringList titlesHeard;
    const auto token = medium->addObserver("titleForSorting", {}, [&](const foundation::KeyValueChange &) {
        titlesHeard.append(medium->titleForSorting());
    });

    // A second context on the same coordinator plays the other writer: it loads its own copy of
    // the item, so the change can reach the first context only through the save.
    const auto other = foundation::makeOwned<TWManagedObjectContext>();
    other->setPersistentStoreCoordinator(document.files.context->persistentStoreCoordinator());
    const auto theirs = std::dynamic_pointer_cast<TWManagedAbstractMedium>(
        other->managedObjectWithUUIDString(medium->uuidString(), medium->entity()));
    ASSERT_TRUE(theirs);
    theirs->setLanguagesCompositeString("German");
    testing_support::saveContext(*other);
    // The save reaches this context through the main queue.
    bool merged = false;
    // The main queue runs its blocks in order, so once this one has run, the merge queued by the
    // save before it is done.
    foundation::dispatchAsyncMain([&] { merged = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return merged; }, 5000));
    medium->removeObserver(token);

    EXPECT_EQ(medium->languagesCompositeString(), "German");
    EXPECT_EQ(medium->titleForSorting(), "Prozess");
    // Fatal, because the last element is read next; it must already be the new key, though earlier
    // ones may not be.
    ASSERT_FALSE(titlesHeard.isEmpty());
    EXPECT_EQ(titlesHeard.last(), "Prozess");
}

// The sort keys are kept once made; whichever way one of the values they come from changes, they follow.
TEST_F(TWManagedAbstractMediumTest, CachedSortKeysFollowEveryWayTheirValuesChange)
{
    using Change = std::function<void(TWManagedAbstractMedium &)>;
    // The route of the change and the three sort keys expected after it, including those that must
    // stay as they were.
    struct Case {
        const char *path;
        Change change;
        const char *title;
        const char *series;
        const char *creators;
    };
    // A new title also changes the series key, because no series is set, while a series changes
    // its own key alone. Turning the book into music leaves the creator's name unturned, so Kafka,
    // Franz becomes Franz Kafka.
    const Case cases[] = {
        {"title", [](TWManagedAbstractMedium &m) { m.setTitle("A Castle"); }, "Castle", "Castle", "Kafka, Franz"},
        {"series by key-value coding",
         [](TWManagedAbstractMedium &m) { m.setValueForKey("The Novels", "seriesSingularString"); }, "Trial", "Novels",
         "Kafka, Franz"},
        {"creators as a primitive",
         [](TWManagedAbstractMedium &m) { m.setPrimitiveValueForKey("Max Brod", "creatorsCompositeString"); }, "Trial",
         "Trial", "Brod, Max"},
        {"type", [](TWManagedAbstractMedium &m) { m.setType("Music"); }, "Trial", "Trial", "Franz Kafka"},
        {"undo",
         [this](TWManagedAbstractMedium &m) {
             document.asOneEvent([&] { ASSERT_TRUE(m.setValue("The Verdict", "title", true)); });
             ASSERT_EQ(m.titleForSorting(), "Verdict");
             document.undoManager()->undo();
         },
         "Trial", "Trial", "Kafka, Franz"},
        {"refresh",
         [this](TWManagedAbstractMedium &m) {
             // The stored row holds The Trial, so the refresh must drop both the unsaved title and
             // the key made from it.
             document.files.save();
             m.setPrimitiveValueForKey("The Verdict", "title");
             ASSERT_EQ(m.titleForSorting(), "Verdict");
             document.files.context->refreshObject(m.shared_from_this(), false);
         },
         "Trial", "Trial", "Kafka, Franz"},
    };
    for (const Case &c : cases) {
        const ItemPtr medium = document.medium({{"title", "The Trial"},
                                                {"creatorsCompositeString", "Franz Kafka"},
                                                {"type", "Book"},
                                                {"countryCode", "us"}});
        // Reads the three keys once, so that they are cached before the change.
        ASSERT_EQ(medium->titleForSorting(), "Trial") << c.path;
        ASSERT_EQ(medium->seriesSingularStringForSorting(), "Trial") << c.path;
        ASSERT_EQ(medium->creatorsCompositeStringForSorting(), "Kafka, Franz") << c.path;
        c.change(*medium);
        EXPECT_EQ(medium->titleForSorting(), c.title) << c.path;
        EXPECT_EQ(medium->seriesSingularStringForSorting(), c.series) << c.path;
        EXPECT_EQ(medium->creatorsCompositeStringForSorting(), c.creators) << c.path;
    }
}

// A large fetch makes the sort keys where it reads the rows; they must be the ones the items make on demand.
TEST_F(TWManagedAbstractMediumTest, SortKeysMadeWhereRowsAreReadAreThoseMadeOnDemand)
{
    // The rows cover bands, people, a series in place of a title, articles in four languages, an
    // elided article, an unknown marketplace, a country given as a name, and an item with no
    // values.
    const QVariantMap values[] = {
        {{"type", "Music"},
         {"languagesCompositeString", "English"},
         {"title", "The White Album"},
         {"creatorsCompositeString", "The Beatles"}},
        {{"type", "Book"}, {"creatorsCompositeString", "Jane Doe\nJohn Roe"}, {"seriesSingularString", "The Saga"}},
        {{"type", "Movie"}, {"title", "Der Prozess"}, {"creatorsCompositeString", "Orson Welles"}},
        {{"title", "Der Prozess"}, {"languagesCompositeString", "German"}, {"seriesSingularString", "Die Romane"}},
        {{"title", "The Tin Drum"}, {"countryCode", "ca"}, {"creatorsCompositeString", "The Band"}},
        {{"title", "L'Étranger"}, {"languagesCompositeString", "French"}, {"countryCode", "fr"}},
        {{"title", "Les Misérables"}, {"countryCode", "zz"}},
        {{"title", "The Long Way"}, {"countryCode", "united states"}},
        {},
    };
    QHash<QString, QStringList> expected;
    for (const QVariantMap &each : values) {
        const ItemPtr medium = document.medium(each);
        // The expected keys are made on demand by the items themselves and filed by identifier,
        // since the fetch may return the rows in another order.
        expected.insert(medium->uuidString(),
                        {medium->dominantLanguageCode(), medium->titleForSorting(),
                         medium->seriesSingularStringForSorting(), medium->creatorsCompositeStringForSorting()});
    }
    document.files.save();

    // A fresh context holds none of these items, so the fetch has to read their rows from the
    // store.
    const auto other = foundation::makeOwned<TWManagedObjectContext>();
    other->setPersistentStoreCoordinator(document.files.context->persistentStoreCoordinator());
    // Empty until the callback delivers, which lets the wait below tell an answer without objects
    // from no answer yet.
    std::optional<coredata::PiecewiseFetch::Result> result;
    const auto fetch =
        coredata::PiecewiseFetch::start(other, coredata::FetchRequest(QStringLiteral("AbstractMedium")), 0,
                                        [&](coredata::PiecewiseFetch::Result answer) { result = std::move(answer); });
    ASSERT_TRUE(fetch);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    int compared = 0;
    for (const auto &object : std::as_const(result->objects)) {
        const auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(object);
        // Other objects in the store are passed over; only those inserted above have expected
        // keys.
        if (!medium || !expected.contains(medium->uuidString()))
            continue;
        ++compared;
        EXPECT_EQ(QStringList({medium->dominantLanguageCode(), medium->titleForSorting(),
                               medium->seriesSingularStringForSorting(), medium->creatorsCompositeStringForSorting()}),
                  expected.value(medium->uuidString()));
    }
    // Without this count the loop would pass if the fetch had returned none of the items.
    EXPECT_EQ(compared, expected.size());
}

TEST_F(TWManagedAbstractMediumTest, MoneyAndCallNumberSortKeys)
{
    const ItemPtr medium = document.medium();
    // An item without a price sorts as the integer 0, one with a price as a double; both compare
    // as numbers.
    const QVariant unpriced = medium->valueForKey("priceForSorting");
    EXPECT_EQ(unpriced.typeId(), QMetaType::Int);
    EXPECT_EQ(unpriced.toInt(), 0);
    medium->setPrice("$12.50");
    EXPECT_EQ(medium->valueForKey("priceForSorting").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(medium->valueForKey("priceForSorting").toDouble(), 12.5);
    EXPECT_EQ(medium->valueForKey("currentValueForSorting").toInt(), 0);

    EXPECT_TRUE(foundation::isNil(medium->deweyDecimalForSorting()));
    EXPECT_TRUE(foundation::isNil(medium->libraryOfCongressCallNumberForSorting()));
    medium->setDeweyDecimal("813.54 KIN");
    // The decimals are filled up to eight places, so 54 becomes 54000000 and plain text comparison
    // puts the numbers in their numeric order.
    EXPECT_EQ(medium->valueForKey("deweyDecimalForSorting").toString(), "813.54000000 KIN");
    medium->setLibraryOfCongressCallNumber("QA76.73.J38 2005");
    // The parts stand in fixed columns: the class number 76 is padded on the left, the digits
    // after the letter J on the right. The first part is then filled to 80 characters, so the year
    // is compared only when everything before it is equal.
    EXPECT_EQ(medium->valueForKey("libraryOfCongressCallNumberForSorting").toString(),
              QString("QA  |  76|.73|J   3800000000 |").leftJustified(80, u' ') + "2005");

    EXPECT_EQ(medium->coverImageColorsCompositeStringForSorting(), "");
    medium->setValueForKey("blue\nred", "coverImageColorsCompositeString");
    // Only the first colour in the list counts for sorting.
    EXPECT_EQ(medium->valueForKey("coverImageColorsCompositeStringForSorting").toString(), "blue");
}

// ---- Covers --------------------------------------------------------------------------------------------------------

ImageRef cover(int width, int height)
{
    // A blue cover with a yellow band of 0.6 x 0.2 = 12 percent of its area, so there is a clear
    // main colour for the colour tests and the picture isn't flat.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(30, 40, 150));
    QPainter painter(&image);
    painter.fillRect(QRectF(width * 0.2, height * 0.3, width * 0.6, height * 0.2), QColor(230, 200, 30));
    // The painter has to finish before the image is handed on, since it is still drawing on it
    // until then.
    painter.end();
    return Image::create(image);
}

// Encodes in memory, so that tests can hand over the bytes a download would bring and later
// compare them with what was stored.
QByteArray jpegData(const ImageRef &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    EXPECT_TRUE(writer.write(image->qImage()));
    return buffer.data();
}

// Undecodable data gives an invalid size, which equals no real one, so comparisons fail plainly
// instead of reading through a null image.
QSize decodedSize(const QByteArray &data)
{
    const ImageRef image = TWCreateCGImageFromData(data);
    return image ? image->size() : QSize();
}

TEST_F(TWManagedAbstractMediumTest, LargeCoversAreStoredScaledAsJPEG2000)
{
    const ItemPtr medium = document.medium();
    medium->setPlainCoverCGImage(cover(1600, 1200));
    const QByteArray stored = medium->plainCoverImageData();
    ASSERT_TRUE(JPEG2000Codec::canRead(stored));
    // A cover of 1600 x 1200 is halved to 800 x 600, and the tiny copy is 128 wide and 96 high,
    // both in the original 4:3 shape.
    EXPECT_EQ(decodedSize(stored), QSize(800, 600));
    EXPECT_EQ(decodedSize(medium->coverImageTinyImageData()), QSize(128, 96));
    // The size attributes describe the stored picture, not the larger one that was handed in.
    EXPECT_EQ(medium->valueForKey("coverImageLargestWidthInPixels").toInt(), 800);
    EXPECT_EQ(medium->valueForKey("coverImageLargestHeightInPixels").toInt(), 600);
    ASSERT_TRUE(medium->plainCoverCGImage());
    EXPECT_EQ(medium->plainCoverCGImage()->size(), QSize(800, 600));
    EXPECT_TRUE(medium->coverImageDominantColor().isValid());
    EXPECT_FALSE(medium->coverImageColorsCompositeString().isEmpty());
}

TEST_F(TWManagedAbstractMediumTest, DownloadedCoversThatFitAreKeptByteForByte)
{
    struct Case {
        QSize size;
        QSize tiny;
    };
    // The tiny copy is fitted to a height of 128: 500 x 128 / 700 is 91.4, so 91 wide, and 60 x
    // 128 / 90 is 85.3, so 85. The second cover is smaller than its tiny copy, so small covers are
    // enlarged.
    for (const Case c : {Case{{500, 700}, {91, 128}}, Case{{60, 90}, {85, 128}}}) {
        const ItemPtr medium = document.medium();
        const QByteArray jpeg = jpegData(cover(c.size.width(), c.size.height()));
        medium->setPlainCoverImageData(jpeg);
        // The very same bytes have to come back: encoding a fitting JPEG again would lose quality
        // for no gain.
        EXPECT_EQ(medium->plainCoverImageData(), jpeg);
        EXPECT_EQ(decodedSize(medium->coverImageTinyImageData()), c.tiny);
    }
}

TEST_F(TWManagedAbstractMediumTest, TheSameCoverTwiceKeepsItsHolderButRewritesTheAttributes)
{
    const ItemPtr medium = document.medium();
    const QByteArray jpeg = jpegData(cover(300, 400));
    medium->setPlainCoverImageData(jpeg);
    const auto holder = medium->coverImageDataHolder();
    ASSERT_TRUE(holder);
    // Spoils an attribute on purpose; its return to 300 below proves that setting the same cover
    // writes the attributes again.
    medium->setValueForKey(0, "coverImageLargestWidthInPixels");
    int holderChanges = 0;
    medium->addObserver("coverImageDataHolder", {}, [&](const foundation::KeyValueChange &) { ++holderChanges; });
    medium->setPlainCoverImageData(jpeg);
    EXPECT_EQ(medium->coverImageDataHolder(), holder);
    // Observers of the holder must not be told of a change when the same bytes arrive again, or
    // views would redraw for nothing.
    EXPECT_EQ(holderChanges, 0);
    EXPECT_EQ(medium->valueForKey("coverImageLargestWidthInPixels").toInt(), 300);

    // Ten pixels more in width make different bytes, so this time a new holder is made, with one
    // notification for the whole change.
    medium->setPlainCoverImageData(jpegData(cover(310, 400)));
    EXPECT_NE(medium->coverImageDataHolder(), holder);
    EXPECT_EQ(holderChanges, 1);
}

TEST_F(TWManagedAbstractMediumTest, UndecodableCoversLeaveNoCoverAndEmptyAttributes)
{
    const ItemPtr medium = document.medium();
    // Starts from a good cover, so the test shows that bad data removes the holder and clears
    // attributes that were filled.
    medium->setPlainCoverImageData(jpegData(cover(300, 400)));
    medium->setPlainCoverImageData("not an image");
    EXPECT_FALSE(medium->coverImageDataHolder());
    EXPECT_TRUE(medium->plainCoverImageData().isEmpty());
    EXPECT_TRUE(medium->coverImageTinyImageData().isEmpty());
    EXPECT_EQ(medium->valueForKey("coverImageLargestWidthInPixels").toInt(), 0);
    EXPECT_TRUE(medium->anyCoverImageAttributeIsEmpty());
}

TEST_F(TWManagedAbstractMediumTest, CoversReloadOnAnyThreadAndARemovalHoldsUntilTheSave)
{
    const ItemPtr medium = document.medium();
    medium->setPlainCoverCGImage(cover(1000, 500));
    document.files.save();

    // The image is written by the worker and read after join, so the two threads don't touch it at
    // the same time.
    const auto onWorker = [&] {
        ImageRef image;
        std::thread worker([&] { image = medium->concurrentCopyPlainCoverCGImage(); });
        worker.join();
        return image;
    };
    // Nobody holds the decoded cover after the save, so it comes back from the store.
    EXPECT_FALSE(medium->concurrentCopyExistingPlainCoverCGImage());
    ImageRef reloaded = onWorker();
    ASSERT_TRUE(reloaded);
    // The cover was scaled from 1000 x 500 to 800 x 400 when it was set, and the store returns
    // that size.
    EXPECT_EQ(reloaded->size(), QSize(800, 400));
    // This call loads nothing; it finds the image because reloaded still holds it, and it has to
    // be the same object.
    EXPECT_EQ(medium->concurrentCopyExistingPlainCoverCGImage(), reloaded);
    // Lets go of the decoded cover, so that the test's own reference can't supply it in the checks
    // that follow.
    reloaded.reset();

    // The removal isn't saved yet and the store still has the old cover, but neither the worker
    // nor this thread may bring it back from there.
    medium->setPlainCoverCGImage(nullptr);
    EXPECT_FALSE(onWorker());
    EXPECT_FALSE(medium->concurrentCopyPlainCoverCGImage());
    document.files.save();
    EXPECT_FALSE(onWorker());
    EXPECT_FALSE(medium->coverImageDataHolder());

    // A holder dropped directly (a refresh with a new cover address does so) is gone for other threads at once.
    medium->setPlainCoverCGImage(cover(300, 400));
    document.files.save();
    // The test keeps the holder itself, so that it can be put back after the item has let go of
    // it.
    const auto holder = medium->coverImageDataHolder();
    ASSERT_TRUE(holder);
    medium->setCoverImageDataHolder(nullptr);
    EXPECT_FALSE(onWorker());
    // Putting the same holder back must also lift the block on reading, for other threads too.
    medium->setCoverImageDataHolder(holder);
    reloaded = onWorker();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->size(), QSize(300, 400));
}

TEST_F(TWManagedAbstractMediumTest, StoredColoursReadBackAfterReopening)
{
    const ItemPtr medium = document.medium();
    medium->setCoverImageDominantColor(QColor(255, 0, 0));
    // Opaque red packs to the bytes FF 00 00 FF, which is 4278190335 unsigned. Stored as a signed
    // 32-bit number, that is 4278190335 - 4294967296 = -16776961.
    EXPECT_EQ(medium->primitiveValueForKey("coverImageDominantColorRGBA").toLongLong(), -16776961);
    const QString uuid = medium->uuidString();
    document.files.save();
    document.reopen();
    const auto again = document.files.context->managedObjectWithUUIDString<TWManagedAbstractMedium>(uuid);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->coverImageDominantColor(), QColor::fromRgbF(1, 0, 0));
    // This colour was not set, so it has to read as invalid and not as black or transparent.
    EXPECT_FALSE(again->coverImageEdgeDominantColor().isValid());
}

TEST_F(TWManagedAbstractMediumTest, ItemsThatAreNeverShownGetNoColoursOrRadii)
{
    for (const char *entity : {"RatingHolderMedium", "SearchResultFromStore", "SimilarItemFromStore"}) {
        SCOPED_TRACE(entity);
        const ItemPtr holder = document.medium({}, entity);
        // Fatal, because the checks below hold only for kinds of items that do without a full
        // quality cover.
        ASSERT_FALSE(holder->wantsFullQualityCover());
        holder->setPlainCoverCGImage(cover(400, 600));
        // The tiny copy and the size are made for these items too; only colours and corner radii
        // are left out.
        EXPECT_FALSE(holder->coverImageTinyImageData().isEmpty());
        EXPECT_EQ(holder->valueForKey("coverImageLargestWidthInPixels").toInt(), 400);
        EXPECT_EQ(holder->valueForKey("coverImageDominantColorRGBA").toInt(), 0);
        EXPECT_EQ(holder->valueForKey("coverImageEdgeDominantColorRGBA").toInt(), 0);
        EXPECT_EQ(holder->valueForKey("coverImageNormalizedCornerRadiusUpperLeft").toDouble(), 0);
        EXPECT_EQ(holder->coverImageColorsCompositeString(), "");
        // The attributes left out count as empty, so a true answer here doesn't mean that the
        // cover is absent.
        EXPECT_TRUE(holder->anyCoverImageAttributeIsEmpty());
    }
}

TEST_F(TWManagedAbstractMediumTest, AreaOfInterestReadsAsTheWholeCoverWhenUnset)
{
    const ItemPtr medium = document.medium();
    EXPECT_EQ(medium->coverImageNormalizedAreaOfInterest(), QRectF(0, 0, 1, 1));
    EXPECT_FALSE(medium->coverImageAreaOfInterestIsInsetOnAtLeastLeftAndRight());
    // The area starts at 0.1 and is 0.8 wide, which leaves 0.1 free on the left and 1 - 0.1 - 0.8
    // = 0.1 on the right, so it is inset on both sides.
    medium->setCoverImageNormalizedAreaOfInterest(QRectF(0.1, 0, 0.8, 1));
    // The rectangle is stored as text: first the origin, then the size.
    EXPECT_EQ(medium->valueForKey("coverImageNormalizedAreaOfInterestData").toByteArray(), "{{0.1, 0}, {0.8, 1}}");
    EXPECT_TRUE(medium->coverImageAreaOfInterestIsInsetOnAtLeastLeftAndRight());

    // The cropped tiny cover follows the area; without a tiny cover it is the placeholder.
    EXPECT_EQ(medium->croppedPlainTinyCoverImageOrPlaceholder(), TWManagedAbstractMedium::sharedPlaceholderImage());
    // Sets a tiny cover of known size, 100 x 128, in place of one made from a full cover.
    medium->setCoverImageTinyImageData(TWJPEG2000DataFromCGImage(cover(100, 128), 0.6));
    medium->setCoverImageNormalizedAreaOfInterest(QRectF(0.25, 0, 0.5, 1));
    const ImageRef cropped = medium->croppedPlainTinyCoverImageOrPlaceholder();
    ASSERT_TRUE(cropped);
    // Half the width of 100 gives 50, and the full height stays 128.
    EXPECT_EQ(cropped->size(), QSize(50, 128));
}

TEST_F(TWManagedAbstractMediumTest, PlaceholdersAreNamedAfterTheMediaType)
{
    QStringList asked;
    // Records each name asked for and has a picture only for names starting with Book, so the
    // result shows which name was used.
    TWImageHolder::setImageProviderForTesting([&](const QString &name) {
        asked.append(name);
        return name.startsWith("Book") ? cover(10, 10) : nullptr;
    });
    EXPECT_TRUE(TWManagedAbstractMedium::placeholderCoverImageHolderForType("Book"));
    EXPECT_FALSE(TWManagedAbstractMedium::placeholderCoverImageHolderForType(""));
    // An empty type asks for the Generic picture. The exact list also shows that a failed Book
    // lookup isn't followed by further names.
    EXPECT_EQ(asked, QStringList({"Book_placeholderCover", "Generic_placeholderCover"}));

    const ItemPtr medium = document.medium();
    EXPECT_FALSE(medium->placeholderCoverImageRef());
    medium->setType("Book");
    // The picture follows the type set a moment ago, though the same item had none before.
    EXPECT_TRUE(medium->placeholderCoverImageRef());
    const ImageRef placeholder = medium->plainTinyCoverImageOrPlaceholder();
    // Tiny covers use one shared placeholder whatever the media type, not the picture named after
    // it.
    EXPECT_EQ(placeholder, TWManagedAbstractMedium::sharedPlaceholderImage());
    EXPECT_EQ(placeholder->size(), QSize(128, 128));
}

TEST_F(TWManagedAbstractMediumTest, DownloadsPickTheURLForTheItemsKindAndStoreTheCover)
{
    const QByteArray jpeg = jpegData(cover(200, 300));
    // The fetcher may be called off the main thread, so each access to the list of requested
    // addresses takes this lock.
    QMutex mutex;
    QList<QUrl> requested;
    // The medium cover answers with a connection that breaks off for good (an unsupported address).
    TWCoverImageLoader::setFetcherForTesting([&](const TW::HTTPRequest &request) {
        QMutexLocker locker(&mutex);
        requested.append(request.url);
        TW::HTTPResponse response;
        response.finalURL = request.url;
        // Only the large cover succeeds, so the outcome of a download tells which address was
        // chosen.
        if (request.url.path().endsWith(u"large.jpg")) {
            response.hasHTTPResponse = true;
            response.statusCode = 200;
            response.data = jpeg;
        } else {
            response.error = foundation::Error(QStringLiteral("NSURLErrorDomain"), -1002, {});
        }
        return response;
    });
    // Returns a copy made under the lock, so the checks don't read the list while a fetch appends
    // to it.
    const auto requestedURLs = [&] {
        QMutexLocker locker(&mutex);
        return requested;
    };
    const QVariantMap urls = {{"coverImageLargeURLString", "https://images.example/large.jpg"},
                              {"coverImageMediumURLString", "https://images.example/medium.jpg"},
                              {"coverImageSmallURLString", "https://images.example/small.jpg"}};
    const ItemPtr item = document.medium(urls);
    const ItemPtr holder = document.medium(urls, "RatingHolderMedium");
    item->startDownloadingCoverImageIfNecessary();
    // The second call finds a download running and must not start another; the exact list of
    // requests below would show a duplicate.
    item->startDownloadingCoverImageIfNecessary();
    holder->startDownloadingCoverImageIfNecessary();
    EXPECT_TRUE(item->runningCoverImageLoader());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item->runningCoverImageLoader() && !holder->runningCoverImageLoader(); },
                                10000));
    QList<QUrl> sorted = requestedURLs();
    // The two downloads may finish in either order, so the addresses are sorted before they are
    // compared.
    std::sort(sorted.begin(), sorted.end(), [](const QUrl &a, const QUrl &b) { return a.toString() < b.toString(); });
    // The item asks for the large cover and the rating holder for the medium one; the small one
    // isn't asked for while these are given.
    EXPECT_EQ(sorted, QList<QUrl>({QUrl("https://images.example/large.jpg"), QUrl("https://images.example/medium.jpg")}));
    EXPECT_EQ(item->plainCoverImageData(), jpeg);

    // A failed URL is not asked for again.
    holder->startDownloadingCoverImageIfNecessary();
    EXPECT_FALSE(holder->runningCoverImageLoader());
    EXPECT_EQ(requestedURLs().size(), 2);
}

// Serves one body to every request, as a web server of covers would.
class LoopbackCoverServer {
public:
    // Listens on the local address at a port chosen by the system, so test runs side by side don't
    // collide. It answers from the Qt event loop, so a test has to keep that loop running while it
    // waits.
    explicit LoopbackCoverServer(QByteArray body, QByteArray status = "200 OK")
        : m_body(std::move(body)), m_status(std::move(status))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The blank line ends the head of the request, and the answer goes out only
                    // after it has arrived.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write("HTTP/1.1 " + m_status + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                    // Closes after the written data has been sent, which matches the Connection:
                    // close header.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // Valid only once the constructor is listening, since the port isn't known before.
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }

    // Counts the requests answered, which lets a test tell a renewed download from a remembered
    // failure.
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_body;
    QByteArray m_status;
};

TEST_F(TWManagedAbstractMediumTest, DownloadsOverTheNetworkStoreTheCoverOrRememberTheFailure)
{
    const QByteArray jpeg = jpegData(cover(120, 180));
    // No fetcher is installed here, so the download takes the real path through HTTP. The waits
    // below also run the event loop that this server needs to answer.
    LoopbackCoverServer server(jpeg);
    const ItemPtr item = document.medium({{"coverImageLargeURLString", server.url("large.jpg")}});
    item->startDownloadingCoverImageIfNecessary();
    ASSERT_TRUE(item->runningCoverImageLoader());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item->runningCoverImageLoader(); }, 10000));
    EXPECT_EQ(item->plainCoverImageData(), jpeg);

    // The answer has a body, but its status is 404, so the body must not be taken for a cover.
    LoopbackCoverServer missing("gone", "404 Not Found");
    const ItemPtr other = document.medium({{"coverImageLargeURLString", missing.url("missing.jpg")}});
    other->startDownloadingCoverImageIfNecessary();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !other->runningCoverImageLoader(); }, 10000));
    EXPECT_FALSE(other->coverImageDataHolder());
    // A missing cover may come later: the address is not given up.
    other->startDownloadingCoverImageIfNecessary();
    EXPECT_TRUE(other->runningCoverImageLoader());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !other->runningCoverImageLoader(); }, 10000));
    // Both attempts reached the server. A refused address, as in the test before, would have left
    // the count at 1.
    EXPECT_EQ(missing.requests, 2);

    // Addresses from the catalogue never reach local files.
    const ItemPtr local = document.medium({{"coverImageLargeURLString", "file:///etc/hostname"}});
    local->startDownloadingCoverImageIfNecessary();
    // Checked right after the call: such an address is turned down before a loader is created.
    EXPECT_FALSE(local->runningCoverImageLoader());
}

} // namespace
