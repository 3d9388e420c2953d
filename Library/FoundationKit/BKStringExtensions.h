#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// The text operations behind the catalogue's sort orders and display forms. Every function answers a new
// string and leaves its argument alone; all are safe on any thread.
namespace BK {

// A set of characters, asked one code point at a time.
using CharacterSet = std::function<bool(char32_t)>;

// "John Smith Jr." -> "Smith Jr., John"; text already in surname-first order, or of one word, stays as it is.
QString stringByOrderingLastNameFirst(const QString &name);

// The title without a leading article of the language ("en", "fr", "no_NB", ...); unknown keys change nothing.
QString stringByRemovingCommonPrefixedArticlesForLanguage(const QString &title, const QString &languageKey);

// Tidies the capitals of catalogue text word by word: "McDONALD" -> "McDonald", "hello" -> "Hello",
// words without lower-case letters stay as they are.
QString iCapitalizedString(const QString &text);

// The text before the first line break of a composite string, or all of it.
QString firstCompositeStringComponent(const QString &text);

// The parts between line-break characters (any of U+000A-000D, U+0085, U+2028, U+2029); none for "".
QStringList componentsSeparatedByLinefeed(const QString &text);

// Words split at spaces, with text in double quotes kept as one phrase; an unclosed quote runs to the end.
QStringList componentsSeparatedIntoWordsConsideringQuotes(const QString &text);

QString stringByRemovingCharactersInSet(const QString &text, const CharacterSet &set);
QString stringByReplacingCharactersInSet(const QString &text, const CharacterSet &set, QChar replacement);

// An empty needle is never contained.
bool containsStringCaseInsensitive(const QString &text, const QString &needle);

// A new random UUID, upper-case 8-4-4-4-12.
QString stringWithRandomUUID();

// Percent-escapes everything but A-Z a-z 0-9 - . _ ~, taking the bytes of the UTF-8 form.
QString stringEncodedForURLQueryParameter(const QString &text);

// Calendar-file text escaping with lines folded at 60 characters counted from the end, and its reverse
// (which does not unfold).
QString vcalEncoded(const QString &text);
QString vcalDecoded(const QString &text);

// Four-character codes, most significant byte first, in the Mac OS Roman encoding; OSType answers 0 unless the
// text encodes to exactly four bytes.
QString stringWithOSType(quint32 code);
quint32 OSType(const QString &text);

// The path with symbolic links along it resolved.
QString stringByResolvingAliasesInPath(const QString &path);

} // namespace BK
