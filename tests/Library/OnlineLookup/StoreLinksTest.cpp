/*
 * Checks the store links built for products, searches and sales, reading identifiers back from
 * links, and the tables of countries, names and flags behind them. The fixture stores a partner
 * tag for each of the two stores in the user defaults, and the link functions pick it up from
 * there. Most links are compared as whole encoded text, so parameter order and escaping count as
 * well.
 */
#include "AmazonCredentials.h"
#include "TWAmazonExtensions.h"
#include "TWAmazonFetchOperation.h"
#include "TWCatalogueMediaTypes.h"
#include "UserDefaults.h"

#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using Op = TWAmazonFetchOperation;

namespace {

class StoreLinksTest : public ::testing::Test {
protected:
    // Gives each store its own tag, such as shelf-ca-20 for "ca", so a link with the wrong store's
    // tag is noticed.
    void SetUp() override
    {
        for (const QString &code : {QStringLiteral("us"), QStringLiteral("ca")})
            foundation::UserDefaults::standard().setObjectForKey(QStringLiteral("shelf-%1-20").arg(code),
                                                                 AmazonCredentials::partnerTagDefaultsKey(code));
    }
    // The standard defaults are shared by the whole process, so the tags are removed before other
    // tests can see them.
    void TearDown() override
    {
        for (const QString &code : {QStringLiteral("us"), QStringLiteral("ca")})
            foundation::UserDefaults::standard().removeObjectForKey(AmazonCredentials::partnerTagDefaultsKey(code));
    }
};

} // namespace

TEST_F(StoreLinksTest, ProductPageUsesTheStoreOfTheCountryAndCarriesThePartnerTag)
{
    const QUrl url = Op::urlToViewMediumOnAmazonWithASIN("B00X", "ca");
    EXPECT_EQ(url.toString(), QStringLiteral("https://www.amazon.ca/dp/B00X?tag=shelf-ca-20&linkCode=xm2"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue("tag"), QStringLiteral("shelf-ca-20"));
    // A link built here has to give back the identifier it was built from.
    EXPECT_EQ(Op::asinFromURL(Op::urlToViewMediumOnAmazonWithASIN("B000ABCDEF", "ca")), QStringLiteral("B000ABCDEF"));

    // "usa" is taken as another spelling of "us". A country without a store, or an empty
    // identifier, gives an invalid address and not a link to some default store.
    EXPECT_EQ(Op::urlToViewMediumOnAmazonWithASIN("B000ABCDEF", "usa").host(), QStringLiteral("www.amazon.com"));
    EXPECT_FALSE(Op::urlToViewMediumOnAmazonWithASIN("B000ABCDEF", "de").isValid());
    EXPECT_FALSE(Op::urlToViewMediumOnAmazonWithASIN("", "us").isValid());
    // An identifier from outside never changes the shape of the link.
    EXPECT_EQ(Op::urlToViewMediumOnAmazonWithASIN("B0/../x?y#z", "us").path(QUrl::FullyEncoded),
              QStringLiteral("/dp/B0%2F..%2Fx%3Fy%23z"));
    EXPECT_EQ(Op::urlToViewUsedMediaOnAmazonWithASIN("B000ABCDEF", "us").toString(),
              QStringLiteral("https://sellercentral.amazon.com/gp/product/offer-listing/B000ABCDEF/?condition=all&"
                             "tag=shelf-us-20&linkCode=xm2"));
    // The double slash at the start is part of the expected path.
    EXPECT_EQ(Op::urlToViewSimilarMediaOnAmazonToASIN("B000ABCDEF", "us").path(), QStringLiteral("//sim/B000ABCDEF/1"));
}

TEST_F(StoreLinksTest, IdentifiersAreReadBackFromStoreLinks)
{
    // The identifier is read from the path segment after "dp" or from the "asin" query item.
    // Lower-case letters aren't accepted, and a link without an identifier gives an empty string.
    const std::pair<const char *, QString> cases[] = {
        {"https://www.amazon.ca/dp/0316769177?tag=shelf-ca-20&linkCode=xm2", "0316769177"},
        {"https://www.amazon.com/dp/B000ABCDEF/ref=x", "B000ABCDEF"},
        {"https://www.amazon.com/gp/product?asin=B000ABCDEF", "B000ABCDEF"},
        {"https://www.amazon.com/dp/b000abcdef", QString()},
        {"https://www.amazon.com/", QString()},
    };
    for (const auto &[text, asin] : cases)
        EXPECT_EQ(Op::asinFromURL(QUrl(QString::fromLatin1(text))), asin) << text;
}

TEST_F(StoreLinksTest, StoreSearchesUseTheKindOfItem)
{
    // The title is searched as a phrase, so it is wrapped in quotes, written %22.
    EXPECT_EQ(Op::urlToViewMediaInMediaTypeOnAmazonWithTitle(TW::TWVideoGameMediaType, "Star Racer", "us").toEncoded(),
              QByteArray("https://www.amazon.com/s?ie=UTF8&index=videogames&field-keywords=%22Star%20Racer%22&"
                         "tag=shelf-us-20&linkCode=xm2"));
    EXPECT_EQ(QUrlQuery(Op::urlToViewMediaInMediaTypeOnAmazonWithTitle(TW::TWBookMediaType, "Dune", "ca"))
                  .queryItemValue("index"),
              QStringLiteral("books"));
    // "usa" gives no link for a title search, while the product page above and the creator search
    // below accept it.
    EXPECT_FALSE(Op::urlToViewMediaInMediaTypeOnAmazonWithTitle(TW::TWBookMediaType, "Dune", "usa").isValid());
    // Read in encoded form to show that the ampersand is escaped; a bare one would end the value
    // and start another parameter.
    EXPECT_EQ(QUrlQuery(Op::urlToViewMediaInMediaTypeOnAmazonWithCreator(TW::TWMusicMediaType, "A & B", "usa"))
                  .queryItemValue("field-artist", QUrl::FullyEncoded),
              QStringLiteral("A%20%26%20B"));
    EXPECT_FALSE(Op::urlToViewMediaInMediaTypeOnAmazonWithCreator(TW::TWiTunesAlbumMediaType, "A", "us").isValid());
    // Without an identifier the link searches for the title in quotes, directly followed by the
    // creator.
    EXPECT_EQ(Op::urlToListMediumForSaleOnAmazonAsin("", "T", "C", "us").toEncoded(),
              QByteArray("https://sellercentral.amazon.com/productsearch?q=%22T%22C&ref_=xx_prodsrch_cont_prodsrch"));
    // Creators stored one to a line are joined by a comma and a blank.
    EXPECT_EQ(
        QUrlQuery(Op::urlToListMediumForSaleOnAmazonAsin("", "", "A\nB", "us")).queryItemValue("q", QUrl::FullyDecoded),
        QStringLiteral("A, B"));
    // With no identifier, title or creator there is nothing to search for, so no link is made.
    EXPECT_FALSE(Op::urlToListMediumForSaleOnAmazonAsin("", "", "", "us").isValid());
}

TEST_F(StoreLinksTest, QueryValuesAreEscapedForTheStore)
{
    EXPECT_EQ(TW::stringByAddingPercentEscapesForAmazon("a b&c=d"), QStringLiteral("a%20b%26c%3Dd"));
    // The percent sign is escaped too, so text that is already escaped would be escaped twice.
    EXPECT_EQ(TW::stringByAddingPercentEscapesForAmazon("50%"), QStringLiteral("50%25"));
    // Just the hyphen, dot, underscore and tilde at the end stay as they are.
    EXPECT_EQ(TW::stringByAddingPercentEscapesForAmazon(":/?#[]@!$&'()*+,;= -._~"),
              QStringLiteral("%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%20-._~"));
    // Letters outside ASCII are escaped byte by byte in UTF-8, here as C3 and A9.
    EXPECT_EQ(TW::stringByAddingPercentEscapesForAmazon("é"), QStringLiteral("%C3%A9"));
}

TEST_F(StoreLinksTest, MarketplacesCountriesAndNames)
{
    EXPECT_EQ(Op::availableAmazonISOCountryCodes(), (QStringList{"us", "ca"}));
    // Host names are compared without regard to case, and an unknown or null one falls back to
    // "us".
    EXPECT_EQ(Op::countryCodeFromHostname("WWW.AMAZON.CA"), QStringLiteral("ca"));
    EXPECT_EQ(Op::countryCodeFromHostname("example.org"), QStringLiteral("us"));
    EXPECT_EQ(Op::countryCodeFromHostname(QString()), QStringLiteral("us"));
    EXPECT_EQ(Op::amazonMarketplaces().value("us").mediumTypeToSearchIndex(),
              Op::amazonMarketplaces().value("ca").mediumTypeToSearchIndex());
    EXPECT_EQ(Op::standardMediumTypeToSearchIndex().size(), 13);
    EXPECT_FALSE(Op::standardMediumTypeToSearchIndex().contains(TW::TWiTunesShowMediaType));
    EXPECT_EQ(Op::standardMediumTypeToSearchIndex().value(TW::TWMovieMediaType), QStringLiteral("VHS"));
    // The flag is a pair of regional indicator symbols, here those for C and A.
    EXPECT_EQ(Op::amazonMarketplaces().value("ca").flagEmoji(), QStringLiteral("\U0001F1E8\U0001F1E6"));

    EXPECT_EQ(Op::amazonLanguageInCountryCode("ca"), QStringLiteral("en_CA"));
    EXPECT_TRUE(Op::amazonLanguageInCountryCode("de").isNull());
    EXPECT_EQ(Op::displayHostnameForCountryCode(QString()), QStringLiteral("Amazon"));
    // A country can have a display name without being among the available stores.
    EXPECT_EQ(Op::displayHostnameForCountryCode("gb"), QStringLiteral("Amazon UK"));
    EXPECT_EQ(Op::displayHostnameForCountryCode("ca"), QStringLiteral("Amazon Canada"));
    // Empty codes and repeats are ignored, which leaves one country to name. Two different
    // countries give the general name.
    EXPECT_EQ(Op::displayHostnameForMediaCountryCodes({"ca", "", "ca"}), QStringLiteral("Amazon Canada"));
    EXPECT_EQ(Op::displayHostnameForMediaCountryCodes({"ca", "us"}), QStringLiteral("Amazon"));
    EXPECT_TRUE(Op::asinIsBookISBNForCountryCode("us"));
    // A missing country is treated like "us" here, while "CN" is the case that says no.
    EXPECT_TRUE(Op::asinIsBookISBNForCountryCode(QString()));
    EXPECT_FALSE(Op::asinIsBookISBNForCountryCode("CN"));

    const QImage flag = Op::flagForCountryCode("us", 16);
    // The requested 16 is the height; the width comes out as 20.
    EXPECT_EQ(flag.size(), QSize(20, 16));
    const QImage none = Op::flagForCountryCode("de", 16);
    EXPECT_EQ(none.size(), QSize(20, 16));
    // The top byte of a pixel is its alpha. Zero at the centre of the image shows that an unknown
    // country gets a transparent picture of the usual size, which keeps layouts aligned.
    EXPECT_EQ(none.pixel(10, 8) >> 24, 0u);
}

// Every store's flag is drawn in colour: without a colour emoji font the two regional indicator letters come out
// as two empty boxes, black and grey only.
TEST_F(StoreLinksTest, EveryFlagIsDrawnInColour)
{
    for (const QString &code : Op::availableAmazonISOCountryCodes()) {
        const QImage flag = Op::flagForCountryCode(code, 16).convertToFormat(QImage::Format_ARGB32);
        int colouredPixels = 0;
        for (int y = 0; y < flag.height(); ++y) {
            for (int x = 0; x < flag.width(); ++x) {
                const QColor colour = flag.pixelColor(x, y);
                // Counts pixels that are more than half opaque and clearly saturated. Black and
                // grey have a saturation of 0, so empty boxes add nothing.
                colouredPixels += colour.alpha() > 128 && colour.hsvSaturation() > 80 ? 1 : 0;
            }
        }
        EXPECT_GT(colouredPixels, 10) << code.toStdString();
    }
}
