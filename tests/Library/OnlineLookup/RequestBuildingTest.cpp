/*
 * Checks the JSON bodies and addresses of the catalogue requests before they are signed. Two tests
 * compare whole bodies as text, which pins member order and spacing as well as values. The last
 * one parses the body instead, to show that awkward keywords survive escaping and leave the other
 * members alone.
 */
#include "OnlineLookupTestSupport.h"
#include "TWAmazonRequestBuilding.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

using namespace TW;

namespace {

// Eighteen names in the order both request bodies list them. The text is compared exactly, so a
// changed order or separator fails the body tests.
const QByteArray resourceText =
    "\"BrowseNodeInfo.BrowseNodes\", \"CustomerReviews.StarRating\", \"Images.Primary.Large\", "
    "\"Images.Primary.Medium\", \"Images.Primary.Small\", \"ItemInfo.ByLineInfo\", \"ItemInfo.ContentInfo\", "
    "\"ItemInfo.ContentRating\", \"ItemInfo.Classifications\", \"ItemInfo.ExternalIds\", \"ItemInfo.Features\", "
    "\"ItemInfo.ManufactureInfo\", \"ItemInfo.ProductInfo\", \"ItemInfo.TechnicalInfo\", \"ItemInfo.Title\", "
    "\"ItemInfo.TradeInInfo\", \"Offers.Summaries.HighestPrice\", \"Offers.Summaries.LowestPrice\"";

// Unwraps a result. If it holds an error, the expectation records a failure and std::get then
// throws, so the test doesn't go on with an empty request.
AmazonSignedRequest built(const AmazonResult<AmazonSignedRequest> &result)
{
    EXPECT_TRUE(std::holds_alternative<AmazonSignedRequest>(result));
    return std::get<AmazonSignedRequest>(result);
}

} // namespace

TEST(RequestBuildingTest, GetItemsBodyIsTheTemplateFilledIn)
{
    const auto request = built(TWMakeGetItemsRequest({QStringLiteral("B000ABCDEF")}, testMarketplace("us", 8080)));
    EXPECT_EQ(request.operation, AmazonOperation::getItems);
    // Scheme, host and port come from the test marketplace, the path from the operation.
    EXPECT_EQ(request.request.url.toString(), QStringLiteral("http://127.0.0.1:8080/paapi5/getitems"));
    EXPECT_EQ(request.request.httpMethod, "POST");
    EXPECT_EQ(request.request.timeoutSeconds, 60);
    EXPECT_EQ(request.request.body, "{\n"
                                    "    \"ItemIds\": [ \"B000ABCDEF\" ],\n"
                                    "    \"ItemIdType\": \"ASIN\",\n"
                                    "    \"Resources\": [" +
                                        resourceText +
                                        "],\n"
                                        "    \"PartnerTag\": \"brambly-test-20\",\n"
                                        "    \"PartnerType\": \"Associates\",\n"
                                        "    \"Marketplace\": \"www.amazon.com\",\n"
                                        "    \"Operation\": \"GetItems\"\n"
                                        "}");

    const auto two =
        built(TWMakeGetItemsRequest({QStringLiteral("A1"), QStringLiteral("B2")}, testMarketplace("us", 1)));
    // Several identifiers share one array, separated by a comma and a space.
    EXPECT_TRUE(two.request.body.contains("\"ItemIds\": [ \"A1\", \"B2\" ],"));
}

TEST(RequestBuildingTest, SearchItemsBodyIsTheTemplateFilledIn)
{
    const auto request =
        built(TWMakeSearchItemsRequest(QStringLiteral("dune"), QStringLiteral("All"), 1, testMarketplace("ca", 8080)));
    EXPECT_EQ(request.operation, AmazonOperation::searchItems);
    EXPECT_TRUE(request.request.url.path().endsWith(QLatin1String("/paapi5/searchitems")));
    // The deeper indentation of the two item lines and the blank before the closing brace belong
    // to the expected text. Unlike the body for single items, this one has no Operation member.
    EXPECT_EQ(request.request.body, "{\n"
                                    "    \"Keywords\": \"dune\",\n"
                                    "    \"Resources\": [" +
                                        resourceText +
                                        "],\n"
                                        "     \"ItemCount\": 10,\n"
                                        "     \"ItemPage\": 1,\n"
                                        "    \"SearchIndex\": \"All\",\n"
                                        "    \"PartnerTag\": \"brambly-test-20\",\n"
                                        "    \"PartnerType\": \"Associates\",\n"
                                        "    \"Marketplace\": \"www.amazon.ca\"\n"
                                        " }");
}

TEST(RequestBuildingTest, KeywordsArriveUnchangedInValidJSON)
{
    // The first two need JSON escapes for quotes, backslashes and control characters. The next two
    // hold upper-case words that resemble member names of the body, and have to come back as typed
    // without disturbing those members. The last is text outside ASCII.
    const QStringList keywords{
        QStringLiteral("say \"hello\" \\ world\nagain"),
        QStringLiteral("tab\there, bell\x01, form\ffeed, back\bspace, cr\r"),
        QStringLiteral("MARKETPLACE"),
        QStringLiteral("PARTNERTAG RESOURCES_TO_FETCH SEARCHINDEX ITEMPAGE"),
        QStringLiteral("Über – 日本語"),
    };
    for (const QString &keyword : keywords) {
        const auto request =
            built(TWMakeSearchItemsRequest(keyword, QStringLiteral("Books"), 4, testMarketplace("us", 1)));
        // Parsing undoes the escapes, so the comparison holds whichever valid escape was written.
        // The parse is asserted first because a failed one yields an empty object, and every later
        // check would then fail without saying why.
        QJsonParseError error;
        const QJsonObject body = QJsonDocument::fromJson(request.request.body, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << keyword.toStdString();
        EXPECT_EQ(body.value("Keywords").toString(), keyword);
        EXPECT_EQ(body.value("Marketplace").toString(), QStringLiteral("www.amazon.com"));
        EXPECT_EQ(body.value("PartnerTag").toString(), testPartnerTag);
        EXPECT_EQ(body.value("SearchIndex").toString(), QStringLiteral("Books"));
        // Page 4 and the Books index differ from the values in the test above, so fixed values in
        // the body would show up here.
        EXPECT_EQ(body.value("ItemPage").toInt(), 4);
        EXPECT_EQ(body.value("Resources").toArray().size(), 18);
    }
}
