/*
 * Compares styled texts and moves them in and out of variants, with a null pointer accepted
 * throughout. Emptiness is decided in one place, and the comparison builds on it.
 */
#include "TWAttributedString.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

namespace TW {

bool attributedStringIsEmpty(const TWAttributedString &text)
{
    return !text || text->isEmpty();
}

QString attributedStringPlainText(const TWAttributedString &text)
{
    return text ? text->toPlainText() : QString();
}

bool attributedStringsEqual(const TWAttributedString &a, const TWAttributedString &b)
{
    if (a == b)
        return true;
    // Null and a document without characters count as equal here, whatever formats the empty
    // document carries.
    if (attributedStringIsEmpty(a) || attributedStringIsEmpty(b))
        return attributedStringIsEmpty(a) && attributedStringIsEmpty(b);
    if (a->blockCount() != b->blockCount())
        return false;
    for (QTextBlock blockA = a->begin(), blockB = b->begin(); blockA.isValid() && blockB.isValid();
         blockA = blockA.next(), blockB = blockB.next()) {
        if (blockA.text() != blockB.text() || blockA.blockFormat().alignment() != blockB.blockFormat().alignment())
            return false;
        // Run boundaries count as well as characters: "ab" in one run differs from "a" and "b" in
        // two runs of different formats.
        auto fragmentA = blockA.begin();
        auto fragmentB = blockB.begin();
        for (; !fragmentA.atEnd() && !fragmentB.atEnd(); ++fragmentA, ++fragmentB) {
            const QTextFragment first = fragmentA.fragment();
            const QTextFragment second = fragmentB.fragment();
            if (first.text() != second.text() || first.charFormat() != second.charFormat())
                return false;
        }
        if (!fragmentA.atEnd() || !fragmentB.atEnd())
            return false;
    }
    return true;
}

QVariant attributedStringValue(const TWAttributedString &text)
{
    return text ? QVariant::fromValue(text) : QVariant();
}

TWAttributedString attributedStringInValue(const QVariant &value)
{
    // The exact type is checked first, so that no variant conversion can make a text out of
    // another kind of value.
    if (value.metaType() != QMetaType::fromType<TWAttributedString>())
        return nullptr;
    return value.value<TWAttributedString>();
}

} // namespace TW
