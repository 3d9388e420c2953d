#include "TWStringWords.h"

#include <QtCore/QList>
#include <QtCore/QTextBoundaryFinder>

namespace TW {

namespace {

bool holdsLetterOrDigit(QStringView segment)
{
    for (qsizetype i = 0; i < segment.size(); ++i) {
        char32_t c = segment.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < segment.size() && segment.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(segment.at(i), segment.at(i + 1));
            ++i;
        }
        if (QChar::isLetterOrNumber(c))
            return true;
    }
    return false;
}

} // namespace

void enumerateWords(const QString &text, const std::function<bool(const WordRange &word)> &block)
{
    // Qt marks words only for alphabets written with spaces; ideographs and some scripts' words come back as plain
    // segments, so a segment is a word whenever it holds a letter or a digit.
    QList<WordRange> words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = finder.position();
    for (qsizetype end = finder.toNextBoundary(); end >= 0; start = end, end = finder.toNextBoundary()) {
        if (holdsLetterOrDigit(QStringView(text).mid(start, end - start)))
            words.append(WordRange{start, end - start, text.size()});
    }
    for (qsizetype index = 0; index < words.size(); ++index) {
        WordRange &word = words[index];
        if (index + 1 < words.size())
            word.enclosingEnd = words.at(index + 1).start;
        if (!block(word))
            return;
    }
}

QStringList wordsOfString(const QString &text)
{
    QStringList words;
    enumerateWords(text, [&](const WordRange &word) {
        words.append(text.mid(word.start, word.length));
        return true;
    });
    return words;
}

QString capitalizedString(const QString &text)
{
    // Words here are runs between white space, so "e-mail" and "noSuchKey.deeper" stay one word each.
    QString result = text;
    bool atWordStart = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isSpace()) {
            atWordStart = true;
            continue;
        }
        if (c.isSurrogate()) {
            atWordStart = false;
            continue;
        }
        // Punctuation before a word ("(title)") leaves the capital to the word's first letter.
        if (!c.isLetterOrNumber())
            continue;
        result[i] = atWordStart ? c.toUpper() : c.toLower();
        atWordStart = false;
    }
    return result;
}

} // namespace TW
