/*
 * Converts between RTF and QTextDocument. Reading is a single pass over the bytes: braces save and
 * restore a group state, control words change that state or the reader's tables, and characters
 * gather in a run that is inserted whenever the format changes or a paragraph ends. Writing walks
 * the document twice, first to collect the fonts and colours for the tables at the head, then to
 * write the text with indexes into them. The writer keeps to words the reader knows, so its output
 * can be read back here.
 */
#include "TWRichTextFormat.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <limits>
#include <optional>

namespace TW {

namespace {

// The text comes from outside: a document longer than this is refused, and groups nested deeper than this keep
// their text but no format of their own.
constexpr int MaximumGroupDepth = 200;
// Counted in bytes by the reader, and in UTF-16 units by the QString overload before it converts.
constexpr qsizetype MaximumRTFLength = qsizetype(16) * 1024 * 1024;
// Letters beyond this are consumed but not stored; the known words are all shorter, so a cut word
// matches none of them.
constexpr int MaximumControlWordLength = 32;
// Ten digits come to at most 9999999999, which a qint64 holds with ease; the value is brought into
// int range afterwards.
constexpr int MaximumParameterDigits = 10;

const QString RTFSignature = QStringLiteral("{\\rtf");

// Control characters (a tab aside) and embedded objects have no place in a synopsis: the reader drops them, from
// the source and from escapes alike, and the writer never meets them.
bool isDroppedCharacter(QChar character)
{
    // The line feed and carriage return count as control characters here, so line ends in the
    // source vanish as well.
    return (character < u' ' && character != u'\t') || character == QChar::ObjectReplacementCharacter;
}

// Windows code page 1252 above 0x7F where it differs from Latin-1; 0 marks the unassigned bytes.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Byte 0x93 reads entry 0x13 and gives U+201C; 0x81 is unassigned and gives the replacement
// character; 0xE9 is outside the table and maps to itself.
QChar characterFromWindows1252(int byte)
{
    if (byte >= 0x80 && byte < 0xA0) {
        const char16_t mapped = Windows1252High[byte - 0x80];
        return mapped ? QChar(mapped) : QChar::ReplacementCharacter;
    }
    return QChar(char16_t(byte));
}

// The words that open a destination whose content is not text to show.
bool isSkippedDestination(const QString &word)
{
    // Matched exactly, case included. A destination that is neither listed nor marked with "\*"
    // has its content shown as text.
    static const QStringList skipped = {
        QStringLiteral("stylesheet"),
        QStringLiteral("info"),
        QStringLiteral("pict"),
        QStringLiteral("object"),
        QStringLiteral("header"),
        QStringLiteral("headerl"),
        QStringLiteral("headerr"),
        QStringLiteral("headerf"),
        QStringLiteral("footer"),
        QStringLiteral("footerl"),
        QStringLiteral("footerr"),
        QStringLiteral("footerf"),
        QStringLiteral("footnote"),
        QStringLiteral("fldinst"),
        QStringLiteral("xe"),
        QStringLiteral("tc"),
        QStringLiteral("txe"),
        QStringLiteral("rxe"),
        QStringLiteral("bkmkstart"),
        QStringLiteral("bkmkend"),
        QStringLiteral("listtable"),
        QStringLiteral("listoverridetable"),
        QStringLiteral("rsidtbl"),
        QStringLiteral("themedata"),
        QStringLiteral("colorschememapping"),
        QStringLiteral("datastore"),
        QStringLiteral("latentstyles"),
        QStringLiteral("generator"),
        QStringLiteral("filetbl"),
        QStringLiteral("revtbl"),
        QStringLiteral("pgdsctbl"),
        QStringLiteral("shp"),
        QStringLiteral("shpinst"),
        QStringLiteral("nonshppict"),
        QStringLiteral("annotation"),
        QStringLiteral("atnid"),
        QStringLiteral("atnauthor"),
        QStringLiteral("private"),
        QStringLiteral("xmlnstbl"),
    };
    return skipped.contains(word);
}

// An empty result tells controlWord to go on with its other tests. "line" gives a line separator
// rather than a paragraph break, so the text stays in one block.
std::optional<char16_t> characterForSymbolWord(const QString &word)
{
    static const QHash<QString, char16_t> symbols = {
        {QStringLiteral("line"), 0x2028},      {QStringLiteral("tab"), u'\t'},
        {QStringLiteral("emdash"), 0x2014},    {QStringLiteral("endash"), 0x2013},
        {QStringLiteral("bullet"), 0x2022},    {QStringLiteral("lquote"), 0x2018},
        {QStringLiteral("rquote"), 0x2019},    {QStringLiteral("ldblquote"), 0x201C},
        {QStringLiteral("rdblquote"), 0x201D}, {QStringLiteral("emspace"), 0x2003},
        {QStringLiteral("enspace"), 0x2002},   {QStringLiteral("qmspace"), 0x2005},
    };
    const auto found = symbols.constFind(word);
    if (found == symbols.cend())
        return std::nullopt;
    return *found;
}

enum class Destination { Text, Skip, FontTable, ColorTable };

// Saved whole at "{" and restored at "}", so neither a format nor a destination outlives its
// group. Nested groups start with a copy, which is how everything inside a skipped group is
// skipped too.
struct GroupState {
    Destination destination = Destination::Text;
    int font = -1;      // -1: no font chosen in this group chain
    int halfPoints = 0; // 0: no size chosen
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int color = 0;       // index into the colour table; 0 is the automatic colour
    int unicodeSkip = 1; // characters standing in for each \u character
};

// Good for one document: read() hands the result away and leaves the position at the end. The
// input is only viewed, so its bytes must outlive the reader.
class Reader {
public:
    // The document's bytes: RTF is 7-bit, characters beyond it arrive as UTF-8, and "\bin" counts bytes.
    explicit Reader(QByteArrayView input) : m_input(input) {}

    std::unique_ptr<QTextDocument> read()
    {
        // The only refusals. Damaged or truncated input past the signature still gives a document
        // with whatever could be read.
        if (m_input.size() > MaximumRTFLength || !m_input.startsWith(RTFSignature.toLatin1()))
            return nullptr;
        m_document = std::make_unique<QTextDocument>();
        // Loading is not something to undo, so no undo steps are recorded.
        m_document->setUndoRedoEnabled(false);
        m_cursor = QTextCursor(m_document.get());
        // One edit block, so the document lays itself out once rather than after every run.
        m_cursor.beginEditBlock();
        while (m_position < m_input.size() && !m_finished) {
            const char byte = m_input.at(m_position);
            if (byte == '{') {
                ++m_position;
                openGroup();
            } else if (byte == '}') {
                ++m_position;
                closeGroup();
            } else if (byte == '\\') {
                ++m_position;
                readControl();
            } else {
                readText();
            }
        }
        // The last run has no later format change to push it out; without this call it would be
        // lost.
        flush();
        m_cursor.endEditBlock();
        return std::move(m_document);
    }

private:
    void openGroup()
    {
        m_pendingSkip = 0;
        // The outermost group has no state to return to and saves none. The limits mirror those in
        // closeGroup, so each restore finds its saved state and the stack holds at most 200
        // entries.
        if (m_depth > 0 && m_depth <= MaximumGroupDepth)
            m_stack.append(m_state);
        ++m_depth;
    }

    void closeGroup()
    {
        m_pendingSkip = 0;
        if (m_depth == 0)
            return;
        --m_depth;
        if (m_depth == 0) {
            m_finished = true; // anything after the document's own group is not part of it
            return;
        }
        // The group was opened too deep to save a state, so there is none to take back. Closing
        // level 202 leaves depth 201 and stops here; closing level 201 leaves 200 and restores.
        if (m_depth > MaximumGroupDepth)
            return;
        // Catches a font entry without its closing semicolon. After a semicolon the name is
        // already empty and nothing happens.
        if (m_state.destination == Destination::FontTable)
            commitFontName();
        m_state = m_stack.takeLast();
    }

    // Text up to the next brace or backslash, decoded as UTF-8 (lossily) in one piece.
    void readText()
    {
        // The three delimiters are ASCII and cannot occur inside a UTF-8 sequence, so no character
        // is cut in two.
        qsizetype end = m_position;
        while (end < m_input.size() && m_input.at(end) != '{' && m_input.at(end) != '}' && m_input.at(end) != '\\')
            ++end;
        const QByteArrayView text = m_input.sliced(m_position, end - m_position);
        m_position = end;
        if (m_depth == 0)
            return;
        for (const QChar character : QString::fromUtf8(text))
            readCharacter(character);
    }

    // Called with the backslash consumed. "\fs24 " gives the word "fs" with parameter 24, and "\b"
    // gives "b" without one.
    void readControl()
    {
        if (m_position >= m_input.size())
            return;
        const char first = m_input.at(m_position);
        if (!isAsciiLetter(first)) {
            readControlSymbol();
            return;
        }
        QString word;
        while (m_position < m_input.size() && isAsciiLetter(m_input.at(m_position))) {
            if (word.size() < MaximumControlWordLength)
                word += QLatin1Char(m_input.at(m_position));
            ++m_position;
        }
        std::optional<int> parameter;
        bool negative = false;
        // A minus sign belongs to the word only when a digit follows; otherwise it stays in the
        // input as text.
        if (m_position + 1 < m_input.size() && m_input.at(m_position) == '-' &&
            isAsciiDigit(m_input.at(m_position + 1))) {
            negative = true;
            ++m_position;
        }
        qint64 value = 0;
        int digits = 0;
        // Surplus digits are stepped over without being added, so they do not show up as text.
        while (m_position < m_input.size() && isAsciiDigit(m_input.at(m_position))) {
            if (digits < MaximumParameterDigits)
                value = value * 10 + (m_input.at(m_position) - '0');
            ++digits;
            ++m_position;
        }
        if (digits > 0) {
            // Clamped before the sign is applied, so both the value and its negative fit an int.
            value = std::min<qint64>(value, std::numeric_limits<int>::max());
            parameter = int(negative ? -value : value);
        }
        // One space ends the word and is not text; a second one is kept as text.
        if (m_position < m_input.size() && m_input.at(m_position) == ' ')
            ++m_position;
        controlWord(word, parameter);
    }

    static bool isAsciiLetter(char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }
    static bool isAsciiDigit(char byte) { return byte >= '0' && byte <= '9'; }

    // The symbol after a backslash: one character, which may take more than one byte.
    void readControlSymbol()
    {
        const char first = m_input.at(m_position);
        qsizetype length = 1;
        // Takes the continuation bytes along with the lead byte, or the rest of the character
        // would be read as text.
        if (uchar(first) >= 0x80) {
            while (m_position + length < m_input.size() && (uchar(m_input.at(m_position + length)) & 0xC0) == 0x80)
                ++length;
        }
        const QString decoded = QString::fromUtf8(m_input.sliced(m_position, length));
        m_position += length;
        const QChar symbol = decoded.isEmpty() ? QChar::ReplacementCharacter : decoded.front();
        switch (symbol.unicode()) {
        case u'\'': {
            // "\'e9" is 14 * 16 + 9 = 233. On a bad digit nothing is emitted and reading resumes
            // at that digit, which may be a brace that must still count.
            const int byte = readHexByte();
            if (byte >= 0)
                emitCharacter(characterFromWindows1252(byte));
            return;
        }
        case u'*':
            // An optional destination: nothing of it is shown.
            m_state.destination = Destination::Skip;
            return;
        case u'\\':
        case u'{':
        case u'}':
            emitCharacter(symbol);
            return;
        case u'~':
            emitCharacter(QChar(0x00A0));
            return;
        case u'_':
            emitCharacter(QChar(0x2011));
            return;
        // A backslash before a line end acts as "\par". With CR LF the break comes from the CR,
        // and the LF is then dropped as plain text, so only one paragraph starts.
        case u'\r':
        case u'\n':
            paragraphBreak();
            return;
        default:
            // "\-" (an optional hyphen) and unknown symbols show nothing, but still stand in for a \u character.
            if (m_pendingSkip > 0)
                --m_pendingSkip;
            return;
        }
    }

    int readHexByte()
    {
        int byte = 0;
        for (int index = 0; index < 2; ++index) {
            if (m_position >= m_input.size())
                return -1;
            const char code = m_input.at(m_position);
            int nibble = -1;
            if (isAsciiDigit(code))
                nibble = code - '0';
            else if (code >= 'a' && code <= 'f')
                nibble = code - 'a' + 10;
            else if (code >= 'A' && code <= 'F')
                nibble = code - 'A' + 10;
            if (nibble < 0)
                return -1;
            byte = byte * 16 + nibble;
            ++m_position;
        }
        return byte;
    }

    // Raw bytes follow "\bin": they are data, never braces or words, whatever they look like.
    void skipBinaryData(std::optional<int> length)
    {
        // A missing or negative length skips nothing, and one past the end stops at the end.
        m_position = std::min<qsizetype>(m_input.size(), m_position + std::max(0, length.value_or(0)));
    }

    void controlWord(const QString &word, std::optional<int> parameter)
    {
        // Handled before the destination tests, since binary data in a skipped picture must be
        // stepped over as well, or its bytes would be taken for braces.
        if (word == u"bin") {
            skipBinaryData(parameter);
            return;
        }
        if (m_state.destination == Destination::Skip)
            return;
        // Only the font number matters here; other words of the entry are ignored. Number and name
        // belong to the reader, not the group, so they survive until the entry is committed.
        if (m_state.destination == Destination::FontTable) {
            if (word == u"f" && parameter)
                m_fontNumber = *parameter;
            return;
        }
        if (m_state.destination == Destination::ColorTable) {
            // Components add up until the semicolon that readCharacter meets, and are clamped to
            // the range QColor accepts.
            const int component = std::clamp(parameter.value_or(0), 0, 255);
            if (word == u"red")
                m_red = component, m_colorHasComponent = true;
            else if (word == u"green")
                m_green = component, m_colorHasComponent = true;
            else if (word == u"blue")
                m_blue = component, m_colorHasComponent = true;
            return;
        }
        if (m_pendingSkip > 0) {
            --m_pendingSkip;
            return;
        }
        // "\b" and "\b1" switch on, "\b0" switches off.
        const bool on = !parameter || *parameter != 0;
        if (word == u"u") {
            if (parameter) {
                // Codes above 32767 are written as negative numbers: -10179 + 65536 = 55357, or
                // 0xD83D. A character outside the basic plane arrives as two such halves that meet
                // again in the run.
                const int code = *parameter < 0 ? *parameter + 65536 : *parameter;
                if (code > 0 && code <= 0xFFFF)
                    emitCharacter(QChar(char16_t(code)));
                m_pendingSkip = m_state.unicodeSkip;
            }
        } else if (word == u"uc") {
            // The cap keeps a huge count from swallowing the text that follows.
            m_state.unicodeSkip = std::clamp(parameter.value_or(1), 0, 8);
        } else if (word == u"par" || word == u"sect" || word == u"page") {
            paragraphBreak();
        } else if (const auto symbol = characterForSymbolWord(word)) {
            emitCharacter(QChar(*symbol));
        } else if (word == u"fonttbl") {
            m_state.destination = Destination::FontTable;
            // No number yet, so a name that comes before any "\f" is not filed.
            m_fontNumber = -1;
            m_fontName.clear();
        } else if (word == u"colortbl") {
            m_state.destination = Destination::ColorTable;
            m_colors.clear(); // the first entry, usually empty, is the automatic colour
            resetColor();
        } else if (isSkippedDestination(word)) {
            m_state.destination = Destination::Skip;
        } else if (word == u"plain") {
            const int unicodeSkip = m_state.unicodeSkip;
            m_state = GroupState();
            m_state.unicodeSkip = unicodeSkip;
        } else if (word == u"pard") {
            setAlignment(Qt::AlignLeft);
        } else if (word == u"ql") {
            setAlignment(Qt::AlignLeft);
        } else if (word == u"qr") {
            setAlignment(Qt::AlignRight);
        } else if (word == u"qc") {
            setAlignment(Qt::AlignHCenter);
        } else if (word == u"qj") {
            setAlignment(Qt::AlignJustify);
        } else if (word == u"f") {
            m_state.font = parameter.value_or(-1);
        } else if (word == u"fs") {
            // Capped at 2000 points; a missing, zero or negative size leaves the current one.
            if (parameter && *parameter > 0)
                m_state.halfPoints = std::min(*parameter, 4000);
        } else if (word == u"b") {
            m_state.bold = on;
        } else if (word == u"i") {
            m_state.italic = on;
        } else if (word == u"strike") {
            m_state.strike = on;
        } else if (word == u"ul" || word == u"uld" || word == u"uldb" || word == u"ulw" || word == u"ulth") {
            // The underline styles listed here all become a plain underline.
            m_state.underline = on;
        } else if (word == u"ulnone") {
            m_state.underline = false;
        } else if (word == u"cf") {
            m_state.color = std::max(parameter.value_or(0), 0);
        }
    }

    void readCharacter(QChar character)
    {
        switch (m_state.destination) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            if (character == u';')
                commitFontName();
            else if (character >= u' ')
                m_fontName += character;
            return;
        case Destination::ColorTable:
            if (character == u';') {
                // The flag tells an empty entry, the automatic colour, from an explicit black
                // whose components are all 0.
                m_colors.append(m_colorHasComponent ? QColor(m_red, m_green, m_blue) : QColor());
                resetColor();
            }
            return;
        case Destination::Text:
            // Line ends in the source are layout of the file, not of the text; they stand in for no escaped character.
            if (isDroppedCharacter(character))
                return;
            emitCharacter(character);
            return;
        }
    }

    void emitCharacter(QChar character)
    {
        // Lets font names contain escaped characters.
        if (m_state.destination == Destination::FontTable)
            m_fontName += character;
        if (m_state.destination != Destination::Text)
            return;
        if (m_pendingSkip > 0) {
            --m_pendingSkip;
            return;
        }
        if (isDroppedCharacter(character))
            return;
        const QTextCharFormat format = currentFormat();
        // The old run must be inserted with its own format before the new format replaces it.
        if (format != m_runFormat) {
            flush();
            m_runFormat = format;
        }
        m_runText += character;
    }

    void paragraphBreak()
    {
        if (m_state.destination != Destination::Text)
            return;
        // The pending run belongs to the paragraph that ends here, so it goes in before the new
        // block.
        flush();
        m_cursor.insertBlock(QTextBlockFormat());
    }

    // Works on the block, not on the group state: it covers the whole current paragraph and is not
    // undone by a closing brace.
    void setAlignment(Qt::Alignment alignment)
    {
        if (m_state.destination != Destination::Text)
            return;
        flush();
        QTextBlockFormat format = m_cursor.blockFormat();
        format.setAlignment(alignment);
        m_cursor.setBlockFormat(format);
    }

    // Built from nothing each time; a font or colour index without an entry leaves the property
    // unset, so the document's default applies.
    QTextCharFormat currentFormat() const
    {
        QTextCharFormat format;
        const auto font = m_fonts.constFind(m_state.font);
        if (m_state.font >= 0 && font != m_fonts.cend() && !font->isEmpty())
            format.setFontFamilies({*font});
        // "\fs21" gives 10.5 points.
        if (m_state.halfPoints > 0)
            format.setFontPointSize(m_state.halfPoints / 2.0);
        if (m_state.bold)
            format.setFontWeight(QFont::Bold);
        if (m_state.italic)
            format.setFontItalic(true);
        if (m_state.underline)
            format.setFontUnderline(true);
        if (m_state.strike)
            format.setFontStrikeOut(true);
        if (m_state.color > 0 && m_state.color < m_colors.size() && m_colors.at(m_state.color).isValid())
            format.setForeground(m_colors.at(m_state.color));
        return format;
    }

    void flush()
    {
        if (m_runText.isEmpty())
            return;
        m_cursor.insertText(m_runText, m_runFormat);
        m_runText.clear();
    }

    void commitFontName()
    {
        // The first name given for a number wins; entries without a number or a name are dropped.
        if (m_fontNumber >= 0 && !m_fontName.trimmed().isEmpty() && !m_fonts.contains(m_fontNumber))
            m_fonts.insert(m_fontNumber, m_fontName.trimmed());
        m_fontName.clear();
    }

    void resetColor()
    {
        m_red = m_green = m_blue = 0;
        m_colorHasComponent = false;
    }

    QByteArrayView m_input;
    qsizetype m_position = 0;
    int m_depth = 0;
    bool m_finished = false;
    GroupState m_state;
    // States of the enclosing groups, innermost last.
    QList<GroupState> m_stack;
    int m_pendingSkip = 0;

    QHash<int, QString> m_fonts;
    int m_fontNumber = -1;
    QString m_fontName;
    // Holds the automatic colour from the start, so without a colour table every "\cf" index falls
    // outside or on entry 0.
    QList<QColor> m_colors = {QColor()};
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorHasComponent = false;

    std::unique_ptr<QTextDocument> m_document;
    QTextCursor m_cursor;
    // Text in m_runFormat that is not yet in the document; flush() must run before anything else
    // touches the cursor.
    QString m_runText;
    QTextCharFormat m_runFormat;
};

// Writes pure ASCII. The space after "\tab" and "\line" ends the word and is swallowed on reading.
void appendEscapedText(QByteArray &out, QStringView text)
{
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        if (code == u'\\' || code == u'{' || code == u'}') {
            out += '\\';
            out += char(code);
        } else if (code == u'\t') {
            out += "\\tab ";
        } else if (code == 0x2028 || code == 0x2029 || code == u'\n') {
            // Line separators inside a block become "\line", which leaves "\par" to mark block
            // ends alone.
            out += "\\line ";
        } else if (code == 0x00A0) {
            out += "\\~";
        } else if (isDroppedCharacter(character)) {
            continue;
        } else if (code < 0x80) {
            out += char(code);
        } else {
            out += "\\u" + QByteArray::number(int(qint16(code))) + '?';
        }
    }
}

// The semicolon would end the font table entry early. Both passes of the writer must get the
// family from here, or the index lookup would miss it.
QString fontFamily(const QTextCharFormat &format)
{
    const QStringList families = format.fontFamilies().toStringList();
    QString family = families.isEmpty() ? QString() : families.first();
    family.remove(u';');
    return family;
}

} // namespace

bool textLooksLikeRTF(const QString &text)
{
    return text.startsWith(RTFSignature);
}

std::unique_ptr<QTextDocument> attributedStringFromRTF(const QString &rtf)
{
    // Spares the conversion of a text that is too long anyway. The reader checks again in bytes,
    // so 6 million characters of three bytes each pass here but are refused there.
    if (rtf.size() > MaximumRTFLength)
        return nullptr;
    // The converted bytes live until the end of this statement, which covers the whole read.
    return Reader(rtf.toUtf8()).read();
}

std::unique_ptr<QTextDocument> attributedStringFromRTF(const QByteArray &rtf)
{
    return Reader(rtf).read();
}

QByteArray RTFFromAttributedString(const QTextDocument &text)
{
    QStringList fonts;
    QList<QColor> colors;
    // The first pass exists because the tables must stand before the text that refers to them.
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QString family = fontFamily(format);
            if (!family.isEmpty() && !fonts.contains(family))
                fonts.append(family);
            if (format.foreground().style() == Qt::SolidPattern) {
                // Brought to RGB in both passes, so that the lookup below finds the very value
                // stored here.
                const QColor color = format.foreground().color().toRgb();
                if (!colors.contains(color))
                    colors.append(color);
            }
        }
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0";
    if (!fonts.isEmpty()) {
        out += "{\\fonttbl";
        for (qsizetype index = 0; index < fonts.size(); ++index) {
            out += "{\\f" + QByteArray::number(index) + "\\fnil ";
            appendEscapedText(out, fonts.at(index));
            out += ";}";
        }
        out += '}';
    }
    if (!colors.isEmpty()) {
        // The leading semicolon is entry 0, the automatic colour, so the first collected colour
        // has index 1.
        out += "{\\colortbl;";
        for (const QColor &color : std::as_const(colors)) {
            out += "\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green()) +
                   "\\blue" + QByteArray::number(color.blue()) + ';';
        }
        out += '}';
    }
    out += '\n';

    bool firstBlock = true;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        // Written between blocks and not after the last, which would add an empty paragraph on
        // reading.
        if (!firstBlock)
            out += "\\par\n";
        firstBlock = false;
        // Resets the alignment for each block; left is then already in force and needs no word.
        out += "\\pard";
        const Qt::Alignment alignment = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (alignment == Qt::AlignRight)
            out += "\\qr";
        else if (alignment == Qt::AlignHCenter)
            out += "\\qc";
        else if (alignment == Qt::AlignJustify)
            out += "\\qj";
        out += ' ';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QByteArray properties;
            const QString family = fontFamily(format);
            if (!family.isEmpty())
                properties += "\\f" + QByteArray::number(fonts.indexOf(family));
            // Half points: 10.5 becomes 21. An unset size reads as 0 and is left out.
            if (format.fontPointSize() > 0)
                properties += "\\fs" + QByteArray::number(qRound(format.fontPointSize() * 2));
            // RTF knows only bold or not, so demi-bold and heavier weights are written as bold.
            if (format.fontWeight() >= QFont::DemiBold)
                properties += "\\b";
            if (format.fontItalic())
                properties += "\\i";
            if (format.fontUnderline())
                properties += "\\ul";
            if (format.fontStrikeOut())
                properties += "\\strike";
            // Shifted by one for the automatic colour at entry 0.
            if (format.foreground().style() == Qt::SolidPattern)
                properties += "\\cf" + QByteArray::number(colors.indexOf(format.foreground().color().toRgb()) + 1);
            // Each fragment gets its own group, so its properties end at the brace and need no
            // words to switch them off. Bold "Hi" at 12 points is "{\fs24\b Hi}".
            out += '{';
            // The space ends the last control word; without properties it would be read as text,
            // so none is written.
            if (!properties.isEmpty())
                out += properties + ' ';
            appendEscapedText(out, fragment.text());
            out += '}';
        }
    }
    out += "}\n";
    return out;
}

} // namespace TW
