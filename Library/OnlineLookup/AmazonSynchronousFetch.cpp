/*
 * Runs one catalogue request through the shared HTTP client on the calling thread: it copies the
 * request into the client's form, blocks until the answer is there and copies that into the reply.
 * Network errors pass through unchanged, while a reply over the size limit gets its error here.
 */
#include "AmazonSynchronousFetch.h"

#include "HTTPClient.h"
#include "StringTable.h"
#include "TWAmazonRequestSigning.h"

namespace TW {

namespace {

// The URL-loading domain's code for a resource larger than the caller accepts.
constexpr qint64 dataLengthExceedsMaximumError = -1103;

} // namespace

foundation::Error TWErrorFromNetworkError(int networkError, const QString &description)
{
    return HTTPClient::errorFromNetworkError(networkError, description);
}

AmazonFetchReply TWFetchRequestSynchronously(const AmazonURLRequest &request, qint64 maximumReplySize,
                                             const std::function<void()> &waitForTurn)
{
    HTTPRequest httpRequest;
    httpRequest.url = request.url;
    httpRequest.method = request.httpMethod;
    httpRequest.headers = request.headers;
    httpRequest.body = request.body;
    httpRequest.timeoutSeconds = request.timeoutSeconds;
    // A redirected catalogue request would be re-sent unsigned to wherever it points.
    httpRequest.followRedirects = false;
    httpRequest.maximumReplySize = maximumReplySize;
    const HTTPResponse response = HTTPClient::shared().sendSynchronousRequest(httpRequest, waitForTurn);

    AmazonFetchReply result;
    result.data = response.data;
    result.hasHTTPResponse = response.hasHTTPResponse;
    result.statusCode = response.statusCode;
    result.reasonPhrase = response.reasonPhrase;
    result.responseHeaders = response.headerFields;
    result.error = response.error;
    // The client reports an oversized reply by this flag alone and leaves its error unset, so
    // without this step the caller would get an empty body and no error. Status and headers stay
    // as received.
    if (response.exceededMaximumReplySize) {
        result.data.clear();
        result.error = foundation::Error(
            QStringLiteral("NSURLErrorDomain"), dataLengthExceedsMaximumError,
            {{foundation::LocalizedDescriptionKey,
              foundation::localizedString(QStringLiteral("The online catalogue’s reply is larger than %1 bytes."))
                  .arg(maximumReplySize)}});
    }
    return result;
}

} // namespace TW
