#pragma once

#include <QtCore/QFlags>
#include <QtCore/QString>

class QCollator;

namespace foundation {

enum class FoldingOption {
    CaseInsensitive = 0x1,
    DiacriticInsensitive = 0x2, // drops combining marks after decomposition: "é" → "e", "Å" → "A"
    WidthInsensitive = 0x4, // compatibility decomposition: full-width "Ａ１" → "A1", half-width kana → full-width
};
Q_DECLARE_FLAGS(FoldingOptions, FoldingOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(FoldingOptions)

// The string with the differences the options name removed, in composed form, for comparing and indexing; two
// strings that differ only in those respects fold to the same text. Case folding is the locale-independent
// Unicode folding (so "ß" and "ss" stay apart, and the Turkish dotless i is not special). Any thread.
QString foldedString(const QString &string, FoldingOptions options);

// The file browser's order: by the current locale's collation, case-insensitive, with runs of digits compared by
// their value ("File 9" before "File 10"). Negative, zero or positive. Any thread (one collator per thread).
int localizedStandardCompare(const QString &a, const QString &b);
// The collator behind localizedStandardCompare, for sorting many strings by its sort keys (made once per string,
// compared cheaply; keys made under one locale compare with each other, whichever thread made them). It belongs to
// the calling thread and serves until the default locale changes.
const QCollator &localizedStandardCollator();

} // namespace foundation
