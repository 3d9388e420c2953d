#pragma once

#include "TWAmazonRequestSigning.h"

#include <QtCore/QStringList>

// Building the signed GetItems and SearchItems requests of the catalogue. Stateless; any thread.
namespace TW {

struct AmazonSignedRequest {
    AmazonURLRequest request;
    AmazonOperation operation;
};

// The resources every request asks for, in the order sent.
const QStringList &TWAmazonResourcesToFetch();

// The text escaped for a JSON string: backslash, quote and every control character.
QString TWEscapeForJSONString(const QString &text);

AmazonResult<AmazonSignedRequest> TWMakeGetItemsRequest(const QStringList &itemIds,
                                                        const AmazonMarketplaceInformation &marketplace);
AmazonResult<AmazonSignedRequest> TWMakeSearchItemsRequest(const QString &keywords, const QString &searchIndex,
                                                           qint64 itemPage,
                                                           const AmazonMarketplaceInformation &marketplace);

} // namespace TW
