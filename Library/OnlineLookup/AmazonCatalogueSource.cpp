/*
 * Answers a catalogue query with one blocking web request and turns the JSON reply into item
 * dictionaries. fetch() picks the marketplace by country code, has its credentials filled in, lets
 * buildRequest() choose the operation, and then examines the reply from the outside in: transport
 * error, missing response, empty body, clock rejection, non-JSON body, and last the service's own
 * error list. Each check relies on the ones before it, so their order matters. A result without
 * items and without an error means that nothing was found or that the query asked for nothing this
 * source can look up.
 */
#include "AmazonCatalogueSource.h"

#include "AmazonCredentials.h"
#include "AmazonRequestThrottle.h"
#include "AmazonSynchronousFetch.h"
#include "StringTable.h"
#include "TWAmazonFetchOperation.h"
#include "TWAmazonRequestBuilding.h"
#include "TWCatalogueMediaTypes.h"
#include "TWFetchedItemDictionary.h"
#include "TWLogIntoWindow.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QStringDecoder>

using namespace TW;

namespace {

const QString amazonErrorDomain = QStringLiteral("TWAmazonErrorDomain");
// 32 MiB, handed to the fetch as the limit for the reply's size.
constexpr qsizetype maximumReplySize = qsizetype(32) * 1024 * 1024;
// Used only to work out the number of pages from the total; it is not passed to the request
// builders.
constexpr qint64 itemsPerPage = 10;
const QString lookupLogWindow = QStringLiteral("amazonLookupLogWindow");

// Writes one line of the lookup log, made only when the log is on: replies can be large.
template <typename MakeLine> void logLookup(MakeLine makeLine)
{
    // The callable runs at once or not at all, so callers may capture locals by reference, but it
    // must have no side effects the lookup depends on.
    if (TW::isLogIntoWindowEnabled(lookupLogWindow))
        TW::logStringIntoWindow(lookupLogWindow, makeLine());
}

// One "Name: value" line per header. The Authorization value is as good as a password for the request it signs.
QString renderedHeaders(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QStringList lines;
    // Header names are case-insensitive in HTTP, so the masking must catch "authorization" as
    // well.
    for (const auto &[name, value] : headers)
        lines.append(QString::fromLatin1(name) + QStringLiteral(": ") +
                     (name.compare("Authorization", Qt::CaseInsensitive) == 0 ? QStringLiteral("(masked)")
                                                                              : QString::fromLatin1(value)));
    return lines.join(QLatin1Char('\n'));
}

// Empty when the bytes are not UTF-8.
QString textFromUTF8(const QByteArray &data)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call. The conversion to QString does the decoding, so hasError() may only be asked
    // after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    return decoder.hasError() ? QString() : text;
}

// Domain and code together tell the failures of a lookup apart. In TWErrorDomain, 400 is an
// unknown country, 401 errors listed by the service, 402 a wrong clock, 403 missing credentials
// and 404 no response; amazonErrorDomain has -1 for an empty reply and the HTTP status for a reply
// that is no JSON object.
foundation::Error errorWithDescription(const QString &domain, qint64 code, const QString &description)
{
    return foundation::Error(domain, code, {{foundation::LocalizedDescriptionKey, description}});
}

// The service rejects a request dated too far from its own clock with an authentication failure whose message
// speaks of the time; the user can mend that, so it gets its own error.
bool isClockSkewRejection(const TW::AmazonFetchReply &reply)
{
    // Words such as "timestamp" may occur in any reply, so the text counts only with an
    // authentication status.
    if (reply.statusCode != 401 && reply.statusCode != 403)
        return false;
    // The hints below are compared with lowercased text and must themselves be lower case.
    const QString text = QString::fromUtf8(reply.data).toLower();
    for (const char *hint :
         {"skew", "signature expired", "request has expired", "is now earlier than", "is now later than", "timestamp"})
        if (text.contains(QLatin1String(hint)))
            return true;
    return false;
}

// Basic attributes are requested by item id straight from the key value; similar media and
// synopses have no request here and give nullopt. For other fetch types the key name decides: an
// ASIN is requested as an item, while an EAN or keywords become a search, and an unknown key name
// gives nullopt.
std::optional<TW::AmazonSignedRequest> buildRequest(const CatalogueQuery &query,
                                                    const AmazonMarketplaceInformation &marketplace)
{
    std::optional<TW::AmazonResult<TW::AmazonSignedRequest>> built;
    if (query.fetchType == TWAmazonFetchOperation::TWFetchTypeFetchBasicAttributes) {
        built = TWMakeGetItemsRequest({query.fetchKeyValue}, marketplace);
    } else if (query.fetchType != TWAmazonFetchOperation::TWFetchTypeFetchSimilarMedia &&
               query.fetchType != TWAmazonFetchOperation::TWFetchTypeFetchSynopses) {
        // A media type the marketplace does not list yields an empty string here and falls back to
        // the default index, as does a query without a media type.
        QString searchIndex = marketplace.mediumTypeToSearchIndex().value(query.mediaType).toString();
        if (query.mediaType.isEmpty() || searchIndex.isEmpty())
            searchIndex = TWAmazonFetchOperation::defaultSearchIndex();
        if (query.fetchKeyName == TWAmazonFetchOperation::TWFetchKeyNameByASIN)
            built = TWMakeGetItemsRequest({query.fetchKeyValue}, marketplace);
        else if (query.fetchKeyName == TWAmazonFetchOperation::TWFetchKeyNameByEAN)
            built = TWMakeSearchItemsRequest(query.fetchKeyValue, searchIndex, 1, marketplace);
        else if (query.fetchKeyName == TWAmazonFetchOperation::TWFetchKeyNameByKeywords)
            built = TWMakeSearchItemsRequest(query.fetchKeyValue, searchIndex, query.fetchPageIndex + 1, marketplace);
    }
    if (!built || !std::holds_alternative<TW::AmazonSignedRequest>(*built))
        return std::nullopt;
    return std::get<TW::AmazonSignedRequest>(*built);
}

// An item may carry several EANs, and one exact match is enough. A missing path gives an empty
// array and so false.
bool itemHasEAN(const QJsonValue &item, const QString &ean)
{
    const QJsonArray eans =
        TWAmazonJSONValueAtPath(item, QStringLiteral("ItemInfo.ExternalIds.EANs.DisplayValues")).toArray();
    for (const QJsonValue &value : eans)
        if (TWAmazonJSONTextForm(value) == ean)
            return true;
    return false;
}

} // namespace

// The throttle is not owned and must outlive this object.
AmazonCatalogueSource::AmazonCatalogueSource(QHash<QString, AmazonMarketplaceInformation> marketplaces,
                                             AmazonRequestThrottle *throttle)
    : m_marketplaces(std::move(marketplaces)), m_throttle(throttle ? throttle : &AmazonRequestThrottle::shared())
{}

CatalogueResult AmazonCatalogueSource::fetch(const CatalogueQuery &query)
{
    logLookup([&] {
        return QStringLiteral("main() mediaType:") + query.mediaType + QStringLiteral(" fetchType:") + query.fetchType +
               QStringLiteral(" fetchKeyName:") + query.fetchKeyName + QStringLiteral(" fetchKeyValue:") +
               query.fetchKeyValue + QStringLiteral(" fetchPageIndex:") + QString::number(query.fetchPageIndex) +
               QStringLiteral(" countryCode:") + query.countryCode;
    });
    CatalogueResult result;
    // Nothing to look up is not a failure: the result stays empty and has no error.
    if (query.fetchKeyValue.isEmpty())
        return result;
    const QString countryCode = query.countryCode.isEmpty() ? QStringLiteral("us") : query.countryCode;
    // found points into this table, so the table must stay alive until the marketplace has been
    // copied with its credentials below.
    const auto &marketplaces = m_marketplaces.isEmpty() ? TWAmazonFetchOperation::amazonMarketplaces() : m_marketplaces;
    const auto found = marketplaces.constFind(countryCode);
    if (found == marketplaces.cend()) {
        result.error = errorWithDescription(
            TWErrorDomain, 400,
            foundation::localizedString(QStringLiteral("There is no online catalogue for the country code “%1”."))
                .arg(countryCode));
        return result;
    }
    // Takes the defaulted country code, since the credentials are filed under it;
    // query.countryCode may be empty. On failure the call has already put its error into the
    // result.
    const auto marketplace = AmazonCredentials::marketplaceWithCredentials(*found, countryCode, &result.error);
    if (!marketplace)
        return result;
    const auto signedRequest = buildRequest(query, *marketplace);
    if (!signedRequest)
        return result;

    // Refers into signedRequest, which is needed again below for its operation.
    const AmazonURLRequest &request = signedRequest->request;
    logLookup([&] {
        return QStringLiteral("main() Created signed URLRequest \nHEADERS\n") + renderedHeaders(request.headers) +
               QStringLiteral("\nBODY\n") + QString::fromUtf8(request.body);
    });

    // The wait is handed over as a callback, so the fetch decides when to take its turn. The
    // callback holds just the throttle's pointer, not this object.
    const AmazonFetchReply reply =
        TWFetchRequestSynchronously(request, maximumReplySize, [throttle = m_throttle] { throttle->wait(); });
    if (reply.error) {
        logLookup(
            [&] { return QStringLiteral("main() URLSession returned ERROR: ") + reply.error.debugDescription(); });
        result.error = reply.error;
        return result;
    }
    // From here on the status, headers and body belong to a real HTTP answer; the checks below use
    // them without asking again.
    if (!reply.hasHTTPResponse) {
        result.error =
            errorWithDescription(TWErrorDomain, 404, foundation::localizedString(QStringLiteral("No response")));
        return result;
    }
    logLookup([&] {
        return QStringLiteral("main() URLSession returns %1 - “%2”").arg(reply.statusCode).arg(reply.reasonPhrase);
    });
    logLookup([&] {
        return QStringLiteral("main() URLSession return headers\n“") + renderedHeaders(reply.responseHeaders) +
               QStringLiteral("”");
    });
    // trimmed() matters when the reason phrase is empty: "HTTP 503 " becomes "HTTP 503".
    const QString status = QStringLiteral("HTTP %1 %2").arg(reply.statusCode).arg(reply.reasonPhrase).trimmed();
    if (reply.data.isEmpty()) {
        result.error = errorWithDescription(
            amazonErrorDomain, -1,
            foundation::localizedString(QStringLiteral("The online catalogue sent an empty reply (%1).")).arg(status));
        return result;
    }
    logLookup([&] {
        return QStringLiteral("main() ") + query.countryCode + QStringLiteral(": Fetch for ") + request.url.toString() +
               QStringLiteral(" returns ") + QString::number(reply.data.size()) + QStringLiteral(" bytes:\n") +
               textFromUTF8(reply.data);
    });
    // Must come before the JSON is read: a rejection with a JSON body would otherwise end as a
    // plain list of error codes, and any other body as an unexpected reply.
    if (isClockSkewRejection(reply)) {
        result.error = foundation::Error(
            TWErrorDomain, 402,
            {{foundation::LocalizedDescriptionKey,
              foundation::localizedString(
                  QStringLiteral("The online catalogue refused the request because this computer’s clock is wrong."))},
             {foundation::LocalizedRecoverySuggestionErrorKey,
              foundation::localizedString(QStringLiteral("Set the date, time and time zone of this computer, then "
                                                         "try again."))}});
        return result;
    }
    // Malformed JSON gives a null document, which is no object either, so one test covers both.
    // The HTTP status alone does not end the lookup: an error status with a JSON object goes on to
    // the error list below.
    const QJsonDocument document = QJsonDocument::fromJson(reply.data);
    if (!document.isObject()) {
        // An error page of the service or of a proxy: a failure, not "nothing found".
        result.error = errorWithDescription(
            amazonErrorDomain, reply.statusCode,
            foundation::localizedString(QStringLiteral("The online catalogue answered with %1 instead of a catalogue "
                                                       "reply."))
                .arg(status));
        return result;
    }
    const QJsonObject root = document.object();
    // The member's name depends on the operation. When it is missing, the object is empty, and so
    // are the total and the items.
    const QJsonObject resultMember = root.value(amazonOperationResultMember(signedRequest->operation)).toObject();
    // A missing or unreadable count becomes 0, and a negative one is raised to 0.
    result.totalResults =
        std::max<qint64>(0, TWAmazonJSONInteger(resultMember.value(QStringLiteral("TotalResultCount"))).value_or(0));
    // Rounds up: 25 results make 2 + 1 = 3 pages, 20 make 2 and 0 make 0. The total is the
    // service's own count, taken before the EAN filter below, so it can exceed the items returned.
    result.totalPages = result.totalResults / itemsPerPage + (result.totalResults % itemsPerPage > 0 ? 1 : 0);

    QList<QVariantMap> items;
    for (const QJsonValue &item : resultMember.value(QStringLiteral("Items")).toArray()) {
        // An EAN is looked up through a search, which may also return other products; only items
        // that list exactly this EAN are kept.
        if (query.fetchKeyName == TWAmazonFetchOperation::TWFetchKeyNameByEAN && !itemHasEAN(item, query.fetchKeyValue))
            continue;
        items.append(TWFetchedItemDictionaryFromAmazonItemJSON(item.toObject()));
    }
    result.itemDictionaries = items;
    logLookup([&] {
        QVariantList list;
        for (const QVariantMap &item : items)
            list.append(item);
        return QStringLiteral("main() ") + query.countryCode + QStringLiteral(": itemDictionaries: {\n") +
               foundation::descriptionOfValue(list) + QStringLiteral("\n}");
    });

    QStringList codes;
    QVariantList codesAndMessages;
    for (const QJsonValue &error : root.value(QStringLiteral("Errors")).toArray()) {
        const QString code = TWAmazonJSONTextForm(error.toObject().value(QStringLiteral("Code")));
        codes.append(code);
        // The outer QVariant keeps each code and message together as one entry; appending the bare
        // list would add its two elements separately.
        codesAndMessages.append(
            QVariant(QVariantList{code, TWAmazonJSONTextForm(error.toObject().value(QStringLiteral("Message")))}));
    }
    if (codes.isEmpty())
        return result;
    logLookup([&] {
        return QStringLiteral("main() ") + query.countryCode + QStringLiteral(": ERRORS: {\n") +
               foundation::descriptionOfValue(codesAndMessages) + QStringLiteral("\n}");
    });
    // Items outweigh errors: a reply that holds both counts as a success, and its errors appear
    // only in the log.
    if (!items.isEmpty())
        return result;
    // A search that matches nothing is reported by the service as an error but is a valid empty
    // result. For an item request the same code remains a failure.
    if (signedRequest->operation == AmazonOperation::searchItems && codes.contains(QStringLiteral("NoResults")))
        return result;
    // The user-visible text consists of the codes alone, joined as "A, B"; the messages go to the
    // log.
    result.error = errorWithDescription(TWErrorDomain, 401, codes.join(QStringLiteral(", ")));
    return result;
}
