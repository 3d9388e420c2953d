/*
 * Turns captured HTTP bytes, a bare body, a request or a response into a message of interpreted
 * fields, and turns the fields back into bytes. Incoming bytes are split from their HTTP head,
 * dechunked, inflated and decoded in that order, and the factories then meet in
 * messageWithHTTPMessage, which picks the HTTP side and the message type. A null QByteArray stands
 * for failure along this path, while an empty one is a valid message with no fields. Later edits,
 * direct or by label path, work on the field list, and the request and its body are encoded from
 * it anew at each call.
 */
#include "KPXMessage.h"

#include "BKDataGzip.h"
#include "Exception.h"
#include "KeyValueCodingException.h"
#include "SystemLog.h"

#include <algorithm>

namespace {

[[noreturn]] void raise(const QString &reason)
{
    throw foundation::Exception(foundation::InvalidArgumentException, reason);
}

// The upper bound is inclusive because inserting at the end is allowed. Callers that need an
// existing element pass the size minus one, so an empty list gives a count of -1 and even index 0
// raises.
void checkIndex(qsizetype index, qsizetype count)
{
    if (index < 0 || index > count)
        throw foundation::Exception(QStringLiteral("NSRangeException"),
                                    QStringLiteral("Index %1 beyond bounds [0 .. %2]").arg(index).arg(count));
}

// Keeps the order and the repeats of the indexes: {2, 0, 2} picks the third, the first and again
// the third element. One bad index raises and nothing is returned.
template <typename Element>
QList<Element> elementsAtIndexes(const QList<Element> &elements, const QList<qsizetype> &indexes)
{
    QList<Element> picked;
    for (const qsizetype index : indexes) {
        checkIndex(index, elements.size() - 1);
        picked.append(elements.at(index));
    }
    return picked;
}

// Bodies that start like gzip are inflated; anything else passes unchanged. Null bytes for a body that fails.
QByteArray ungzippedBody(const QByteArray &body)
{
    if (body.size() <= 2 || !body.startsWith("\x1f\x8b"))
        return body;
    // The limit keeps a small compressed body from growing without bound in memory.
    const auto inflated = BK::ungzippedData(body, KPXMessage::MaximumInflatedBodyLength);
    if (!inflated) {
        foundation::logToSystem(QStringLiteral("Error while decompressing gzipped data (%1)")
                                    .arg(QStringLiteral("corrupt, truncated or too large")));
        return {};
    }
    // An empty result must not be null here, or decodedFields would take a body that inflated to
    // nothing for one that failed.
    return inflated->isNull() ? QByteArray("") : *inflated;
}

// One hexadecimal number and nothing else; nothing when it does not fit 64 bits.
std::optional<quint64> chunkSize(QByteArrayView text)
{
    // Without this check an empty size line would count as 0 and pass for the final chunk.
    if (text.isEmpty())
        return std::nullopt;
    quint64 size = 0;
    for (const char character : text) {
        int digit;
        if (character >= '0' && character <= '9')
            digit = character - '0';
        else if (character >= 'a' && character <= 'f')
            digit = character - 'a' + 10;
        else if (character >= 'A' && character <= 'F')
            digit = character - 'A' + 10;
        else
            return std::nullopt;
        // Checked before multiplying: above 0x0FFFFFFFFFFFFFFF the next step would push bits out
        // at the top. Sixteen digits F still pass and a seventeenth digit is refused, while
        // leading zeros cost nothing.
        if (size > (~quint64(0) >> 4))
            return std::nullopt;
        // For "1a" the size goes from 0 to 1 and then to 1 * 16 + 10 = 26.
        size = size * 16 + quint64(digit);
    }
    return size;
}

// Keeps "no fields could be read" (nothing) apart from "read, and there are none" (an empty list).
// Only the first makes messageWithHTTPMessage refuse the message.
std::optional<KPXInterpretedFieldList> decodedFields(const QByteArray &body,
                                                     const std::shared_ptr<KPXMessage::Transformer> &transformer)
{
    if (body.isNull())
        return std::nullopt;
    const QVariant fields = transformer->valueWithData(body);
    if (!fields.isValid())
        return std::nullopt;
    return fields.value<KPXInterpretedFieldList>();
}

} // namespace

// Public so that std::make_shared can reach it, yet code outside the class cannot name the private
// Passkey. Messages are thus made by the factories and copy() under a shared_ptr, which
// shared_from_this() in the mutable views relies on.
KPXMessage::KPXMessage(Passkey) {}

std::shared_ptr<KPXMessage> KPXMessage::emptyMessageWithURLRequest(const HTTPRequest &request,
                                                                   std::shared_ptr<Transformer> rootTransformer)
{
    if (!rootTransformer)
        return nullptr;
    // The empty list is a present value, so it passes the check for missing subfields.
    return messageWithHTTPMessage(std::nullopt, request, std::nullopt, KPXInterpretedFieldList(),
                                  std::move(rootTransformer));
}

std::shared_ptr<KPXMessage> KPXMessage::messageWithHTTPResponse(const HTTPResponse &response,
                                                                const QByteArray &bodyData,
                                                                std::shared_ptr<Transformer> rootTransformer)
{
    if (bodyData.isNull())
        return nullptr;
    if (!rootTransformer)
        rootTransformer = Transformer::interpretedFieldsTransformer();
    // The transformer is copied and not moved, because decodedFields uses it in the same argument
    // list and the order in which arguments are evaluated is not fixed.
    return messageWithHTTPMessage(std::nullopt, std::nullopt, response, decodedFields(bodyData, rootTransformer),
                                  rootTransformer);
}

std::shared_ptr<KPXMessage> KPXMessage::messageWithData(const QByteArray &data,
                                                        std::shared_ptr<Transformer> rootTransformer)
{
    // A copy of the transformer goes in, as the second attempt still needs it. That attempt starts
    // over from all the bytes, and it also runs when the HTTP head was readable but the body was
    // not.
    if (auto message = messageWithHTTPData(data, rootTransformer))
        return message;
    return messageWithBodyData(data, std::move(rootTransformer));
}

std::shared_ptr<KPXMessage> KPXMessage::messageWithHTTPData(const QByteArray &data,
                                                            std::shared_ptr<Transformer> rootTransformer)
{
    if (data.isNull())
        return nullptr;
    // A response opens with its version, while a request opens with its method, so whatever lacks
    // this prefix is parsed as a request.
    const bool isResponse = data.size() > 6 && data.startsWith("HTTP/1");
    const auto httpMessage = KPXProtobufHTTPMessage::messageWithData(data, !isResponse);
    if (!httpMessage)
        return nullptr;
    QByteArray body = httpMessage->body();
    // Chunking is the outer layer and has to come off first, since the size line would hide the
    // gzip signature. A malformed body becomes null, which ungzippedBody passes on and
    // decodedFields turns into nothing, so no message is made.
    if (httpMessage->headerFieldValue(QStringLiteral("Transfer-Encoding")) == QStringLiteral("chunked"))
        body = dechunkedData(body).value_or(QByteArray());
    body = ungzippedBody(body);
    if (!rootTransformer)
        rootTransformer = Transformer::interpretedFieldsTransformer();
    return messageWithHTTPMessage(httpMessage, std::nullopt, std::nullopt, decodedFields(body, rootTransformer),
                                  rootTransformer);
}

std::shared_ptr<KPXMessage> KPXMessage::messageWithBodyData(const QByteArray &data,
                                                            std::shared_ptr<Transformer> rootTransformer)
{
    if (data.isNull())
        return nullptr;
    if (!rootTransformer)
        rootTransformer = Transformer::interpretedFieldsTransformer();
    return messageWithHTTPMessage(std::nullopt, std::nullopt, std::nullopt,
                                  decodedFields(ungzippedBody(data), rootTransformer), rootTransformer);
}

std::shared_ptr<KPXMessage> KPXMessage::messageWithHTTPMessage(const std::optional<KPXProtobufHTTPMessage> &httpMessage,
                                                               const std::optional<HTTPRequest> &urlRequest,
                                                               const std::optional<HTTPResponse> &urlResponse,
                                                               const std::optional<KPXInterpretedFieldList> &subfields,
                                                               std::shared_ptr<Transformer> rootTransformer)
{
    // All three may be absent, as for a bare body. The message then keeps KPXMessageTypeUnknown
    // and has no request to send.
    if (int(httpMessage.has_value()) + int(urlRequest.has_value()) + int(urlResponse.has_value()) > 1)
        raise(QStringLiteral("Must supply at most one of: HTTP message, URL request, URL response"));
    if (!subfields || !rootTransformer)
        return nullptr;

    auto message = std::make_shared<KPXMessage>(Passkey());
    message->m_subfields = *subfields;
    message->m_rootTransformer = std::move(rootTransformer);
    if (urlRequest) {
        message->m_baseURLRequest = urlRequest;
        message->m_allHTTPHeaderFields = urlRequest->allHTTPHeaderFields;
        message->m_messageType = KPXMessageTypeRequest;
    } else if (httpMessage && httpMessage->isRequest()) {
        HTTPRequest request;
        request.url = httpMessage->requestURL();
        request.httpMethod = httpMessage->requestMethod();
        request.allHTTPHeaderFields = httpMessage->allHeaderFields();
        // A request line often carries only a path, with the host in the header. A target
        // /items?id=7 with Host server:8080 yields host server, port 8080, path /items and query
        // id=7.
        if (request.url.host().isEmpty()) {
            const QString host = httpMessage->headerFieldValue(QStringLiteral("Host"));
            if (host.isNull())
                return nullptr;
            // Saved first because the next line replaces request.url. Path and query are then
            // carried over in encoded form, so an escape such as %2F is not turned into a
            // separator.
            const QUrl target = request.url;
            request.url = QUrl(QStringLiteral("http://") + host);
            if (!request.url.isValid() || request.url.host().isEmpty())
                return nullptr;
            // The query goes along with the path: without it the request sent again would ask for something else.
            request.url.setPath(target.path(QUrl::FullyEncoded), QUrl::TolerantMode);
            request.url.setQuery(target.query(QUrl::FullyEncoded), QUrl::TolerantMode);
        }
        message->m_baseURLRequest = request;
        message->m_allHTTPHeaderFields = request.allHTTPHeaderFields;
        message->m_messageType = KPXMessageTypeRequest;
    } else if (urlResponse) {
        message->m_httpResponse = urlResponse;
        message->m_allHTTPHeaderFields = urlResponse->allHeaderFields;
        message->m_messageType = KPXMessageTypeResponse;
    } else if (httpMessage) {
        // The parsed message is kept as it was captured. Its body was decoded in a separate copy,
        // so later edits to the fields do not show in it.
        message->m_httpMessageResponse = httpMessage;
        message->m_allHTTPHeaderFields = httpMessage->allHeaderFields();
        message->m_messageType = KPXMessageTypeResponse;
    }
    return message;
}

// Each round reads a size line, checks that the chunk and its line end are there, and moves on.
// For "4\r\nabcd\r\n0\r\n" the first line ends at 1, the chunk spans 3 to 6, the next line starts
// at 9, and its size 0 ends the walk with "abcd".
std::optional<QByteArray> KPXMessage::dechunkedData(const QByteArray &body)
{
    // Starts empty but not null, so a body made of the final chunk alone gives an empty payload
    // and not a failure.
    QByteArray payload("");
    qsizetype lineStart = 0;
    for (;;) {
        const qsizetype lineEnd = body.indexOf("\r\n", lineStart);
        if (lineEnd < 0)
            return std::nullopt;
        QByteArrayView line = QByteArrayView(body).sliced(lineStart, lineEnd - lineStart);
        // A size line may carry extensions after a semicolon: "5;name=x" counts as "5".
        if (const qsizetype extension = line.indexOf(';'); extension >= 0)
            line = line.first(extension);
        const auto size = chunkSize(line);
        if (!size)
            return std::nullopt;
        if (*size == 0)
            return payload; // trailer fields, if any, are of no interest
        const qsizetype chunkStart = lineEnd + 2;
        // Compared against what is left, so a huge size cannot wrap the position around.
        if (*size > quint64(body.size() - chunkStart) || quint64(body.size() - chunkStart) - *size < 2)
            return std::nullopt;
        // The check above left at least two bytes after the chunk, so both reads below stay inside
        // the body and the narrowing of the size loses nothing.
        const qsizetype chunkEnd = chunkStart + qsizetype(*size);
        if (body.at(chunkEnd) != '\r' || body.at(chunkEnd + 1) != '\n')
            return std::nullopt;
        payload.append(QByteArrayView(body).sliced(chunkStart, qsizetype(*size)));
        lineStart = chunkEnd + 2;
    }
}

QByteArray KPXMessage::protocolBufferData() const
{
    // The transformer can be null after setRootTransformer(nullptr), and there is then no way to
    // encode the fields.
    if (!m_rootTransformer)
        return {};
    return m_rootTransformer->dataWithValue(QVariant::fromValue(m_subfields));
}

std::optional<KPXMessage::HTTPRequest> KPXMessage::URLRequest() const
{
    if (!m_baseURLRequest)
        return std::nullopt;
    HTTPRequest request = *m_baseURLRequest;
    request.httpBody = protocolBufferData();
    // The message's own header fields replace those of the base request, so changes made by
    // setAllHTTPHeaderFields are sent.
    request.allHTTPHeaderFields = m_allHTTPHeaderFields;
    // The old length is dropped whatever its capitals, so that it cannot stay beside the new one
    // and contradict the body just encoded.
    request.allHTTPHeaderFields.removeIf(
        [](const auto &field) { return field.key().compare(u"Content-Length", Qt::CaseInsensitive) == 0; });
    request.allHTTPHeaderFields.insert(QStringLiteral("Content-Length"), QString::number(request.httpBody.size()));
    return request;
}

void KPXMessage::setRootTransformer(std::shared_ptr<Transformer> rootTransformer)
{
    if (rootTransformer == m_rootTransformer)
        return;
    // Must happen before the transformer is replaced, since the bytes have to be written by the
    // one that belongs to the current fields. With no transformer the bytes are null and the
    // fields end up empty, so setting null and then a transformer again does not bring them back.
    const QByteArray data = protocolBufferData();
    m_rootTransformer = std::move(rootTransformer);
    m_subfields =
        (m_rootTransformer ? decodedFields(data, m_rootTransformer) : std::nullopt).value_or(KPXInterpretedFieldList());
}

void KPXMessage::insertObjectInSubfieldsAtIndex(std::shared_ptr<KPXInterpretedField> field, qsizetype index)
{
    checkIndex(index, m_subfields.size());
    m_subfields.insert(index, std::move(field));
}

void KPXMessage::removeObjectFromSubfieldsAtIndex(qsizetype index)
{
    checkIndex(index, m_subfields.size() - 1);
    m_subfields.removeAt(index);
}

KPXInterpretedFieldList KPXMessage::subfieldsAtIndexes(const QList<qsizetype> &indexes) const
{
    return elementsAtIndexes(m_subfields, indexes);
}

KPXMutableOrderedView<std::shared_ptr<KPXInterpretedField>> KPXMessage::mutableSubfields()
{
    // The view gets this class's own insert and remove methods, so the index checks there also
    // hold for edits made through it.
    return KPXMutableOrderedView<std::shared_ptr<KPXInterpretedField>>::ofOwner(
        shared_from_this(), &KPXMessage::subfields, &KPXMessage::insertObjectInSubfieldsAtIndex,
        &KPXMessage::removeObjectFromSubfieldsAtIndex);
}

void KPXMessage::insertObjectInResponseMessagesAtIndex(std::shared_ptr<KPXMessage> message, qsizetype index)
{
    checkIndex(index, m_responseMessages.size());
    m_responseMessages.insert(index, std::move(message));
}

void KPXMessage::removeObjectFromResponseMessagesAtIndex(qsizetype index)
{
    checkIndex(index, m_responseMessages.size() - 1);
    m_responseMessages.removeAt(index);
}

QList<std::shared_ptr<KPXMessage>> KPXMessage::responseMessagesAtIndexes(const QList<qsizetype> &indexes) const
{
    return elementsAtIndexes(m_responseMessages, indexes);
}

KPXMutableOrderedView<std::shared_ptr<KPXMessage>> KPXMessage::mutableResponseMessages()
{
    return KPXMutableOrderedView<std::shared_ptr<KPXMessage>>::ofOwner(
        shared_from_this(), &KPXMessage::responseMessages, &KPXMessage::insertObjectInResponseMessagesAtIndex,
        &KPXMessage::removeObjectFromResponseMessagesAtIndex);
}

// Goes breadth first: the matches of one label, in order, become the containers searched for the
// next. With path "a.b" and two fields labelled a, the b fields of the first come before those of
// the second.
KPXInterpretedFieldList KPXMessage::fieldsForFieldPath(const QString &fieldPath,
                                                       FieldContainer *lastSingleFieldContainer) const
{
    // The cast lets the container be handed out for editing, as setValueForFieldPath does; the
    // search itself only reads. The pointer does not keep the message alive.
    QList<FieldContainer> containers{const_cast<KPXMessage *>(this)};
    KPXInterpretedFieldList fields;
    for (const QString &label : fieldPath.split(u'.')) {
        // Written anew at each label, so what remains belongs to the last one. Several containers,
        // or none because an earlier label matched nothing, give std::monostate.
        if (lastSingleFieldContainer)
            *lastSingleFieldContainer = containers.size() == 1 ? containers.first() : FieldContainer();
        fields.clear();
        for (const FieldContainer &container : std::as_const(containers)) {
            const KPXInterpretedFieldList children =
                std::holds_alternative<KPXMessage *>(container)
                    ? std::get<KPXMessage *>(container)->m_subfields
                    : std::get<std::shared_ptr<KPXInterpretedField>>(container)->subfields();
            for (const auto &child : children) {
                if (child && child->interpretation()->fieldLabel() == label)
                    fields.append(child);
            }
        }
        containers = QList<FieldContainer>(fields.cbegin(), fields.cend());
    }
    return fields;
}

QVariant KPXMessage::valueForFieldPath(const QString &fieldPath) const
{
    const KPXInterpretedFieldList fields = fieldsForFieldPath(fieldPath);
    if (fields.isEmpty())
        return {};
    if (fields.size() == 1)
        return fields.first()->value();
    QVariantList values;
    for (const auto &field : fields)
        values.append(field->value());
    return values;
}

// Works in three stages: equal counts are assigned one to one, the shared front of unequal lists
// is assigned next, and then the fields left over are removed or the values left over become new
// fields. Three matches and two values set the first two fields and remove the third.
void KPXMessage::setValueForFieldPath(const QVariant &value, const QString &fieldPath)
{
    // Only an exact QVariantList is spread over the fields. A KPXInterpretedFieldList is another
    // type and counts as one value, the content of a nested message.
    const bool isList = value.metaType() == QMetaType::fromType<QVariantList>();
    const QVariantList values = isList ? value.toList() : QVariantList();
    FieldContainer container;
    const KPXInterpretedFieldList fields = fieldsForFieldPath(fieldPath, &container);

    // A single value goes to every match, and with no match nothing happens. A list with values
    // but no match goes on below and adds fields.
    if (!isList || values.size() == fields.size()) {
        for (qsizetype index = 0; index < fields.size(); ++index)
            fields.at(index)->setValue(isList ? values.at(index) : value);
        return;
    }
    // Fields can be added or removed only when the last label was looked up in one container; with
    // several it would be unclear which one should change.
    if (std::holds_alternative<std::monostate>(container))
        raise(QStringLiteral("-%1 unable to handle an array of %2 values for a field path that traversed an array of "
                             "fields, matching %3. Give either a single value or %3.")
                  .arg(QStringLiteral("setValue:forFieldPath:"))
                  .arg(values.size())
                  .arg(fields.size()));

    const qsizetype common = std::min(values.size(), fields.size());
    for (qsizetype index = 0; index < common; ++index)
        fields.at(index)->setValue(values.at(index));

    // std::monostate was ruled out above, so exactly one of message and superfield is used from
    // here on.
    auto *message = std::holds_alternative<KPXMessage *>(container) ? std::get<KPXMessage *>(container) : nullptr;
    const auto superfield = message ? nullptr : std::get<std::shared_ptr<KPXInterpretedField>>(container);
    const auto containerSubfields = [&] { return message ? message->m_subfields : superfield->subfields(); };

    if (values.size() < fields.size()) {
        for (qsizetype index = common; index < fields.size(); ++index) {
            // Looked up again for each field because every removal shifts those behind it. The
            // list holds shared pointers, so the search goes by identity and does not confuse two
            // fields with equal content.
            const qsizetype position = containerSubfields().indexOf(fields.at(index));
            if (position < 0)
                continue;
            if (message)
                message->removeObjectFromSubfieldsAtIndex(position);
            else
                superfield->removeObjectFromSubfieldsAtIndex(position);
        }
        return;
    }

    // New fields need the transformer that reads the container's own content: the root one for the
    // message, or the one in the field's interpretation for a nested message. The cast gives null
    // when that field's values are read by another kind of transformer.
    const auto transformer =
        message ? message->m_rootTransformer
                : std::dynamic_pointer_cast<Transformer>(superfield->interpretation()->valueTransformer());
    if (!transformer)
        raise(QStringLiteral("Unable to change count of fields at path %1 (superfield doesn't have an interpreted "
                             "fields transformer)")
                  .arg(fieldPath));
    const auto interpretation = transformer->interpretationForFieldLabel(fieldPath.split(u'.').last());
    if (!interpretation)
        raise(QStringLiteral("Unable to change count of fields at path %1 (interpreted fields transformer has no "
                             "single interpretation for last label")
                  .arg(fieldPath));

    // New fields follow the last match, or go to the end when there is none. With labels a, b, a,
    // c and three values for "a", the last match is at 2, so the new field goes in at 3, before c.
    qsizetype position = fields.isEmpty() ? -1 : containerSubfields().indexOf(fields.last());
    position = position < 0 ? containerSubfields().size() : position + 1;
    for (qsizetype index = common; index < values.size(); ++index) {
        const QVariant &surplus = values.at(index);
        // A nullptr entry asks for a field with the empty value, which fieldWithInterpretation
        // takes as an invalid QVariant.
        const bool isNull = surplus.metaType() == QMetaType::fromType<std::nullptr_t>();
        auto field = KPXInterpretedField::fieldWithInterpretation(interpretation, isNull ? QVariant() : surplus);
        if (!field)
            raise(
                QStringLiteral("Unable to create interpreted field for value %1").arg(KPX::valueDescription(surplus)));
        // The position advances with each insertion, so the new fields stand in the order of their
        // values.
        if (message)
            message->insertObjectInSubfieldsAtIndex(std::move(field), position++);
        else
            superfield->insertObjectInSubfieldsAtIndex(std::move(field), position++);
    }
}

// The transformer is shared with the original, but replacing it in one message leaves the other as
// it was. Null entries, and fields whose own copy fails, are left out, so the copy can hold fewer
// fields and their indexes can differ.
std::shared_ptr<KPXMessage> KPXMessage::copy() const
{
    auto message = std::make_shared<KPXMessage>(Passkey());
    message->m_messageType = m_messageType;
    message->m_rootTransformer = m_rootTransformer;
    message->m_allHTTPHeaderFields = m_allHTTPHeaderFields;
    message->m_baseURLRequest = m_baseURLRequest;
    message->m_httpResponse = m_httpResponse;
    message->m_httpMessageResponse = m_httpMessageResponse;
    message->m_commentsData = m_commentsData;
    for (const auto &field : m_subfields) {
        if (auto copied = field ? field->copy() : nullptr)
            message->m_subfields.append(std::move(copied));
    }
    for (const auto &response : m_responseMessages) {
        // Recursive, so the answers to an answer are copied as well.
        if (response)
            message->m_responseMessages.append(response->copy());
    }
    return message;
}
