#pragma once

#include <QtCore/QString>

namespace foundation {

// The pattern operators of predicates. Any thread.

// LIKE: "*" matches any run of characters, "?" one character, "\" takes the next character literally. The match
// covers the whole text and takes at most the product of the two lengths in steps.
bool matchesLikePattern(const QString &text, const QString &pattern);

// MATCHES: the whole text against an ICU regular expression. Each match runs under a time limit, so a hostile
// pattern cannot hang the program; a pattern that once runs out of time (or does not compile) matches nothing from
// then on in this thread.
bool matchesRegularExpression(const QString &text, const QString &pattern, bool caseInsensitive);

} // namespace foundation
