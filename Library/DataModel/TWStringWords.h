#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// Words of a text as the search language and the key names see them. Pure; any thread.
namespace TW {

// One word of a text: where it is and where its enclosing text ends (the word together with the non-word
// characters up to the next word, or to the end of the text).
struct WordRange {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype enclosingEnd = 0;
};

// Calls `block` for every word of `text` in order (letters, digits and ideographs; runs of spaces and punctuation
// are not words) until it answers false.
void enumerateWords(const QString &text, const std::function<bool(const WordRange &word)> &block);
QStringList wordsOfString(const QString &text);

// The first letter or digit after white space in upper case, every other character in lower case ("the LORD of" →
// "The Lord Of", "series (title)" → "Series (Title)").
QString capitalizedString(const QString &text);

} // namespace TW
