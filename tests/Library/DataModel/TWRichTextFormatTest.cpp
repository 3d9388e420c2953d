/*
 * Checks reading RTF into a text document and writing it back. Fixed inputs cover formats,
 * escapes, damaged or deeply nested documents and binary data, where the text must survive and
 * skipped content must leave no trace. Generated inputs are then read, written and read again, and
 * both the text and the written bytes have to settle. The last test starts from a document built
 * in code and checks which formats come back.
 */
#include "TWRichTextFormat.h"
#include "TWAttributedString.h"

#include <QtCore/QRandomGenerator>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

namespace {

// The character format of the first character of `word` in the document.
QTextCharFormat formatOfWord(const QTextDocument &document, const QString &word)
{
    // The search starts at the beginning and ignores case, so the word must not occur earlier as
    // part of another one.
    const QTextCursor found = document.find(word);
    EXPECT_FALSE(found.isNull()) << word.toStdString();
    // QTextCursor accepts only a non-const document. The cast does no harm because the cursor is
    // used for reading alone.
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    // charFormat() describes the character before the cursor, so the cursor goes one step past the
    // word's start. At the start itself it would report the preceding character.
    cursor.setPosition(found.selectionStart() + 1);
    return cursor.charFormat();
}

TEST(TWRichTextFormat, ReadsStylesFontsColoursAndSpecialCharacters)
{
    const QString rtf = QStringLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}{\\f1\\froman Times New "
        "Roman;}}\n{\\colortbl;\\red255\\green0\\blue0;}\n{\\*\\generator Some Writer;}{\\info{\\title Hidden}}\n"
        "\\pard\\f0\\fs24 Plain {\\b bold} {\\i italic} {\\ul under} {\\f1\\fs36\\cf1 red}\\par\n"
        "\\qc caf\\'e9 \\u8364? \\u-10179?\\u-8704? end\\line next\\tab x \\{\\}\\\\}");
    const auto document = TW::attributedStringFromRTF(rtf);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->blockCount(), 2);
    EXPECT_EQ(document->begin().text(), QStringLiteral("Plain bold italic under red"));
    const QString second = document->begin().next().text();
    // \line becomes the line separator U+2028 inside the block, whereas \par starts a new one,
    // hence the two blocks.
    EXPECT_EQ(second, QString::fromUtf8("café € \U0001F600 end\u2028next\tx {}\\"));
    EXPECT_EQ(document->begin().next().blockFormat().alignment(), Qt::AlignHCenter);

    EXPECT_EQ(formatOfWord(*document, QStringLiteral("bold")).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatOfWord(*document, QStringLiteral("italic")).fontItalic());
    EXPECT_TRUE(formatOfWord(*document, QStringLiteral("under")).fontUnderline());
    EXPECT_NE(formatOfWord(*document, QStringLiteral("Plain")).fontWeight(), QFont::Bold);
    const QTextCharFormat red = formatOfWord(*document, QStringLiteral("red"));
    EXPECT_EQ(red.fontFamilies().toStringList(), QStringList{QStringLiteral("Times New Roman")});
    EXPECT_DOUBLE_EQ(red.fontPointSize(), 18);
    EXPECT_EQ(red.foreground().color(), QColor(255, 0, 0));
    // Groups restore the format: the text after a bold group is plain again.
    EXPECT_FALSE(document->toPlainText().contains(QStringLiteral("Hidden")));
}

TEST(TWRichTextFormat, RefusesOrSurvivesHostileInput)
{
    // Text without the RTF signature gives null, not an empty document, so a caller can tell the
    // two apart.
    EXPECT_FALSE(TW::attributedStringFromRTF(QStringLiteral("<b>not rtf</b>")));
    EXPECT_FALSE(TW::attributedStringFromRTF(QString()));
    // Nesting beyond any real document keeps its text, without following the nesting's formats.
    const auto deep =
        TW::attributedStringFromRTF(QStringLiteral("{\\rtf1 before{\\b ") + QString(100000, u'{') +
                                    QStringLiteral("deep") + QString(100000, u'}') + QStringLiteral(" bold} after}"));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->toPlainText(), QStringLiteral("beforedeep bold after"));
    // The text inside the nesting has the bold of the group around it. The closing braces must
    // still be counted down one by one, otherwise the bold would end too early or reach "after".
    EXPECT_EQ(formatOfWord(*deep, QStringLiteral("deep")).fontWeight(), QFont::Bold);
    EXPECT_NE(formatOfWord(*deep, QStringLiteral("after")).fontWeight(), QFont::Bold);
    // Here the groups are never closed, and a document must still come back.
    EXPECT_TRUE(TW::attributedStringFromRTF(QStringLiteral("{\\rtf1") + QString(100000, u'{')));
    // Truncated and unbalanced documents keep what they held.
    const auto truncated = TW::attributedStringFromRTF(QStringLiteral("{\\rtf1 abc{\\b def"));
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->toPlainText(), QStringLiteral("abcdef"));
    // The input holds a hex escape without hex digits, a number too large for a character and a
    // backslash at the very end. Just the start of the text is checked, so the treatment of the
    // escapes themselves stays open.
    const auto badEscapes = TW::attributedStringFromRTF(QStringLiteral("{\\rtf1 a\\'zz b\\u99999999999 c\\"));
    ASSERT_TRUE(badEscapes);
    EXPECT_TRUE(badEscapes->toPlainText().startsWith(QStringLiteral("a")));
    // Pictures and objects are skipped, never decoded or loaded.
    const auto picture = TW::attributedStringFromRTF(QStringLiteral(
        "{\\rtf1 x{\\pict\\pngblip 89504e47}{\\object{\\*\\objdata 0102}}{\\field{\\*\\fldinst HYPERLINK "
        "\"file:///etc/passwd\"}{\\fldrslt link}} y}"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->toPlainText(), QStringLiteral("xlink y"));
    // Binary data may hold braces and backslashes; they end nothing.
    const auto binary = TW::attributedStringFromRTF(QStringLiteral("{\\rtf1 a{\\pict\\bin4 }}{\\}b}"));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->toPlainText(), QStringLiteral("ab"));
}

// "\bin" is followed by that many bytes of data, whatever characters they would make.
TEST(TWRichTextFormat, BinaryDataIsCountedInBytes)
{
    // In every case the brace right after the counted bytes must close the picture group, or the B
    // would be lost with it. The first case needs three bytes for one character, and the second
    // ends in the middle of a character, so counting decoded characters would go wrong.
    const struct {
        const char *name;
        QByteArray rtf;
        QString text;
    } cases[] = {
        {"a three-byte character", QByteArray("{\\rtf1 A{\\pict\\bin3 \xE2\x82\xAC}B}"), QStringLiteral("AB")},
        {"a character cut by the data's end", QByteArray("{\\rtf1 A{\\pict\\bin2 \xE2\x82}B}"), QStringLiteral("AB")},
        {"bytes that are no UTF-8", QByteArray("{\\rtf1 A{\\pict\\bin4 \xFF\xFE{\\}B}"), QStringLiteral("AB")},
        {"braces and backslashes", QByteArray("{\\rtf1 A{\\pict\\bin3 }{\\}B}"), QStringLiteral("AB")},
    };
    for (const auto &c : cases) {
        const auto document = TW::attributedStringFromRTF(c.rtf);
        ASSERT_TRUE(document) << c.name;
        EXPECT_EQ(document->toPlainText(), c.text) << c.name;
    }
    // Text handed over as characters counts the bytes of its UTF-8 form.
    const auto fromText = TW::attributedStringFromRTF(QString::fromUtf8("{\\rtf1 A{\\pict\\bin2 \u00E9}B}"));
    ASSERT_TRUE(fromText);
    EXPECT_EQ(fromText->toPlainText(), QStringLiteral("AB"));
}

// Whatever a document read from RTF holds, writing it and reading it again gives the same text: escapes that make
// control characters must not give text that vanishes on the next save.
TEST(TWRichTextFormat, ReadTextSurvivesWritingAndReadingAgain)
{
    const char *pieces[] = {"a",      "\\'0b",     "\\'1f",  "\\'09",      "\\'e9",    "\\u11?",  "\\u0?",
                            "\\u9?",  "\\u65532?", "\\u-4?", "\\u-10179?", "\\u8364?", "\\tab ",  "\\line ",
                            "\\par ", "\\~",       "\\_",    "\\emdash ",  "{\\b ",    "{\\i ",   "}",
                            " ",      "\\{",       "\\\\",   "\\'00",      "\\uc0 ",   "\\u12?x", "\\'7f"};
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    QRandomGenerator random(20261214);
    for (int attempt = 0; attempt < 500; ++attempt) {
        QByteArray rtf = "{\\rtf1\\ansi ";
        // The upper bound is excluded, so an input has 1 to 23 pieces. The outer group isn't
        // closed on purpose at the end, which relies on the reader accepting truncated documents.
        for (int piece = 0, count = int(random.bounded(1, 24)); piece < count; ++piece)
            rtf += pieces[random.bounded(int(std::size(pieces)))];
        const auto first = TW::attributedStringFromRTF(rtf);
        ASSERT_TRUE(first) << rtf.constData();
        const QByteArray written = TW::RTFFromAttributedString(*first);
        const auto second = TW::attributedStringFromRTF(written);
        ASSERT_TRUE(second) << rtf.constData();
        // The raw text keeps characters such as the no-break space and the line separator, which
        // toPlainText() would replace and so hide a difference.
        EXPECT_EQ(second->toRawText(), first->toRawText()) << rtf.constData() << " written as " << written.constData();
        // The second writing must give the same bytes as the first, so saving a text repeatedly
        // doesn't change it.
        EXPECT_EQ(TW::RTFFromAttributedString(*second), written) << rtf.constData();
    }
}

TEST(TWRichTextFormat, WrittenTextReadsBackEqual)
{
    auto original = std::make_shared<QTextDocument>();
    QTextCursor cursor(original.get());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Braces and a semicolon have meaning in a font table, so this name tests how they are
    // written. The braces come back, but the semicolon ends a table entry and is missing from the
    // name after reading.
    bold.setFontFamilies({QStringLiteral("Serif {odd};")});
    bold.setFontPointSize(14);
    QTextCharFormat coloured;
    coloured.setForeground(QColor(10, 20, 30));
    coloured.setFontItalic(true);
    cursor.insertText(QStringLiteral("Dune "), QTextCharFormat());
    cursor.insertText(QStringLiteral("{bold} \\ "), bold);
    cursor.insertText(QString::fromUtf8("Ünïcødé ✓ \U0001F680\t"), coloured);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.insertBlock(centred);
    cursor.insertText(QStringLiteral("second\u2028line"), QTextCharFormat());

    const QByteArray rtf = TW::RTFFromAttributedString(*original);
    // Characters beyond ASCII have to be written as escapes. This also makes the conversion from
    // Latin-1 below exact.
    for (const char byte : rtf)
        ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << "RTF output must be 7-bit";
    EXPECT_TRUE(TW::textLooksLikeRTF(QString::fromLatin1(rtf)));
    const TWAttributedString readBack = TW::attributedStringFromRTF(rtf);
    ASSERT_TRUE(readBack);
    EXPECT_EQ(readBack->toPlainText(), original->toPlainText());
    EXPECT_EQ(readBack->begin().next().blockFormat().alignment(), Qt::AlignHCenter);
    EXPECT_EQ(formatOfWord(*readBack, QStringLiteral("bold")).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatOfWord(*readBack, QStringLiteral("bold")).fontFamilies().toStringList(),
              QStringList{QStringLiteral("Serif {odd}")});
    EXPECT_EQ(formatOfWord(*readBack, QString::fromUtf8("Ünïcødé")).foreground().color(), QColor(10, 20, 30));

    // A second round trip is stable, so texts compare equal after storing.
    const TWAttributedString again = TW::attributedStringFromRTF(TW::RTFFromAttributedString(*readBack));
    EXPECT_TRUE(TW::attributedStringsEqual(readBack, again));
    // Same characters but no formats: the texts must count as different, so equality covers the
    // formatting too.
    auto changed = std::make_shared<QTextDocument>();
    changed->setPlainText(readBack->toPlainText());
    EXPECT_FALSE(TW::attributedStringsEqual(readBack, changed));
}

} // namespace
