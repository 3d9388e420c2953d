#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <array>

// Product numbers: EAN-13, UPC-A, ISBN-10 and the online store's ASIN. Numbers arrive typed, scanned or inside
// free text; these functions clean them, check and add check digits, convert between the forms and find them in
// text. "No identifier" is a null string. Safe on any thread.
namespace BK {

// The text without white space around it and without spaces, "-" and "." within; null when anything but digits,
// "x" and "X" is left, or nothing is.
QString numericStringWithOnlyValidDigits(const QString &text);

// The EAN-13 check digit of twelve digit values (weights 1, 3, 1, 3, ... from the first).
int checksumDigitForEANDigits(const std::array<int, 12> &digits);

// Lengths 12, 13 or 18: the text itself when it is 13 long with the right check digit, else its first 12
// characters and their check digit; null for other lengths. Characters are not checked to be digits.
QString addEANCheckDigitToString(const QString &text);
// Lengths 11, 12, 14 or 17, the same for UPC-A (12 characters).
QString addUPCCheckDigitToString(const QString &text);
// Lengths 9 or 10, the same for ISBN-10 ("X" for a check value of 10; a typed "x" does not count as right).
QString addISBNCheckDigitToString(const QString &text);

// A valid UPC-A as a 13-digit EAN beginning "0", else a valid EAN-13 (an add-on dropped), else null.
QString eanStringForUnknownNumericIdentifierString(const QString &text);
// A valid UPC-A (an add-on dropped), else a valid EAN-13 beginning "0" without that 0, else null.
QString upcStringForUnknownNumericIdentifierString(const QString &text);
// A valid ISBN-10 (a typed "x" kept as typed), a 9-digit body with its check character, or the ISBN-10 inside a
// 978 EAN; else null.
QString isbnStringForUnknownNumericIdentifierString(const QString &text);
// The ISBN-10 when there is one (`usedISBN` set), else the text, trimmed, when it is a 10-character ASIN beginning
// "B0".
QString amazonStringForUnknownNumericIdentifierStringUsedISBN(const QString &text, bool *usedISBN);
QString amazonStringForUnknownNumericIdentifierString(const QString &text);

// The EANs, ISBNs and ASINs found in free text, each once.
QSet<QString> embeddedMediaIdentifierCodes(const QString &text);

// "us" for UPC-A forms; for EAN forms the lower-case country of the GS1 prefix, "isbn" or "issn"; null when the
// prefix names no country or the length is neither.
QString countryCodeForEANOrUPCString(const QString &text);

} // namespace BK
