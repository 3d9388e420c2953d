#pragma once

#include <QtCore/QString>

namespace BK {

// How the FTP streams (FTPInputStream, FTPOutputStream) reach their server. An "ftps" URL asks for TLS whatever
// the settings say.
struct FTPStreamSettings {
    bool usePassiveMode = true;
    // TLS 1.0 or later on the control and data connections, asked for with AUTH TLS on the server's FTP port.
    bool useTLS = false;
    // Accept a server certificate that chains to any root, or to none (self-signed).
    bool allowsAnyRoot = false;
};

// Failures of the FTP streams that no other domain describes; the code is the FTP client library's.
inline const QString FTPClientErrorDomain = QStringLiteral("BKFTPClientErrorDomain");

} // namespace BK
