/*
 * Reworks catalogue text for sorting, display, searching and export: names, titles, capitals,
 * composite strings, URL and calendar escapes, and four-character codes. The public functions lean
 * on small private helpers, such as one folding routine that serves both the article table and the
 * title compared with it, and one substitution loop behind removal and replacement. Shared state
 * is limited to tables built once and a per-thread locale cache. Start-up also registers a key
 * that lets key paths split a composite string.
 */
#include "BKStringExtensions.h"

#include "BKURLExtensions.h"

#include "KeyValueCoding.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtCore/QStringView>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <unicode/ucnv.h>

#include <memory>

namespace BK {

namespace {

// Matches exactly, case included: "Jr." counts, "jr" does not.
bool isNameSuffix(QStringView word)
{
    static const QSet<QString> suffixes = {QStringLiteral("Jr"), QStringLiteral("Jr."), QStringLiteral("JR"),
                                           QStringLiteral("Sr"), QStringLiteral("Sr."), QStringLiteral("SR"),
                                           QStringLiteral("III")};
    return suffixes.contains(word.toString());
}

// Lower-cases by the rules of the text's language, not the user's. The cached key and locale
// change together, and being per thread they need no lock.
QString foldedForLanguage(const QString &text, const QString &languageKey)
{
    // Sort keys fold the first word of every item of a library, nearly always in the same language or two.
    thread_local QString lastLanguageKey;
    thread_local QLocale lastLocale;
    if (languageKey != lastLanguageKey) {
        lastLocale = QLocale(languageKey);
        lastLanguageKey = languageKey;
    }
    return lastLocale.toLower(text);
}

const QSet<QString> &articlesForLanguage(const QString &languageKey)
{
    // Built once, on the first call. The articles go through the same folding as the title's first
    // word, so the two sides compare alike.
    static const QHash<QString, QSet<QString>> articles = [] {
        const QHash<QString, QStringList> table = {
            {QStringLiteral("de"),
             {QStringLiteral("Der"), QStringLiteral("Die"), QStringLiteral("Das"), QStringLiteral("Den"),
              QStringLiteral("Dem"), QStringLiteral("Des"), QStringLiteral("Ein"), QStringLiteral("Eine"),
              QStringLiteral("Einen"), QStringLiteral("Einem"), QStringLiteral("Einer"), QStringLiteral("Eines")}},
            {QStringLiteral("en"), {QStringLiteral("A"), QStringLiteral("An"), QStringLiteral("The")}},
            {QStringLiteral("es"),
             {QStringLiteral("El"), QStringLiteral("La"), QStringLiteral("Las"), QStringLiteral("Los")}},
            {QStringLiteral("fr"),
             {QStringLiteral("Des"), QStringLiteral("L"), QStringLiteral("La"), QStringLiteral("Le"),
              QStringLiteral("Les"), QStringLiteral("Une"), QStringLiteral("Un")}},
            {QStringLiteral("it"),
             {QStringLiteral("Un"), QStringLiteral("Uno"), QStringLiteral("Una"), QStringLiteral("Il"),
              QStringLiteral("Lo"), QStringLiteral("La"), QStringLiteral("I"), QStringLiteral("Gli"),
              QStringLiteral("Le")}},
            {QStringLiteral("nl"), {QStringLiteral("Een"), QStringLiteral("Het"), QStringLiteral("De")}},
            {QStringLiteral("no_NB"),
             {QStringLiteral("En"), QStringLiteral("Ei"), QStringLiteral("Et"), QStringLiteral("Den"),
              QStringLiteral("De")}},
            {QStringLiteral("pt"),
             {QStringLiteral("A"), QStringLiteral("As"), QStringLiteral("O"), QStringLiteral("Os"),
              QStringLiteral("Um"), QStringLiteral("Uma"), QStringLiteral("Umas"), QStringLiteral("Uns")}},
            {QStringLiteral("sv"),
             {QStringLiteral("En"), QStringLiteral("Ett"), QStringLiteral("Den"), QStringLiteral("Det")}},
        };
        QHash<QString, QSet<QString>> folded;
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            QSet<QString> &set = folded[it.key()];
            for (const QString &article : it.value())
                set.insert(foldedForLanguage(article, it.key()));
        }
        return folded;
    }();
    // Gives unknown languages something to refer to, since the function answers by reference.
    static const QSet<QString> none;
    const auto it = articles.constFind(languageKey);
    return it == articles.cend() ? none : *it;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// The platform's capitalised form: the first character after white space upper case, every other one lower case.
QString capitalized(const QString &word)
{
    QString result;
    result.reserve(word.size());
    bool startOfPart = true;
    for (const QChar c : word) {
        // Words arrive split at the plain space only, so a tab or line break can still sit inside
        // one: "smith\njones" becomes "Smith\nJones".
        if (c.isSpace()) {
            result += c;
            startOfPart = true;
            continue;
        }
        result += startOfPart ? c.toUpper() : c.toLower();
        startOfPart = false;
    }
    return result;
}

// Three cases: without lower-case letters the word stays ("NATO"), without capitals it is
// capitalised, and in a mixed word each capital directly after another capital is lowered. So
// "McDONALD" keeps M and D and lowers ONALD, while "iPhone" is unchanged.
QString capitalizedWord(const QString &word)
{
    const bool hasLower = std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLower(); });
    if (!hasLower)
        return word;
    const bool hasUpper = std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isUpper(); });
    if (!hasUpper)
        return capitalized(word);
    QString result;
    result.reserve(word.size());
    bool inCapitals = false;
    for (const QChar c : word) {
        const bool capital = c.isUpper();
        result += capital && inCapitals ? c.toLower() : c;
        // Remembers the case in the source, not in the result. Going by the result, the lowered O
        // in "McDONALD" would end the run and N would stay a capital.
        inCapitals = capital;
    }
    return result;
}

// Answers the text itself when none of its characters is in the set.
QString substituteCharactersInSet(const QString &text, const CharacterSet &set, QStringView substitute)
{
    QString result;
    bool substitutedAny = false;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is offered to the set as one code point and kept or replaced whole; a
        // lone surrogate is passed as it stands.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        const qsizetype length = pair ? 2 : 1;
        if (set(codePoint)) {
            // Copying starts at the first hit, with the untouched text before it. The flag is
            // needed because that prefix may be empty. Each hit adds one substitute, so replacing
            // "-" by a space turns "a--b" into "a", two spaces and "b".
            if (!substitutedAny)
                result = text.left(i);
            substitutedAny = true;
            result += substitute;
        } else if (substitutedAny) {
            result += QStringView(text).mid(i, length);
        }
        i += length;
    }
    return substitutedAny ? result : text;
}

// Mac OS Roman through ICU: Qt 6 has no converter for it.
struct ConverterCloser {
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};

// Opened anew for each call, because a `UConverter` holds conversion state and must not be shared
// between threads at once. Null when ICU cannot supply it, which the callers turn into an empty
// string or 0.
std::unique_ptr<UConverter, ConverterCloser> openMacRomanConverter()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("macintosh", &status));
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

// Predicates reach into composite strings by key path ("creatorsCompositeString.componentsSeparatedByLinefeed").
const bool keysRegistered = [] {
    foundation::registerKeyForPlainValues(QStringLiteral("componentsSeparatedByLinefeed"), [](const QVariant &value) {
        if (value.typeId() != QMetaType::QString)
            return QVariant();
        QVariantList components;
        for (const QString &component : componentsSeparatedByLinefeed(value.toString()))
            components.append(component);
        return QVariant(components);
    });
    return true;
}();

} // namespace

QString stringByOrderingLastNameFirst(const QString &name)
{
    // Text after the first ", " means the name is already surname first, as in "Smith, John". A
    // suffix there does not count: "John Smith, Jr." goes on to the scan and becomes "Smith, Jr.,
    // John".
    const qsizetype comma = name.indexOf(QStringLiteral(", "));
    if (comma >= 0 && !isNameSuffix(QStringView(name).mid(comma + 2)))
        return name;
    qsizetype searchEnd = name.size();
    // Walks back word by word to the last one that can be a surname, passing over suffixes,
    // bracketed words and the empty words between double spaces: "John Smith (Editor)" becomes
    // "Smith (Editor), John". Stopping at 0 matters, as `lastIndexOf` takes a start of -1 for the
    // end of the string.
    while (searchEnd > 0) {
        const qsizetype space = name.lastIndexOf(u' ', searchEnd - 1);
        if (space < 0)
            break;
        const QStringView word = QStringView(name).mid(space + 1, searchEnd - space - 1);
        if (!word.isEmpty() && !word.startsWith(u'(') && !isNameSuffix(word)) {
            QString result = name.mid(space + 1);
            // With the space at index 0 there is nothing to put behind the surname, so no comma is
            // added.
            if (space > 0)
                result += QStringLiteral(", ") + name.left(space);
            return result;
        }
        searchEnd = space;
    }
    // Reached when no space precedes a usable word, so "Smith Jr." stays as it is.
    return name;
}

QString stringByRemovingCommonPrefixedArticlesForLanguage(const QString &title, const QString &languageKey)
{
    const QSet<QString> &articles = articlesForLanguage(languageKey);
    const bool french = languageKey == u"fr";
    if (articles.isEmpty() && !french)
        return title;
    // The first word and its enclosing range, which runs on over the spaces and punctuation after it. A word boundary
    // depends on at most the two characters after it, so the start of the title is enough when the next word starts
    // well within it: finding boundaries costs as much as the text it is given.
    constexpr qsizetype startLength = 64;
    constexpr qsizetype boundaryContext = 2;
    // -1 marks a position not found within the text scanned.
    struct FirstWord {
        qsizetype start = -1;
        qsizetype end = -1;
        qsizetype enclosingEnd = -1;
    };
    const auto firstWordWithin = [&](qsizetype length) {
        FirstWord word;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, title.constData(), length);
        // In "The Hobbit" the word starts at 0 and ends at 3, and the next one starts at 4, which
        // closes the enclosing range.
        for (qsizetype position = 0; position >= 0; position = finder.toNextBoundary()) {
            const QTextBoundaryFinder::BoundaryReasons reasons = finder.boundaryReasons();
            if (word.start < 0) {
                if (reasons & QTextBoundaryFinder::StartOfItem)
                    word.start = position;
                continue;
            }
            // The end is tested before the next start because one position can be both, when two
            // words touch; the enclosing range then ends with the word.
            if (word.end < 0 && (reasons & QTextBoundaryFinder::EndOfItem))
                word.end = position;
            if (word.end >= 0 && (reasons & QTextBoundaryFinder::StartOfItem)) {
                word.enclosingEnd = position;
                break;
            }
        }
        return word;
    };
    FirstWord word = firstWordWithin(qMin(title.size(), startLength));
    // With 64 characters scanned, a next word starting after 62 lacks its two characters of
    // context, and one not found may lie further on. Both cases repeat the search over the whole
    // title.
    if (title.size() > startLength && (word.enclosingEnd < 0 || word.enclosingEnd > startLength - boundaryContext))
        word = firstWordWithin(title.size());
    // An empty title, or one of punctuation alone, has no word.
    if (word.start < 0 || word.end < 0)
        return title;
    const QString folded = foldedForLanguage(title.mid(word.start, word.end - word.start), languageKey);
    // Cuts through the enclosing range, so "The Hobbit" gives "Hobbit". Without a later word that
    // range runs to the end, and "The" alone gives an empty string.
    if (articles.contains(folded))
        return title.mid(word.enclosingEnd < 0 ? title.size() : word.enclosingEnd);
    // Word boundaries do not fall at an apostrophe between letters, so "L'Étranger" is a single
    // word and misses the article set. Dropping the letter and its apostrophe, straight or curly,
    // leaves "Étranger".
    if (french && (folded.startsWith(QStringLiteral("l'")) || folded.startsWith(u"l\u2019")))
        return title.mid(2);
    return title;
}

QString iCapitalizedString(const QString &text)
{
    // Empty parts are kept, so runs of spaces come back unchanged from the join.
    QStringList words = text.split(u' ');
    for (QString &word : words)
        word = capitalizedWord(word);
    return words.join(u' ');
}

QString firstCompositeStringComponent(const QString &text)
{
    const auto lineBreak = std::find_if(text.cbegin(), text.cend(), isLineBreak);
    return lineBreak == text.cend() ? text : text.left(lineBreak - text.cbegin());
}

QStringList componentsSeparatedByLinefeed(const QString &text)
{
    // Without this the final append would give one empty component.
    if (text.isEmpty())
        return {};
    QStringList components;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Each break character separates on its own, so "a\r\nb" gives "a", an empty part and "b".
        if (isLineBreak(text.at(i))) {
            components.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest is added even when empty: "a\n" gives "a" and an empty part.
    components.append(text.mid(start));
    return components;
}

QStringList componentsSeparatedIntoWordsConsideringQuotes(const QString &text)
{
    QStringList words;
    qsizetype position = 0;
    // Runs before each stretch, quoted ones included, so spaces just after an opening quote are
    // dropped while those before the closing one stay.
    const auto skipWhiteSpace = [&] {
        while (position < text.size() && text.at(position).isSpace())
            ++position;
    };
    bool insideQuotes = false;
    // Each pass takes the text up to the next quote and then switches sides. For war "and peace"
    // the first pass splits "war " into "war", and the second adds "and peace" as one phrase.
    for (skipWhiteSpace(); position < text.size(); skipWhiteSpace()) {
        qsizetype quote = text.indexOf(u'"', position);
        if (quote < 0)
            quote = text.size();
        const QString scanned = text.mid(position, quote - position);
        if (insideQuotes) {
            // An empty pair of quotes adds no word.
            if (!scanned.isEmpty())
                words.append(scanned);
        } else {
            for (const QString &part : scanned.split(u' ', Qt::SkipEmptyParts))
                words.append(part);
        }
        position = quote < text.size() ? quote + 1 : quote;
        insideQuotes = !insideQuotes;
    }
    return words;
}

QString stringByRemovingCharactersInSet(const QString &text, const CharacterSet &set)
{
    return substituteCharactersInSet(text, set, {});
}

QString stringByReplacingCharactersInSet(const QString &text, const CharacterSet &set, QChar replacement)
{
    // The view points at the parameter, which outlives the call.
    return substituteCharactersInSet(text, set, QStringView(&replacement, 1));
}

bool containsStringCaseInsensitive(const QString &text, const QString &needle)
{
    // Qt counts an empty string as contained in any text, hence the test of the needle.
    return !needle.isEmpty() && text.contains(needle, Qt::CaseInsensitive);
}

QString stringWithRandomUUID()
{
    // `QUuid` writes its digits in lower case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString stringEncodedForURLQueryParameter(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString vcalEncoded(const QString &text)
{
    QString encoded;
    encoded.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        if (c == u'\n') {
            encoded += QStringLiteral("\\n");
            continue;
        }
        // The backslash is escaped too; otherwise a backslash and an n in the text would decode as
        // a line break.
        if (c == u',' || c == u';' || c == u'"' || c == u'\\')
            encoded += u'\\';
        encoded += c;
    }
    constexpr qsizetype lineLength = 60;
    if (encoded.size() <= lineLength)
        return encoded;
    // From the end, so the last line is full and the first holds the remainder.
    for (qsizetype index = encoded.size() - lineLength; index > 0; index -= lineLength) {
        qsizetype fold = index;
        // Never between the halves of a surrogate pair: that would leave two broken characters.
        if (encoded.at(fold).isLowSurrogate() && encoded.at(fold - 1).isHighSurrogate())
            --fold;
        // Stepping back from index 1 over a leading pair reaches 0, where a fold would put an
        // empty line first.
        if (fold > 0)
            encoded.insert(fold, QStringLiteral("\r\n "));
    }
    return encoded;
}

QString vcalDecoded(const QString &text)
{
    if (!text.contains(u'\\'))
        return text;
    QString decoded;
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == text.size()) {
            decoded += c;
            continue;
        }
        // Steps past both characters, so an escaped backslash followed by n gives a backslash and
        // n, not a line break. Escapes other than n give the character itself.
        const QChar escaped = text.at(++i);
        decoded += escaped == u'n' ? QChar(u'\n') : escaped;
    }
    return decoded;
}

QString stringWithOSType(quint32 code)
{
    // Shifting takes the bytes in the same order on any processor: 0x54455854 gives "TEXT".
    const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    auto converter = openMacRomanConverter();
    if (!converter)
        return {};
    UChar characters[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter.get(), characters, 8, bytes, 4, &status);
    if (U_FAILURE(status))
        return {};
    return QString(reinterpret_cast<const QChar *>(characters), length);
}

quint32 OSType(const QString &text)
{
    auto converter = openMacRomanConverter();
    if (!converter || text.size() > 4)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // A character outside Mac OS Roman makes the text unusable as a code rather than turning into "?".
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    char bytes[8];
    const int32_t length = ucnv_fromUChars(converter.get(), bytes, sizeof bytes,
                                           reinterpret_cast<const UChar *>(text.utf16()), text.size(), &status);
    // One status runs through both ICU calls, and the conversion does nothing if setting the
    // callback failed. Text shorter than four bytes is refused here.
    if (U_FAILURE(status) || length != 4)
        return 0;
    // `char` may be signed, so each byte goes through `quint8` first. Otherwise a byte such as
    // 0xA9 would widen to 0xFFFFFFA9 and overwrite the bytes above it.
    return quint32(quint8(bytes[0])) << 24 | quint32(quint8(bytes[1])) << 16 | quint32(quint8(bytes[2])) << 8 |
           quint32(quint8(bytes[3]));
}

QString stringByResolvingAliasesInPath(const QString &path)
{
    // The resolving works on URLs, so the path makes a round trip through a file URL; an empty
    // path has none and is answered first.
    if (path.isEmpty())
        return path;
    return URLByResolvingSymlinksAndAliasesInPath(QUrl::fromLocalFile(path)).toLocalFile();
}

} // namespace BK
