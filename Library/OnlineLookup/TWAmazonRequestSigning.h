#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>
#include <variant>

class AmazonMarketplaceInformation;
class QDateTime;

// Signing of catalogue requests: the required headers and the Signature Version 4 Authorization header.
// Stateless apart from the replaceable clock; any thread.
namespace TW {

enum class AmazonOperation { getBrowseNodes, getItems, getVariations, searchItems };

QString amazonOperationRawValue(AmazonOperation operation);
std::optional<AmazonOperation> amazonOperationFromRawValue(const QString &rawValue);
// The reply member that holds the operation's result.
QString amazonOperationResultMember(AmazonOperation operation);

enum class AmazonFetchError { missingHost, missingURL };

// A catalogue request as sent: method, URL, headers in the order added, body and timeout.
struct AmazonURLRequest {
    QUrl url;
    QByteArray httpMethod;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int timeoutSeconds = 60;

    QByteArray headerValue(const QByteArray &name) const;
};

template <typename T> using AmazonResult = std::variant<T, AmazonFetchError>;

// Tests replace the wall clock that dates requests; nullptr restores the system clock.
void TWSetAmazonRequestClock(std::function<QDateTime()> clock);

// (time stamp "yyyyMMddTHHmmssZ", date stamp "yyyyMMdd") of one reading of the clock, in UTC.
QPair<QByteArray, QByteArray> TWAmazonRequestTimestamp();

QByteArray TWSHA256Digest(const QByteArray &bytes);
QByteArray TWHMACSHA256(const QByteArray &key, const QByteArray &message);
QByteArray TWHexStringFromData(const QByteArray &bytes);

// The value of the Host header: the URL's host, with ":port" when the port is not the scheme's default.
QByteArray TWAmazonHostHeaderValue(const QUrl &url);

AmazonResult<AmazonURLRequest> TWSignAmazonRequest(const AmazonURLRequest &request, AmazonOperation operation,
                                                   const AmazonMarketplaceInformation &marketplace);

} // namespace TW
