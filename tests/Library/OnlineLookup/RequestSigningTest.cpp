/*
 * Checks request signing from the hash functions up to a complete catalogue request. SignatureV4
 * is compared with known results at each stage: signing key, canonical request, signature and
 * authorization text. TWSignAmazonRequest is then run under a fixed clock, and its Authorization
 * header is compared with one put together in the test from the primitives. The remaining tests
 * cover the Host value, requests that can't be signed and the names of the operations.
 */
#include "AmazonMarketplaceInformation.h"
#include "OnlineLookupTestSupport.h"
#include "SignatureV4.h"
#include "TWAmazonRequestSigning.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using namespace TW;

namespace {

// Holds the signing clock at one moment for the life of the object. The destructor clears it even
// if a failed assertion leaves the test early, so the fixed time doesn't leak into later tests.
struct FixedClock {
    explicit FixedClock(const QDateTime &time)
    {
        // Captured by value because the clock is called after the constructor's argument may be
        // gone.
        TWSetAmazonRequestClock([time] { return time; });
    }
    ~FixedClock() { TWSetAmazonRequestClock(nullptr); }
};

// The published worked example of the signing scheme.
const SignatureV4::Request exampleRequest{"GET",
                                          "/",
                                          "Action=ListUsers&Version=2010-05-08",
                                          {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
                                           {"Host", "iam.amazonaws.com"},
                                           {"X-Amz-Date", "20150830T123600Z"}},
                                          QByteArray()};

} // namespace

TEST(RequestSigningTest, MatchesThePublishedWorkedExample)
{
    // The key depends on the secret, the day, the region and the service, and not on the request,
    // so it can be checked before anything is signed.
    const SignatureV4 signer(QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"), "20150830T123600Z",
                             "us-east-1", "iam");
    EXPECT_EQ(signer.signingKey().toHex(), "c4afb1cc5771d871763a393e44b703571b55cc28424d1a5e86da6ed3c154a4b9");
    // The checks follow the order of the calculation, so the first one to fail shows the stage
    // that went wrong.
    EXPECT_EQ(SignatureV4::sha256Hex(SignatureV4::canonicalRequest(exampleRequest)),
              "f536975d06c0309214f805bb90ccff089219ecd68b2577efef23edd43b7e1a59");
    EXPECT_EQ(signer.signature(exampleRequest), "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
    // The credential scope uses just the day of the timestamp: 20150830T123600Z becomes 20150830.
    EXPECT_EQ(signer.authorization(exampleRequest, "AKIDEXAMPLE"),
              "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
              "SignedHeaders=content-type;host;x-amz-date, "
              "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
}

TEST(RequestSigningTest, HeadersAreCanonicalisedAsInThePublishedTestSuite)
{
    // Cases of the scheme's published test suite: requests to example.amazonaws.com at 20150830T123600Z, signed
    // for "service" in us-east-1 with the suite's example credentials. A folded header line arrives as one more
    // value of its header, its leading blanks kept.
    const QByteArray emptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // One request's extra headers with the three texts expected from them. The name labels a
    // failure.
    struct Case {
        const char *name;
        QList<SignatureV4::Header> headers; // between Host and X-Amz-Date
        QByteArray canonicalRequest;
        QByteArray signedHeaders;
        QByteArray signature;
    };
    // Header names become lower case, and values of a repeated header are joined by commas in the
    // order they arrived: value4, value1, value3, value2 isn't sorted. Blanks around a value are
    // dropped and a run of blanks inside it shrinks to one, even between quotes, so "a   b   c"
    // becomes "a b c". The empty line after the path is the empty query.
    const Case cases[] = {
        {"get-vanilla",
         {},
         "GET\n/\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n" + emptyPayloadHash,
         "host;x-amz-date",
         "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
        {"get-header-key-duplicate",
         {{"My-Header1", "value2"}, {"My-Header1", "value2"}, {"My-Header1", "value1"}},
         "GET\n/\n\nhost:example.amazonaws.com\nmy-header1:value2,value2,value1\nx-amz-date:20150830T123600Z\n\n"
         "host;my-header1;x-amz-date\n" +
             emptyPayloadHash,
         "host;my-header1;x-amz-date",
         "c9d5ea9f3f72853aea855b47ea873832890dbdd183b4468f858259531a5138ea"},
        {"get-header-value-order",
         {{"My-Header1", "value4"}, {"My-Header1", "value1"}, {"My-Header1", "value3"}, {"My-Header1", "value2"}},
         "GET\n/\n\nhost:example.amazonaws.com\nmy-header1:value4,value1,value3,value2\n"
         "x-amz-date:20150830T123600Z\n\nhost;my-header1;x-amz-date\n" +
             emptyPayloadHash,
         "host;my-header1;x-amz-date",
         "08c7e5a9acfcfeb3ab6b2185e75ce8b1deb5e634ec47601a50643f830c755c01"},
        {"get-header-value-multiline",
         {{"My-Header1", "value1"}, {"My-Header1", "  value2"}, {"My-Header1", "     value3"}},
         "GET\n/\n\nhost:example.amazonaws.com\nmy-header1:value1,value2,value3\nx-amz-date:20150830T123600Z\n\n"
         "host;my-header1;x-amz-date\n" +
             emptyPayloadHash,
         "host;my-header1;x-amz-date",
         "ba17b383a53190154eb5fa66a1b836cc297cc0a3d70a5d00705980573d8ff790"},
        {"get-header-value-trim",
         {{"My-Header1", " value1"}, {"My-Header2", " \"a   b   c\""}},
         "GET\n/\n\nhost:example.amazonaws.com\nmy-header1:value1\nmy-header2:\"a b "
         "c\"\nx-amz-date:20150830T123600Z\n\n"
         "host;my-header1;my-header2;x-amz-date\n" +
             emptyPayloadHash,
         "host;my-header1;my-header2;x-amz-date",
         "acc3ed3afb60bb290fc8d2dd0098b9911fcaa05412b367055dee359757a9c736"},
    };
    const SignatureV4 signer(QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"), "20150830T123600Z",
                             "us-east-1", "service");
    for (const Case &testCase : cases) {
        // Host, the extra headers and the date are added in alphabetical order, which is also
        // their order in the canonical request.
        SignatureV4::Request request{"GET", "/", {}, {{"Host", "example.amazonaws.com"}}, {}};
        request.signedHeaders += testCase.headers;
        request.signedHeaders.append(SignatureV4::Header("X-Amz-Date", "20150830T123600Z"));
        // The canonical text is compared before the signature, because a signature mismatch alone
        // wouldn't show which header was treated differently.
        EXPECT_EQ(SignatureV4::canonicalRequest(request), testCase.canonicalRequest) << testCase.name;
        EXPECT_EQ(signer.authorization(request, "AKIDEXAMPLE"),
                  "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, SignedHeaders=" +
                      testCase.signedHeaders + ", Signature=" + testCase.signature)
            << testCase.name;
    }
}

TEST(RequestSigningTest, PrimitivesMatchPublishedVectors)
{
    EXPECT_EQ(TWHexStringFromData(TWSHA256Digest("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The hash of empty input, the same value that ends the canonical requests of the header cases
    // above.
    EXPECT_EQ(TWHexStringFromData(TWSHA256Digest({})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The key is the first argument and the message the second; swapping them would give another
    // result.
    EXPECT_EQ(TWHexStringFromData(TWHMACSHA256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // The explicit length is needed because the data starts with a zero byte, where a plain string
    // would end. The result shows that leading zeros are kept and digits are lower case.
    EXPECT_EQ(TWHexStringFromData(QByteArray("\x00\x0f\xff", 3)), "000fff");
}

TEST(RequestSigningTest, CatalogueRequestCarriesTheRequiredHeadersAndAuthorization)
{
    // One second before midnight UTC at the end of a month, so a shift to a local time ahead of
    // UTC would change the day in the header and in the scope.
    const FixedClock clock(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC));
    // The loopback endpoint and its port 0 are replaced at once. A port of -1 is QUrl's value for
    // no explicit port.
    const AmazonMarketplaceInformation marketplace =
        testMarketplace(QStringLiteral("us"), 0)
            .withWebservicesEndpoint(QStringLiteral("https"), QStringLiteral("webservices.example.com"), -1);
    AmazonURLRequest request;
    request.url = QUrl(QStringLiteral("https://webservices.example.com/paapi5/getitems"));
    request.httpMethod = "POST";
    request.body = "{}";
    const auto result = TWSignAmazonRequest(request, AmazonOperation::getItems, marketplace);
    ASSERT_TRUE(std::holds_alternative<AmazonURLRequest>(result));
    const auto &signedRequest = std::get<AmazonURLRequest>(result);

    // Joins the names to check presence and order in one comparison. Authorization comes last
    // because it is calculated from headers set before it.
    QByteArrayList names;
    for (const auto &header : signedRequest.headers)
        names.append(header.first);
    EXPECT_EQ(names.join(','), "Content-Encoding,Host,X-Amz-Date,X-Amz-Target,Accept,Accept-Language,Content-Type,"
                               "Authorization");
    EXPECT_EQ(signedRequest.headerValue("Host"), "webservices.example.com");
    EXPECT_EQ(signedRequest.headerValue("X-Amz-Date"), "20240131T235959Z");
    EXPECT_EQ(signedRequest.headerValue("X-Amz-Target"), "com.amazon.paapi5.v1.ProductAdvertisingAPIv1.GetItems");

    // Recomputed from the scheme's definition with the canonical request's empty query line.
    const QByteArray canonical = "POST\n/paapi5/getitems\n\ncontent-encoding:amz-1.0\nhost:webservices.example.com\n"
                                 "x-amz-date:20240131T235959Z\nx-amz-target:com.amazon.paapi5.v1."
                                 "ProductAdvertisingAPIv1.GetItems\n\ncontent-encoding;host;x-amz-date;x-amz-target\n" +
                                 TWHexStringFromData(TWSHA256Digest("{}"));
    // Supplies just the signing key here. The text to sign is built by hand below, so the expected
    // value doesn't rest on SignatureV4's own canonical request.
    const SignatureV4 signer(testSecretKey, "20240131T235959Z", "us-east-1", "ProductAdvertisingAPI");
    // The text to sign is four lines: algorithm, timestamp, scope and the hash of the canonical
    // request.
    const QByteArray expectedSignature = TWHexStringFromData(TWHMACSHA256(
        signer.signingKey(), "AWS4-HMAC-SHA256\n20240131T235959Z\n20240131/us-east-1/ProductAdvertisingAPI/"
                             "aws4_request\n" +
                                 TWHexStringFromData(TWSHA256Digest(canonical))));
    // Four of the headers are signed; Accept, Accept-Language and Content-Type are sent without
    // being covered. Two blanks stand before Signature, where SignatureV4::authorization writes
    // one, and the comparison is exact.
    EXPECT_EQ(signedRequest.headerValue("Authorization"),
              "AWS4-HMAC-SHA256 Credential=" + testAccessKeyId.toLatin1() +
                  "/20240131/us-east-1/ProductAdvertisingAPI/aws4_request, "
                  "SignedHeaders=content-encoding;host;x-amz-date;x-amz-target,  Signature=" +
                  expectedSignature);
}

TEST(RequestSigningTest, SignsHostAndPortWhenThePortIsNotTheDefault)
{
    // A port is left out when it is the default of its scheme, 443 for https and 80 for http.
    // Ports 8123 and 8443 stay, since the signed host has to match the one sent.
    for (const auto &[url, host] : std::initializer_list<std::pair<const char *, QByteArray>>{
             {"http://127.0.0.1:8123/paapi5/getitems", "127.0.0.1:8123"},
             {"https://example.com:443/x", "example.com"},
             {"http://example.com:80/x", "example.com"},
             {"https://example.com:8443/x", "example.com:8443"}})
        EXPECT_EQ(TWAmazonHostHeaderValue(QUrl(QString::fromLatin1(url))), host) << url;
}

TEST(RequestSigningTest, RequestWithoutHostFailsAndGetsNoHeaders)
{
    AmazonURLRequest request;
    // A file address has a path but no host, so it reaches the host check with the rest of the
    // request filled in.
    request.url = QUrl(QStringLiteral("file:///paapi5/getitems"));
    request.httpMethod = "POST";
    const auto result = TWSignAmazonRequest(request, AmazonOperation::getItems, testMarketplace("us", 0));
    // The result holds either a signed request or an error, so an error means that no partly
    // signed request comes back.
    ASSERT_TRUE(std::holds_alternative<AmazonFetchError>(result));
    EXPECT_EQ(std::get<AmazonFetchError>(result), AmazonFetchError::missingHost);

    // The host is valid now, which leaves the empty method as the cause. It is reported with the
    // same error value as a missing address.
    request.url = QUrl(QStringLiteral("https://example.com/paapi5/getitems"));
    request.httpMethod.clear();
    const auto withoutMethod = TWSignAmazonRequest(request, AmazonOperation::getItems, testMarketplace("us", 0));
    ASSERT_TRUE(std::holds_alternative<AmazonFetchError>(withoutMethod));
    EXPECT_EQ(std::get<AmazonFetchError>(withoutMethod), AmazonFetchError::missingURL);
}

TEST(RequestSigningTest, OperationsRoundTripThroughTheirRawValues)
{
    for (const auto operation : {AmazonOperation::getBrowseNodes, AmazonOperation::getItems,
                                 AmazonOperation::getVariations, AmazonOperation::searchItems})
        EXPECT_EQ(amazonOperationFromRawValue(amazonOperationRawValue(operation)), operation);
    // Raw values are case-sensitive: the lower-case spelling used in request paths isn't one.
    EXPECT_FALSE(amazonOperationFromRawValue(QStringLiteral("getitems")));
    // The result member has a name of its own and can't be derived by repeating the operation's
    // name.
    EXPECT_EQ(amazonOperationResultMember(AmazonOperation::searchItems), QStringLiteral("SearchResult"));
}
