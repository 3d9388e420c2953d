/*
 * Creates, checks and masks 13-digit pairing codes by walking Template position by position. Codes
 * come from random digits plus a computed check digit, or from a string that passes isValidEAN13;
 * both ways end in the private constructor, which derives the public string once.
 */
#include "ZSPairingCode.h"

#include "BKUPCAndEANAndISBN.h"

#include <QtCore/QRandomGenerator>

#include <algorithm>

namespace {

constexpr qsizetype CodeLength = 13;

// A uniform decimal digit: bytes of 250 and above are drawn again, so no digit is favoured.
QChar randomDigit()
{
    // The 250 accepted bytes give each digit exactly 25 of them; accepting 250 to 255 would favour
    // 0 to 5.
    for (;;) {
        const quint32 byte = QRandomGenerator::system()->generate() & 0xFF;
        if (byte < 250)
            return QChar(u'0' + char16_t(byte % 10));
    }
}

// The check-digit helper does not look at the characters, so a letter could pass it; a code is digits only.
bool isValidEAN13(const QString &string)
{
    // Length and characters are tested first, so the helper only sees 13 digits here.
    return string.size() == CodeLength &&
           std::all_of(string.cbegin(), string.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }) &&
           BK::addEANCheckDigitToString(string) == string;
}

} // namespace

// Needs all 13 characters, since it indexes by template position. For example, 991233457678 plus a
// check digit has the public string "9912-34-76---".
ZSPairingCode::ZSPairingCode(const QString &codeString) : m_codeString(codeString)
{
    m_publicString.reserve(CodeLength);
    for (qsizetype i = 0; i < CodeLength; ++i) {
        const char16_t t = Template[i];
        m_publicString.append(t == u's' || t == u'X' ? QChar(u'-') : m_codeString.at(i));
    }
}

ZSPairingCode ZSPairingCode::randomPairingCode()
{
    // Position X adds nothing, so the helper receives twelve digits. Template has as many V
    // positions as Version has characters, which keeps versionIndex in range.
    QString digits;
    qsizetype versionIndex = 0;
    for (qsizetype i = 0; i < CodeLength; ++i) {
        const char16_t t = Template[i];
        if (t == u'V')
            digits.append(Version.at(versionIndex++));
        else if (t == u'P' || t == u's')
            digits.append(randomDigit());
        else if (t != u'X')
            digits.append(QChar(t));
    }
    return ZSPairingCode(BK::addEANCheckDigitToString(digits));
}

std::optional<ZSPairingCode> ZSPairingCode::initWithString(const QString &string)
{
    if (!isValidEAN13(string))
        return std::nullopt;
    return ZSPairingCode(string);
}

QString ZSPairingCode::versionFromScannedString(const QString &string)
{
    if (!isValidEAN13(string))
        return {};
    QString version;
    for (qsizetype i = 0; i < CodeLength; ++i) {
        const char16_t t = Template[i];
        if (t == u'V')
            version.append(string.at(i));
        else if (t >= u'0' && t <= u'9' && string.at(i) != QChar(t))
            return {};
    }
    return version == Version ? version : QString();
}

QString ZSPairingCode::description() const
{
    return QStringLiteral("<ZSPairingCode %1>").arg(m_codeString);
}
