#pragma once

#include <QtCore/QString>

// The single-form steps behind the conversions of BKUPCAndEANAndISBN.h: none converts between forms.
namespace BK {

// The cleaned digits when they are an EAN-13 (or one with a 5-digit add-on) with the right check digit.
QString _eanStringForUnknownNumericIdentifierStringNoConvert(const QString &text);
// The cleaned digits when they are a UPC-A (or one with a 5-digit or a "00" add-on) with the right check digit.
QString _upcStringForUnknownNumericIdentifierStringNoConvert(const QString &text);
// The ISBN-10 inside a 978 EAN, whose own check digit is not looked at.
QString _isbnStringForBooklandEANString(const QString &text);

} // namespace BK
