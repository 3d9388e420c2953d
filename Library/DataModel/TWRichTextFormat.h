#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

class QTextDocument;

// The subset of RTF that synopses use: plain and styled runs (font, size, bold, italic, underline, strike-through,
// colour), paragraphs with their alignment, line breaks, tabs and any Unicode character. Pictures, objects,
// fields' instructions and every other destination are skipped and nothing is ever loaded from outside, since
// synopses come from the network, imports and friends' libraries. Any thread; documents belong to the caller.
namespace TW {

// Whether the text starts as an RTF document does, "{\rtf".
bool textLooksLikeRTF(const QString &text);

// nullptr when the text is no RTF document or is too long to read (16 MB). Groups nested beyond any real
// document keep their text. Control characters (but tabs) are dropped, as the writer could not keep them.
std::unique_ptr<QTextDocument> attributedStringFromRTF(const QString &rtf);    // "\bin" counts the bytes of its UTF-8
std::unique_ptr<QTextDocument> attributedStringFromRTF(const QByteArray &rtf); // UTF-8, converted lossily

// The whole text as RTF, 7-bit clean (other characters as \u escapes), without document attributes.
QByteArray RTFFromAttributedString(const QTextDocument &text);

} // namespace TW
