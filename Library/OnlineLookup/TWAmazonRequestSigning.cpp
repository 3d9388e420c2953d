/*
 * Turns a catalogue request into one ready to send, with the headers the service asks for and a
 * Signature Version 4 Authorization header. TWSignAmazonRequest reads the clock once, builds the
 * required headers around that time stamp and passes them with method, path, query and body to
 * SignatureV4. Operation names come from a constant table and need no lock. The replaceable clock
 * is the only mutable shared state, and a mutex guards it.
 */
#include "TWAmazonRequestSigning.h"

#include "AmazonMarketplaceInformation.h"
#include "SignatureV4.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>

#include <mutex>

namespace TW {

namespace {

struct OperationInfo {
    AmazonOperation operation;
    const char *rawValue;
    const char *resultMember;
};

constexpr OperationInfo operationTable[] = {
    {AmazonOperation::getBrowseNodes, "GetBrowseNodes", "BrowseNodesResult"},
    {AmazonOperation::getItems, "GetItems", "ItemsResult"},
    {AmazonOperation::getVariations, "GetVariations", "VariationsResult"},
    {AmazonOperation::searchItems, "SearchItems", "SearchResult"},
};

// Reaching the end is undefined behaviour, so a new enumerator needs its row in operationTable at
// the same time.
const OperationInfo &infoFor(AmazonOperation operation)
{
    for (const auto &info : operationTable)
        if (info.operation == operation)
            return info;
    Q_UNREACHABLE();
}

std::mutex clockMutex;
// Guarded by clockMutex; an empty function means the system clock.
std::function<QDateTime()> requestClock;

const QByteArray targetPrefix = "com.amazon.paapi5.v1.ProductAdvertisingAPIv1.";

} // namespace

QString amazonOperationRawValue(AmazonOperation operation)
{
    return QString::fromLatin1(infoFor(operation).rawValue);
}

std::optional<AmazonOperation> amazonOperationFromRawValue(const QString &rawValue)
{
    for (const auto &info : operationTable)
        if (rawValue == QLatin1String(info.rawValue))
            return info.operation;
    return std::nullopt;
}

QString amazonOperationResultMember(AmazonOperation operation)
{
    return QString::fromLatin1(infoFor(operation).resultMember);
}

// The first match wins, whatever its case. An absent header and one with an empty value look the
// same to the caller.
QByteArray AmazonURLRequest::headerValue(const QByteArray &name) const
{
    for (const auto &[headerName, value] : headers)
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void TWSetAmazonRequestClock(std::function<QDateTime()> clock)
{
    std::lock_guard lock(clockMutex);
    requestClock = std::move(clock);
}

QPair<QByteArray, QByteArray> TWAmazonRequestTimestamp()
{
    QDateTime now;
    {
        // The clock runs while the lock is held, so a replacement must not itself call
        // TWSetAmazonRequestClock or TWAmazonRequestTimestamp.
        std::lock_guard lock(clockMutex);
        now = requestClock ? requestClock() : QDateTime::currentDateTimeUtc();
    }
    // Converted to UTC first, because the literal Z claims UTC: 14:07:09 at +02:00 on 5 March 2024
    // gives 20240305T120709Z and the date stamp 20240305.
    const QByteArray timestamp = now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    return {timestamp, timestamp.left(8)};
}

QByteArray TWSHA256Digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray TWHMACSHA256(const QByteArray &key, const QByteArray &message)
{
    return SignatureV4::hmacSha256(key, message);
}

QByteArray TWHexStringFromData(const QByteArray &bytes)
{
    return bytes.toHex();
}

QByteArray TWAmazonHostHeaderValue(const QUrl &url)
{
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // Schemes other than http are taken to default to 443: https with port 8443 gives "host:8443",
    // with 443 or no port (-1) just the host.
    const int defaultPort = url.scheme() == QLatin1String("http") ? 80 : 443;
    if (url.port() == -1 || url.port() == defaultPort)
        return host;
    return host + ':' + QByteArray::number(url.port());
}

AmazonResult<AmazonURLRequest> TWSignAmazonRequest(const AmazonURLRequest &request, AmazonOperation operation,
                                                   const AmazonMarketplaceInformation &marketplace)
{
    if (!request.url.isValid() || request.url.host().isEmpty())
        return AmazonFetchError::missingHost;
    const auto [timestamp, dateStamp] = TWAmazonRequestTimestamp();
    Q_UNUSED(dateStamp);

    AmazonURLRequest signedRequest = request;
    // Exactly these headers enter the signature, so their values must reach the server unchanged.
    const QList<SignatureV4::Header> requiredHeaders{
        {"Content-Encoding", "amz-1.0"},
        {"Host", TWAmazonHostHeaderValue(request.url)},
        {"X-Amz-Date", timestamp},
        {"X-Amz-Target", targetPrefix + amazonOperationRawValue(operation).toLatin1()},
    };
    signedRequest.headers += requiredHeaders;
    // Sent, but not covered by the signature.
    signedRequest.headers += {{"Accept", "application/json, text/javascript"},
                              {"Accept-Language", "en-US"},
                              {"Content-Type", "application/json; charset=UTF-8"}};
    if (signedRequest.httpMethod.isEmpty())
        return AmazonFetchError::missingURL;

    // The signer must get the same time stamp as X-Amz-Date, or the signature would not match the
    // header.
    const SignatureV4 signer(marketplace.secretSigningKey(), timestamp, marketplace.region().toUtf8(),
                             "ProductAdvertisingAPI");
    const SignatureV4::Request canonical{signedRequest.httpMethod, request.url.path(QUrl::FullyEncoded).toLatin1(),
                                         request.url.query(QUrl::FullyEncoded).toLatin1(), requiredHeaders,
                                         request.body};
    // Added last, since it is computed from the other parts; changing the method, path, query or
    // body afterwards invalidates it.
    signedRequest.headers.append(
        {"Authorization", signer.authorization(canonical, marketplace.accessKeyId().toUtf8(), ",  ")});
    return signedRequest;
}

} // namespace TW
