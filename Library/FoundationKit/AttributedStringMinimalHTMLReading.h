#pragma once

#include <QtGui/QTextCharFormat>

#include <memory>

class QString;
class QTextDocument;

namespace BK {

// The family and size used for bold and italic text when the base attributes name no font.
inline constexpr const char *MinimalHTMLDefaultFontFamily = "Helvetica";
inline constexpr double MinimalHTMLDefaultFontPointSize = 12;

// Styled text from a small HTML fragment (a product description) without a web view: line breaks, paragraphs,
// bold and italic are understood, the document head is dropped, and everything else is plain text in
// `baseTextAttributes`, of which only the font is read or changed. Nothing linked from the HTML is ever loaded.
// nullptr when the HTML is empty, cannot be parsed or holds nothing but white space. Any thread; the document
// belongs to the calling thread.
std::unique_ptr<QTextDocument> attributedStringByMinimallyParsingHTMLString(const QString &html,
                                                                            const QTextCharFormat &baseTextAttributes);

} // namespace BK
