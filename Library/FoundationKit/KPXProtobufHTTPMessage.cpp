/*
 * Cuts the captured bytes of one HTTP/1.x message into start line, header fields and body, and
 * looks fields up by name. Parsing finds the blank line first, checks the line ends, then reads
 * the start line as a request or response as the caller says, and last folds the field lines into
 * a map. It gives either a complete message or nothing.
 */
#include "KPXProtobufHTTPMessage.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QList>

#include <algorithm>
#include <cctype>

namespace {

const QByteArray LineEnd = QByteArrayLiteral("\r\n");
const QByteArray HeaderEnd = QByteArrayLiteral("\r\n\r\n");

bool isHTTP1Version(QByteArrayView version)
{
    // The size test comes first, so index 7, the digit after "HTTP/1.", exists. The cast to uchar
    // matters because isdigit is undefined for negative values.
    return version.size() == 8 && version.startsWith("HTTP/1.") && std::isdigit(uchar(version.at(7)));
}

bool isToken(QByteArrayView text)
{
    // Rejects control characters, spaces, colons and bytes outside ASCII; other punctuation
    // passes.
    return !text.isEmpty() && std::none_of(text.begin(), text.end(), [](char character) {
        return uchar(character) <= ' ' || uchar(character) >= 0x7F || character == ':';
    });
}

} // namespace

std::optional<KPXProtobufHTTPMessage> KPXProtobufHTTPMessage::messageWithData(const QByteArray &data, bool isRequest)
{
    const qsizetype headerEnd = data.indexOf(HeaderEnd);
    if (headerEnd < 0)
        return std::nullopt;
    // The header is cut before its closing blank line, so the last line has no line end left while
    // the earlier ones keep their carriage return.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');

    KPXProtobufHTTPMessage message;
    message.m_data = data;
    message.m_isRequest = isRequest;
    message.m_body = data.mid(headerEnd + HeaderEnd.size());
    if (message.m_body.isNull())
        message.m_body = QByteArray("");

    // Every line but the last still carries the carriage return of its line end.
    const auto line = [&](qsizetype index) {
        const QByteArray &text = lines.at(index);
        return index + 1 < lines.size() ? text.chopped(text.endsWith('\r') ? 1 : 0) : text;
    };
    for (qsizetype index = 0; index + 1 < lines.size(); ++index) {
        if (!lines.at(index).endsWith('\r'))
            return std::nullopt; // a bare line feed inside the header
    }

    // A request line must have exactly three parts, so a space inside the target fails. A status
    // line needs only two, as the reason may hold spaces or be missing: "HTTP/1.1 404 Not Found"
    // splits into four parts, and the second is the code.
    const QList<QByteArray> startLine = line(0).split(' ');
    if (isRequest) {
        if (startLine.size() != 3 || !isToken(startLine.at(0)) || startLine.at(1).isEmpty() ||
            !isHTTP1Version(startLine.at(2)))
            return std::nullopt;
        message.m_requestMethod = startLine.at(0);
        message.m_requestURL = QUrl::fromEncoded(startLine.at(1));
        if (!message.m_requestURL.isValid())
            return std::nullopt;
    } else {
        if (startLine.size() < 2 || !isHTTP1Version(startLine.at(0)) || startLine.at(1).size() != 3)
            return std::nullopt;
        bool isNumber = false;
        message.m_statusCode = startLine.at(1).toInt(&isNumber);
        if (!isNumber)
            return std::nullopt;
    }

    QString lastName;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray text = line(index);
        // A line starting with a blank continues the field before it and is joined to it with one
        // space. After "A: 1" and "A: 2", a line " 3" makes the value "1, 2 3".
        if (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
            if (lastName.isNull())
                return std::nullopt;
            message.m_headerFields[lastName] += u' ' + QString::fromLatin1(text.trimmed());
            continue;
        }
        const qsizetype colon = text.indexOf(':');
        // Only the first colon separates, so "Host: a:80" gives the value "a:80". An empty name or
        // a space before the colon fails the message.
        if (colon <= 0 || !isToken(QByteArrayView(text).first(colon)))
            return std::nullopt;
        const QString name = QString::fromLatin1(text.first(colon));
        const QString value = QString::fromLatin1(text.mid(colon + 1).trimmed());
        // This lookup is case-sensitive, so repeats are joined only when spelled alike; "Accept"
        // and "accept" stay two entries.
        auto existing = message.m_headerFields.find(name);
        if (existing == message.m_headerFields.end())
            message.m_headerFields.insert(name, value);
        else
            *existing += QStringLiteral(", ") + value;
        lastName = name;
    }
    return message;
}

QString KPXProtobufHTTPMessage::headerFieldValue(const QString &name) const
{
    return KPXHeaderFieldValue(m_headerFields, name);
}

QString KPXHeaderFieldValue(const KPXHTTPHeaderFields &fields, const QString &name)
{
    // The map orders keys by exact case, so its own lookup can't ignore case; the scan returns the
    // first match in key order.
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        // A null result means the field is absent, so a field present with a null value is
        // returned as an empty string instead.
        if (field.key().compare(name, Qt::CaseInsensitive) == 0)
            return field.value().isNull() ? QString("") : field.value();
    }
    return {};
}
