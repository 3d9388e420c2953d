/*
 * Feeds HTML snippets to the minimal parser and checks the text, line breaks and character styles
 * of the QTextDocument it returns. Tests of text alone go through plainText(), while tests of
 * styling flatten the document with runsOf() and compare run by run. A null document means that
 * the HTML had nothing to show, so tests that look inside a document first assert that there is
 * one. The later tests push size: deep nesting, tens of thousands of attributes, thousands of runs
 * and megabytes of text. The last one listens on a local port to prove that linked resources cause
 * no connection.
 */
#include "AttributedStringMinimalHTMLReading.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <gtest/gtest.h>

namespace {

using BK::attributedStringByMinimallyParsingHTMLString;

// One stretch of text with a single character format.
struct StyledRun {
    QString text;
    QTextCharFormat format;
};

// The styled runs of a document, line breaks written as "\n" runs of their own.
QList<StyledRun> runsOf(const QTextDocument &document)
{
    QList<StyledRun> runs;
    // Each block after the first adds one "\n" run, so an empty block between two paragraphs shows
    // up as two such runs in a row.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            runs.append({QStringLiteral("\n"), {}});
        // Qt starts a new fragment where the character format changes, so neighbouring text of
        // equal style comes out as one run.
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            runs.append({fragment.fragment().text(), fragment.fragment().charFormat()});
    }
    return runs;
}

// Gives the document's text with the paragraph separators of toRawText() turned into "\n". A null
// document becomes "<nil>", which keeps it apart from a document that exists but is empty.
QString plainText(const QString &html)
{
    const auto document = attributedStringByMinimallyParsingHTMLString(html, {});
    return document ? document->toRawText().replace(QChar::ParagraphSeparator, u'\n') : QStringLiteral("<nil>");
}

TEST(AttributedStringMinimalHTMLReading, TextAndLineBreaks)
{
    struct Case {
        const char *html;
        const char *text;
    };
    // Breaks collapse to at most two: four <br> in a row give "\n\n", and a <br> that ends a
    // paragraph adds nothing to the gap after it. Spaces before a break vanish, while those after
    // it shrink to one, so "x  <br>  y" becomes "x\n y". Div, span and list elements add no break
    // at all, hence "abc". Unclosed and unmatched tags are tolerated, and a lone "<" at the end
    // stays as text.
    const Case cases[] = {
        {"<p>One<br></p><p>Two</p>", "One\n\nTwo"},
        {"<p>One</p><p>Two</p>", "One\n\nTwo"},
        {"<head><title>T</title></head>x", "x"},
        {"<html><head><title>T</title><style>p {}</style></head><body><p>x</p></body></html>", "x"},
        {"a\nb   c", "a b c"},
        {"x<br><br><br><br>y", "x\n\ny"},
        {"x <br>y", "x\ny"},
        {"x  <br>  y", "x\n y"},
        {"<p>a</p><p><br></p><p>b</p>", "a\n\nb"},
        {"<p>a</p><p> <br> </p>", "a"},
        {"<div>a</div><span>b</span><ul><li>c</li></ul>", "abc"},
        {"<!-- note -->x<?pi data?>", "x"},
        {"<p>a<script>b()</script>c</p>", "ac"},
        {"&amp; &lt;tag&gt; &eacute;", "& <tag> é"},
        {"  \n <p>  padded  </p>\n ", "padded"},
        {"<p><b>unclosed", "unclosed"},
        {"</p></b>x<", "x<"},
    };
    for (const Case &test : cases)
        EXPECT_EQ(plainText(QString::fromUtf8(test.html)), QString::fromUtf8(test.text)) << test.html;
}

TEST(AttributedStringMinimalHTMLReading, NothingToShowIsNil)
{
    // White space, breaks, a title or a comment do not count as content, whether alone or inside
    // an empty paragraph.
    for (const char *html : {"", "  \n ", "<p></p><br>", "<head><title>T</title></head>", "<p><br></p>", "<!-- -->"})
        EXPECT_EQ(attributedStringByMinimallyParsingHTMLString(QString::fromUtf8(html), {}), nullptr) << html;
}

TEST(AttributedStringMinimalHTMLReading, BoldWithoutAFontIsBoldHelveticaTwelve)
{
    const auto document = attributedStringByMinimallyParsingHTMLString(QStringLiteral("<b>Bold</b>"), {});
    ASSERT_NE(document, nullptr);
    const QList<StyledRun> runs = runsOf(*document);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].text, QStringLiteral("Bold"));
    // The base format passed in is empty, so family and size can only come from the parser's own
    // fallback.
    EXPECT_EQ(runs[0].format.fontFamilies().toStringList(), QStringList{QStringLiteral("Helvetica")});
    EXPECT_EQ(runs[0].format.fontPointSize(), 12);
    EXPECT_EQ(runs[0].format.fontWeight(), QFont::Bold);
    EXPECT_FALSE(runs[0].format.fontItalic());
}

TEST(AttributedStringMinimalHTMLReading, StylesNestAndEndWithTheirElement)
{
    // Family, size and colour are set to values unlike the fallback, so a style that rebuilt the
    // font instead of varying it would show.
    QTextCharFormat base;
    base.setFontFamilies({QStringLiteral("DejaVu Serif")});
    base.setFontPointSize(15);
    base.setForeground(Qt::darkGray);
    const auto document = attributedStringByMinimallyParsingHTMLString(
        QStringLiteral("plain <b>bold <i>both</i></b> <i>italic</i> end"), base);
    ASSERT_NE(document, nullptr);
    const QList<StyledRun> runs = runsOf(*document);
    struct Expected {
        const char *text;
        bool bold, italic;
    };
    // The space between </b> and <i> is a run of its own, because it has neither of the styles
    // around it.
    const Expected expected[] = {
        {"plain ", false, false}, {"bold ", true, false},  {"both", true, true},
        {" ", false, false},      {"italic", false, true}, {" end", false, false},
    };
    // Checked before the loop, which indexes the expected table by run number.
    ASSERT_EQ(runs.size(), std::size(expected));
    for (qsizetype index = 0; index < runs.size(); ++index) {
        const StyledRun &run = runs[index];
        EXPECT_EQ(run.text, QString::fromUtf8(expected[index].text));
        EXPECT_EQ(run.format.fontWeight() == QFont::Bold, expected[index].bold) << expected[index].text;
        EXPECT_EQ(run.format.fontItalic(), expected[index].italic) << expected[index].text;
        // The base font is varied, not replaced, and the other attributes pass through.
        EXPECT_EQ(run.format.fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
        EXPECT_EQ(run.format.fontPointSize(), 15);
        EXPECT_EQ(run.format.foreground().color(), QColor(Qt::darkGray));
    }
}

TEST(AttributedStringMinimalHTMLReading, CollapsedWhiteSpaceKeepsTheStyleOfWhatRemains)
{
    const auto document = attributedStringByMinimallyParsingHTMLString(QStringLiteral("<b>a  </b>  <i>b</i>"), {});
    ASSERT_NE(document, nullptr);
    const QList<StyledRun> runs = runsOf(*document);
    // Four spaces in a row span the end of the bold element. Only the first survives, and it is
    // bold, so the unstyled run between the elements disappears and two runs remain instead of
    // three.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].text, QStringLiteral("a "));
    EXPECT_EQ(runs[0].format.fontWeight(), QFont::Bold);
    EXPECT_EQ(runs[1].text, QStringLiteral("b"));
    EXPECT_TRUE(runs[1].format.fontItalic());
}

// Opens 40000 elements inside one another. The closing tags of the dropped ones must not end the
// wrong element, which is why the last run is checked for not being bold.
TEST(AttributedStringMinimalHTMLReading, DeepNestingKeepsAllItsText)
{
    // Beyond the depth limit tags are dropped, not the text: the parser would stop reading at its own limit.
    const QString html = QStringLiteral("before") + QStringLiteral("<b><span>").repeated(20000) +
                         QStringLiteral("deep") + QStringLiteral("</span></b>").repeated(20000) +
                         QStringLiteral("after");
    const auto document = attributedStringByMinimallyParsingHTMLString(html, {});
    ASSERT_NE(document, nullptr);
    const QList<StyledRun> runs = runsOf(*document);
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].text, QStringLiteral("before"));
    EXPECT_EQ(runs[1].text, QStringLiteral("deep"));
    EXPECT_EQ(runs[1].format.fontWeight(), QFont::Bold);
    EXPECT_EQ(runs[2].text, QStringLiteral("after"));
    EXPECT_NE(runs[2].format.fontWeight(), QFont::Bold);
}

TEST(AttributedStringMinimalHTMLReading, AttributesNeverChangeTheText)
{
    QString manyAttributes = QStringLiteral("<b");
    // Builds one start tag with 40000 distinct attributes, a0="0" and onwards; arg() fills both
    // places in each.
    for (int index = 0; index < 40000; ++index)
        manyAttributes += QStringLiteral(" a%1=\"%1\"").arg(index);
    manyAttributes += QStringLiteral(">bold</b> plain");
    // A ">" or a tag inside a quoted value does not end the element, with either kind of quote. A
    // "<" followed by a space or a digit is plain text. A comment ends at its first "-->", even
    // with a quote still open inside it, and the contents of style and script are skipped despite
    // their "<" and ">".
    const struct {
        QString html;
        QString text;
    } cases[] = {
        {manyAttributes, "bold plain"},
        {"<span title=\"a > b\">x</span>", "x"},
        {"<span title='<b>'>x</span>", "x"},
        {"<b title = \">\" class=c>bold</b>", "bold"},
        {"<p align=center>one<br clear=all/>two</p>", "one\ntwo"},
        {"1 < 2 <3", "1 < 2 <3"},
        {"<!-- <b title=\"--> x", "x"},
        {"<head><style>p { color: red }</style><script>if (a<b && c>\"d\") x();</script></head>text", "text"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plainText(c.html), c.text) << c.html.left(80).toStdString();
    // Parsed again for its format, since plainText() hands back text only: the bold must survive
    // the attributes too.
    const auto document = attributedStringByMinimallyParsingHTMLString(manyAttributes, {});
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(runsOf(*document).front().format.fontWeight(), QFont::Bold);
}

TEST(AttributedStringMinimalHTMLReading, ManyRunsKeepTheirStyles)
{
    // 8 000 alternating runs, about 80 KB: each gets its own fragment with its own style.
    QString html;
    // Each pass adds one bold and one plain run, so even indexes are bold and odd ones plain. The
    // number is padded to four digits, which gives all runs of a kind the same length.
    for (int index = 0; index < 4000; ++index)
        html += QStringLiteral("<b>bold%1</b> plain%1 ").arg(index, 4, 10, QLatin1Char('0'));
    const auto document = attributedStringByMinimallyParsingHTMLString(html, {});
    ASSERT_NE(document, nullptr);
    const QList<StyledRun> runs = runsOf(*document);
    ASSERT_EQ(runs.size(), 8000);
    // The step is odd, so the samples 0, 997, 1994 and so on alternate between bold and plain
    // runs.
    for (int index = 0; index < 8000; index += 997) {
        EXPECT_EQ(runs[index].format.fontWeight() == QFont::Bold, index % 2 == 0) << index;
        EXPECT_TRUE(runs[index].text.startsWith(index % 2 == 0 ? u"bold" : u" plain")) << index;
    }
}

TEST(AttributedStringMinimalHTMLReading, OverlongDescriptionsAreCutNotRefused)
{
    // Three mebi characters in a paragraph left open. The exact cut is not pinned down; the lower
    // bound also rules out "<nil>", which has five characters.
    const QString text = plainText(QStringLiteral("<p>") + QString(3 * 1024 * 1024, u'x'));
    EXPECT_GT(text.size(), 1000);
    EXPECT_LT(text.size(), 3 * 1024 * 1024);
}

TEST(AttributedStringMinimalHTMLReading, LinkedResourcesAreNeverLoaded)
{
    QTcpServer server;
    // Without a port argument the system picks a free one, which the address then takes up.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    // Four places could trigger a load: the document type, the style sheet, the image and the
    // frame. All point at the local server through the same %1.
    const QString html =
        QStringLiteral("<!DOCTYPE html SYSTEM \"%1dtd\"><html><head><link rel=stylesheet href=\"%1css\">"
                       "</head><body><img src=\"%1img\"><iframe src=\"%1frame\"></iframe>"
                       "<p>text &external;</p></body></html>")
            .arg(address);
    const auto document = attributedStringByMinimallyParsingHTMLString(html, {});
    ASSERT_NE(document, nullptr);
    // Only the start is compared, which leaves open what becomes of the undefined entity after it.
    EXPECT_TRUE(document->toPlainText().startsWith(QStringLiteral("text")));
    // Gives work queued on the event loop a chance to run before the server is asked for
    // connections.
    QCoreApplication::processEvents();
    // False means that 200 ms passed without a connection.
    EXPECT_FALSE(server.waitForNewConnection(200));
}

} // namespace
