#include "AttributedStringMinimalHTMLReading.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace BK {

namespace {

struct DocumentDeleter {
    void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};

// Text with a format index per character, so that trimming and collapsing carry each character's style along.
class StyledText {
public:
    void append(const QString &text, const QTextCharFormat &format)
    {
        if (text.isEmpty())
            return;
        const int index = formatIndex(format);
        m_text += text;
        m_formatOfCharacter.insert(m_formatOfCharacter.end(), text.size(), index);
    }

    bool isEmpty() const { return m_text.isEmpty(); }

    void trimWhiteSpace()
    {
        qsizetype start = 0;
        while (start < m_text.size() && m_text.at(start).isSpace())
            ++start;
        qsizetype end = m_text.size();
        while (end > start && m_text.at(end - 1).isSpace())
            --end;
        m_text = m_text.mid(start, end - start);
        m_formatOfCharacter = std::vector<int>(m_formatOfCharacter.begin() + start, m_formatOfCharacter.begin() + end);
    }

    // Each rule is applied until its pattern is gone; done in one pass each, so long runs cost no more than short.
    void collapseWhiteSpace()
    {
        keepCharactersWhere([](const QString &text, qsizetype index, qsizetype kept) {
            return !(text.at(index) == u' ' && kept > 0 && text.at(kept - 1) == u' ');
        });
        keepCharactersWhere([](const QString &text, qsizetype index, qsizetype) {
            return !(text.at(index) == u' ' && index + 1 < text.size() && text.at(index + 1) == u'\n');
        });
        keepCharactersWhere([](const QString &text, qsizetype index, qsizetype kept) {
            return !(text.at(index) == u'\n' && kept >= 2 && text.at(kept - 1) == u'\n' && text.at(kept - 2) == u'\n');
        });
    }

    std::unique_ptr<QTextDocument> toDocument() const
    {
        auto document = std::make_unique<QTextDocument>();
        document->setUndoRedoEnabled(false);
        QTextCursor cursor(document.get());
        // One edit block, so the document lays itself out once rather than after every run.
        cursor.beginEditBlock();
        qsizetype runStart = 0;
        for (qsizetype index = 1; index <= m_text.size(); ++index) {
            if (index == m_text.size() || m_formatOfCharacter[index] != m_formatOfCharacter[runStart]) {
                cursor.insertText(m_text.mid(runStart, index - runStart), m_formats.at(m_formatOfCharacter[runStart]));
                runStart = index;
            }
        }
        cursor.endEditBlock();
        return document;
    }

private:
    int formatIndex(const QTextCharFormat &format)
    {
        const qsizetype found = m_formats.indexOf(format);
        if (found >= 0)
            return int(found);
        m_formats.append(format);
        return int(m_formats.size() - 1);
    }

    // `keep(text, index, kept)` sees the text rewritten in place so far: characters before `kept` are those kept.
    template <typename Keep> void keepCharactersWhere(Keep keep)
    {
        qsizetype kept = 0;
        for (qsizetype index = 0; index < m_text.size(); ++index) {
            if (!keep(m_text, index, kept))
                continue;
            m_text[kept] = m_text.at(index);
            m_formatOfCharacter[kept] = m_formatOfCharacter[index];
            ++kept;
        }
        m_text.truncate(kept);
        m_formatOfCharacter.resize(kept);
    }

    QString m_text;
    std::vector<int> m_formatOfCharacter;
    QList<QTextCharFormat> m_formats;
};

// Descriptions come from outside; longer ones are cut to this many characters.
constexpr qsizetype MaximumHTMLLength = 1024 * 1024;
// Elements nested deeper than this lose their tags but keep their text: the parser stops reading altogether at its
// own depth limit (256), which its implied elements and our counting's slack stay well below.
constexpr int MaximumElementDepth = 200;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Elements the parser never leaves open, so that they do not count towards the depth.
bool isVoidElement(QStringView name)
{
    static const QStringList names = {
        QStringLiteral("br"),   QStringLiteral("img"),   QStringLiteral("hr"),   QStringLiteral("meta"),
        QStringLiteral("link"), QStringLiteral("input"), QStringLiteral("area"), QStringLiteral("base"),
        QStringLiteral("col"),  QStringLiteral("param"),
    };
    return names.contains(name, Qt::CaseInsensitive);
}

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_' || c == u'.';
}

// The HTML with its tags reduced to their names, before the parser sees it. Attributes are never read, and the
// parser checks each new one against all before it, so a tag with tens of thousands of them would take seconds.
// Start tags nested beyond MaximumElementDepth are dropped. Comments, declarations and the contents of scripts and
// styles pass unchanged.
QString withTagsReducedToNames(QStringView html)
{
    QString reduced;
    reduced.reserve(html.size());
    // Start tags less those closed in order: never fewer elements than the parser keeps open.
    QStringList open;
    qsizetype position = 0;
    const auto copyUpTo = [&](qsizetype stop) {
        stop = stop < 0 ? html.size() : stop;
        reduced += html.mid(position, stop - position);
        position = stop;
    };
    const auto appendTag = [&](bool closing, QStringView name) {
        reduced += closing ? QStringView(u"</") : QStringView(u"<");
        reduced += name;
        reduced += u'>';
    };
    while (position < html.size()) {
        copyUpTo(html.indexOf(u'<', position));
        if (position + 1 >= html.size()) {
            copyUpTo(html.size());
            break;
        }
        const QStringView rest = html.mid(position);
        if (rest.startsWith(u"<!--")) {
            const qsizetype end = html.indexOf(u"-->", position);
            copyUpTo(end < 0 ? -1 : end + 3);
            continue;
        }
        if (rest.at(1) == u'!' || rest.at(1) == u'?') {
            const qsizetype end = html.indexOf(u'>', position);
            copyUpTo(end < 0 ? -1 : end + 1);
            continue;
        }
        const bool closing = rest.at(1) == u'/';
        const qsizetype nameStart = position + (closing ? 2 : 1);
        if (nameStart >= html.size() || !isAsciiLetter(html.at(nameStart))) {
            copyUpTo(position + 1); // a "<" that starts no tag is text
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < html.size() && isNameCharacter(html.at(nameEnd)))
            ++nameEnd;
        const QStringView name = html.mid(nameStart, nameEnd - nameStart);
        // The rest of the tag, attributes whose quoted values may hold ">", up to the closing ">".
        qsizetype end = nameEnd;
        while (end < html.size() && html.at(end) != u'>') {
            const bool startsValue = html.at(end) == u'=';
            ++end;
            if (!startsValue)
                continue;
            while (end < html.size() && html.at(end).isSpace())
                ++end;
            if (end < html.size() && (html.at(end) == u'"' || html.at(end) == u'\'')) {
                const qsizetype quoteEnd = html.indexOf(html.at(end), end + 1);
                end = quoteEnd < 0 ? html.size() : quoteEnd + 1;
            }
        }
        const bool selfClosing = end > nameEnd && html.at(end - 1) == u'/';
        position = std::min(end + 1, html.size());
        if (closing) {
            if (!open.isEmpty() && open.last().compare(name, Qt::CaseInsensitive) == 0)
                open.removeLast();
            appendTag(true, name);
        } else if (selfClosing || isVoidElement(name)) {
            appendTag(false, name);
        } else if (open.size() < MaximumElementDepth) {
            open.append(name.toString());
            appendTag(false, name);
            // Scripts and styles hold no markup; the parser reads them up to their end tag.
            if (name.compare(u"script", Qt::CaseInsensitive) == 0 || name.compare(u"style", Qt::CaseInsensitive) == 0) {
                QString endTag = QStringLiteral("</");
                endTag += name;
                copyUpTo(html.indexOf(endTag, position, Qt::CaseInsensitive));
            }
        }
    }
    return reduced;
}

bool isElementNamed(const xmlNode *node, const char *name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, reinterpret_cast<const xmlChar *>(name));
}

bool isWhiteSpaceText(const xmlNode *node)
{
    return node->type == XML_TEXT_NODE &&
           QString::fromUtf8(reinterpret_cast<const char *>(node->content)).trimmed().isEmpty();
}

// An empty paragraph, "<p><br></p>". The parser keeps the white space around the break as text nodes, which do not
// make the paragraph any less empty.
bool holdsOnlyALineBreak(const xmlNode *paragraph)
{
    int breaks = 0;
    for (const xmlNode *child = paragraph->children; child; child = child->next) {
        if (isElementNamed(child, "br"))
            ++breaks;
        else if (!isWhiteSpaceText(child))
            return false;
    }
    return breaks == 1;
}

bool hasFont(const QTextCharFormat &format)
{
    return format.hasProperty(QTextFormat::FontFamilies) || format.hasProperty(QTextFormat::FontPointSize) ||
           format.hasProperty(QTextFormat::FontPixelSize);
}

QTextCharFormat withFontTrait(QTextCharFormat format, bool bold)
{
    if (!hasFont(format)) {
        format.setFontFamilies({QString::fromLatin1(MinimalHTMLDefaultFontFamily)});
        format.setFontPointSize(MinimalHTMLDefaultFontPointSize);
    }
    if (bold)
        format.setFontWeight(QFont::Bold);
    else
        format.setFontItalic(true);
    return format;
}

// Appends a node and its subtree. Walked with an explicit stack rather than by recursion, as the HTML comes from
// outside and may nest deeper than the call stack allows.
void appendContentsOfXMLNode(StyledText &text, xmlNode *root, const QTextCharFormat &baseTextAttributes)
{
    struct Pending {
        xmlNode *node;
        QTextCharFormat format;
    };
    std::vector<Pending> pending{{root, baseTextAttributes}};
    std::vector<xmlNode *> children;
    while (!pending.empty()) {
        const Pending current = std::move(pending.back());
        pending.pop_back();
        xmlNode *node = current.node;
        if (node->type == XML_TEXT_NODE) {
            text.append(QString::fromUtf8(reinterpret_cast<const char *>(node->content)).replace(u'\n', u' '),
                        current.format);
            continue;
        }
        if (node->type != XML_ELEMENT_NODE)
            continue;
        QTextCharFormat childFormat = current.format;
        if (isElementNamed(node, "br")) {
            text.append(QStringLiteral("\n"), current.format);
            continue;
        } else if (isElementNamed(node, "head")) {
            continue;
        } else if (isElementNamed(node, "p")) {
            if (holdsOnlyALineBreak(node))
                continue;
            text.append(QStringLiteral("\n\n"), current.format);
        } else if (isElementNamed(node, "b")) {
            childFormat = withFontTrait(current.format, true);
        } else if (isElementNamed(node, "i")) {
            childFormat = withFontTrait(current.format, false);
        }
        children.clear();
        for (xmlNode *child = node->children; child; child = child->next)
            children.push_back(child);
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back({*child, childFormat});
    }
}

} // namespace

std::unique_ptr<QTextDocument> attributedStringByMinimallyParsingHTMLString(const QString &html,
                                                                            const QTextCharFormat &baseTextAttributes)
{
    if (html.isEmpty())
        return nullptr;
    const QByteArray utf8 = withTagsReducedToNames(QStringView(html).left(MaximumHTMLLength)).toUtf8();
    static std::once_flag parserInitialised;
    std::call_once(parserInitialised, xmlInitParser);
    // Recovering from broken markup, silently, without the network and ignoring any encoding the HTML declares:
    // the text is already decoded.
    const int options =
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC;
    const std::unique_ptr<xmlDoc, DocumentDeleter> document(
        htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", options));
    if (!document)
        return nullptr;
    xmlNode *root = xmlDocGetRootElement(document.get());
    if (!root)
        return nullptr;

    StyledText text;
    appendContentsOfXMLNode(text, root, baseTextAttributes);
    text.trimWhiteSpace();
    if (text.isEmpty())
        return nullptr;
    text.collapseWhiteSpace();
    return text.toDocument();
}

} // namespace BK
