/*
 * Parses property-list text by recursive descent into QVariant maps, lists, strings and byte
 * arrays. decodeText first turns the bytes into a QString, then a Reader walks it with one shared
 * position: readObject looks at the next character and hands over to the dictionary, array, data
 * or string method, and the containers call back into it for nested values. An invalid QVariant,
 * an empty optional or false means failure and is passed straight up, while the first reason and
 * its position stay in the Reader until error() builds an Error from them. The two entry points
 * differ in how they treat blank text and roots that are not dictionaries.
 */
#include "PropertyListOpenStepFormat.h"

#include "Error.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"

#include <QtCore/QStringDecoder>

#include <optional>

namespace foundation {

namespace {

// ASCII only, so any other letter must be quoted. The slash counts, and comments are looked for
// only between tokens, so a//b read from its first letter is one string, while // at the start of
// a token opens a comment.
bool isBareStringCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'$' ||
           u == u'/' || u == u':' || u == u'.' || u == u'-';
}

// Gives -1 for anything but a hexadecimal digit; callers rely on the sign to find the end of a run
// of digits.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Holds the text, the read position and the first failure. The reading methods start at the
// current position and, on success, leave it just past what they consumed.
class Reader {
public:
    explicit Reader(QString text) : m_text(std::move(text)) {}

    // Whether nothing but white space and comments is there.
    bool isBlank() { return skipSpace() && atEnd(); }

    QVariant read()
    {
        // isBlank() may have moved the position already, so reading starts over.
        m_position = 0;
        if (!skipSpace())
            return {};
        if (atEnd())
            return refuseValue(QStringLiteral("There is no property list."));
        // Noted before readObject moves on, because only a root that began as a string can turn
        // out to be the first key of a table without braces.
        const bool startsWithString = current() == u'"' || current() == u'\'' || isBareStringCharacter(current());
        QVariant result = readObject(0);
        if (!result.isValid() || !skipSpace())
            return {};
        if (atEnd())
            return result;
        // For a = b; the root first reads as the string "a" and stops at the equals sign. The text
        // is then read again from the start as dictionary entries, with the end of the text as
        // terminator.
        if (startsWithString && (current() == u'=' || current() == u';')) {
            // A table of strings: a dictionary without its braces.
            m_position = 0;
            return readDictionaryContent(0, std::nullopt);
        }
        return refuseValue(QStringLiteral("Unexpected “%1” after the property list.").arg(current()));
    }

    Error error() const
    {
        const qsizetype line = m_text.left(m_failurePosition).count(u'\n') + 1;
        return PropertyListSerialization::readError(
            QStringLiteral("OpenStep property list, line %1: %2").arg(line).arg(m_failure));
    }

private:
    bool atEnd() const { return m_position >= m_text.size(); }
    QChar current() const { return m_text.at(m_position); }

    // Keeps the first reason, which lies closest to the fault, and ignores later ones from outer
    // levels. The constant false lets callers refuse and return in one statement.
    bool refuse(const QString &reason)
    {
        if (m_failure.isEmpty()) {
            m_failure = reason;
            m_failurePosition = std::min(m_position, m_text.size());
        }
        return false;
    }

    QVariant refuseValue(const QString &reason)
    {
        refuse(reason);
        return {};
    }

    std::optional<QString> refuseString(const QString &reason)
    {
        refuse(reason);
        return std::nullopt;
    }

    // Skips white space and comments; false only for a comment left open.
    bool skipSpace()
    {
        // Loops because white space and comments may follow one another in any order.
        while (!atEnd()) {
            if (current().isSpace()) {
                ++m_position;
            } else if (QStringView(m_text).mid(m_position, 2) == u"//") {
                const qsizetype end = m_text.indexOf(u'\n', m_position);
                // A line comment on the last line may end with the text instead of a line feed.
                m_position = end < 0 ? m_text.size() : end + 1;
            } else if (QStringView(m_text).mid(m_position, 2) == u"/*") {
                const qsizetype end = m_text.indexOf(u"*/", m_position + 2);
                if (end < 0)
                    return refuse(QStringLiteral("A comment is not closed."));
                m_position = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Reads one value of any kind. The root has depth 0 and each container adds one, so depth 512
    // is still read and 513 is refused, which bounds the recursion and thus the stack. An empty
    // quoted string is a valid QVariant and is not mistaken for a failure.
    QVariant readObject(int depth)
    {
        if (depth > PropertyListSerialization::MaximumDepth)
            return refuseValue(QStringLiteral("Values are nested deeper than %1 levels.")
                                   .arg(PropertyListSerialization::MaximumDepth));
        if (!skipSpace())
            return {};
        if (atEnd())
            return refuseValue(QStringLiteral("The property list ends where a value belongs."));
        const QChar c = current();
        if (c == u'{') {
            // The brace is consumed here and not in readDictionaryContent, which also serves
            // tables that have none.
            ++m_position;
            return readDictionaryContent(depth, u'}');
        }
        if (c == u'(')
            return readArray(depth);
        if (c == u'<')
            return readData();
        if (auto text = readString())
            return *text;
        return {};
    }

    // Entries up to `terminator`, or to the end of the text when there is none.
    QVariant readDictionaryContent(int depth, std::optional<QChar> terminator)
    {
        // A key that occurs twice keeps its last value, since insert replaces the earlier one.
        QVariantMap map;
        const auto atTerminator = [&] { return terminator ? !atEnd() && current() == *terminator : atEnd(); };
        while (true) {
            if (!skipSpace())
                return {};
            // Tested before the end of the text is refused: without a terminator that end is the
            // regular way out, with one it means the brace is missing.
            if (atTerminator())
                break;
            if (atEnd())
                return refuseValue(QStringLiteral("A dictionary is not closed."));
            const std::optional<QString> key = readString();
            if (!key)
                return {};
            if (!skipSpace())
                return {};
            if (!atEnd() && current() == u';') {
                // "key"; stands for "key" = "key";
                ++m_position;
                map.insert(*key, *key);
                continue;
            }
            if (atEnd() || current() != u'=')
                return refuseValue(QStringLiteral("The key “%1” is not followed by “=”.").arg(*key));
            ++m_position;
            QVariant value = readObject(depth + 1);
            if (!value.isValid() || !skipSpace())
                return {};
            map.insert(*key, std::move(value));
            // { a = 1 } passes because the brace follows the value, but { a = 1 b = 2 } is refused
            // at b.
            if (!atEnd() && current() == u';')
                ++m_position;
            else if (!atTerminator()) // the last entry may go without its semicolon
                return refuseValue(QStringLiteral("The value of “%1” is not followed by “;”.").arg(*key));
        }
        // Steps over the closing brace; a table without braces has nothing left to step over.
        if (terminator)
            ++m_position;
        return map;
    }

    // Called with the position on the opening parenthesis. () gives an empty list and (a,) a list
    // of one, but (,) is refused because readObject finds no value at the comma.
    QVariant readArray(int depth)
    {
        ++m_position; // (
        QVariantList list;
        while (true) {
            if (!skipSpace())
                return {};
            if (!atEnd() && current() == u')')
                break; // also after a trailing comma
            QVariant element = readObject(depth + 1);
            if (!element.isValid() || !skipSpace())
                return {};
            list.append(std::move(element));
            if (atEnd())
                return refuseValue(QStringLiteral("An array is not closed."));
            // The closing parenthesis is left in place for the test at the top of the loop, so
            // both ways to end an array share one exit.
            if (current() == u',')
                ++m_position;
            else if (current() != u')')
                return refuseValue(QStringLiteral("Unexpected “%1” in an array.").arg(current()));
        }
        ++m_position;
        return list;
    }

    // White space may stand between bytes but not inside one: <0f bd> gives two bytes, <0 f> is
    // refused. Comments are not skipped here, so a slash is refused like any other character that
    // is no digit. <> gives empty data.
    QVariant readData()
    {
        ++m_position; // <
        QByteArray bytes;
        while (true) {
            if (atEnd())
                return refuseValue(QStringLiteral("Data is not closed."));
            if (current().isSpace()) {
                ++m_position;
                continue;
            }
            if (current() == u'>')
                break;
            const int high = hexValue(current());
            // A lone digit at the very end of the text has no partner; -1 sends it to the same
            // refusal as a wrong character.
            const int low = m_position + 1 < m_text.size() ? hexValue(m_text.at(m_position + 1)) : -1;
            if (high < 0 || low < 0)
                return refuseValue(QStringLiteral("Data holds something other than pairs of hexadecimal digits."));
            // For bd the digits are 11 and 13, giving 11 * 16 + 13 = 189.
            bytes.append(char(high << 4 | low));
            m_position += 2;
        }
        ++m_position;
        return bytes;
    }

    // Serves keys and values alike. Failure is an empty optional, so "" can be returned as a
    // proper empty string.
    std::optional<QString> readString()
    {
        if (atEnd())
            return refuseString(QStringLiteral("The property list ends where a string belongs."));
        const QChar quote = current();
        if (quote != u'"' && quote != u'\'') {
            const qsizetype start = m_position;
            while (!atEnd() && isBareStringCharacter(current()))
                ++m_position;
            // No character was taken, so this is neither a bare string nor anything readObject
            // knows, such as a stray comma or bracket.
            if (m_position == start)
                return refuseString(QStringLiteral("Unexpected “%1”.").arg(current()));
            return m_text.mid(start, m_position - start);
        }
        const qsizetype start = m_position++;
        QString text;
        while (!atEnd() && current() != quote) {
            // The character is consumed before it is examined, and readEscape consumes the one
            // after a backslash, so an escaped quote never reaches the loop condition that ends
            // the string.
            QChar c = m_text.at(m_position++);
            if (c == u'\\') {
                // A backslash as the last character leaves the string open; the check after the
                // loop reports it.
                if (atEnd())
                    break;
                if (!readEscape(text))
                    return std::nullopt;
            } else {
                text += c;
            }
        }
        if (atEnd()) {
            // Back to the opening quote, so that the error names the line where the string starts
            // and not the last line of the text.
            m_position = start;
            return refuseString(QStringLiteral("A quoted string is not closed."));
        }
        ++m_position;
        return text;
    }

    // The character after a backslash.
    bool readEscape(QString &text)
    {
        // The caller has made sure that a character is left.
        const QChar c = m_text.at(m_position++);
        switch (c.unicode()) {
        case u'a':
            text += QChar(7);
            return true;
        case u'b':
            text += QChar(8);
            return true;
        case u'f':
            text += QChar(12);
            return true;
        case u'n':
            text += QChar(10);
            return true;
        case u'r':
            text += QChar(13);
            return true;
        case u't':
            text += QChar(9);
            return true;
        case u'v':
            text += QChar(11);
            return true;
        case u'U':
        case u'u': {
            int value = 0;
            int digits = 0;
            // Takes at most four digits: \U00e9 gives 14 * 16 + 9 = 233, and a fifth digit would
            // be ordinary text. The result is a single UTF-16 unit, so a character beyond U+FFFF
            // takes two escapes, one for each surrogate.
            for (; digits < 4 && !atEnd() && hexValue(current()) >= 0; ++digits)
                value = value << 4 | hexValue(m_text.at(m_position++));
            if (digits == 0)
                return refuse(QStringLiteral("“\\%1” is not followed by hexadecimal digits.").arg(c));
            text += QChar(char16_t(value));
            return true;
        }
        default:
            break;
        }
        // One to three octal digits: \101 grows from 1 to 8 to 65, the letter A, and in \1012 the
        // 2 is plain text.
        if (c >= u'0' && c <= u'7') {
            int value = c.unicode() - u'0';
            for (int digits = 1; digits < 3 && !atEnd() && current() >= u'0' && current() <= u'7'; ++digits)
                value = value << 3 | (m_text.at(m_position++).unicode() - u'0');
            // Octal escapes above 127 stand for a legacy 8-bit encoding that text files no longer use.
            if (value > 127)
                return refuse(QStringLiteral("The octal escape \\%1 is not ASCII.").arg(value, 0, 8));
            text += QChar(value);
            return true;
        }
        text += c; // quotes, the backslash and anything else stand for themselves
        return true;
    }

    QString m_text;
    // Index of the next unread character; equal to the size of the text at its end.
    qsizetype m_position = 0;
    // Empty as long as nothing was refused, which is how refuse() knows the first failure.
    QString m_failure;
    qsizetype m_failurePosition = 0;
};

// A byte-order mark selects UTF-16 in either byte order; without one the bytes must be UTF-8.
// Empty, with `error` set if given, when they do not decode.
std::optional<QString> decodeText(const QByteArray &data, Error *error)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    if (data.startsWith("\xFE\xFF"))
        decoder = QStringDecoder(QStringDecoder::Utf16BE);
    else if (data.startsWith("\xFF\xFE"))
        decoder = QStringDecoder(QStringDecoder::Utf16LE);
    // The conversion to QString is what runs the decoder, so hasError() tells nothing before this
    // line.
    QString text = decoder(data);
    if (decoder.hasError()) {
        if (error)
            *error = PropertyListSerialization::readError(
                QStringLiteral("OpenStep property list: the text is not valid UTF-8 or UTF-16."));
        return std::nullopt;
    }
    // A mark that survived decoding is neither white space nor a bare character and would be
    // refused as unexpected.
    if (text.startsWith(QChar::ByteOrderMark))
        text.remove(0, 1);
    return text;
}

} // namespace

QVariant PropertyListOpenStepFormat::read(const QByteArray &data, Error *error)
{
    // decodeText reports its own failure; the Reader's error is fetched only for text that was
    // decoded. On success `error` is left alone.
    const std::optional<QString> text = decodeText(data, error);
    if (!text)
        return {};
    Reader reader(*text);
    QVariant result = reader.read();
    if (!result.isValid() && error)
        *error = reader.error();
    return result;
}

// An empty map comes back both for a blank table and for a failure, so only `error` tells them
// apart.
QVariantMap PropertyListOpenStepFormat::readStringsTable(const QByteArray &data, Error *error)
{
    const std::optional<QString> text = decodeText(data, error);
    if (!text)
        return {};
    Reader reader(*text);
    // Has to come before read(), which refuses text without any value.
    if (reader.isBlank())
        return {};
    const QVariant result = reader.read();
    if (!result.isValid()) {
        if (error)
            *error = reader.error();
        return {};
    }
    // A lone string or an array is a sound property list but has no keys to look up.
    if (propertyListType(result) != PropertyListType::Dictionary) {
        if (error)
            *error = PropertyListSerialization::readError(
                QStringLiteral("OpenStep property list: a table of strings must be a dictionary."));
        return {};
    }
    return result.toMap();
}

} // namespace foundation
