#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class QTextDocument;

// Styled text as the model hands it around (synopses, the user's description): an immutable document shared by
// every holder, so it may sit in caches, key-value values and undo actions alike. Main thread.
using TWAttributedString = std::shared_ptr<const QTextDocument>;

namespace TW {

// Empty for nullptr and for a document without characters.
bool attributedStringIsEmpty(const TWAttributedString &text);
QString attributedStringPlainText(const TWAttributedString &text);
// The same characters in the same runs of character formats, and the same paragraph alignments.
bool attributedStringsEqual(const TWAttributedString &a, const TWAttributedString &b);

QVariant attributedStringValue(const TWAttributedString &text); // nil for nullptr
// nullptr for nil and for any other kind of value.
TWAttributedString attributedStringInValue(const QVariant &value);

} // namespace TW

Q_DECLARE_METATYPE(TWAttributedString)
