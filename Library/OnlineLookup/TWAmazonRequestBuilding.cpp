/*
 * Builds the two kinds of catalogue request: items by identifier and a search by keywords. Each
 * public builder escapes its own values and passes them with a JSON template to one shared
 * function, which adds the resources, partner tag and marketplace, fills the template, sets up the
 * POST and has it signed last. A signing error is returned in place of the request. Nothing is
 * sent from here.
 */
#include "TWAmazonRequestBuilding.h"

#include "AmazonMarketplaceInformation.h"

#include <QtCore/QRegularExpression>

namespace TW {

namespace {

// The capitalized words are placeholders, matched case-sensitively, so JSON keys such as
// "PartnerTag" are left alone. The quotes around a text value belong to the template;
// RESOURCES_TO_FETCH has none because its value brings its own.
const QString getItemsTemplate = QStringLiteral("{\n"
                                                "    \"ItemIds\": [ \"ITEMID\" ],\n"
                                                "    \"ItemIdType\": \"IDTYPE\",\n"
                                                "    \"Resources\": [RESOURCES_TO_FETCH],\n"
                                                "    \"PartnerTag\": \"PARTNERTAG\",\n"
                                                "    \"PartnerType\": \"Associates\",\n"
                                                "    \"Marketplace\": \"MARKETPLACE\",\n"
                                                "    \"Operation\": \"GetItems\"\n"
                                                "}");

// ITEMPAGE stands without quotes because the page is sent as a JSON number. A page holds at most
// ten items.
const QString searchItemsTemplate = QStringLiteral("{\n"
                                                   "    \"Keywords\": \"KEYWORDS\",\n"
                                                   "    \"Resources\": [RESOURCES_TO_FETCH],\n"
                                                   "     \"ItemCount\": 10,\n"
                                                   "     \"ItemPage\": ITEMPAGE,\n"
                                                   "    \"SearchIndex\": \"SEARCHINDEX\",\n"
                                                   "    \"PartnerTag\": \"PARTNERTAG\",\n"
                                                   "    \"PartnerType\": \"Associates\",\n"
                                                   "    \"Marketplace\": \"MARKETPLACE\"\n"
                                                   " }");

using Replacements = QList<QPair<QString, QString>>;

// One pass over the template, so that a value which happens to spell a placeholder (a keyword
// "MARKETPLACE") is never rewritten.
QString fillTemplate(const QString &bodyTemplate, const Replacements &replacements)
{
    QStringList names;
    // Escaping makes each name match literally. No name may be the beginning of another, since the
    // alternation takes the first one that fits.
    for (const auto &replacement : replacements)
        names.append(QRegularExpression::escape(replacement.first));
    const QRegularExpression placeholders(names.join(QLatin1Char('|')));
    QString result;
    qsizetype position = 0;
    // Only the template is scanned and the output goes to a separate text, so inserted values are
    // not looked at again. Each step copies the text since the last placeholder, then the value.
    for (auto it = placeholders.globalMatch(bodyTemplate); it.hasNext();) {
        const auto match = it.next();
        result += bodyTemplate.mid(position, match.capturedStart() - position);
        // The loop does not stop at the first hit, so a name listed twice would have both its
        // values inserted.
        for (const auto &[name, value] : replacements)
            if (name == match.captured())
                result += value;
        position = match.capturedEnd();
    }
    // Adds what follows the last placeholder; with no placeholder found, position is still 0 and
    // this is the whole template.
    return result + bodyTemplate.mid(position);
}

// Takes the replacements by value, since it appends the shared ones to them. The caller's own
// values must already be escaped for JSON, as they are inserted unchanged.
AmazonResult<AmazonSignedRequest> makeSignedAmazonURLRequest(AmazonOperation operation, const QString &bodyTemplate,
                                                             Replacements replacements,
                                                             const AmazonMarketplaceInformation &marketplace)
{
    // Gives each resource its own quotes, so the joined text reads "A", "B" inside the template's
    // brackets. The names are fixed and contain nothing that JSON would need escaped.
    QStringList quotedResources;
    for (const QString &resource : TWAmazonResourcesToFetch())
        quotedResources.append(QLatin1Char('"') + resource + QLatin1Char('"'));
    replacements += {{QStringLiteral("RESOURCES_TO_FETCH"), quotedResources.join(QStringLiteral(", "))},
                     {QStringLiteral("PARTNERTAG"), TWEscapeForJSONString(marketplace.partnerTag())},
                     {QStringLiteral("MARKETPLACE"), TWEscapeForJSONString(marketplace.marketplace())}};

    AmazonURLRequest request;
    request.url.setScheme(marketplace.webservicesScheme());
    request.url.setHost(marketplace.webservicesHost());
    request.url.setPort(marketplace.webservicesPort());
    request.url.setPath(QStringLiteral("/paapi5/") + amazonOperationRawValue(operation).toLower());
    request.httpMethod = "POST";
    request.timeoutSeconds = 60;
    // The body has to be final before signing: the signature covers a hash of the payload, so a
    // later change to even one byte would no longer match it.
    request.body = fillTemplate(bodyTemplate, replacements).toUtf8();
    auto signedRequest = TWSignAmazonRequest(request, operation, marketplace);
    // The error case returns here, so the std::get below finds a request. The operation is
    // returned along with it.
    if (const auto *error = std::get_if<AmazonFetchError>(&signedRequest))
        return *error;
    return AmazonSignedRequest{std::get<AmazonURLRequest>(std::move(signedRequest)), operation};
}

} // namespace

const QStringList &TWAmazonResourcesToFetch()
{
    static const QStringList resources{
        QStringLiteral("BrowseNodeInfo.BrowseNodes"),
        QStringLiteral("CustomerReviews.StarRating"),
        QStringLiteral("Images.Primary.Large"),
        QStringLiteral("Images.Primary.Medium"),
        QStringLiteral("Images.Primary.Small"),
        QStringLiteral("ItemInfo.ByLineInfo"),
        QStringLiteral("ItemInfo.ContentInfo"),
        QStringLiteral("ItemInfo.ContentRating"),
        QStringLiteral("ItemInfo.Classifications"),
        QStringLiteral("ItemInfo.ExternalIds"),
        QStringLiteral("ItemInfo.Features"),
        QStringLiteral("ItemInfo.ManufactureInfo"),
        QStringLiteral("ItemInfo.ProductInfo"),
        QStringLiteral("ItemInfo.TechnicalInfo"),
        QStringLiteral("ItemInfo.Title"),
        QStringLiteral("ItemInfo.TradeInInfo"),
        QStringLiteral("Offers.Summaries.HighestPrice"),
        QStringLiteral("Offers.Summaries.LowestPrice"),
    };
    return resources;
}

// Adds no surrounding quotes; those come from the template. Without the escaping, a quote in a
// keyword would end the JSON string early.
QString TWEscapeForJSONString(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        switch (character.unicode()) {
        case '\\':
            result += QLatin1String("\\\\");
            break;
        case '"':
            result += QLatin1String("\\\"");
            break;
        case '\b':
            result += QLatin1String("\\b");
            break;
        case '\f':
            result += QLatin1String("\\f");
            break;
        case '\n':
            result += QLatin1String("\\n");
            break;
        case '\r':
            result += QLatin1String("\\r");
            break;
        case '\t':
            result += QLatin1String("\\t");
            break;
        default:
            if (character.unicode() < 0x20)
                result += QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
            else
                result += character;
        }
    }
    return result;
}

AmazonResult<AmazonSignedRequest> TWMakeGetItemsRequest(const QStringList &itemIds,
                                                        const AmazonMarketplaceInformation &marketplace)
{
    // Each identifier is escaped before joining; escaping the joined text would also escape the
    // quotes that separate the items.
    QStringList escapedIds;
    for (const QString &itemId : itemIds)
        escapedIds.append(TWEscapeForJSONString(itemId));
    // The separator closes one string and opens the next, while the template supplies the
    // outermost quotes: A1 and B2 become [ "A1", "B2" ]. An empty list leaves just the template's
    // pair of quotes, so pass at least one identifier.
    return makeSignedAmazonURLRequest(AmazonOperation::getItems, getItemsTemplate,
                                      {{QStringLiteral("ITEMID"), escapedIds.join(QStringLiteral("\", \""))},
                                       {QStringLiteral("IDTYPE"), QStringLiteral("ASIN")}},
                                      marketplace);
}

AmazonResult<AmazonSignedRequest> TWMakeSearchItemsRequest(const QString &keywords, const QString &searchIndex,
                                                           qint64 itemPage,
                                                           const AmazonMarketplaceInformation &marketplace)
{
    // Keywords and search index are escaped as texts. The page number needs no escaping and is
    // sent as given.
    return makeSignedAmazonURLRequest(AmazonOperation::searchItems, searchItemsTemplate,
                                      {{QStringLiteral("KEYWORDS"), TWEscapeForJSONString(keywords)},
                                       {QStringLiteral("SEARCHINDEX"), TWEscapeForJSONString(searchIndex)},
                                       {QStringLiteral("ITEMPAGE"), QString::number(itemPage)}},
                                      marketplace);
}

} // namespace TW
