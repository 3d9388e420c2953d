#pragma once

#include <QtCore/QString>

namespace foundation {
class Error;
}

// Errors of the network layer that carry little but a number, turned into sentences a user can read.
// Stateless; any thread.
namespace BK {

// Errors of host lookups and FTP servers, spelled as the platform spells them.
inline const QString CFNetworkErrorDomain = QStringLiteral("kCFErrorDomainCFNetwork");
inline const QString GetAddrInfoFailureKey = QStringLiteral("kCFGetAddrInfoFailureKey"); // the resolver's EAI_ code
inline const QString FTPStatusCodeKey = QStringLiteral("kCFFTPStatusCodeKey");           // the server's reply code
enum CFNetworkErrorCode {
    HostLookupFailedError = 2,
    FTPUnexpectedStatusCodeError = 200,
};

// Status-code domains; secure connections report the TLSStatus values below in StreamSocketSSLErrorDomain.
inline const QString OSStatusErrorDomain = QStringLiteral("NSOSStatusErrorDomain");
inline const QString StreamSocketSSLErrorDomain = QStringLiteral("NSStreamSocketSSLErrorDomain");
inline const QString UnknownErrorDomain = QStringLiteral("NSUnknownErrorDomain");

// -9800: no secure connection could be set up at all; -9899 to -9801: a secure connection failed.
enum TLSStatus : qint32 {
    TLSProtocolError = -9800,
    TLSNoCommonCipher = -9801,
    TLSClosedWithError = -9806,
    TLSCertificateNotTrusted = -9807,
    TLSClientCertificateProblem = -9808,
    TLSTrustSettingsUnreadable = -9810,
};

// A new error with the receiver's domain and code whose failure reason explains it, the receiver being its
// underlying error; the receiver itself when there is nothing to explain.
foundation::Error errorWithUnknownErrorCodesInterpreted(const foundation::Error &error);

} // namespace BK
