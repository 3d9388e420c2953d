#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

// Header field names and values as a message carries them.
using KPXHTTPHeaderFields = QMap<QString, QString>;

// The captured bytes of one HTTP/1.x request or response, cut into start line, header fields and body. The body is
// whatever follows the header, as it arrived (still chunked or compressed). A plain value; any thread.
class KPXProtobufHTTPMessage {
public:
    // Nothing when the header is incomplete or its start line or a field line is malformed.
    static std::optional<KPXProtobufHTTPMessage> messageWithData(const QByteArray &data, bool isRequest);

    bool isRequest() const { return m_isRequest; }
    QByteArray requestMethod() const { return m_requestMethod; }
    // The request target as a URL: absolute, or a bare path.
    QUrl requestURL() const { return m_requestURL; }
    int statusCode() const { return m_statusCode; }
    // Repeated fields are joined with ", ".
    KPXHTTPHeaderFields allHeaderFields() const { return m_headerFields; }
    // The value of the field named so in any letter case; null when it is absent.
    QString headerFieldValue(const QString &name) const;
    QByteArray body() const { return m_body; }
    // The bytes the message was read from.
    QByteArray serializedData() const { return m_data; }

private:
    QByteArray m_data;
    bool m_isRequest = true;
    QByteArray m_requestMethod;
    QUrl m_requestURL;
    int m_statusCode = 0;
    KPXHTTPHeaderFields m_headerFields;
    QByteArray m_body;
};

// The value of the header field named so in any letter case; null when it is absent.
QString KPXHeaderFieldValue(const KPXHTTPHeaderFields &fields, const QString &name);
