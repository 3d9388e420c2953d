#pragma once

#include "KPXInterpretedField.h"
#include "KPXMutableOrderedView.h"
#include "KPXProtobufHTTPMessage.h"
#include "KPXProtocolBufferInterpretedFieldsTransformer.h"

#include <QtCore/QUrl>

#include <memory>
#include <optional>
#include <variant>

inline const QString KPXMessageTypeRequest = QStringLiteral("KPXMessageTypeRequest");
inline const QString KPXMessageTypeResponse = QStringLiteral("KPXMessageTypeResponse");
inline const QString KPXMessageTypeUnknown = QStringLiteral("KPXMessageTypeUnknown");

// One protocol-buffer message carried in the body of an HTTP exchange: its interpreted fields, the transformer
// that reads the body, and the HTTP side (a request to send again, or the response it came from), with notes and
// answering messages beside it. Made from captured HTTP bytes, a bare body or a request; fields are found and
// edited by dotted label paths. Main thread only.
class KPXMessage : public std::enable_shared_from_this<KPXMessage> {
    struct Passkey {};

public:
    using Transformer = KPXProtocolBufferInterpretedFieldsTransformer;

    struct HTTPRequest {
        QUrl url;
        QByteArray httpMethod = QByteArrayLiteral("GET");
        KPXHTTPHeaderFields allHTTPHeaderFields;
        QByteArray httpBody;
    };
    struct HTTPResponse {
        QUrl url;
        int statusCode = 0;
        KPXHTTPHeaderFields allHeaderFields;
    };
    // What a field path passes through: the message itself or a field with subfields.
    using FieldContainer = std::variant<std::monostate, KPXMessage *, std::shared_ptr<KPXInterpretedField>>;

    // Decompressed bodies stop here; a message body beyond it is treated as corrupt.
    static constexpr qint64 MaximumInflatedBodyLength = qint64(64) << 20;

    explicit KPXMessage(Passkey);

    // A request message with no fields; nothing without a transformer.
    static std::shared_ptr<KPXMessage> emptyMessageWithURLRequest(const HTTPRequest &request,
                                                                  std::shared_ptr<Transformer> rootTransformer);
    // The body's fields exactly as the bytes arrived (no decompression); nothing for null bytes.
    static std::shared_ptr<KPXMessage> messageWithHTTPResponse(const HTTPResponse &response, const QByteArray &bodyData,
                                                               std::shared_ptr<Transformer> rootTransformer = {});
    // Captured HTTP bytes, else a bare body.
    static std::shared_ptr<KPXMessage> messageWithData(const QByteArray &data,
                                                       std::shared_ptr<Transformer> rootTransformer = {});
    // The bytes of a whole HTTP/1.x request or response; the body is dechunked and decompressed as needed.
    static std::shared_ptr<KPXMessage> messageWithHTTPData(const QByteArray &data,
                                                           std::shared_ptr<Transformer> rootTransformer = {});
    static std::shared_ptr<KPXMessage> messageWithBodyData(const QByteArray &data,
                                                           std::shared_ptr<Transformer> rootTransformer = {});
    // At most one HTTP source (raises NSInvalidArgumentException otherwise); nothing without fields or transformer,
    // or for a request whose URL has no host and whose header names none.
    static std::shared_ptr<KPXMessage> messageWithHTTPMessage(const std::optional<KPXProtobufHTTPMessage> &httpMessage,
                                                              const std::optional<HTTPRequest> &urlRequest,
                                                              const std::optional<HTTPResponse> &urlResponse,
                                                              const std::optional<KPXInterpretedFieldList> &subfields,
                                                              std::shared_ptr<Transformer> rootTransformer);

    // The payload of a chunked body; nothing when it is malformed or lacks its final chunk.
    static std::optional<QByteArray> dechunkedData(const QByteArray &body);

    QString messageType() const { return m_messageType; }
    QByteArray protocolBufferData() const;
    // The base request with the fields' encoding as body and a matching Content-Length; nothing without one.
    std::optional<HTTPRequest> URLRequest() const;

    KPXHTTPHeaderFields allHTTPHeaderFields() const { return m_allHTTPHeaderFields; }
    void setAllHTTPHeaderFields(const KPXHTTPHeaderFields &fields) { m_allHTTPHeaderFields = fields; }
    std::shared_ptr<Transformer> rootTransformer() const { return m_rootTransformer; }
    // The fields are carried over through their bytes; a transformer that cannot read them leaves no fields.
    void setRootTransformer(std::shared_ptr<Transformer> rootTransformer);
    const std::optional<HTTPRequest> &baseURLRequest() const { return m_baseURLRequest; }
    const std::optional<HTTPResponse> &httpResponse() const { return m_httpResponse; }
    const std::optional<KPXProtobufHTTPMessage> &httpMessageResponse() const { return m_httpMessageResponse; }
    QByteArray commentsData() const { return m_commentsData; }
    void setCommentsData(const QByteArray &commentsData) { m_commentsData = commentsData; }

    const KPXInterpretedFieldList &subfields() const { return m_subfields; }
    qsizetype countOfSubfields() const { return m_subfields.size(); }
    void insertObjectInSubfieldsAtIndex(std::shared_ptr<KPXInterpretedField> field, qsizetype index);
    KPXInterpretedFieldList subfieldsAtIndexes(const QList<qsizetype> &indexes) const;
    void removeObjectFromSubfieldsAtIndex(qsizetype index);
    KPXMutableOrderedView<std::shared_ptr<KPXInterpretedField>> mutableSubfields();
    const QList<std::shared_ptr<KPXMessage>> &responseMessages() const { return m_responseMessages; }
    qsizetype countOfResponseMessages() const { return m_responseMessages.size(); }
    QList<std::shared_ptr<KPXMessage>> responseMessagesAtIndexes(const QList<qsizetype> &indexes) const;
    void insertObjectInResponseMessagesAtIndex(std::shared_ptr<KPXMessage> message, qsizetype index);
    void removeObjectFromResponseMessagesAtIndex(qsizetype index);
    KPXMutableOrderedView<std::shared_ptr<KPXMessage>> mutableResponseMessages();

    // The fields reached by following the labels of the path level by level. `lastSingleFieldContainer` receives
    // what the last step started from when that was exactly one message or field, else std::monostate.
    KPXInterpretedFieldList fieldsForFieldPath(const QString &fieldPath,
                                               FieldContainer *lastSingleFieldContainer = nullptr) const;
    // Nil when nothing matches, the value for one match, a QVariantList of values for several.
    QVariant valueForFieldPath(const QString &fieldPath) const;
    // A QVariantList gives one value per matched field; a list of a different length removes the surplus fields
    // or adds new ones after the last match. Raises NSInvalidArgumentException where that cannot be done.
    void setValueForFieldPath(const QVariant &value, const QString &fieldPath);

    // Fields and response messages copied deeply; the HTTP side, transformer, headers and comments carried over.
    std::shared_ptr<KPXMessage> copy() const;

    // The message as a property list (HTTP side, header fields, fields, transformer, comments, response messages),
    // and back: nothing for an archive that does not hold a readable message. Archives are outside input.
    QVariantMap archive() const;
    static std::shared_ptr<KPXMessage> messageWithArchive(const QVariantMap &archive);

private:
    static std::shared_ptr<KPXMessage> messageWithArchive(const QVariantMap &archive, int depth);

    QString m_messageType = KPXMessageTypeUnknown;
    KPXInterpretedFieldList m_subfields;
    std::shared_ptr<Transformer> m_rootTransformer;
    KPXHTTPHeaderFields m_allHTTPHeaderFields;
    std::optional<HTTPRequest> m_baseURLRequest;
    std::optional<HTTPResponse> m_httpResponse;
    std::optional<KPXProtobufHTTPMessage> m_httpMessageResponse;
    QByteArray m_commentsData = QByteArray("");
    QList<std::shared_ptr<KPXMessage>> m_responseMessages;
};
