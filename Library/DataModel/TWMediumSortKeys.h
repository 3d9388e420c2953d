#pragma once

#include <QtCore/QString>

// The text work behind the items' sort keys: library call numbers in an order that plain string comparison gets
// right, and the language an item's languages text begins with. The medium caches and observes; these only compute.
namespace TW {

// "813.54 KIN" -> "813.54000000 KIN": the leading number with eight decimals, then the rest as it stands; a value
// without a leading number is its own key; a null string for an empty value.
QString deweyDecimalForSorting(const QString &deweyDecimal);

// Fixed-width fields separated by "|" (class letters, class number, decimal, cutters), blanks up to 80 characters,
// then the trimmed remainder (a year or volume). A call number without leading class letters is its own key; a null
// string for a null call number.
QString libraryOfCongressCallNumberForSorting(const QString &callNumber);

// The ISO code of the language whose display name the languages text begins with (ignoring case and diacritics),
// looking the names up first in the locale of the marketplace (`countryCode` with its language
// `marketplaceLanguage`), then in the current locale; else `marketplaceLanguage`, else the current locale's
// language. Any thread: the tables of display names are built once per locale and kept.
QString dominantLanguageCodeForLanguages(const QString &languagesCompositeString, const QString &countryCode,
                                         const QString &marketplaceLanguage);

// The current locale's identifier ("en_US") and language code ("en"); the C locale counts as "en_US".
QString currentLocaleIdentifier();
QString currentLocaleLanguageCode();

} // namespace TW
