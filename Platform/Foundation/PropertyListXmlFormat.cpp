/*
 * Converts property lists between XML text and QVariant trees. The Reader pulls tokens from a
 * QXmlStreamReader: nextElementToken moves between elements, readText gathers the content of
 * scalars and keys, and readValue picks a parse function by element name or recurses through the
 * array and dictionary readers. The Writer walks a tree the other way and appends indented lines
 * to one buffer. Both keep a failure text that stops the work and is turned into an Error at the
 * end, and any partial result is then dropped. The value formats of the two sides belong together:
 * a change to one must still be understood by the other.
 */
#include "PropertyListXmlFormat.h"

#include "Error.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace foundation {

namespace {

// The document type is named without an external identifier: readers need none, and none is ever fetched.
constexpr char Prologue[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist>\n"
                            "<plist version=\"1.0\">\n";
// Closes the plist element that Prologue leaves open.
constexpr char Epilogue[] = "</plist>\n";

// Reads one document. Methods agree on where the token stands: a value is entered on its start
// element and left on its own end element, so a container that meets an end element knows it is
// its own.
class Reader {
public:
    explicit Reader(const QByteArray &data) : m_xml(data) {}

    // A failure discards a result that was already complete, for instance when a second root
    // element follows the first.
    QVariant read(Error *error)
    {
        QVariant result = readDocument();
        // Picks up errors that only the stream reader has noticed, such as those found while
        // reading on after the root.
        if (m_failure.isEmpty() && m_xml.hasError())
            refuse(m_xml.errorString());
        if (!m_failure.isEmpty()) {
            if (error)
                *error = PropertyListSerialization::readError(
                    QStringLiteral("XML property list, line %1: %2").arg(m_xml.lineNumber()).arg(m_failure));
            return {};
        }
        return result;
    }

private:
    // The first reason wins. When nextElementToken refuses an entity, readDocument goes on to
    // refuse with "There is no root element.", and that must not hide the real cause.
    bool refuse(const QString &reason)
    {
        if (m_failure.isEmpty())
            m_failure = reason;
        return false;
    }

    QVariant refuseValue(const QString &reason)
    {
        refuse(reason);
        return {};
    }

    // Accepts a value inside a plist element and also a bare value as the root.
    QVariant readDocument()
    {
        if (!nextElementToken() || m_xml.tokenType() != QXmlStreamReader::StartElement)
            return refuseValue(QStringLiteral("There is no root element."));
        QVariant result;
        if (m_xml.name() == u"plist") {
            if (!nextElementToken() || m_xml.tokenType() != QXmlStreamReader::StartElement)
                return refuseValue(QStringLiteral("The plist element holds no value."));
            result = readValue(0);
            if (!result.isValid())
                return {};
            // readValue has stopped at the end of the value, so the next element token must be the
            // end of plist; a start element here is a second value.
            if (!nextElementToken() || m_xml.tokenType() != QXmlStreamReader::EndElement)
                return refuseValue(QStringLiteral("The plist element holds more than one value."));
        } else {
            result = readValue(0);
            if (!result.isValid())
                return {};
        }
        // Only comments and processing instructions may follow; the stream reader refuses anything else.
        while (!m_xml.atEnd() && !m_xml.hasError())
            m_xml.readNext();
        return result;
    }

    // Other encodings are not worth their risk: UTF-7, for one, can spell half of a surrogate pair.
    static bool isSupportedEncoding(QStringView name)
    {
        return name.isEmpty() || name.compare(u"UTF-8", Qt::CaseInsensitive) == 0 ||
               name.compare(u"UTF-16", Qt::CaseInsensitive) == 0;
    }

    // Advances to the next start or end element; white space, comments and processing instructions are
    // skipped, entities refused wherever they appear.
    bool nextElementToken()
    {
        // Returns true only with the token on a start or end element. False means that a reason is
        // recorded, so callers can return at once.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EndElement:
                return true;
            // This token comes before any element, so an unsupported encoding is refused before a
            // value is read.
            case QXmlStreamReader::StartDocument:
                if (!isSupportedEncoding(m_xml.documentEncoding()))
                    return refuse(QStringLiteral("The encoding “%1” is not supported; only UTF-8 and UTF-16 are.")
                                      .arg(m_xml.documentEncoding().left(40)));
                break;
            // Declared entities can expand to far more text than the document holds, so a single
            // declaration is enough to refuse it. A document type without any passes.
            case QXmlStreamReader::DTD:
                if (!m_xml.entityDeclarations().isEmpty())
                    return refuse(QStringLiteral("The document declares entities."));
                break;
            case QXmlStreamReader::EntityReference:
                return refuse(QStringLiteral("The document refers to the entity “%1”.").arg(m_xml.name()));
            case QXmlStreamReader::Characters:
                // Indentation between elements arrives as characters too and is passed over; the
                // quoted text is cut to 40 characters to keep the message short.
                if (!m_xml.isWhitespace())
                    return refuse(QStringLiteral("Text “%1” stands outside a value.").arg(m_xml.text().left(40)));
                break;
            case QXmlStreamReader::Invalid:
                return refuse(m_xml.errorString());
            default:
                break;
            }
        }
        return refuse(QStringLiteral("The document ends early."));
    }

    // Reads the text of the current element up to its end; a child element is refused.
    bool readText(QString &text)
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::Characters:
                // Appended, because a comment or a CDATA section splits the content into several
                // tokens: ab<!-- x -->cd reads as abcd.
                text += m_xml.text();
                break;
            case QXmlStreamReader::EndElement:
                // The UTF-16 decoder lets half of a surrogate pair through, and that is no text.
                if (!QStringView(text).isValidUtf16())
                    return refuse(QStringLiteral("The text of <%1> holds an unpaired surrogate.").arg(m_xml.name()));
                return true;
            case QXmlStreamReader::StartElement:
                return refuse(QStringLiteral("The element <%1> may not hold elements.").arg(m_xml.name()));
            case QXmlStreamReader::EntityReference:
                return refuse(QStringLiteral("The document refers to the entity “%1”.").arg(m_xml.name()));
            case QXmlStreamReader::Invalid:
                return refuse(m_xml.errorString());
            default:
                break;
            }
        }
        return refuse(QStringLiteral("The document ends early."));
    }

    // The current token is the value's start element; on return it is the value's end element.
    QVariant readValue(int depth)
    {
        // The outermost value has depth 0, so 512 levels of containers may surround a value. The
        // limit bounds the recursion through readArray and readDictionary.
        if (depth > PropertyListSerialization::MaximumDepth)
            return refuseValue(QStringLiteral("Values are nested deeper than %1 levels.")
                                   .arg(PropertyListSerialization::MaximumDepth));
        // Copied, because name() is a view into the stream reader that does not outlive the next
        // token, and the name is needed after the text was read.
        const QString name = m_xml.name().toString();
        if (name == u"dict")
            return readDictionary(depth);
        if (name == u"array")
            return readArray(depth);
        QString text;
        if (!readText(text))
            return {};
        QVariant value;
        // A parse function answers malformed text with an invalid QVariant, and so does a true or
        // false element that holds text; all of them share the message below.
        if (name == u"string")
            value = text;
        else if (name == u"data")
            value = parseData(text);
        else if (name == u"date")
            value = parseDate(text);
        else if (name == u"integer")
            value = parseInteger(text);
        else if (name == u"real")
            value = parseReal(text);
        else if (name == u"true" || name == u"false")
            value = text.trimmed().isEmpty() ? QVariant(name == u"true") : QVariant();
        else
            return refuseValue(QStringLiteral("<%1> is not a property-list value.").arg(name));
        if (!value.isValid())
            refuse(QStringLiteral("“%1” is not a valid <%2>.").arg(text.left(40), name));
        return value;
    }

    // readValue consumes each child's end element, so the end element met here closes the array.
    // Leaving the loop means nextElementToken has already recorded why.
    QVariant readArray(int depth)
    {
        QVariantList list;
        while (nextElementToken()) {
            if (m_xml.tokenType() == QXmlStreamReader::EndElement)
                return list;
            QVariant element = readValue(depth + 1);
            if (!element.isValid())
                return {};
            list.append(std::move(element));
        }
        return {};
    }

    // Expects strict pairs of a key and a value. If a key occurs twice, the later value replaces
    // the earlier one.
    QVariant readDictionary(int depth)
    {
        QVariantMap map;
        while (nextElementToken()) {
            if (m_xml.tokenType() == QXmlStreamReader::EndElement)
                return map;
            if (m_xml.name() != u"key")
                return refuseValue(QStringLiteral("<%1> stands where a <key> belongs.").arg(m_xml.name()));
            QString key;
            // Consumes the key up to its end element, so the next token is the value's start, or
            // the end of the dictionary if the value is missing.
            if (!readText(key))
                return {};
            if (!nextElementToken())
                return {};
            if (m_xml.tokenType() != QXmlStreamReader::StartElement)
                return refuseValue(QStringLiteral("The key “%1” has no value.").arg(key));
            QVariant element = readValue(depth + 1);
            if (!element.isValid())
                return {};
            map.insert(key, std::move(element));
        }
        return {};
    }

    static QVariant parseData(const QString &text)
    {
        QByteArray base64 = text.toLatin1();
        // Line breaks and indentation are removed first, since the decoder is told to abort on any
        // character outside the base64 alphabet.
        base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? QVariant(*decoded) : QVariant();
    }

    // Parts may be left out from the right and then take their lowest value: 2024-05Z is midnight
    // UTC on 1 May 2024. The final Z is required, so no other time zone can be given.
    static QVariant parseDate(const QString &text)
    {
        static const QRegularExpression pattern(
            QStringLiteral(R"(^(\d{4})(?:-(\d\d)(?:-(\d\d)(?:T(\d\d)(?::(\d\d)(?::(\d\d))?)?)?)?)?Z$)"));
        const QRegularExpressionMatch match = pattern.match(text.trimmed());
        if (!match.hasMatch())
            return {};
        // An optional group that took no part in the match has length 0, which selects the
        // default.
        const auto part = [&](int index, int missing) {
            return match.capturedLength(index) ? match.captured(index).toInt() : missing;
        };
        const QDate date(part(1, 0), part(2, 1), part(3, 1));
        const QTime time(part(4, 0), part(5, 0), part(6, 0));
        // The pattern checks only the number of digits; 30 February, hour 24 and year 0 are turned
        // away here.
        if (!date.isValid() || !time.isValid())
            return {};
        return QDateTime(date, time, Qt::UTC);
    }

    // Accepts a sign, then decimal digits or 0x and hexadecimal ones: -0x10 is -16. Sign and
    // magnitude are handled apart so that the full range of both qint64 and quint64 can be read.
    static QVariant parseInteger(const QString &text)
    {
        QString digits = text.trimmed();
        const bool negative = digits.startsWith(u'-');
        if (negative || digits.startsWith(u'+'))
            digits.remove(0, 1);
        int base = 10;
        if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) {
            base = 16;
            digits.remove(0, 2);
        }
        // Each remaining character must be a digit of the base, which stops a second sign as in
        // +-5 and a bare 0x.
        const bool wellFormed = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [&](QChar c) {
            return (c >= u'0' && c <= u'9') || (base == 16 && QStringLiteral("abcdefABCDEF").contains(c));
        });
        bool ok = false;
        // `ok` stays false for malformed digits and becomes false for a magnitude over 64 bits, so
        // one test covers both.
        const quint64 magnitude = wellFormed ? digits.toULongLong(&ok, base) : 0;
        if (!ok)
            return {};
        // Signed where it fits: 9223372036854775807 gives a qint64, 9223372036854775808 a quint64.
        if (!negative)
            return magnitude > quint64(std::numeric_limits<qint64>::max()) ? QVariant(magnitude)
                                                                           : QVariant(qint64(magnitude));
        // The negative range reaches one further than the positive one, so a magnitude of exactly
        // 2^63 is still allowed.
        if (magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
            return {};
        // Subtracting in unsigned arithmetic avoids the overflow that negating the smallest qint64
        // would cause: a magnitude of 5 wraps to 2^64 - 5, which converts to -5.
        return qint64(0 - magnitude);
    }

    // Understands nan, inf and infinity in any case and with an optional sign, which covers the
    // words formatReal writes. A sign before nan is dropped.
    static QVariant parseReal(const QString &text)
    {
        const QString trimmed = text.trimmed();
        QString word = trimmed.toLower();
        const bool negative = word.startsWith(u'-');
        if (negative || word.startsWith(u'+'))
            word.remove(0, 1);
        if (word == u"nan")
            return std::nan("");
        if (word == u"inf" || word == u"infinity")
            return negative ? -HUGE_VAL : HUGE_VAL;
        if (trimmed.isEmpty() || !std::all_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || QStringLiteral(".eE+-").contains(c);
            }))
            return {};
        bool ok = false;
        const double value = trimmed.toLatin1().toDouble(&ok);
        return ok ? QVariant(value) : QVariant();
    }

    QXmlStreamReader m_xml;
    // Reason for the first refusal; empty means that none was made.
    QString m_failure;
};

// Serves one document: m_failure is not cleared by write(), so each call to
// PropertyListXmlFormat::write uses a new Writer.
class Writer {
public:
    QByteArray write(const QVariant &root, Error *error)
    {
        m_out = Prologue;
        // A null root gets a message of its own, apart from the one for a null deeper in the tree.
        if (propertyListType(root) == PropertyListType::Null)
            m_failure = QStringLiteral("The root object is null.");
        else
            writeValue(root, 0);
        if (!m_failure.isEmpty()) {
            if (error)
                *error = PropertyListSerialization::writeError(QStringLiteral("XML property list: %1").arg(m_failure));
            return {};
        }
        m_out += Epilogue;
        return m_out;
    }

private:
    // Indents by one tab per level. The plist element does not count, so the root value starts at
    // the margin.
    void line(int depth, const QByteArray &text)
    {
        m_out.append(depth, '\t');
        m_out += text;
        m_out += '\n';
    }

    // `content` goes out as it is, so text must have passed through escaped() first.
    void element(int depth, const char *name, const QByteArray &content)
    {
        line(depth, '<' + QByteArray(name) + '>' + content + "</" + name + '>');
    }

    // Carriage returns are written as references: a reader would otherwise turn them into line feeds.
    QByteArray escaped(const QString &text)
    {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char32_t c = text.at(i).unicode();
            // Only a complete surrogate pair is copied, both units at once. An unpaired half falls
            // through the ranges below and is refused, just as readText refuses it.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += text.at(i);
                out += text.at(++i);
            } else if (c == u'&') {
                out += u"&amp;";
            } else if (c == u'<') {
                out += u"&lt;";
            } else if (c == u'>') {
                out += u"&gt;";
            } else if (c == u'\r') {
                out += u"&#13;";
            } else if (c == u'\t' || c == u'\n' || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD)) {
                out += text.at(i);
            } else {
                // XML has no way to spell most control characters, not even as references: U+0001
                // fails here. The caller still appends its line with empty content, but write()
                // drops the buffer once a failure is set.
                m_failure = QStringLiteral("The character U+%1 cannot be written in XML.")
                                .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
                return {};
            }
        }
        return out.toUtf8();
    }

    // Spells values so that parseReal gives them back, including the infinities and the sign of
    // zero.
    static QByteArray formatReal(double value)
    {
        if (std::isnan(value))
            return "nan";
        if (std::isinf(value))
            return value > 0 ? "+infinity" : "-infinity";
        // The shortest form drops the sign of zero.
        if (value == 0)
            return std::signbit(value) ? "-0" : "0";
        return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    }

    void writeData(int depth, const QByteArray &bytes)
    {
        line(depth, "<data>");
        // The platform's wrapping: 76 columns less the indentation, counting a tab as eight.
        const qsizetype lineLength = std::max(16, 76 - 8 * depth);
        // Four base64 characters hold three bytes: depth 0 gives 76 characters or 57 bytes a line,
        // depth 1 gives 68 or 51, and from depth 8 on it stays at 16 or 12. As the chunk is a
        // multiple of three, padding can occur only on the last line and the joined lines decode
        // as one run.
        const qsizetype chunk = lineLength / 4 * 3;
        for (qsizetype start = 0; start < bytes.size(); start += chunk)
            line(depth, bytes.mid(start, chunk).toBase64());
        line(depth, "</data>");
    }

    void writeDate(int depth, const QDateTime &value)
    {
        // The trailing Z promises UTC. Converting before the check of the year matters too, since
        // the conversion can move a time near New Year into another year.
        const QDateTime utc = value.toUTC();
        const QDate date = utc.date();
        const QTime time = utc.time(); // milliseconds are cut off: the format has none
        // The format has exactly four digits for the year, and parseDate expects as many.
        if (date.year() < 1 || date.year() > 9999) {
            m_failure = QStringLiteral("The year %1 cannot be written in XML.").arg(date.year());
            return;
        }
        element(depth, "date",
                QStringLiteral("%1-%2-%3T%4:%5:%6Z")
                    .arg(date.year(), 4, 10, QLatin1Char('0'))
                    .arg(date.month(), 2, 10, QLatin1Char('0'))
                    .arg(date.day(), 2, 10, QLatin1Char('0'))
                    .arg(time.hour(), 2, 10, QLatin1Char('0'))
                    .arg(time.minute(), 2, 10, QLatin1Char('0'))
                    .arg(time.second(), 2, 10, QLatin1Char('0'))
                    .toLatin1());
    }

    // Appends a value and, through recursion, whatever it contains. The depth limit is the
    // Reader's, so the Writer produces no nesting that the Reader would refuse.
    void writeValue(const QVariant &value, int depth)
    {
        // Once something has failed the rest of the tree is skipped, which is why the array loop
        // below needs no test of its own.
        if (!m_failure.isEmpty())
            return;
        if (depth > PropertyListSerialization::MaximumDepth) {
            m_failure =
                QStringLiteral("Values are nested deeper than %1 levels.").arg(PropertyListSerialization::MaximumDepth);
            return;
        }
        switch (propertyListType(value)) {
        case PropertyListType::String:
            element(depth, "string", escaped(value.toString()));
            break;
        case PropertyListType::Data:
            writeData(depth, value.toByteArray());
            break;
        case PropertyListType::Date:
            writeDate(depth, value.toDateTime());
            break;
        case PropertyListType::Integer:
            // The unsigned form is tried first and the signed one is the fallback; parseInteger
            // reads back both.
            if (const auto number = propertyListValue<quint64>(value))
                element(depth, "integer", QByteArray::number(*number));
            else
                element(depth, "integer", QByteArray::number(value.toLongLong()));
            break;
        case PropertyListType::Real:
            element(depth, "real", formatReal(value.toDouble()));
            break;
        case PropertyListType::Boolean:
            line(depth, value.toBool() ? "<true/>" : "<false/>");
            break;
        case PropertyListType::Array: {
            const QVariantList list = value.toList();
            // An empty container is written as one tag; the stream reader still reports a start
            // and an end for it, so it reads back as empty.
            if (list.isEmpty()) {
                line(depth, "<array/>");
                break;
            }
            line(depth, "<array>");
            for (const QVariant &item : list)
                writeValue(item, depth + 1);
            line(depth, "</array>");
            break;
        }
        case PropertyListType::Dictionary: {
            const QVariantMap map = value.toMap();
            if (map.isEmpty()) {
                line(depth, "<dict/>");
                break;
            }
            line(depth, "<dict>");
            // A QVariantMap iterates in key order, which makes the output the same for equal maps.
            // The test of m_failure keeps a later key from replacing the first reason, because
            // escaped() overwrites it.
            for (auto it = map.cbegin(); it != map.cend() && m_failure.isEmpty(); ++it) {
                element(depth + 1, "key", escaped(it.key()));
                writeValue(it.value(), depth + 1);
            }
            line(depth, "</dict>");
            break;
        }
        case PropertyListType::Null:
            m_failure = QStringLiteral("Null cannot be written in XML.");
            break;
        case PropertyListType::Unsupported:
            m_failure = QStringLiteral("A value of type %1 is not a property-list value.")
                            .arg(QString::fromLatin1(value.metaType().name()));
            break;
        }
    }

    QByteArray m_out;
    QString m_failure;
};

} // namespace

// Looks only at the beginning, so a character cut in two at byte 256 does not matter. Binary data
// in OpenStep text also starts with an angle bracket, but <0fbd> matches none of the three
// openings.
bool PropertyListXmlFormat::looksLikeXml(const QByteArray &data)
{
    const QByteArray head = data.left(256);
    QStringDecoder decoder(QStringDecoder::Utf8);
    if (head.startsWith("\xFE\xFF"))
        decoder = QStringDecoder(QStringDecoder::Utf16BE);
    else if (head.startsWith("\xFF\xFE"))
        decoder = QStringDecoder(QStringDecoder::Utf16LE);
    // Marks and leading white space are dropped for this test alone; the data itself goes to the
    // Reader unchanged.
    const QString text = QString(decoder(head)).remove(QChar::ByteOrderMark).trimmed();
    return text.startsWith(u"<?xml") || text.startsWith(u"<!") || text.startsWith(u"<plist");
}

QVariant PropertyListXmlFormat::read(const QByteArray &data, Error *error)
{
    // Repeated here for callers that do not come through PropertyListSerialization.
    if (data.size() > PropertyListSerialization::MaximumDataSize) {
        if (error)
            *error = PropertyListSerialization::readError(
                QStringLiteral("The data is larger than %1 bytes.").arg(PropertyListSerialization::MaximumDataSize));
        return {};
    }
    return Reader(data).read(error);
}

QByteArray PropertyListXmlFormat::write(const QVariant &propertyList, Error *error)
{
    return Writer().write(propertyList, error);
}

} // namespace foundation
