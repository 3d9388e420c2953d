/*
 * Checks how a catalogue item's JSON becomes the flat dictionary used for a fetched item, first
 * with whole fixture files and then rule by rule. The conversion functions take and return plain
 * values, so the tests need no server and may run in any order. Most cases are tables of input and
 * expected result, and a shared comparison makes sure that keys, value types and values agree.
 */
#include "OnlineLookupTestSupport.h"
#include "TWFetchedItemDictionary.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

using namespace TW;

namespace {

// Fixes the time to UTC, so that the expected dates do not depend on the time zone of the machine.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// Compares the key lists first, so that an extra or missing entry is reported; QVariantMap keeps
// its keys sorted, which makes the order of insertion irrelevant. It then compares type and value
// for each expected key.
void expectDictionary(const QVariantMap &actual, const QVariantMap &expected, const QString &name)
{
    EXPECT_EQ(actual.keys(), expected.keys()) << name.toStdString();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant value = actual.value(it.key());
        // The type is compared separately because QVariant can treat numbers of different types as
        // equal, for example 412 as an int and as a qint64.
        EXPECT_EQ(value.typeId(), it.value().typeId()) << name.toStdString() << " " << it.key().toStdString();
        // Converted measurements are rounded in binary, so doubles get a small tolerance where
        // other types must match exactly.
        if (it.value().typeId() == QMetaType::Double)
            EXPECT_NEAR(value.toDouble(), it.value().toDouble(), 1e-9)
                << name.toStdString() << " " << it.key().toStdString();
        else
            EXPECT_EQ(value, it.value()) << name.toStdString() << " " << it.key().toStdString();
    }
    // Limits values to text, double, 64-bit integer and date. A nested list or a plain int would
    // be reported here with its type name.
    for (const QVariant &value : actual) {
        const int type = value.typeId();
        EXPECT_TRUE(type == QMetaType::QString || type == QMetaType::Double || type == QMetaType::LongLong ||
                    type == QMetaType::QDateTime)
            << name.toStdString() << " holds a " << value.typeName();
    }
}

// Text that does not parse gives an empty object, so a typing error in a test's JSON shows up as
// missing entries and not as a parse error.
QJsonObject itemFromJSON(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(ItemDictionaryTest, FixtureItemsGiveTheirItemDictionaries)
{
    // Lists of names are joined by line breaks, and an entry for which the item has nothing is
    // left out, as with the title in "no-images.json". Box sizes come out in ascending order, 3, 5
    // and 10 inches for the teapot, and its 1000 grams become 1000 / 453.59237, about 2.2046
    // pounds. A title that begins with a bracket, such as "(500) Days of Summer", gets no
    // subtitle.
    const std::pair<QString, QVariantMap> cases[] = {
        {"book.json",
         {{"amazonProductGroup", "Book"},
          {"asin", "0316769177"},
          {"audienceRecommendedAgeSingularString", "Ages 12 and up"},
          {"coverImageLargeURLString", "http://127.0.0.1/images/L.jpg"},
          {"coverImageMediumURLString", "http://127.0.0.1/images/M.jpg"},
          {"coverImageSmallURLString", "http://127.0.0.1/images/S.jpg"},
          {"creatorsCompositeString", "Ada Writer\nBen Penman"},
          {"ean", "9780316769174"},
          {"editionsCompositeString", "2nd"},
          {"featuresCompositeString", "Signed by the author"},
          {"formatSingularString", "Hardcover"},
          {"fullTitle", "The Long Road (Collector's Edition)"},
          {"genresCompositeString", "Classics\nLiterature & Fiction"},
          {"illustratorsCompositeString", "Cleo Drawer"},
          {"isbn", "0316769177"},
          {"languagesCompositeString", "Danish\nEnglish"},
          {"pages", qint64(412)},
          {"publishDate", utc(2015, 10, 6, 0, 0, 1)},
          {"publishersCompositeString", "Orbit Press"},
          {"subtitle", "(Collector's Edition)"},
          {"title", "The Long Road"}}},
        {"movie.json",
         {{"amazonProductGroup", "DVD"},
          {"actorsCompositeString", "Al Actor\nBea Actress"},
          {"asin", "B00MOVIE01"},
          {"audienceRecommendedAgeSingularString", "PG-13"},
          {"cinematographersCompositeString", "Cam Era"},
          {"creatorsCompositeString", "Dee Rector\nEve Lens"},
          {"featuresCompositeString", "Blu-ray\nWidescreen"},
          {"formatSingularString", "Blu-ray"},
          {"fullTitle", "Casablanca (Special Edition) [widescreen edition]"},
          {"numberOfMedia", qint64(2)},
          {"publishersCompositeString", "Studio Nine"},
          {"subtitle", "(Special Edition) [widescreen edition]"},
          {"theatricalDate", utc(2010, 5, 4)},
          {"title", "Casablanca"}}},
        {"music.json",
         {{"amazonProductGroup", "Music"},
          {"asin", "B00MUSIC01"},
          {"composersCompositeString", "Max Score"},
          {"conductorsCompositeString", "Lena Baton"},
          {"creatorsCompositeString", "The Quiet Ones\nGuest Singer"},
          {"ean", "075678164125"},
          {"formatSingularString", "Audio CD"},
          {"fullTitle", "(500) Days of Summer"},
          {"languagesCompositeString", "Instrumental"},
          {"publishersCompositeString", "Blue Label"},
          {"title", "(500) Days of Summer"}}},
        {"game.json",
         {{"amazonProductGroup", "Video Games"},
          {"asin", "B00GAME001"},
          {"audienceRecommendedAgeSingularString", "Everyone 10+"},
          {"creatorsCompositeString", "Playful Games"},
          {"fullTitle", "Star Racer"},
          {"publishersCompositeString", "Playful Games"},
          {"title", "Star Racer"}}},
        {"metric.json",
         {{"amazonProductGroup", "Kitchen"},
          {"asin", "B00METRIC1"},
          {"boxHeightInInches", 10.0},
          {"boxLengthInInches", 3.0},
          {"boxWeightInPounds", 1000 / 453.59237},
          {"boxWidthInInches", 5.0},
          {"fullTitle", "Teapot"},
          {"title", "Teapot"}}},
        {"no-images.json",
         {{"amazonProductGroup", "Unlisted Group"},
          {"asin", "B00NOIMAGE"},
          {"boxHeightInInches", 5.0},
          {"creatorsCompositeString", "Acme"},
          {"publishersCompositeString", "Acme"}}},
        {"two-offers.json",
         {{"amazonProductGroup", "Toy"},
          {"asin", "B00OFFERS1"},
          {"boxWeightInPounds", 2 / 0.45359237},
          {"currentValue", "$12.00"},
          {"fullTitle", "Wooden Train"},
          {"price", "$19.99"},
          {"title", "Wooden Train"}}},
    };
    for (const auto &[file, expected] : cases)
        expectDictionary(TWFetchedItemDictionaryFromAmazonItemJSON(jsonObjectFromTestData(file)), expected, file);
}

// Covers items with very little or unexpected content. The product group is the one entry that is
// present even when the item has none, as an empty text. A number given as that group becomes the
// text "7", a unit count given as text is dropped, and a publication date such as "May 2001"
// yields no date. A page count of 1e300 is limited to 9.0e18, which still fits a qint64;
// converting a larger double directly would be undefined.
TEST(ItemDictionaryTest, SparseAndOddItems)
{
    expectDictionary(TWFetchedItemDictionaryFromAmazonItemJSON(itemFromJSON(R"({"ASIN": "B1"})")),
                     {{"amazonProductGroup", ""}, {"asin", "B1"}}, "asin only");
    // A book without authors keeps its brand as publisher only.
    expectDictionary(
        TWFetchedItemDictionaryFromAmazonItemJSON(itemFromJSON(
            R"({"ItemInfo": {"Classifications": {"ProductGroup": {"DisplayValue": "Book"}},
                                          "ByLineInfo": {"Brand": {"DisplayValue": "House"}},
                                          "ProductInfo": {"UnitCount": {"DisplayValue": 3}},
                                          "ContentInfo": {"PublicationDate": {"DisplayValue": "May 2001"}}}})")),
        {{"amazonProductGroup", "Book"}, {"publishersCompositeString", "House"}, {"numberOfMedia", qint64(3)}},
        "book without authors");
    // Numbers out of range or of the wrong JSON type never become garbage.
    expectDictionary(TWFetchedItemDictionaryFromAmazonItemJSON(itemFromJSON(
                         R"({"ItemInfo": {"ContentInfo": {"PagesCount": {"DisplayValue": 1e300}},
                                          "ProductInfo": {"UnitCount": {"DisplayValue": "3"}},
                                          "Classifications": {"ProductGroup": {"DisplayValue": 7}}}})")),
                     {{"amazonProductGroup", "7"}, {"pages", qint64(9.0e18)}}, "odd numbers");
    // Used offers alone give both prices.
    expectDictionary(TWFetchedItemDictionaryFromAmazonItemJSON(itemFromJSON(
                         R"({"Offers": {"Summaries": [{"Condition": {"Value": "Used"},
                                                       "LowestPrice": {"DisplayAmount": "$3.00"}}]}})")),
                     {{"amazonProductGroup", ""}, {"currentValue", "$3.00"}, {"price", "$3.00"}}, "used only");
}

// Weights come out in pounds and lengths in inches. A value without a unit is taken to be in those
// units already, while one with an unknown unit gives no result, so that 3 carats are never stored
// as 3 pounds.
TEST(ItemDictionaryTest, MeasurementsConvertWithExactFactorsAndRefuseUnknownUnits)
{
    struct Case {
        const char *dimension;
        double value;
        const char *unit; // nullptr: no unit given
        std::optional<double> expected;
    };
    // Worked examples: 16 ounces make 1 pound, and 254 millimeters divided by 25.4 make 10 inches.
    const Case cases[] = {
        {"Weight", 1000, "grams", 1000 / 453.59237},
        {"Weight", 2, "Kilograms", 2 / 0.45359237},
        {"Weight", 16, "ounces", 1.0},
        {"Weight", 3, "Pounds", 3.0},
        {"Weight", 3, nullptr, 3.0},
        {"Weight", 3, "carats", std::nullopt},
        {"Length", 254, "millimeters", 10.0},
        {"Length", 2.54, "Centimeters", 1.0},
        {"Length", 7, nullptr, 7.0},
        {"Length", 7, "Inches", 7.0},
        {"Height", 7, "cubits", std::nullopt},
    };
    for (const Case &testCase : cases) {
        QJsonObject measure{{"DisplayValue", testCase.value}};
        // Leaves the member out entirely when there is no unit, which is a different case from a
        // unit with an unknown name.
        if (testCase.unit)
            measure.insert("Unit", testCase.unit);
        const QJsonObject item{
            {"ItemInfo", QJsonObject{{"ProductInfo",
                                      QJsonObject{{"ItemDimensions", QJsonObject{{testCase.dimension, measure}}}}}}}};
        // Weight has a function of its own, while the other dimensions share one that is told
        // which of them to read.
        const auto result = QString::fromLatin1(testCase.dimension) == QLatin1String("Weight")
                                ? TWAmazonItemWeight(item)
                                : TWAmazonItemMeasurement(QString::fromLatin1(testCase.dimension), item);
        ASSERT_EQ(result.has_value(), testCase.expected.has_value()) << testCase.unit;
        // The tolerance is tight enough to demand the exact factor: dividing 1000 by 453.592
        // instead of 453.59237 would already be off by about 0.0000018.
        if (result)
            EXPECT_NEAR(*result, *testCase.expected, 1e-12) << testCase.unit;
    }
}

// Finishing sorts the box sizes that are present into length, width and height, smallest first:
// 10, 2, 7 become 2, 7, 10. With two sizes no third is made up. A title is cut at its first round
// or square bracket unless it starts with one, and everything from there on becomes the subtitle,
// including text after the closing bracket.
TEST(ItemDictionaryTest, FinishingOrdersBoxesAndSplitsTitles)
{
    struct Case {
        QVariantMap input;
        QVariantMap expected;
    };
    // The last row has a feature list already, to which the screen formats named in the subtitle
    // are added. "Film [Widescreen]" has none, and none is created for it.
    const Case cases[] = {
        {{{"boxLengthInInches", 10.0}, {"boxWidthInInches", 2.0}, {"boxHeightInInches", 7.0}},
         {{"boxLengthInInches", 2.0}, {"boxWidthInInches", 7.0}, {"boxHeightInInches", 10.0}}},
        {{{"boxWidthInInches", 5.0}, {"boxHeightInInches", 3.0}},
         {{"boxWidthInInches", 3.0}, {"boxHeightInInches", 5.0}}},
        {{{"title", "Casablanca (Special Edition) [Blu-ray]"}},
         {{"title", "Casablanca"}, {"subtitle", "(Special Edition) [Blu-ray]"}}},
        {{{"title", "Alien (1979) Director's Cut"}}, {{"title", "Alien"}, {"subtitle", "(1979) Director's Cut"}}},
        {{{"title", "(500) Days of Summer"}}, {{"title", "(500) Days of Summer"}}},
        {{{"title", "X"}}, {{"title", "X"}}},
        {{{"title", "Film [Widescreen]"}}, {{"title", "Film"}, {"subtitle", "[Widescreen]"}}},
        {{{"title", "Film (full screen and widescreen)"}, {"featuresCompositeString", "DVD"}},
         {{"title", "Film"},
          {"subtitle", "(full screen and widescreen)"},
          {"featuresCompositeString", "DVD\nFull Screen\nWidescreen"}}},
    };
    for (const Case &testCase : cases) {
        // Works on a copy, because finishing changes the dictionary in place and the input is
        // still needed for the message.
        QVariantMap dictionary = testCase.input;
        TWFinishItemDictionary(dictionary);
        EXPECT_EQ(dictionary, testCase.expected) << testCase.input.value("title").toString().toStdString();
    }
}

// The limit is inclusive: 35 characters are kept and 36 are not.
TEST(ItemDictionaryTest, FeatureTextsOfMoreThanThirtyFiveCharactersAreDropped)
{
    const QString thirtyFive(35, QLatin1Char('a'));
    const QString thirtySix(36, QLatin1Char('b'));
    // The text that is too long comes first, so the test also shows that dropping it does not end
    // the search through the list. The number is no text and must not appear either.
    const QJsonArray values{QJsonValue(thirtySix), QJsonValue(thirtyFive), QJsonValue(7)};
    const QJsonObject features{{"DisplayValues", values}};
    const QJsonObject info{{"Features", features}};
    const QJsonObject item{{"ItemInfo", info}};
    EXPECT_EQ(TWFetchedItemDictionaryFromAmazonItemJSON(item).value("featuresCompositeString").toString(), thirtyFive);
}
