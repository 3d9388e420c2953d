#include "AmazonSynchronousFetch.h"

#include "StringTable.h"
#include "TWAmazonRequestSigning.h"

#include <QtCore/QEventLoop>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <memory>

namespace TW {

namespace {

// The URL-loading domain's code for a resource larger than the caller accepts.
constexpr qint64 dataLengthExceedsMaximumError = -1103;

} // namespace

foundation::Error TWErrorFromNetworkError(int networkError, const QString &description)
{
    // Codes of the platform's URL-loading errors, which the error presentation already knows how to explain.
    qint64 code = -1;
    switch (networkError) {
    case QNetworkReply::ConnectionRefusedError:
        code = -1004;
        break;
    case QNetworkReply::RemoteHostClosedError:
        code = -1005;
        break;
    case QNetworkReply::HostNotFoundError:
        code = -1003;
        break;
    case QNetworkReply::TimeoutError:
        code = -1001;
        break;
    case QNetworkReply::OperationCanceledError:
        code = -1001;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        code = -1200;
        break;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        code = -1009;
        break;
    default:
        break;
    }
    return foundation::Error(QStringLiteral("NSURLErrorDomain"), code,
                             {{foundation::LocalizedDescriptionKey, description}});
}

AmazonFetchReply TWFetchRequestSynchronously(const AmazonURLRequest &request, qint64 maximumReplySize,
                                             const std::function<void()> &waitForTurn)
{
    QNetworkAccessManager manager;
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setTransferTimeout(request.timeoutSeconds * 1000);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QEventLoop loop;
    if (waitForTurn)
        waitForTurn();
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(networkRequest, request.httpMethod, request.body));

    AmazonFetchReply result;
    bool tooLarge = false;
    const auto refuseBeyond = [&](qint64 size) {
        if (size <= maximumReplySize || tooLarge)
            return;
        tooLarge = true;
        // A reply that already failed is finishing anyway.
        if (reply->error() == QNetworkReply::NoError)
            reply->abort();
    };
    const auto readArrived = [&] {
        if (tooLarge)
            return;
        // One byte beyond the limit is enough to know.
        result.data += reply->read(maximumReplySize + 1 - result.data.size());
        refuseBeyond(result.data.size());
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid())
            refuseBeyond(announced.toLongLong());
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, readArrived);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    readArrived();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.hasHTTPResponse = status.isValid();
    result.statusCode = status.toInt();
    result.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    result.responseHeaders = reply->rawHeaderPairs();
    if (tooLarge) {
        result.data.clear();
        result.error = foundation::Error(
            QStringLiteral("NSURLErrorDomain"), dataLengthExceedsMaximumError,
            {{foundation::LocalizedDescriptionKey,
              foundation::localizedString(QStringLiteral("The online catalogue’s reply is larger than %1 bytes."))
                  .arg(maximumReplySize)}});
        return result;
    }
    // An HTTP error status still carries a reply worth reading; only a failed transfer is a transport error.
    if (reply->error() != QNetworkReply::NoError && !result.hasHTTPResponse)
        result.error = TWErrorFromNetworkError(reply->error(), reply->errorString());
    return result;
}

} // namespace TW
