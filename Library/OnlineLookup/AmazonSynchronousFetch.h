#pragma once

#include "Error.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>

#include <functional>

namespace TW {
struct AmazonURLRequest;

// What a sent request came back with: the body, the HTTP status and headers when there was an HTTP response, or
// the transport error.
struct AmazonFetchReply {
    QByteArray data;
    bool hasHTTPResponse = false;
    int statusCode = 0;
    QString reasonPhrase;
    QList<QPair<QByteArray, QByteArray>> responseHeaders;
    foundation::Error error;
};

// Sends the request and blocks the calling thread until the reply or the transport error is there; the request's
// own timeout is the only limit. A reply that announces or delivers more than `maximumReplySize` bytes is cut off
// as soon as that shows and ends in an error, without its body. `waitForTurn` runs right before the request leaves,
// after everything that can be prepared is. Any thread but the main one, which must not block.
AmazonFetchReply TWFetchRequestSynchronously(const AmazonURLRequest &request, qint64 maximumReplySize,
                                             const std::function<void()> &waitForTurn = {});

// The transport error of the network layer, in the URL-loading domain the rest of the system reads.
foundation::Error TWErrorFromNetworkError(int networkError, const QString &description);

} // namespace TW
