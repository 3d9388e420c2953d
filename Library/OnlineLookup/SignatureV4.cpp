/*
 * Computes request signatures by the AWS Signature Version 4 scheme. The request is written in a
 * canonical text, whose hash goes into the string to sign together with timestamp and scope; a key
 * derived from the secret then signs that string. The header list and the canonical text share one
 * normalisation, so they name the same headers in the same order.
 */
#include "SignatureV4.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMessageAuthenticationCode>

#include <algorithm>

namespace {

// A value as the scheme compares it: trimmed, with every run of blanks inside it made one blank.
QByteArray canonicalValue(const QByteArray &value)
{
    // Blanks at the ends go and inner runs shrink: "  a   b " becomes "a b".
    QByteArray result;
    for (const char character : value.trimmed())
        if (character != ' ' || !result.endsWith(' '))
            result += character;
    return result;
}

// Names lower-cased and sorted; the values of a name that occurs more than once joined with commas, in the order
// they were given.
QList<SignatureV4::Header> canonicalHeaders(const QList<SignatureV4::Header> &headers)
{
    QList<SignatureV4::Header> result;
    for (const auto &[name, value] : headers) {
        const QByteArray lowerName = name.toLower();
        // "X-A: 1" followed by "x-a: 2" ends as one entry, x-a with the value "1,2".
        const auto same = std::find_if(result.begin(), result.end(),
                                       [&](const SignatureV4::Header &header) { return header.first == lowerName; });
        if (same == result.end())
            result.append({lowerName, canonicalValue(value)});
        else
            same->second += ',' + canonicalValue(value);
    }
    std::sort(result.begin(), result.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return result;
}

} // namespace

SignatureV4::SignatureV4(QString secretKey, QByteArray timestamp, QByteArray region, QByteArray service)
    : m_secretKey(std::move(secretKey)), m_timestamp(std::move(timestamp)), m_region(std::move(region)),
      m_service(std::move(service))
{}

QByteArray SignatureV4::credentialScope() const
{
    return dateStamp() + '/' + m_region + '/' + m_service + "/aws4_request";
}

QByteArray SignatureV4::signingKey() const
{
    QByteArray key = "AWS4" + m_secretKey.toUtf8();
    // Each digest is the key of the next step, so the order of the parts matters, and they must
    // match those in credentialScope().
    for (const QByteArray &part : {dateStamp(), m_region, m_service, QByteArray("aws4_request")})
        key = hmacSha256(key, part);
    return key;
}

QByteArray SignatureV4::signedHeaderList(const QList<Header> &headers)
{
    QByteArrayList names;
    for (const auto &header : canonicalHeaders(headers))
        names.append(header.first);
    return names.join(';');
}

QByteArray SignatureV4::canonicalRequest(const Request &request)
{
    // Path and query go in as given, so the caller must already have brought them into canonical
    // form.
    QByteArray text = request.method + '\n' + request.path + '\n' + request.canonicalQuery + '\n';
    for (const auto &[name, value] : canonicalHeaders(request.signedHeaders))
        text += name + ':' + value + '\n';
    // Each header ends in a line break, so this one makes the empty line that closes the block. An
    // empty payload is hashed too.
    text += '\n' + signedHeaderList(request.signedHeaders) + '\n' + sha256Hex(request.payload);
    return text;
}

QByteArray SignatureV4::stringToSign(const Request &request) const
{
    return "AWS4-HMAC-SHA256\n" + m_timestamp + '\n' + credentialScope() + '\n' + sha256Hex(canonicalRequest(request));
}

QByteArray SignatureV4::signature(const Request &request) const
{
    return hmacSha256(signingKey(), stringToSign(request)).toHex();
}

// The caller's beforeSignature supplies the separator between the header list and "Signature=",
// since none is added here.
QByteArray SignatureV4::authorization(const Request &request, const QByteArray &accessKeyId,
                                      const QByteArray &beforeSignature) const
{
    return "AWS4-HMAC-SHA256 Credential=" + accessKeyId + '/' + credentialScope() +
           ", SignedHeaders=" + signedHeaderList(request.signedHeaders) + beforeSignature +
           "Signature=" + signature(request);
}

QByteArray SignatureV4::sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray SignatureV4::hmacSha256(const QByteArray &key, const QByteArray &message)
{
    // Qt takes the message first and the key second, the reverse of this method's parameters. The
    // raw digest is returned, because signingKey() feeds it back in as a key.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}
