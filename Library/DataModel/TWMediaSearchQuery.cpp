/*
 * Turns a typed search string into words grouped by medium key, and that grouping into a required
 * media type, a predicate, a store search string or ranked results from an index. For the other
 * side of the match it splits an item's attributes into weighted, folded terms. Both sides use the
 * same folding and the same key tiers, which lets a typed word meet an indexed one. The colon
 * syntax, read once from a bundled plist, links typed terms to medium keys.
 */
#include "TWMediaSearchQuery.h"

#include "BKSafePlistReader.h"
#include "BKStringExtensions.h"
#include "Bundle.h"
#include "LibraryDocumentMediumKeys.h"
#include "ObjectModel.h"
#include "Predicate.h"
#include "StringFolding.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWManagedObjectClass.h"
#include "TWMediaSearchIndex.h"
#include "TWPhysicalMediumInfo.h"
#include "TWStringWords.h"

#include <QtCore/QFile>
#include <QtCore/QMutex>

#include <algorithm>
#include <cmath>
#include <limits>

using foundation::Expression;
using foundation::Predicate;
using foundation::PredicatePtr;

namespace {

const QString typeKey = QStringLiteral("type");
const QString colorsKey = QStringLiteral("coverImageColorsCompositeString");
const QString creatorsKey = QStringLiteral("creatorsCompositeString");
const QString tracksKey = QStringLiteral("tracksCompositeString");
const QString compositeSuffix = QStringLiteral("CompositeString");
const QString syntaxResourceName = QStringLiteral("mediaSearchQuerySyntax.plist");

// The syntax in both directions: terms by key, in the order listed, to write a search string, and
// the key by folded term to read one. When the plist cannot be loaded the first has no value and
// the second stays empty, so every colon term counts as unknown.
struct ColonSyntax {
    std::optional<QMap<QString, QStringList>> termsByKey;
    QHash<QString, QString> keysByFoldedTerm;
};

// Loaded at the first call, and concurrent first calls wait for it. The functions called while
// loading must not use colonSyntax() themselves: that would re-enter the initialisation of the
// static.
const ColonSyntax &colonSyntax()
{
    static const ColonSyntax syntax = [] {
        ColonSyntax loaded;
        std::optional<BKSafePlistReader> resource;
        const QString path = foundation::Bundle::main().pathForResource(QStringLiteral("mediaSearchQuerySyntax"),
                                                                        QStringLiteral("plist"));
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly))
            resource = BKSafePlistReader::initWithPlistData(file.readAll());
        loaded.termsByKey = TWMediaSearchQuery::sanitizedColonSyntaxDictionary(resource, syntaxResourceName);
        if (loaded.termsByKey) {
            // A later key claiming the same term wins.
            for (auto it = loaded.termsByKey->cbegin(); it != loaded.termsByKey->cend(); ++it) {
                for (const QString &term : it.value())
                    loaded.keysByFoldedTerm.insert(TWMediaSearchQuery::foldedColonTerm(term), it.key());
            }
        }
        return loaded;
    }();
    return syntax;
}

QStringList allTierKeys(const TWMediaSearchQuery::MediumKeyTiers &tiers)
{
    QStringList keys;
    for (const QStringList &tier : tiers)
        keys += tier;
    return keys;
}

foundation::ExpressionPtr keyPathExpression(const QString &key)
{
    return Expression::expressionForKeyPath(key);
}

PredicatePtr containsPredicate(const QString &key, const QString &text)
{
    return Predicate::comparisonPredicate(keyPathExpression(key), Expression::expressionForConstantValue(text),
                                          Predicate::Operator::Contains, Predicate::Modifier::Direct,
                                          Predicate::Options(Predicate::Option::CaseInsensitive) |
                                              Predicate::Option::DiacriticInsensitive);
}

} // namespace

// Words under the type key select a media type when they match its localized singular or plural
// name in full. The first such type in the list is taken; without a match m_requiredMediaType
// keeps its initial value.
TWMediaSearchQuery::TWMediaSearchQuery(const QString &searchString)
    : m_searchString(searchString), m_searchWordsByMediumKey(searchWordsByMediumKeyFromSearchString(searchString))
{
    const QStringList typeWords = m_searchWordsByMediumKey.value(typeKey);
    if (!typeWords.isEmpty()) {
        for (const QString &mediaType : TWPhysicalMediumInfo::bramblyLibraryNativeMediaTypes()) {
            if (searchWordsMatchOrderedWordsInString(typeWords,
                                                     TWPhysicalMediumInfo::localizedNameForMediaType(mediaType)) ||
                searchWordsMatchOrderedWordsInString(
                    typeWords, TWPhysicalMediumInfo::localizedPluralNameForMediaType(mediaType))) {
                m_requiredMediaType = mediaType;
                break;
            }
        }
    }

    QStringList storeWords;
    for (auto it = m_searchWordsByMediumKey.cbegin(); it != m_searchWordsByMediumKey.cend(); ++it) {
        if (it.key() != typeKey && it.key() != colorsKey)
            storeWords += it.value();
    }
    // Text of scripts written without spaces re-joins into as many words as it had; other text needs its spaces.
    const QString joined = storeWords.join(QString());
    // "dune" and "herbert" join to "duneherbert", one word against two, so the spaced form is
    // used.
    m_searchStringForAmazon = TW::wordsOfString(joined).size() < storeWords.size() ? storeWords.join(u' ') : joined;
}

size_t TWMediaSearchQuery::hash(size_t seed) const
{
    size_t hash = seed;
    for (auto it = m_searchWordsByMediumKey.cbegin(); it != m_searchWordsByMediumKey.cend(); ++it)
        hash = qHashMulti(hash, it.key(), it.value());
    return hash;
}

// Query words and index terms both pass through here, so a change to the options reaches both
// alike: "Éluard", typed or stored, becomes "eluard".
QString TWMediaSearchQuery::foldedSearchWord(const QString &word)
{
    using foundation::FoldingOption;
    return foundation::foldedString(word, FoldingOption::CaseInsensitive | FoldingOption::DiacriticInsensitive |
                                              FoldingOption::WidthInsensitive);
}

// Unlike search words, terms keep their accents, so two terms that differ only by an accent can
// name different keys.
QString TWMediaSearchQuery::foldedColonTerm(const QString &term)
{
    using foundation::FoldingOption;
    return foundation::foldedString(term, FoldingOption::CaseInsensitive | FoldingOption::WidthInsensitive);
}

// A colon term sets the key for the words after it until the next colon term. With "by" listed for
// the creators, "dune by:frank herbert" gives "dune" under the empty key and "frank", "herbert"
// under creatorsCompositeString. An unknown term leads back to the empty key, whose words are
// looked for in all tiers.
TWMediaSearchQuery::WordsByMediumKey
TWMediaSearchQuery::searchWordsByMediumKeyFromSearchString(const QString &searchString)
{
    WordsByMediumKey result{{QString(), QStringList()}};
    QString currentKey;
    TW::enumerateWords(searchString, [&](const TW::WordRange &word) {
        // The word with the separators after it, so the colon is found whether the splitter ends a
        // word there ("by:", then "frank") or keeps "by:frank" together.
        const QString enclosing = searchString.mid(word.start, word.enclosingEnd - word.start);
        const qsizetype colon = enclosing.indexOf(u':');
        QString key = currentKey;
        QString rest = enclosing;
        if (colon >= 0) {
            key = mediumKeyForFoldedColonTerm(foldedColonTerm(enclosing.left(colon)));
            rest = enclosing.mid(colon + 1);
        }
        currentKey = key;
        QStringList &words = result[currentKey];
        for (const QString &restWord : TW::wordsOfString(rest))
            words.append(foldedSearchWord(restWord));
        return true;
    });
    // Drops keys left without words, such as that of a lone "by:" or the empty key set up above,
    // so every key in the result has at least one word.
    result.removeIf([](const auto &entry) { return entry.value().isEmpty(); });
    return result;
}

// Expects searchWords to be folded already and folds only the words of the string. The match
// covers the whole string: "video" does not match "Video Game", and an empty list matches nothing.
bool TWMediaSearchQuery::searchWordsMatchOrderedWordsInString(const QStringList &searchWords, const QString &string)
{
    if (searchWords.isEmpty())
        return false;
    const QStringList words = TW::wordsOfString(string);
    if (words.size() != searchWords.size())
        return false;
    for (qsizetype index = 0; index < words.size(); ++index) {
        if (foldedSearchWord(words.at(index)) != searchWords.at(index))
            return false;
    }
    return true;
}

// Every word must match, but each in any of its keys: for "dune herbert" one may be in the title
// and the other among the creators. Type words are left out; they show only in
// m_requiredMediaType.
std::shared_ptr<const Predicate>
TWMediaSearchQuery::filterPredicateWithLibraryDocument(const LibraryDocumentMediumKeys &libraryDocument) const
{
    QList<PredicatePtr> parts;
    QStringList unkeyedKeys;
    for (auto it = m_searchWordsByMediumKey.cbegin(); it != m_searchWordsByMediumKey.cend(); ++it) {
        const QString &key = it.key();
        if (key == typeKey)
            continue;
        if (key == colorsKey) {
            // Colour words are tested as one text, "dark blue" rather than "dark" and "blue"
            // apart, just as the index takes a whole colour line as one term.
            parts.append(containsPredicate(key, it.value().join(u' ')));
            continue;
        }
        if (key.isEmpty() && unkeyedKeys.isEmpty())
            unkeyedKeys = allTierKeys(mediumKeySetsToSearchForAnonymousTermsWithLibraryDocument(libraryDocument));
        const QStringList keys = key.isEmpty() ? unkeyedKeys : QStringList{key};
        for (const QString &word : it.value()) {
            QList<PredicatePtr> alternatives;
            for (const QString &searchedKey : keys) {
                // Numbers and codes have to equal the word as a whole; by containment, 1 would
                // also find number 12 of a series.
                if (isExactMatchKey(searchedKey)) {
                    alternatives.append(Predicate::comparisonPredicate(keyPathExpression(searchedKey),
                                                                       Expression::expressionForConstantValue(word),
                                                                       Predicate::Operator::EqualTo));
                } else {
                    alternatives.append(containsPredicate(searchedKey, word));
                }
            }
            parts.append(Predicate::orPredicateWithSubpredicates(alternatives));
        }
    }
    return Predicate::andPredicateWithSubpredicates(parts);
}

// Replaces the words of one key and leaves the text of other keys as typed. The key's first word
// becomes the value and its later ones are dropped: with "asimov" for the creators, "dune by:frank
// herbert" becomes "dune by:asimov". An empty value removes the key's terms and words, which
// leaves "dune".
QString TWMediaSearchQuery::searchStringByReplacingValue(const QString &value, const QString &mediumKey,
                                                         const QString &searchString)
{
    QString replacement = value;
    // A colon inside the value would be read as the end of a key term when the new string is
    // parsed.
    replacement.remove(u':');
    QString result;
    QString currentKey;
    bool replaced = false;
    // Where the value goes when the key's term is the last thing of the key ("dune by:"); -1 when not so.
    qsizetype valuePositionAfterTerm = -1;
    TW::enumerateWords(searchString, [&](const TW::WordRange &word) {
        const QString enclosing = searchString.mid(word.start, word.enclosingEnd - word.start);
        const qsizetype colon = enclosing.indexOf(u':');
        QString rest = enclosing;
        if (colon >= 0) {
            currentKey = mediumKeyForFoldedColonTerm(foldedColonTerm(enclosing.left(colon)));
            // The term is kept unless the key is being removed or already has its value; a second
            // "by:" would otherwise stand there without words, since those are dropped below.
            if (!(currentKey == mediumKey && (replacement.isEmpty() || replaced)))
                result += enclosing.left(colon + 1);
            rest = enclosing.mid(colon + 1);
        }
        if (currentKey != mediumKey) {
            result += rest;
        } else if (!replaced) {
            const QStringList restWords = TW::wordsOfString(rest);
            if (replacement.isEmpty()) {
                replaced = true;
            } else if (!restWords.isEmpty()) {
                // The value takes the place of the key's first word and keeps the separators after it.
                const qsizetype lastWordEnd =
                    colon >= 0 ? rest.lastIndexOf(restWords.last()) + restWords.last().size() : word.length;
                // Without a colon, rest and enclosing are the same text and begin at the word, so
                // word.length is where its separators start.
                result += replacement + (colon >= 0 ? rest.mid(lastWordEnd) : enclosing.mid(lastWordEnd));
                replaced = true;
            } else {
                // A key term standing alone ("by: herbert"): its value is the next word.
                result += rest;
                valuePositionAfterTerm = result.size();
            }
        }
        return true;
    });
    // With both terms known, "by: title:dune" gives position 4, and inserting "asimov " there
    // makes "by: asimov title:dune". The added space parts the value from the next term. The
    // position is still valid because result has only been appended to since.
    if (!replaced && !replacement.isEmpty() && valuePositionAfterTerm >= 0) {
        // The key's term is there, with no word of its own: the value is that word, not a second term.
        result.insert(valuePositionAfterTerm, replacement + u' ');
    } else if (!replaced && !replacement.isEmpty()) {
        // The key does not occur yet. With a term, the value is appended as in "by:asimov".
        // Without one it goes to the front, where no key term precedes it: at the end of
        // "by:herbert", an unkeyed "dune" would be read as a creator.
        const QString term = mediumKey.isEmpty() ? QString() : colonTermForMediumKey(mediumKey);
        if (!term.isEmpty())
            result += u' ' + foundation::stringWithFormat(QStringLiteral("%@:%@"), term, replacement);
        else
            result.prepend(replacement + u' ');
    }
    return result.trimmed();
}

TWMediaSearchQuery::MediumKeyTiers TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithLibraryDocument(
    const LibraryDocumentMediumKeys &libraryDocument)
{
    return mediumKeySetsToSearchForAnonymousTermsWithCustomFieldKeys(libraryDocument.customFieldKeys());
}

// A tier's position sets the weight of its keys, so moving a tier changes the scores. Each key
// ends up in one tier, the first that names it. Only the result for the latest list of custom keys
// is kept; the mutex covers both the lookup and the rebuilding.
TWMediaSearchQuery::MediumKeyTiers
TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithCustomFieldKeys(const QStringList &customFieldKeys)
{
    static QMutex mutex;
    static std::optional<std::pair<QStringList, MediumKeyTiers>> cached;
    QMutexLocker lock(&mutex);
    if (cached && cached->first == customFieldKeys)
        return cached->second;

    auto keys = [](std::initializer_list<const char16_t *> names) {
        QStringList list;
        for (const char16_t *name : names)
            list.append(QString::fromUtf16(name));
        return list;
    };
    // customFieldKeys takes up its tier even when empty, which keeps the later positions, and with
    // them the test for tier 3 below, in place.
    MediumKeyTiers named = {
        keys({u"title", u"subtitle", u"creatorsCompositeString"}),
        customFieldKeys,
        keys({u"seriesSingularString", u"numberInSeries"}),
        keys({u"formatSingularString", u"platformsCompositeString", u"genresCompositeString"}),
        keys({u"notes", u"conditionSingularString", u"locationSingularString", u"ownerSingularString"}),
        keys({u"publishersCompositeString", u"tracksCompositeString", u"featuresCompositeString",
              u"editionsCompositeString"}),
        keys({u"ean", u"isbn", u"asin", u"deweyDecimal", u"libraryOfCongressCallNumber", u"serialNumber", u"key"}),
        keys({u"languagesCompositeString"}),
        keys({u"audienceRecommendedAgeSingularString"}),
    };
    MediumKeyTiers tiers;
    QSet<QString> placed;
    for (qsizetype tier = 0; tier < named.size(); ++tier) {
        QStringList tierKeys = named.at(tier);
        if (tier == 3) {
            // Lists of persons (actors, composers, ...) weigh like formats and genres.
            const TWManagedObjectClass *objectClass = TWPhysicalMediumInfo::objectClass();
            const coredata::EntityDescription *entity = TWPhysicalMediumInfo::entity();
            if (entity && objectClass) {
                for (const coredata::AttributeDescription *attribute : entity->attributes()) {
                    if (!placed.contains(attribute->name()) && !tierKeys.contains(attribute->name()) &&
                        objectClass->roleForKey(attribute->name()) == TWMediumKeyRolePersonList)
                        tierKeys.append(attribute->name());
                }
            }
        }
        QStringList accepted;
        for (const QString &key : std::as_const(tierKeys)) {
            // A custom key named like one of a later tier keeps its place in tier 1, and the later
            // tier loses that key.
            if (placed.contains(key)) {
                foundation::logToSystem(foundation::stringWithFormat(
                    QStringLiteral("%s Medium key '%@' appears more than once; subsequent occurrences ignored"),
                    Q_FUNC_INFO, key));
                continue;
            }
            placed.insert(key);
            accepted.append(key);
        }
        tiers.append(accepted);
    }
    cached.emplace(customFieldKeys, tiers);
    return tiers;
}

QSet<QString>
TWMediaSearchQuery::mediumKeyPathsUsedForSearchWithLibraryDocument(const LibraryDocumentMediumKeys &libraryDocument)
{
    return mediumKeyPathsUsedForSearch(mediumKeySetsToSearchForAnonymousTermsWithLibraryDocument(libraryDocument));
}

// Unkeyed words do not search the colours, so the tiers do not list them, but a change of colour
// still has to reach the index: the keeper observes the paths returned here.
QSet<QString> TWMediaSearchQuery::mediumKeyPathsUsedForSearch(const MediumKeyTiers &tiers)
{
    QSet<QString> keyPaths{colorsKey};
    for (const QStringList &tier : tiers) {
        for (const QString &key : tier)
            keyPaths.insert(key);
    }
    return keyPaths;
}

bool TWMediaSearchQuery::isExactMatchKey(const QString &mediumKey)
{
    static const QSet<QString> exactMatchKeys = {
        QStringLiteral("numberInSeries"), QStringLiteral("ean"),          QStringLiteral("isbn"),
        QStringLiteral("asin"),           QStringLiteral("deweyDecimal"), QStringLiteral("libraryOfCongressCallNumber"),
        QStringLiteral("serialNumber"),   QStringLiteral("key")};
    return exactMatchKeys.contains(mediumKey);
}

// The first accepted term of a key is the one written into search strings, so the order in the
// plist matters. Empty when the syntax is not loaded or the key has no term.
QString TWMediaSearchQuery::colonTermForMediumKey(const QString &mediumKey)
{
    const ColonSyntax &syntax = colonSyntax();
    if (!syntax.termsByKey)
        return QString();
    const QStringList terms = syntax.termsByKey->value(mediumKey);
    return terms.isEmpty() ? QString() : terms.first();
}

// Expects a term folded by foldedColonTerm(). The empty result for an unknown term is also the key
// of unkeyed words.
QString TWMediaSearchQuery::mediumKeyForFoldedColonTerm(const QString &foldedTerm)
{
    return colonSyntax().keysByFoldedTerm.value(foldedTerm);
}

// No value means the resource could not be read; an empty map means it held no usable entry. Bad
// entries are logged and skipped singly, so the others still work.
std::optional<QMap<QString, QStringList>>
TWMediaSearchQuery::sanitizedColonSyntaxDictionary(const std::optional<BKSafePlistReader> &resource,
                                                   const QString &resourceName)
{
    if (!resource) {
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("%@: Error loading from bundle, search syntax is disabled"), resourceName));
        return std::nullopt;
    }
    const coredata::EntityDescription *entity = TWPhysicalMediumInfo::entity();
    QMap<QString, QStringList> sanitized;
    for (const QString &key : *resource) {
        if (!entity || !entity->attribute(key)) {
            foundation::logToSystem(
                foundation::stringWithFormat(QStringLiteral("%@: Illegal media key, skipping: %@"), resourceName, key));
            continue;
        }
        QStringList accepted;
        for (const QVariant &term : resource->arrayForKey(key).value_or(QVariantList())) {
            if (term.typeId() != QMetaType::QString) {
                foundation::logToSystem(foundation::stringWithFormat(
                    QStringLiteral("%@: Term is not string, skipping: %@"), resourceName, term));
                continue;
            }
            // The parser sees one word before a colon: in "written by:herbert" it looks up "by",
            // so a term of two words would not be found.
            if (TW::wordsOfString(term.toString()).size() != 1) {
                foundation::logToSystem(foundation::stringWithFormat(
                    QStringLiteral("%@: Term \"%@\" is not one word; skipping"), resourceName, term));
                continue;
            }
            accepted.append(term.toString());
        }
        if (!accepted.isEmpty())
            sanitized.insert(key, accepted);
    }
    return sanitized;
}

void TWMediaSearchQuery::enumerateMediaSearchIndexEntriesForAttributeDictionary(
    const QVariantMap &attributeDictionary, const LibraryDocumentMediumKeys &libraryDocument,
    const IndexEntryBlock &block)
{
    enumerateMediaSearchIndexEntriesForAttributeDictionary(
        attributeDictionary, mediumKeySetsToSearchForAnonymousTermsWithLibraryDocument(libraryDocument), block);
}

QString TWMediaSearchQuery::searchableTextOfValue(const QVariantMap &attributeDictionary, const QString &key)
{
    const QVariant value = attributeDictionary.value(key);
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return foundation::descriptionOfValue(value);
}

void TWMediaSearchQuery::enumerateMediaSearchIndexEntriesForAttributeDictionary(const QVariantMap &attributeDictionary,
                                                                                const MediumKeyTiers &tiers,
                                                                                const IndexEntryBlock &block)
{
    const QString uuidString = searchableTextOfValue(attributeDictionary, QStringLiteral("uuidString"));
    if (!block || uuidString.isEmpty())
        return;
    const QString mediaType = attributeDictionary.value(typeKey).toString();
    enumerateSearchableTextOfAttributeDictionary(
        attributeDictionary, tiers, [&](const QString &key, QStringView text, double relevance) {
            const QString term = foldedSearchWord(text.toString());
            // Colour lines arrive without a check for text, so an empty one is dropped here.
            if (!term.isEmpty() || key != colorsKey)
                block(term, TWMediaSearchIndexEntry(uuidString, mediaType, key, relevance));
        });
}

// Reports unfolded text, colours first and then tier by tier; a word that occurs twice is reported
// twice. The text is a view into a local string, valid only during the call, so a block that keeps
// it must copy it.
void TWMediaSearchQuery::enumerateSearchableTextOfAttributeDictionary(const QVariantMap &attributeDictionary,
                                                                      const MediumKeyTiers &tiers,
                                                                      const SearchableTextBlock &block)
{
    const QStringList colors = BK::componentsSeparatedByLinefeed(searchableTextOfValue(attributeDictionary, colorsKey));
    // Each colour line is one term, and earlier lines weigh more: 1 for the first, exp(-3/6) =
    // 0.61 for the fourth.
    for (qsizetype line = 0; line < colors.size(); ++line)
        block(colorsKey, colors.at(line), std::exp(-double(line) / 6));

    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (qsizetype tier = 0; tier < tiers.size(); ++tier) {
        const double weight = std::exp(-double(tier) / 4);
        for (const QString &key : tiers.at(tier)) {
            const QString text = searchableTextOfValue(attributeDictionary, key);
            if (text.isEmpty())
                continue;
            QStringList lines{text};
            double lineDecay = infinity;
            // Only composite values are split at line feeds. Another value stays a single line at
            // position 0 and so gets the full weight of its tier.
            if (key.endsWith(compositeSuffix)) {
                lines = BK::componentsSeparatedByLinefeed(text);
                // Creators fade fastest and tracks not at all: dividing by infinity gives 0, and
                // exp(0) is 1.
                lineDecay = key == creatorsKey ? 3 : key == tracksKey ? infinity : 6;
            }
            for (qsizetype line = 0; line < lines.size(); ++line) {
                // The third creator gets exp(-2/6) = 0.72; the third genre, in tier 3, gets
                // exp(-2/12) * 0.47 = 0.40.
                const double relevance = std::exp(-double(line) / (2 * lineDecay)) * weight;
                const QString &lineText = lines.at(line);
                TW::enumerateWords(lineText, [&](const TW::WordRange &word) {
                    block(key, QStringView(lineText).mid(word.start, word.length), relevance);
                    return true;
                });
            }
        }
    }
}

// Has to name every key the enumeration reads: the keeper fetches just these and the custom
// attributes from the stored rows, so a key left out would be missing from a newly built index.
QStringList TWMediaSearchQuery::keysOfIndexedAttributeDictionaries(const MediumKeyTiers &tiers)
{
    QStringList keys{QStringLiteral("uuidString"), typeKey, colorsKey};
    for (const QStringList &tier : tiers)
        keys += tier;
    return keys;
}

QList<TWMediaSearchIndexEntry> TWMediaSearchQuery::resultsUsingIndexedSearchTerms(const TWMediaSearchIndex &index) const
{
    return index.resultsForQuery(*this);
}
