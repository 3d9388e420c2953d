#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

// The public Signature Version 4 request-signing scheme, general enough to be checked against the scheme's
// published examples; the catalogue's signing is a thin use of it. Stateless; any thread.
class SignatureV4 {
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request {
        QByteArray method;
        QByteArray path;             // as sent; not re-encoded
        QByteArray canonicalQuery;   // already in canonical order and encoding; empty when there is none
        QList<Header> signedHeaders; // a name may repeat, in any case
        QByteArray payload;
    };

    // `timestamp` is "yyyyMMddTHHmmssZ"; its first eight characters are the date of the scope.
    SignatureV4(QString secretKey, QByteArray timestamp, QByteArray region, QByteArray service);

    QByteArray dateStamp() const { return m_timestamp.left(8); }
    QByteArray credentialScope() const;
    QByteArray signingKey() const;
    static QByteArray signedHeaderList(const QList<Header> &headers);
    static QByteArray canonicalRequest(const Request &request);
    QByteArray stringToSign(const Request &request) const;
    // Lower-case hexadecimal.
    QByteArray signature(const Request &request) const;
    // `beforeSignature` separates the signed-header list from "Signature="; the scheme uses ", ".
    QByteArray authorization(const Request &request, const QByteArray &accessKeyId,
                             const QByteArray &beforeSignature = ", ") const;

    static QByteArray sha256Hex(const QByteArray &data);
    static QByteArray hmacSha256(const QByteArray &key, const QByteArray &message);

private:
    QString m_secretKey;
    QByteArray m_timestamp;
    QByteArray m_region;
    QByteArray m_service;
};
