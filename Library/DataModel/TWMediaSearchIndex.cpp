#include "TWMediaSearchIndex.h"

#include "Dispatch.h"
#include "TWMediaSearchQuery.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

namespace {

const QString typeKey = QStringLiteral("type");
const QString colorsKey = QStringLiteral("coverImageColorsCompositeString");
const QString uuidStringKey = QStringLiteral("uuidString");

// The first eight UTF-16 units of a UUID as two numbers that compare as the strings do (a missing unit is 0).
std::pair<quint64, quint64> uuidStart(const QString &uuid)
{
    quint64 packed[2] = {0, 0};
    for (qsizetype i = 0; i < 8; ++i)
        packed[i / 4] = packed[i / 4] << 16 | (i < uuid.size() ? uuid.at(i).unicode() : 0);
    return {packed[0], packed[1]};
}

QString reversedTerm(const QString &term)
{
    QString reversed = term;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

// Every one of an item's occurrences folded once per distinct text: the same words recur across a library.
class TermFolder {
public:
    // The folded term of an occurrence; none for a colour line that folds to nothing.
    const QString *term(const QString &key, QStringView text)
    {
        auto cached = m_terms.find(text.toString());
        if (cached == m_terms.end())
            cached = m_terms.insert(text.toString(), TWMediaSearchQuery::foldedSearchWord(text.toString()));
        if (cached->isEmpty() && key == colorsKey)
            return nullptr;
        return &*cached;
    }

private:
    QHash<QString, QString> m_terms;
};

// The word of a query of one unkeyed word of one character and no media type, as every search begins; else none.
std::optional<QString> oneLetterWord(const TWMediaSearchQuery &query)
{
    if (!query.requiredMediaType().isEmpty())
        return std::nullopt;
    const QString *word = nullptr;
    const TWMediaSearchQuery::WordsByMediumKey &wordsByKey = query.searchWordsByMediumKey();
    for (auto it = wordsByKey.cbegin(); it != wordsByKey.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        if (word || !it.key().isEmpty() || it.value().size() != 1)
            return std::nullopt;
        word = &it.value().first();
    }
    return word && word->size() == 1 ? std::optional<QString>(*word) : std::nullopt;
}

} // namespace

struct TWMediaSearchIndex::OneLetterAnswers {
    QMutex mutex;
    QHash<QString, std::vector<RankedItem>> answers;
};

TWMediaSearchIndex::TWMediaSearchIndex(const MediumKeyTiers &tiers)
    : m_tiers(tiers), m_oneLetterAnswers(std::make_shared<OneLetterAnswers>())
{
    m_keys.append(colorsKey);
    for (const QStringList &tier : tiers)
        m_keys += tier;
    for (qsizetype key = 0; key < m_keys.size(); ++key)
        m_keyNumbers.insert(m_keys.at(key), quint16(key));
    m_tierKeyNumbers.assign(m_keys.size(), true);
    m_tierKeyNumbers[0] = false;
}

quint32 TWMediaSearchIndex::itemNumber(const QString &uuidString)
{
    const auto found = m_itemNumbers.constFind(uuidString);
    if (found != m_itemNumbers.cend())
        return *found;
    const auto number = quint32(m_uuidStrings.size());
    m_uuidStrings.append(uuidString);
    m_uuidStarts.push_back(uuidStart(uuidString));
    m_itemNumbers.insert(uuidString, number);
    return number;
}

quint16 TWMediaSearchIndex::mediaTypeNumber(const QString &mediaType)
{
    const auto found = m_mediaTypeNumbers.constFind(mediaType);
    if (found != m_mediaTypeNumbers.cend())
        return *found;
    const auto number = quint16(m_mediaTypes.size());
    m_mediaTypes.append(mediaType);
    m_mediaTypeNumbers.insert(mediaType, number);
    return number;
}

std::vector<quint32>::const_iterator TWMediaSearchIndex::firstSortedTermAtLeast(const std::vector<quint32> &sorted,
                                                                                const std::vector<QString> &strings,
                                                                                const QString &word) const
{
    return std::lower_bound(sorted.cbegin(), sorted.cend(), word,
                            [&](quint32 termId, const QString &value) { return strings[termId] < value; });
}

quint32 TWMediaSearchIndex::insertTerm(const QString &term)
{
    const auto termId = quint32(m_terms.size());
    m_terms.push_back(term);
    m_reversedTerms.push_back(reversedTerm(term));
    m_postings.emplace_back();
    m_termIdsByTerm.insert(term, termId);
    m_sortedTermIds.insert(firstSortedTermAtLeast(m_sortedTermIds, m_terms, term), termId);
    m_sortedReversedTermIds.insert(
        firstSortedTermAtLeast(m_sortedReversedTermIds, m_reversedTerms, m_reversedTerms.back()), termId);
    return termId;
}

void TWMediaSearchIndex::eraseTerm(quint32 termId)
{
    m_termIdsByTerm.remove(m_terms[termId]);
    m_sortedTermIds.erase(firstSortedTermAtLeast(m_sortedTermIds, m_terms, m_terms[termId]));
    m_sortedReversedTermIds.erase(
        firstSortedTermAtLeast(m_sortedReversedTermIds, m_reversedTerms, m_reversedTerms[termId]));
    m_terms[termId].clear();
    m_reversedTerms[termId].clear();
    std::vector<Posting>().swap(m_postings[termId]);
}

void TWMediaSearchIndex::addIndexEntriesForAttributeDictionary(const QVariantMap &attributeDictionary)
{
    const QString uuidString = TWMediaSearchQuery::searchableTextOfValue(attributeDictionary, uuidStringKey);
    if (uuidString.isEmpty())
        return;
    m_oneLetterAnswers = std::make_shared<OneLetterAnswers>();
    const quint32 item = itemNumber(uuidString);
    const quint16 mediaType = mediaTypeNumber(attributeDictionary.value(typeKey).toString());
    TermFolder folder;
    TWMediaSearchQuery::enumerateSearchableTextOfAttributeDictionary(
        attributeDictionary, m_tiers, [&](const QString &key, QStringView text, double relevance) {
            const QString *term = folder.term(key, text);
            if (!term)
                return;
            auto termId = m_termIdsByTerm.constFind(*term);
            const quint32 id = termId != m_termIdsByTerm.cend() ? *termId : insertTerm(*term);
            m_postings[id].push_back({item, m_keyNumbers.value(key), mediaType, relevance});
        });
}

void TWMediaSearchIndex::removeIndexEntriesForAttributeDictionary(const QVariantMap &attributeDictionary)
{
    const auto item =
        m_itemNumbers.constFind(TWMediaSearchQuery::searchableTextOfValue(attributeDictionary, uuidStringKey));
    if (item == m_itemNumbers.cend())
        return;
    m_oneLetterAnswers = std::make_shared<OneLetterAnswers>();
    TermFolder folder;
    TWMediaSearchQuery::enumerateSearchableTextOfAttributeDictionary(
        attributeDictionary, m_tiers, [&](const QString &key, QStringView text, double) {
            const QString *term = folder.term(key, text);
            const auto termId = term ? m_termIdsByTerm.constFind(*term) : m_termIdsByTerm.cend();
            if (termId == m_termIdsByTerm.cend())
                return;
            const quint32 id = *termId;
            std::vector<Posting> &postings = m_postings[id];
            std::erase_if(postings, [&](const Posting &posting) { return posting.item == *item; });
            if (postings.empty())
                eraseTerm(id);
        });
}

QList<TWMediaSearchIndexEntry> TWMediaSearchIndex::entriesForTerm(const QString &term) const
{
    QList<TWMediaSearchIndexEntry> entries;
    const auto termId = m_termIdsByTerm.constFind(term);
    if (termId == m_termIdsByTerm.cend())
        return entries;
    for (const Posting &posting : m_postings[*termId])
        entries.append(TWMediaSearchIndexEntry(m_uuidStrings.at(posting.item), m_mediaTypes.at(posting.mediaType),
                                               m_keys.at(posting.key), posting.relevance));
    return entries;
}

qsizetype TWMediaSearchIndex::entryCountOfItem(const QString &uuidString) const
{
    const auto item = m_itemNumbers.constFind(uuidString);
    if (item == m_itemNumbers.cend())
        return 0;
    qsizetype count = 0;
    for (const std::vector<Posting> &postings : m_postings)
        count += std::count_if(postings.cbegin(), postings.cend(),
                               [&](const Posting &posting) { return posting.item == *item; });
    return count;
}

// One share of the items, indexed on its own thread with terms numbered locally; merged in order afterwards.
struct TWMediaSearchIndex::Builder {
    std::vector<QString> terms;
    QHash<QString, quint32> termIds;
    std::vector<std::vector<Posting>> postings;

    void add(const TWMediaSearchIndex &index, const QVariantMap &attributeDictionary, quint32 item, quint16 mediaType,
             TermFolder &folder)
    {
        TWMediaSearchQuery::enumerateSearchableTextOfAttributeDictionary(
            attributeDictionary, index.m_tiers, [&](const QString &key, QStringView text, double relevance) {
                const QString *term = folder.term(key, text);
                if (!term)
                    return;
                auto termId = termIds.constFind(*term);
                if (termId == termIds.cend()) {
                    termId = termIds.insert(*term, quint32(terms.size()));
                    terms.push_back(*term);
                    postings.emplace_back();
                }
                postings[*termId].push_back({item, index.m_keyNumbers.value(key), mediaType, relevance});
            });
    }
};

TWMediaSearchIndex TWMediaSearchIndex::indexWithAttributeDictionaries(const QList<QVariantMap> &attributeDictionaries,
                                                                      const MediumKeyTiers &tiers, int threads)
{
    TWMediaSearchIndex index(tiers);
    // Numbers first, so every share refers to the same items and types.
    std::vector<std::pair<quint32, quint16>> numbers(attributeDictionaries.size());
    std::vector<bool> indexed(attributeDictionaries.size());
    for (qsizetype row = 0; row < attributeDictionaries.size(); ++row) {
        const QVariantMap &dictionary = attributeDictionaries.at(row);
        const QString uuidString = TWMediaSearchQuery::searchableTextOfValue(dictionary, uuidStringKey);
        indexed[row] = !uuidString.isEmpty();
        if (indexed[row])
            numbers[row] = {index.itemNumber(uuidString), index.mediaTypeNumber(dictionary.value(typeKey).toString())};
    }

    // Shares of some dozens of items at least: a thread costs more than indexing fewer.
    const qsizetype shareCount =
        std::clamp<qsizetype>(threads, 1, qMax<qsizetype>(1, attributeDictionaries.size() / 64));
    std::vector<Builder> shares(shareCount);
    foundation::concurrentlyPerform(shareCount, [&](qsizetype share) {
        TermFolder folder;
        const qsizetype begin = attributeDictionaries.size() * share / shareCount;
        const qsizetype end = attributeDictionaries.size() * (share + 1) / shareCount;
        for (qsizetype row = begin; row < end; ++row) {
            if (indexed[row])
                shares[share].add(index, attributeDictionaries.at(row), numbers[row].first, numbers[row].second,
                                  folder);
        }
    });

    for (Builder &share : shares) {
        for (size_t local = 0; local < share.terms.size(); ++local) {
            auto termId = index.m_termIdsByTerm.constFind(share.terms[local]);
            if (termId == index.m_termIdsByTerm.cend()) {
                termId = index.m_termIdsByTerm.insert(share.terms[local], quint32(index.m_terms.size()));
                index.m_terms.push_back(std::move(share.terms[local]));
                index.m_postings.push_back(std::move(share.postings[local]));
            } else {
                std::vector<Posting> &postings = index.m_postings[*termId];
                postings.insert(postings.end(), share.postings[local].cbegin(), share.postings[local].cend());
            }
        }
        share = Builder();
    }

    const auto sortedIds = [](const std::vector<QString> &strings) {
        std::vector<quint32> ids(strings.size());
        for (size_t id = 0; id < ids.size(); ++id)
            ids[id] = quint32(id);
        std::sort(ids.begin(), ids.end(), [&](quint32 a, quint32 b) { return strings[a] < strings[b]; });
        return ids;
    };
    {
        std::jthread reversed([&] {
            index.m_reversedTerms.reserve(index.m_terms.size());
            for (const QString &term : index.m_terms)
                index.m_reversedTerms.push_back(reversedTerm(term));
            index.m_sortedReversedTermIds = sortedIds(index.m_reversedTerms);
        });
        index.m_sortedTermIds = sortedIds(index.m_terms);
    }
    return index;
}

QList<TWMediaSearchIndexEntry> TWMediaSearchIndex::resultsForQuery(const TWMediaSearchQuery &query) const
{
    const std::vector<RankedItem> ranked = rankedItemsForQuery(query);
    QList<TWMediaSearchIndexEntry> results;
    results.reserve(qsizetype(ranked.size()));
    for (const RankedItem &result : ranked)
        results.append(TWMediaSearchIndexEntry(m_uuidStrings.at(result.item), m_mediaTypes.at(result.mediaType),
                                               m_keys.at(result.key), result.score));
    return results;
}

// The per-item working arrays of a query, kept from one query to the next: allocating and clearing arrays of every
// item at each keystroke costs more than a short query's own work. A query takes a set and gives it back, so there
// are as many as queries ever ran at once, whichever threads asked. Words are numbered across queries, so a slot
// written for an earlier word never counts for a later one; a query clears the hits it made.
struct TWMediaSearchIndex::RankingScratch {
    // An item's hits so far, folded as they come (in the order the ranking takes them).
    struct Hits {
        quint32 count = 0;
        quint16 strongestKey = 0;
        quint16 lastMediaType = 0;
        double product = 1;
        double strongest = 0;
    };
    std::vector<Hits> hitsByItem;
    // Per item: the best occurrence of the current word (its score, key and media type); `wordOfBest` says whether
    // it is this word's. Apart, so the array read for every posting stays small.
    struct KeyAndMediaType {
        quint16 key = 0;
        quint16 mediaType = 0;
    };
    std::vector<quint64> wordOfBest;
    std::vector<double> bestScore;
    std::vector<KeyAndMediaType> bestKeyAndMediaType;
    // The lists of a query, kept with their room: a one-letter word lists most of the library, and fresh room for it
    // is fresh pages for the system to hand out at each keystroke.
    std::vector<quint32> hitItems;
    std::vector<quint32> bestItems;
    // Ranked as plain numbers; equal scores are frequent, and their UUIDs are compared by their first units first.
    struct Ranked {
        RankedItem result;
        std::pair<quint64, quint64> uuidStart;
    };
    std::vector<Ranked> ranked;
    quint64 lastWordNumber = 0;

    // A set for one query, given back when the holder goes.
    struct Holder {
        std::unique_ptr<RankingScratch> scratch;
        ~Holder()
        {
            QMutexLocker locker(&spareMutex());
            spares().push_back(std::move(scratch));
        }
        RankingScratch &operator*() const { return *scratch; }
    };
    static Holder take(size_t itemCount)
    {
        std::unique_ptr<RankingScratch> scratch;
        {
            QMutexLocker locker(&spareMutex());
            if (!spares().empty()) {
                scratch = std::move(spares().back());
                spares().pop_back();
            }
        }
        if (!scratch)
            scratch = std::make_unique<RankingScratch>();
        if (scratch->hitsByItem.size() < itemCount) {
            scratch->hitsByItem.resize(itemCount);
            scratch->wordOfBest.resize(itemCount);
            scratch->bestScore.resize(itemCount);
            scratch->bestKeyAndMediaType.resize(itemCount);
        }
        return {std::move(scratch)};
    }
    static QMutex &spareMutex()
    {
        static QMutex mutex;
        return mutex;
    }
    static std::vector<std::unique_ptr<RankingScratch>> &spares()
    {
        static std::vector<std::unique_ptr<RankingScratch>> sets;
        return sets;
    }
    void clearHits(const std::vector<quint32> &items)
    {
        for (const quint32 item : items)
            hitsByItem[item] = Hits();
    }
};

std::vector<TWMediaSearchIndex::RankedItem>
TWMediaSearchIndex::rankedItemsForQuery(const TWMediaSearchQuery &query) const
{
    const std::optional<QString> letter = oneLetterWord(query);
    // None in an index moved from.
    const std::shared_ptr<OneLetterAnswers> kept = m_oneLetterAnswers;
    if (!letter || !kept)
        return rankQuery(query);
    {
        QMutexLocker locker(&kept->mutex);
        if (const auto answer = kept->answers.constFind(*letter); answer != kept->answers.cend())
            return *answer;
    }
    std::vector<RankedItem> answer = rankQuery(query);
    QMutexLocker locker(&kept->mutex);
    kept->answers.insert(*letter, answer);
    return answer;
}

void TWMediaSearchIndex::rankOneLetterWordsAhead() const
{
    QSet<QChar> letterSet;
    for (const QString &term : m_terms) {
        // An erased term leaves an empty slot.
        if (term.isEmpty())
            continue;
        for (const QChar end : {term.front(), term.back()})
            if (end.unicode() < 0x250 && end.isLetterOrNumber())
                letterSet.insert(end);
    }
    const QList<QChar> letters = letterSet.values();
    foundation::concurrentlyPerform(foundation::concurrentShareCount(), [&](qsizetype share) {
        for (qsizetype i = share; i < letters.size(); i += foundation::concurrentShareCount())
            rankedItemsForQuery(TWMediaSearchQuery(QString(letters[i])));
    });
}

std::vector<TWMediaSearchIndex::RankedItem> TWMediaSearchIndex::rankQuery(const TWMediaSearchQuery &query) const
{
    const RankingScratch::Holder held = RankingScratch::take(size_t(m_uuidStrings.size()));
    RankingScratch &scratch = *held;
    std::vector<RankingScratch::Hits> &hitsByItem = scratch.hitsByItem;
    std::vector<quint32> &hitItems = scratch.hitItems;
    hitItems.clear();
    const auto addHit = [&](quint32 item, quint16 key, quint16 mediaType, double relevance) {
        RankingScratch::Hits &hits = hitsByItem[item];
        if (hits.count == 0) {
            hitItems.push_back(item);
            hits.strongest = relevance;
            hits.strongestKey = key;
        } else if (relevance > hits.strongest) {
            hits.strongest = relevance;
            hits.strongestKey = key;
        }
        ++hits.count;
        hits.product *= relevance;
        hits.lastMediaType = mediaType;
    };

    std::vector<quint64> &wordOfBest = scratch.wordOfBest;
    std::vector<double> &bestScore = scratch.bestScore;
    std::vector<RankingScratch::KeyAndMediaType> &bestKeyAndMediaType = scratch.bestKeyAndMediaType;
    std::vector<quint32> &bestItems = scratch.bestItems;
    bestItems.clear();

    const TWMediaSearchQuery::WordsByMediumKey &wordsByKey = query.searchWordsByMediumKey();
    // A query of one word (as every search begins) is ranked straight from the word's best occurrences, which are its
    // items' only hits: a one-letter word reaches most of the library, and folding each hit would touch every item's
    // record once more.
    qsizetype plainWordCount = 0;
    bool otherTerms = false;
    for (auto it = wordsByKey.cbegin(); it != wordsByKey.cend(); ++it)
        if (!it.value().isEmpty() && it.key() != typeKey) {
            otherTerms = otherTerms || it.key() == colorsKey;
            plainWordCount += it.key() == colorsKey ? 0 : it.value().size();
        }
    const bool oneWord = plainWordCount == 1 && !otherTerms;

    qsizetype termCount = 0;
    for (auto it = wordsByKey.cbegin(); it != wordsByKey.cend(); ++it) {
        const QString &key = it.key();
        const QStringList &words = it.value();
        if (words.isEmpty() || key == typeKey)
            continue;
        if (key == colorsKey) {
            const auto termId = m_termIdsByTerm.constFind(words.join(u' '));
            if (termId != m_termIdsByTerm.cend()) {
                for (const Posting &posting : m_postings[*termId]) {
                    if (posting.key == 0)
                        addHit(posting.item, posting.key, posting.mediaType, posting.relevance);
                }
            }
            ++termCount;
            continue;
        }
        std::vector<bool> searchedKeys(m_keys.size(), false);
        if (key.isEmpty())
            searchedKeys = m_tierKeyNumbers;
        else if (const auto keyNumber = m_keyNumbers.constFind(key); keyNumber != m_keyNumbers.cend() && *keyNumber)
            searchedKeys[*keyNumber] = true;
        termCount += words.size();
        for (const QString &word : words) {
            const quint64 wordNumber = ++scratch.lastWordNumber;
            bestItems.clear();
            const auto consider = [&](quint32 termId, double factor) {
                for (const Posting &posting : m_postings[termId]) {
                    if (!searchedKeys[posting.key])
                        continue;
                    const double score = posting.relevance * factor;
                    if (wordOfBest[posting.item] != wordNumber) {
                        wordOfBest[posting.item] = wordNumber;
                        bestItems.push_back(posting.item);
                    } else if (!(bestScore[posting.item] < score)) {
                        continue;
                    }
                    bestScore[posting.item] = score;
                    bestKeyAndMediaType[posting.item] = {posting.key, posting.mediaType};
                }
            };
            // Exact terms, then terms that begin with the word, then terms that end with it.
            if (const auto exact = m_termIdsByTerm.constFind(word); exact != m_termIdsByTerm.cend())
                consider(*exact, 1);
            const QString reversedWord = reversedTerm(word);
            for (int pass = 1; pass <= 2; ++pass) {
                const double factor = std::exp(-double(pass) / 6);
                const std::vector<quint32> &sorted = pass == 1 ? m_sortedTermIds : m_sortedReversedTermIds;
                const std::vector<QString> &strings = pass == 1 ? m_terms : m_reversedTerms;
                const QString &start = pass == 1 ? word : reversedWord;
                // The terms that begin with the word lie together: both ends are found by halving, so a short word
                // (one letter matches a large share of the terms) reads only the postings of the range.
                auto term = firstSortedTermAtLeast(sorted, strings, start);
                const auto end = std::partition_point(
                    term, sorted.cend(), [&](quint32 termId) { return strings[termId].startsWith(start); });
                // Only the first can be the word itself, which the exact match took.
                if (term != end && strings[*term].size() == start.size())
                    ++term;
                for (; term != end; ++term)
                    consider(*term, factor);
            }
            if (!oneWord)
                for (const quint32 item : bestItems)
                    addHit(item, bestKeyAndMediaType[item].key, bestKeyAndMediaType[item].mediaType, bestScore[item]);
        }
    }

    std::vector<RankedItem> results;
    if (termCount == 0) {
        scratch.clearHits(hitItems);
        return results;
    }
    using Ranked = RankingScratch::Ranked;
    std::vector<Ranked> &ranked = scratch.ranked;
    ranked.clear();
    ranked.reserve(oneWord ? bestItems.size() : hitItems.size());
    const QString &requiredMediaType = query.requiredMediaType();
    // The geometric mean of the relevances; of one term it is the relevance itself, without a power per match.
    const double exponent = 1.0 / double(termCount);
    if (oneWord) {
        for (const quint32 item : bestItems) {
            const auto [key, mediaType] = bestKeyAndMediaType[item];
            if (requiredMediaType.isEmpty() || m_mediaTypes.at(mediaType) == requiredMediaType)
                ranked.push_back({{item, key, mediaType, bestScore[item]}, m_uuidStarts[item]});
        }
    }
    for (const quint32 item : hitItems) {
        const RankingScratch::Hits &hits = hitsByItem[item];
        if (hits.count < termCount)
            continue;
        if (!requiredMediaType.isEmpty() && m_mediaTypes.at(hits.lastMediaType) != requiredMediaType)
            continue;
        const double score = termCount == 1 ? hits.product : std::pow(hits.product, exponent);
        ranked.push_back({{item, hits.strongestKey, hits.lastMediaType, score}, m_uuidStarts[item]});
    }
    scratch.clearHits(hitItems);
    const auto rankedBefore = [this](const Ranked &a, const Ranked &b) {
        if (a.result.score != b.result.score)
            return a.result.score > b.result.score;
        if (a.uuidStart != b.uuidStart)
            return a.uuidStart > b.uuidStart;
        return m_uuidStrings.at(a.result.item) > m_uuidStrings.at(b.result.item);
    };
    // A one-letter search ranks most of the library: its shares are sorted side by side, then merged. Every tie is
    // broken, so the order is the one a single sort gives.
    constexpr size_t rankedPerShare = 8192;
    const qsizetype shareCount =
        std::clamp<qsizetype>(qsizetype(ranked.size() / rankedPerShare), 1, foundation::concurrentShareCount());
    const auto shareStart = [&](qsizetype share) {
        return ranked.begin() + std::ptrdiff_t(ranked.size() * size_t(share) / size_t(shareCount));
    };
    foundation::concurrentlyPerform(
        shareCount, [&](qsizetype share) { std::sort(shareStart(share), shareStart(share + 1), rankedBefore); });
    for (qsizetype width = 1; width < shareCount; width *= 2)
        for (qsizetype share = 0; share + width < shareCount; share += 2 * width)
            std::inplace_merge(shareStart(share), shareStart(share + width),
                               shareStart(std::min(share + 2 * width, shareCount)), rankedBefore);
    results.reserve(ranked.size());
    for (const Ranked &entry : ranked)
        results.push_back(entry.result);
    return results;
}
