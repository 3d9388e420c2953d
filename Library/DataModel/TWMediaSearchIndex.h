#pragma once

#include "TWMediaSearchIndexEntry.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>
#include <vector>

class TWMediaSearchQuery;

// The search index of the library: every folded word (or whole folded colour name) of every item to the items it
// occurs in, with the key and the relevance of each occurrence, in the order they were added. Terms are kept in
// sorted arrays, forwards and reversed, so the terms a word begins or ends are one binary-search range each, and
// occurrences are compact numbers rather than strings. Built on any thread; a built index is read by several
// threads at once, but changed by one at a time (its keeper's semaphore says which).
class TWMediaSearchIndex {
public:
    using MediumKeyTiers = QList<QStringList>;

    // An empty index of the items' keys: the colours and every key of the tiers.
    explicit TWMediaSearchIndex(const MediumKeyTiers &tiers = MediumKeyTiers());

    // The index of items given as searchable dictionaries (attributes without relationships, custom fields at the
    // top level, values that equal their attribute's default left out), built on up to `threads` threads.
    static TWMediaSearchIndex indexWithAttributeDictionaries(const QList<QVariantMap> &attributeDictionaries,
                                                             const MediumKeyTiers &tiers, int threads = 1);

    const MediumKeyTiers &tiers() const { return m_tiers; }

    // Adds every term occurrence of one item; removes the item's occurrences of every term the dictionary has.
    void addIndexEntriesForAttributeDictionary(const QVariantMap &attributeDictionary);
    void removeIndexEntriesForAttributeDictionary(const QVariantMap &attributeDictionary);

    qsizetype termCount() const { return qsizetype(m_termIdsByTerm.size()); }
    bool containsTerm(const QString &term) const { return m_termIdsByTerm.contains(term); }
    // The term's entries in the order they were added; for tests and diagnostics.
    QList<TWMediaSearchIndexEntry> entriesForTerm(const QString &term) const;
    // Every entry of the item, for tests and diagnostics.
    qsizetype entryCountOfItem(const QString &uuidString) const;

    // One ranked item of a query: its number (a position in uuidStrings), the key of its strongest occurrence, its
    // media type (a number of the index) and its score.
    struct RankedItem {
        quint32 item;
        quint16 key;
        quint16 mediaType;
        double score;
    };
    // The query's ranked items, best first, without a string made or copied per item (a one-letter word matches
    // most of the library).
    std::vector<RankedItem> rankedItemsForQuery(const TWMediaSearchQuery &query) const;
    // Ranks the one-letter words of the Latin letters and digits that begin or end the index's terms, and keeps the
    // answers until the index changes, as it keeps every one-letter answer it gives: each search begins with one
    // letter, whose answer is most of the library and is asked at the keystroke that opens the results.
    void rankOneLetterWordsAhead() const;
    // The same as result entries (see TWMediaSearchQuery::resultsUsingIndexedSearchTerms).
    QList<TWMediaSearchIndexEntry> resultsForQuery(const TWMediaSearchQuery &query) const;
    // The UUID of every item the index has held, the very strings its results carry.
    const QStringList &uuidStrings() const { return m_uuidStrings; }

private:
    struct Posting {
        quint32 item;
        quint16 key;
        quint16 mediaType;
        double relevance;
    };
    struct Builder;
    struct RankingScratch;
    struct OneLetterAnswers;

    std::vector<RankedItem> rankQuery(const TWMediaSearchQuery &query) const;

    quint32 itemNumber(const QString &uuidString);
    quint16 mediaTypeNumber(const QString &mediaType);
    quint32 insertTerm(const QString &term);
    void eraseTerm(quint32 termId);
    std::vector<quint32>::const_iterator firstSortedTermAtLeast(const std::vector<quint32> &sorted,
                                                                const std::vector<QString> &strings,
                                                                const QString &word) const;

    MediumKeyTiers m_tiers;
    QStringList m_keys; // key number -> medium key; 0 is the colours
    QHash<QString, quint16> m_keyNumbers;
    std::vector<bool> m_tierKeyNumbers; // the keys unkeyed words search
    QStringList m_mediaTypes;
    QHash<QString, quint16> m_mediaTypeNumbers;
    QStringList m_uuidStrings; // item number -> UUID; an item keeps its number after its entries go
    // item number -> the first eight UTF-16 units of its UUID, in their order: ranking orders equal scores by UUID
    // without reading the strings, which lie all over the heap.
    std::vector<std::pair<quint64, quint64>> m_uuidStarts;
    QHash<QString, quint32> m_itemNumbers;

    // Term ids index these; an erased term leaves an empty slot.
    std::vector<QString> m_terms;
    std::vector<QString> m_reversedTerms;
    std::vector<std::vector<Posting>> m_postings;
    QHash<QString, quint32> m_termIdsByTerm;
    std::vector<quint32> m_sortedTermIds;
    std::vector<quint32> m_sortedReversedTermIds;
    // The answers kept of one-letter words; a change starts a new set, so copies share one only while both are alike.
    std::shared_ptr<OneLetterAnswers> m_oneLetterAnswers;
};
