#include "PredicateStringMatching.h"

#include "SystemLog.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <unicode/uregex.h>

#include <memory>

namespace foundation {

namespace {

// In steps of ICU's match engine (each some ten thousand operations): a few milliseconds on current machines,
// far more than any honest pattern on a catalogue's texts needs.
constexpr int32_t RegularExpressionTimeLimit = 40;
// Bytes of backtracking memory per expression (ICU's default is 8 MB, too much for a cache of them).
constexpr int32_t RegularExpressionStackLimit = 1024 * 1024;
constexpr qsizetype CachedRegularExpressionLimit = 32;

struct CompiledPattern {
    URegularExpression *regex = nullptr; // null when the pattern is unusable
    ~CompiledPattern()
    {
        if (regex)
            uregex_close(regex);
    }
};

using PatternKey = QPair<QString, bool>;

// Patterns that ran out of time, kept apart from the cache so that evicting them cannot bring them back.
thread_local QSet<PatternKey> exhaustedPatterns;

std::shared_ptr<CompiledPattern> compiledPattern(const PatternKey &key)
{
    // ICU's compiled expressions are not to be shared between threads; each thread keeps its own few.
    thread_local QHash<PatternKey, std::shared_ptr<CompiledPattern>> cache;
    if (const auto found = cache.constFind(key); found != cache.cend())
        return found.value();
    if (cache.size() >= CachedRegularExpressionLimit)
        cache.clear();
    const auto &[pattern, caseInsensitive] = key;
    auto compiled = std::make_shared<CompiledPattern>();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    compiled->regex = uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()),
                                  caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, &parseError, &status);
    if (U_SUCCESS(status))
        uregex_setTimeLimit(compiled->regex, RegularExpressionTimeLimit, &status);
    if (U_SUCCESS(status))
        uregex_setStackLimit(compiled->regex, RegularExpressionStackLimit, &status);
    if (U_FAILURE(status) && compiled->regex) {
        uregex_close(compiled->regex);
        compiled->regex = nullptr;
    }
    cache.insert(key, compiled);
    return compiled;
}

} // namespace

bool matchesLikePattern(const QString &text, const QString &pattern)
{
    const QList<uint> subject = text.toUcs4();
    const QList<uint> wildcard = pattern.toUcs4();
    const qsizetype textLength = subject.size(), patternLength = wildcard.size();
    qsizetype t = 0, p = 0;
    qsizetype star = -1, resume = 0; // the last "*" seen and where its match would end next
    while (t < textLength) {
        if (p < patternLength) {
            const uint c = wildcard[p];
            if (c == '*') {
                star = p++;
                resume = t;
                continue;
            }
            if (c == '?') {
                ++t;
                ++p;
                continue;
            }
            const bool escaped = c == '\\' && p + 1 < patternLength;
            if (subject[t] == (escaped ? wildcard[p + 1] : c)) {
                ++t;
                p += escaped ? 2 : 1;
                continue;
            }
        }
        if (star < 0)
            return false;
        // Let the last "*" take one more character and try again from there.
        p = star + 1;
        t = ++resume;
    }
    while (p < patternLength && wildcard[p] == '*')
        ++p;
    return p == patternLength;
}

bool matchesRegularExpression(const QString &text, const QString &pattern, bool caseInsensitive)
{
    const PatternKey key(pattern, caseInsensitive);
    if (exhaustedPatterns.contains(key))
        return false;
    const std::shared_ptr<CompiledPattern> compiled = compiledPattern(key);
    if (!compiled->regex)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(compiled->regex, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    const bool matched = U_SUCCESS(status) && uregex_matches(compiled->regex, 0, &status);
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
        logToSystem(QStringLiteral("A MATCHES pattern ran out of time and will not be tried again: %1").arg(pattern));
        uregex_close(compiled->regex);
        compiled->regex = nullptr;
        exhaustedPatterns.insert(key);
        return false;
    }
    return U_SUCCESS(status) && matched;
}

} // namespace foundation
