#pragma once

#include "TWMediaSearchIndexEntry.h"

#include <QtCore/QStringView>

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace foundation {
class Predicate;
}
class BKSafePlistReader;
class LibraryDocumentMediumKeys;
class TWMediaSearchIndex;

// What the user typed into the search field, parsed once: words, and words after a key term ("by: herbert")
// that search one medium key; the words after the key term for the type choose a media type. The query filters
// shelves, ranks the library through the search index, and gives the online store its text. Immutable; any
// thread, except the operations that read the document (its custom fields), which are for the main thread.
class TWMediaSearchQuery {
public:
    // Medium key -> the folded words that search it; "" holds the words typed without a key term.
    using WordsByMediumKey = QMap<QString, QStringList>;
    // Unkeyed words search these keys; the position of a set is its tier, and lower tiers weigh more.
    using MediumKeyTiers = QList<QStringList>;
    using IndexEntryBlock = std::function<void(const QString &term, const TWMediaSearchIndexEntry &entry)>;
    // One term occurrence before folding: a whole colour line, or one word of another key's value.
    using SearchableTextBlock = std::function<void(const QString &mediumKey, QStringView text, double relevance)>;

    explicit TWMediaSearchQuery(const QString &searchString = QString());

    const QString &searchString() const { return m_searchString; }
    const WordsByMediumKey &searchWordsByMediumKey() const { return m_searchWordsByMediumKey; }
    // The native media type named by the words under the type's key term; null when none.
    const QString &requiredMediaType() const { return m_requiredMediaType; }
    const QString &searchStringForAmazon() const { return m_searchStringForAmazon; }

    friend bool operator==(const TWMediaSearchQuery &a, const TWMediaSearchQuery &b)
    {
        return a.m_searchWordsByMediumKey == b.m_searchWordsByMediumKey;
    }
    size_t hash(size_t seed = 0) const;
    friend size_t qHash(const TWMediaSearchQuery &query, size_t seed = 0) { return query.hash(seed); }

    // Word folding ignores case, diacritics and width; key-term folding keeps diacritics.
    static QString foldedSearchWord(const QString &word);
    static QString foldedColonTerm(const QString &term);

    static WordsByMediumKey searchWordsByMediumKeyFromSearchString(const QString &searchString);
    // YES when the words are not empty and equal the folded words of the string, in order.
    static bool searchWordsMatchOrderedWordsInString(const QStringList &searchWords, const QString &string);

    // The AND over every searched key of the words' tests: colours by one CONTAINS[cd] of all their words, an
    // exact-match key by ==, other keys by CONTAINS[cd], unkeyed words on every tier key (ORed per word).
    std::shared_ptr<const foundation::Predicate>
    filterPredicateWithLibraryDocument(const LibraryDocumentMediumKeys &libraryDocument) const;

    // The search string with one key's value replaced: an empty value removes the key's term and words, a key
    // not in the text is appended as "term:value", the unkeyed words are replaced by the value.
    static QString searchStringByReplacingValue(const QString &value, const QString &mediumKey,
                                                const QString &searchString);

    // The tiers follow the document's custom fields: they are worked out again whenever the fields differ from
    // the ones they were last worked out for.
    static MediumKeyTiers
    mediumKeySetsToSearchForAnonymousTermsWithLibraryDocument(const LibraryDocumentMediumKeys &libraryDocument);
    static MediumKeyTiers mediumKeySetsToSearchForAnonymousTermsWithCustomFieldKeys(const QStringList &customFieldKeys);
    static QSet<QString>
    mediumKeyPathsUsedForSearchWithLibraryDocument(const LibraryDocumentMediumKeys &libraryDocument);
    static QSet<QString> mediumKeyPathsUsedForSearch(const MediumKeyTiers &tiers);
    static bool isExactMatchKey(const QString &mediumKey);

    // Key terms from the resource "mediaSearchQuerySyntax.plist", read once.
    static QString colonTermForMediumKey(const QString &mediumKey);
    static QString mediumKeyForFoldedColonTerm(const QString &foldedTerm);
    // The resource's dictionary with what is not a medium attribute, not a string or not one word left out
    // (each logged with the resource name); none when the resource could not be read.
    static std::optional<QMap<QString, QStringList>>
    sanitizedColonSyntaxDictionary(const std::optional<BKSafePlistReader> &resource, const QString &resourceName);

    // Every term occurrence of one item, from its attribute dictionary (custom fields at the top level). The
    // tiers must be taken on the main thread; the enumeration itself runs on any thread.
    static void enumerateMediaSearchIndexEntriesForAttributeDictionary(const QVariantMap &attributeDictionary,
                                                                       const MediumKeyTiers &tiers,
                                                                       const IndexEntryBlock &block);
    static void enumerateMediaSearchIndexEntriesForAttributeDictionary(const QVariantMap &attributeDictionary,
                                                                       const LibraryDocumentMediumKeys &libraryDocument,
                                                                       const IndexEntryBlock &block);
    // The same occurrences with their text as it stands, for callers that fold each distinct text once: a colour
    // line that folds to nothing gives no term, any other text gives its folded form.
    static void enumerateSearchableTextOfAttributeDictionary(const QVariantMap &attributeDictionary,
                                                             const MediumKeyTiers &tiers,
                                                             const SearchableTextBlock &block);
    // Every key the index reads of an item's dictionary: its UUID, type and colours and the keys of the tiers.
    static QStringList keysOfIndexedAttributeDictionaries(const MediumKeyTiers &tiers);
    // The text a value is searched as: strings as they are, other values as they describe themselves.
    static QString searchableTextOfValue(const QVariantMap &attributeDictionary, const QString &key);

    // The items of the index that match every term, best first (ties by descending UUID); unkeyed words search
    // the keys of the tiers the index was built with.
    QList<TWMediaSearchIndexEntry> resultsUsingIndexedSearchTerms(const TWMediaSearchIndex &index) const;

private:
    QString m_searchString;
    WordsByMediumKey m_searchWordsByMediumKey;
    QString m_requiredMediaType;
    QString m_searchStringForAmazon;
};
