#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

// The code that binds one companion phone to the desktop: 13 digits shaped like an EAN-13 barcode, so the desktop
// can show it as a barcode and the phone can scan it. The whole code is the key of the signed connection; its
// public string masks the secret digits and the check digit and is what the desktop announces on the network.
// An immutable value; any thread.
class ZSPairingCode {
public:
    // The layout of every code, one character per position: "9" a fixed digit, "V" the next digit of the version,
    // "P" a public random digit, "s" a secret random digit, "X" the check digit.
    static constexpr char16_t Template[] = u"99VPsVPsVPssX";
    static inline const QString Version = QStringLiteral("137");

    // A new code of random digits from the system's cryptographic source.
    static ZSPairingCode randomPairingCode();
    // Any 13-character string whose last character is the EAN-13 check digit of the first twelve (also a product
    // barcode that does not follow the layout); none for anything else.
    static std::optional<ZSPairingCode> initWithString(const QString &string);
    // The version spelled by a scanned code that follows the layout and has a valid check digit, when it is a known
    // version; a null string otherwise.
    static QString versionFromScannedString(const QString &string);

    const QString &codeString() const { return m_codeString; }
    // The code with the secret digits and the check digit as "-".
    const QString &publicString() const { return m_publicString; }
    bool matchesPublicString(const QString &publicString) const { return m_publicString == publicString; }
    // "<ZSPairingCode 9912345678901>".
    QString description() const;

    friend bool operator==(const ZSPairingCode &a, const ZSPairingCode &b) { return a.m_codeString == b.m_codeString; }
    friend size_t qHash(const ZSPairingCode &code, size_t seed = 0) { return qHash(code.m_codeString, seed); }

private:
    explicit ZSPairingCode(const QString &codeString);

    QString m_codeString;
    QString m_publicString;
};
