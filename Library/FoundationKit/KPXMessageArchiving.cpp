/*
 * Turns a message into a nested map of property-list values and builds an equal tree of objects
 * back from such a map. Writing goes from the message down through the small request, response and
 * header helpers, and nested response messages call the same writer again. Reading checks each
 * part first, hands the parts together to the message factory, and only then sets the header
 * fields, comments and nested responses on the result. A malformed part mostly fails the whole
 * read with null, but an unusable transformer or comments entry is dropped and the rest is kept.
 */
#include "KPXMessage.h"

#include "Exception.h"
#include "PropertyList.h"

namespace {

const QString HTTPMessageResponseDataKey = QStringLiteral("httpMessageResponseData");
const QString HTTPResponseKey = QStringLiteral("httpResponse");
const QString BaseURLRequestKey = QStringLiteral("baseURLRequest");
const QString AllHTTPHeaderFieldsKey = QStringLiteral("allHTTPHeaderFields");
const QString SubfieldsKey = QStringLiteral("subfields");
const QString RootTransformerKey = QStringLiteral("rootTransformer");
const QString CommentsDataKey = QStringLiteral("commentsData");
const QString ResponseMessagesKey = QStringLiteral("responseMessages");

const QString URLKey = QStringLiteral("url");
const QString HTTPMethodKey = QStringLiteral("httpMethod");
const QString HTTPBodyKey = QStringLiteral("httpBody");
const QString StatusCodeKey = QStringLiteral("statusCode");
const QString AllHeaderFieldsKey = QStringLiteral("allHeaderFields");

// Response messages nest; an archive from elsewhere must not run the stack out.
constexpr int MaximumArchiveDepth = 100;

QVariantMap headerFieldsArchive(const KPXHTTPHeaderFields &fields)
{
    QVariantMap archive;
    for (auto field = fields.cbegin(); field != fields.cend(); ++field)
        archive.insert(field.key(), field.value());
    return archive;
}

// One value that is not a string rejects the whole map, so a caller gets either every field or
// nothing.
std::optional<KPXHTTPHeaderFields> headerFieldsWithArchive(const QVariant &archive)
{
    const auto map = foundation::propertyListValue<QVariantMap>(archive);
    if (!map)
        return std::nullopt;
    KPXHTTPHeaderFields fields;
    for (auto field = map->cbegin(); field != map->cend(); ++field) {
        const auto value = foundation::propertyListValue<QString>(field.value());
        if (!value)
            return std::nullopt;
        fields.insert(field.key(), *value);
    }
    return fields;
}

QVariantMap requestArchive(const KPXMessage::HTTPRequest &request)
{
    // A null body is written as empty bytes, so the key is present in each request archive and a
    // request without a body looks the same there as one with an empty body.
    return {{URLKey, request.url.toString(QUrl::FullyEncoded)},
            {HTTPMethodKey, QString::fromLatin1(request.httpMethod)},
            {AllHTTPHeaderFieldsKey, headerFieldsArchive(request.allHTTPHeaderFields)},
            {HTTPBodyKey, request.httpBody.isNull() ? QByteArray("") : request.httpBody}};
}

std::optional<KPXMessage::HTTPRequest> requestWithArchive(const QVariantMap &archive)
{
    const auto url = foundation::propertyListValue<QString>(archive, URLKey);
    const auto method = foundation::propertyListValue<QString>(archive, HTTPMethodKey);
    // The default empty map makes a missing key mean "no header fields", while a key that holds
    // something other than a map of strings still fails the request.
    const auto fields = headerFieldsWithArchive(archive.value(AllHTTPHeaderFieldsKey, QVariantMap()));
    if (!url || !method || !fields)
        return std::nullopt;
    KPXMessage::HTTPRequest request;
    request.url = QUrl(*url, QUrl::StrictMode);
    // Latin-1 maps each byte to one character and back, so the method's bytes survive the trip
    // through a string.
    request.httpMethod = method->toLatin1();
    request.allHTTPHeaderFields = *fields;
    // Unlike the URL and method, the body is optional: when missing or of another type it becomes
    // null bytes and the request is still returned.
    request.httpBody = foundation::propertyListValue<QByteArray>(archive, HTTPBodyKey).value_or(QByteArray());
    return request;
}

QVariantMap responseArchive(const KPXMessage::HTTPResponse &response)
{
    return {{URLKey, response.url.toString(QUrl::FullyEncoded)},
            {StatusCodeKey, response.statusCode},
            {AllHeaderFieldsKey, headerFieldsArchive(response.allHeaderFields)}};
}

std::optional<KPXMessage::HTTPResponse> responseWithArchive(const QVariantMap &archive)
{
    const auto url = foundation::propertyListValue<QString>(archive, URLKey);
    const auto statusCode = foundation::propertyListValue<qint64>(archive, StatusCodeKey);
    const auto fields = headerFieldsWithArchive(archive.value(AllHeaderFieldsKey, QVariantMap()));
    // The range is checked on the 64-bit number, before it is narrowed to int below. Otherwise
    // 4294967496, which is 2^32 + 200, could wrap round and pass as status 200. The test for a
    // missing code must stay ahead of the dereferences.
    if (!url || !statusCode || *statusCode < 0 || *statusCode > 999 || !fields)
        return std::nullopt;
    KPXMessage::HTTPResponse response;
    response.url = QUrl(*url, QUrl::StrictMode);
    response.statusCode = int(*statusCode);
    response.allHeaderFields = *fields;
    return response;
}

} // namespace

QVariantMap KPXMessage::archive() const
{
    QVariantMap archive;
    // Each optional part leaves its key out when unset. The reader tests for the key, so an absent
    // part is not mistaken for a damaged one.
    if (m_httpMessageResponse)
        archive.insert(HTTPMessageResponseDataKey, m_httpMessageResponse->serializedData());
    if (m_httpResponse)
        archive.insert(HTTPResponseKey, responseArchive(*m_httpResponse));
    if (m_baseURLRequest)
        archive.insert(BaseURLRequestKey, requestArchive(*m_baseURLRequest));
    // Written even when empty: the reader replaces the message's fields only if this key exists,
    // so a message whose header fields were all removed keeps that state.
    archive.insert(AllHTTPHeaderFieldsKey, headerFieldsArchive(m_allHTTPHeaderFields));
    QVariantList subfields;
    for (const auto &field : m_subfields)
        subfields.append(field->archive());
    archive.insert(SubfieldsKey, subfields);
    if (m_rootTransformer)
        archive.insert(RootTransformerKey, m_rootTransformer->archive());
    archive.insert(CommentsDataKey, m_commentsData.isNull() ? QByteArray("") : m_commentsData);
    // Each response is archived by this same method, so a response's own responses end up nested
    // inside its map.
    QVariantList responses;
    for (const auto &response : m_responseMessages)
        responses.append(response->archive());
    archive.insert(ResponseMessagesKey, responses);
    return archive;
}

std::shared_ptr<KPXMessage> KPXMessage::messageWithArchive(const QVariantMap &archive)
{
    return messageWithArchive(archive, 0);
}

std::shared_ptr<KPXMessage> KPXMessage::messageWithArchive(const QVariantMap &archive, int depth)
{
    // The outermost message has depth 0, so depths 0 to 100 are read and depth 101 gives null.
    // That null travels back up through each caller's check, so an archive nested too deeply is
    // rejected as a whole, not cut short.
    if (depth > MaximumArchiveDepth)
        return nullptr;

    std::optional<KPXProtobufHTTPMessage> httpMessage;
    if (archive.contains(HTTPMessageResponseDataKey)) {
        const auto data = foundation::propertyListValue<QByteArray>(archive, HTTPMessageResponseDataKey);
        // The bytes are parsed as a response, hence the false. Data of the wrong type and data
        // that does not parse both leave the optional empty and meet in the check below.
        if (data)
            httpMessage = KPXProtobufHTTPMessage::messageWithData(*data, false);
        if (!httpMessage)
            return nullptr;
    }
    std::optional<HTTPResponse> response;
    if (archive.contains(HTTPResponseKey)) {
        const auto map = foundation::propertyListValue<QVariantMap>(archive, HTTPResponseKey);
        // The assignment inside the condition runs only when the map exists, and an empty result
        // from it fails the read just as a missing map does.
        if (!map || !(response = responseWithArchive(*map)))
            return nullptr;
    }
    std::optional<HTTPRequest> request;
    if (archive.contains(BaseURLRequestKey)) {
        const auto map = foundation::propertyListValue<QVariantMap>(archive, BaseURLRequestKey);
        if (!map || !(request = requestWithArchive(*map)))
            return nullptr;
    }

    // A missing, unknown or differently typed transformer ends up as a null pointer here, since
    // the cast passes null through. The message is then built without one instead of being
    // refused.
    const auto transformerArchive = foundation::propertyListValue<QVariantMap>(archive, RootTransformerKey);
    auto transformer = std::dynamic_pointer_cast<Transformer>(
        transformerArchive ? KPXProtocolBufferAbstractTransformer::transformerWithArchive(*transformerArchive)
                           : nullptr);
    KPXInterpretedFieldList subfields;
    // A missing list counts as no subfields, but one entry that cannot be read fails the message,
    // so subfields are never silently lost from the middle of the list.
    for (const QVariant &fieldArchive : foundation::propertyListValue<QVariantList>(archive, SubfieldsKey)
                                            .value_or(QVariantList())) {
        const auto map = foundation::propertyListValue<QVariantMap>(fieldArchive);
        auto field = map ? KPXInterpretedField::fieldWithArchive(*map) : nullptr;
        if (!field)
            return nullptr;
        subfields.append(std::move(field));
    }

    std::shared_ptr<KPXMessage> message;
    // Turns the factory's exception into null, so callers see one kind of failure for a bad
    // archive. Exceptions of other types still pass through.
    try {
        message = messageWithHTTPMessage(httpMessage, request, response, subfields, std::move(transformer));
    } catch (const foundation::Exception &) {
        return nullptr; // more than one HTTP side
    }
    if (!message)
        return nullptr;
    // The header fields may have been edited after the message was made; the archive keeps the edits.
    if (archive.contains(AllHTTPHeaderFieldsKey)) {
        // Without the key, the header fields the factory gave the message stay as they are.
        const auto fields = headerFieldsWithArchive(archive.value(AllHTTPHeaderFieldsKey));
        if (!fields)
            return nullptr;
        message->m_allHTTPHeaderFields = *fields;
    }
    // Falls back to empty rather than null bytes, the same form the writer uses for missing
    // comments.
    message->m_commentsData =
        foundation::propertyListValue<QByteArray>(archive, CommentsDataKey).value_or(QByteArray(""));
    for (const QVariant &responseArchive : foundation::propertyListValue<QVariantList>(archive, ResponseMessagesKey)
                                               .value_or(QVariantList())) {
        const auto map = foundation::propertyListValue<QVariantMap>(responseArchive);
        // Depth grows with nesting, not with the number of siblings: 500 responses of the
        // outermost message are all read at depth 1.
        auto responseMessage = map ? messageWithArchive(*map, depth + 1) : nullptr;
        if (!responseMessage)
            return nullptr;
        message->m_responseMessages.append(std::move(responseMessage));
    }
    return message;
}
