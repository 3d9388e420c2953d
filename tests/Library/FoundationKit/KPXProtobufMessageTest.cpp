/*
 * Checks how a message is built from an HTTP capture, a bare body, request or response values or
 * an archive, and how edits made by field path end up in its bytes. The factories give null for
 * input they cannot read, whereas contradictory arguments and impossible edits raise
 * foundation::Exception, so the tests look for one or the other and often compare the exact
 * reason. Body serves as the payload in many tests: a nested message with three varints of one
 * tag, then a string. Paths such as 1.2 name one label per level, and a label is the tag in
 * decimal until someone renames it.
 */
#include "BKDataGzip.h"
#include "Exception.h"
#include "KPXMessage.h"
#include "KPXProtocolBufferField.h"
#include "PropertyListSerialization.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The field class writes the key and the length, so tag 3 with "note" gives 1A 04 6E 6F 74 65.
QByteArray lengthDelimited(quint64 tag, const QByteArray &payload)
{
    return KPXProtocolBufferField(tag, KPXWireFormatLengthDelimited, payload).protocolBufferData();
}

// The size goes out in hex, as the chunked coding wants it: ten bytes of data start with the line
// "a". A sizeLine replaces that line as a whole, so a caller who adds an extension must also put
// the right size in it.
QByteArray chunk(const QByteArray &data, const QByteArray &sizeLine = {})
{
    return (sizeLine.isEmpty() ? QByteArray::number(data.size(), 16) : sizeLine) + "\r\n" + data + "\r\n";
}

// A gzip member of that many zero bytes, made fast: the bodies the size cap is about.
QByteArray gzippedZeros(qint64 length)
{
    z_stream stream{};
    // Level 1 is the fastest. The 31 is the largest window, 15 bits, plus 16, which asks zlib for
    // a gzip wrapper in place of its own.
    EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // One block of 1 MiB is fed in again and again, so memory use does not grow with the requested
    // length.
    const QByteArray zeros(1 << 20, '\0');
    QByteArray output;
    char window[1 << 16];
    for (qint64 left = length;;) {
        const qint64 slice = std::min<qint64>(left, zeros.size());
        // next_in is declared without const unless zlib is set up otherwise, hence the cast.
        // deflate() only reads from it.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(slice);
        left -= slice;
        // The last slice must come with Z_FINISH, otherwise the stream would never be closed. A
        // length of zero works too: its first slice is empty and already the last.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result;
        // A full window means that deflate() may have more to give, so it is called again until it
        // leaves room. Only then is the whole slice used up and next_in free to be set again.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(window);
            stream.avail_out = sizeof window;
            result = deflate(&stream, flush);
            output.append(window, qsizetype(sizeof window - stream.avail_out));
        } while (stream.avail_out == 0);
        // Z_STREAM_END can come only after Z_FINISH, so this leaves the loop once the last slice
        // and the gzip trailer are written.
        if (result == Z_STREAM_END)
            break;
    }
    deflateEnd(&stream);
    return output;
}

// 1 { 2: 7  2: 8  2: 9 }  3: "note"
const QByteArray Body = lengthDelimited(1, hex("10 07 10 08 10 09")) + lengthDelimited(3, "note");

TEST(KPXMessageTest, ReadsAChunkedGzippedResponse)
{
    const QByteArray gzipped = BK::gzippedData(Body);
    // The cut falls in the middle of the gzip data, so neither chunk can be inflated alone: the
    // chunks have to be joined first and decompressed afterwards.
    const qsizetype half = gzipped.size() / 2;
    const QByteArray response =
        "HTTP/1.1 200 OK\r\nContent-Type: application/x-protobuf\r\nTransfer-Encoding: chunked\r\n"
        "Content-Encoding: gzip\r\n\r\n" +
        chunk(gzipped.left(half)) + chunk(gzipped.mid(half), QByteArray::number(gzipped.size() - half, 16) + ";ext=1") +
        "0\r\nX-Trailer: ignored\r\n\r\n";
    const auto message = KPXMessage::messageWithData(response);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->messageType(), KPXMessageTypeResponse);
    EXPECT_EQ(message->protocolBufferData(), Body);
    EXPECT_EQ(message->valueForFieldPath(QStringLiteral("3")), QVariant(QStringLiteral("note")));
    EXPECT_EQ(message->allHTTPHeaderFields().value(QStringLiteral("Content-Type")),
              QStringLiteral("application/x-protobuf"));
    ASSERT_TRUE(message->httpMessageResponse());
    EXPECT_EQ(message->httpMessageResponse()->statusCode(), 200);
    // The capture is kept as it came, with chunk sizes, compression and trailer, next to the
    // decoded body that protocolBufferData() returns.
    EXPECT_EQ(message->httpMessageResponse()->serializedData(), response);
    EXPECT_FALSE(message->URLRequest());

    // Without its final chunk the body is incomplete, and so is the message.
    const QByteArray truncated = response.left(response.indexOf("0\r\nX-Trailer"));
    // Both data chunks are still complete here. What is missing is the chunk of size zero that
    // marks the end, and that alone is enough to refuse the message.
    EXPECT_FALSE(KPXMessage::messageWithHTTPData(truncated));
    // Broken or oversized compressed bodies give nothing too.
    QByteArray corrupt = "HTTP/1.1 200 OK\r\n\r\n" + gzipped;
    // A gzip member ends with a four-byte checksum and a four-byte length, so the fifth byte from
    // the end is the last one of the checksum. The compressed data itself is intact, and the XOR
    // with FF is sure to change the byte.
    corrupt[corrupt.size() - 5] = char(corrupt.at(corrupt.size() - 5) ^ 0xFF);
    EXPECT_FALSE(KPXMessage::messageWithHTTPData(corrupt));
    // One byte over the cap is the smallest length that the limit has to refuse. The compressed
    // input is tiny by comparison, so the limit must apply to the output.
    EXPECT_FALSE(KPXMessage::messageWithBodyData(gzippedZeros(KPXMessage::MaximumInflatedBodyLength + 1)));
}

TEST(KPXMessageTest, DechunksStrictly)
{
    struct Case {
        const char *name;
        QByteArray body;
        // An empty optional means the body was refused, which is different from a payload of no
        // bytes.
        std::optional<QByteArray> payload;
    };
    // The second case ends right after the "0" line, so the blank line that normally follows is
    // not required. The two huge sizes guard the arithmetic: 2^64 - 1 could wrap around when added
    // to a position, and 10000000000000005, cut to 64 bits, would be 5 and fit "hello" exactly.
    // With a size of 3, "lo" stands where the line end should be.
    const Case cases[] = {
        {"an extension after the size", "5;ext=1\r\nhello\r\n0\r\n\r\n", QByteArray("hello")},
        {"upper-case hex in two chunks", "A\r\n0123456789\r\n1\r\n!\r\n0\r\n", QByteArray("0123456789!")},
        {"nothing but the end", "0\r\n\r\n", QByteArray("")},
        {"no final chunk", "5\r\nhello\r\n", std::nullopt},
        {"no line end at all", "5", std::nullopt},
        {"a chunk longer than the body", "9\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"a chunk not followed by CRLF", "3\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"a size of 2^64 - 1", "ffffffffffffffff\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"a size past 64 bits", "10000000000000005\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"space after the size", "5 \r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"no size", "\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"a sign", "+5\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"not hex", "g\r\nhello\r\n0\r\n\r\n", std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(KPXMessage::dechunkedData(testCase.body), testCase.payload);
    }
}

TEST(KPXMessageTest, RequestsGetTheirURLFromTheHostField)
{
    const QByteArray withHost =
        "POST /p/q?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(Body.size()) + "\r\n\r\n" + Body;
    const auto message = KPXMessage::messageWithData(withHost);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->messageType(), KPXMessageTypeRequest);
    ASSERT_TRUE(message->baseURLRequest());
    // The request line has only a path and a query, so the host comes from the header field and
    // the scheme is taken to be http.
    EXPECT_EQ(message->baseURLRequest()->url, QUrl(QStringLiteral("http://h/p/q?x=1")));
    EXPECT_EQ(message->baseURLRequest()->httpMethod, QByteArray("POST"));

    QByteArray withoutHost = withHost;
    // The line goes together with its line end, so the header stays well formed and the missing
    // host is the one thing left to object to.
    withoutHost.replace("Host: h\r\n", "");
    EXPECT_FALSE(KPXMessage::messageWithHTTPData(withoutHost));

    QByteArray absolute = withHost;
    // The Host field still says h, but a request line with a full URL takes precedence, with its
    // own scheme and port.
    absolute.replace("/p/q?x=1", "https://example.test:8443/a");
    const auto fromAbsolute = KPXMessage::messageWithHTTPData(absolute);
    ASSERT_TRUE(fromAbsolute);
    EXPECT_EQ(fromAbsolute->baseURLRequest()->url, QUrl(QStringLiteral("https://example.test:8443/a")));

    EXPECT_FALSE(KPXMessage::messageWithHTTPData("GET / HTTP/1.1\r\nHost: h\r\n")); // the header never ends
    EXPECT_FALSE(KPXMessage::messageWithHTTPData("HTTP/1"));                        // too short for a response
    EXPECT_FALSE(KPXMessage::messageWithHTTPData(QByteArray()));
}

TEST(KPXMessageTest, AnEditedRequestCarriesItsNewBody)
{
    KPXMessage::HTTPRequest request;
    request.url = QUrl(QStringLiteral("http://h/p"));
    request.httpMethod = "POST";
    // The field is given in lower case and with a length that does not fit an empty body, as a
    // caller might pass it in.
    request.allHTTPHeaderFields.insert(QStringLiteral("content-length"), QStringLiteral("1"));
    const auto empty = KPXMessage::emptyMessageWithURLRequest(
        request, KPXProtocolBufferInterpretedFieldsTransformer::interpretedFieldsTransformer());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->URLRequest()->httpBody, QByteArray(""));

    // This request has no Content-Length, so everything after the header counts as the body.
    const QByteArray captured = "POST /p HTTP/1.1\r\nHost: h\r\n\r\n" + Body;
    const auto message = KPXMessage::messageWithHTTPData(captured);
    ASSERT_TRUE(message);
    message->setValueForFieldPath(QStringLiteral("a much longer note"), QStringLiteral("3"));
    const QByteArray expected = lengthDelimited(1, hex("10 07 10 08 10 09")) + lengthDelimited(3, "a much longer note");
    const auto edited = message->URLRequest();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->httpBody, expected);
    // The capture had no such field, so it is added to the edited request. The value is the new
    // size: 8 bytes for field 1 and 2 + 18 for the longer note, 28 in all.
    EXPECT_EQ(edited->allHTTPHeaderFields.value(QStringLiteral("Content-Length")), QString::number(expected.size()));
    EXPECT_EQ(edited->allHTTPHeaderFields.value(QStringLiteral("Host")), QStringLiteral("h"));

    // A copy is deep: editing it leaves the original alone.
    const auto copy = message->copy();
    copy->setValueForFieldPath(QStringLiteral("copy"), QStringLiteral("3"));
    EXPECT_EQ(message->valueForFieldPath(QStringLiteral("3")), QVariant(QStringLiteral("a much longer note")));
    // The original request travels with the copy, although the fields of the two are now
    // independent.
    EXPECT_EQ(copy->baseURLRequest()->url, message->baseURLRequest()->url);
}

TEST(KPXMessageTest, FieldPathsMatchEveryLevelAndChangeTheCount)
{
    const auto message = KPXMessage::messageWithBodyData(Body);
    ASSERT_TRUE(message);
    // A bare body does not tell whether it was sent or received, so the type stays unknown.
    EXPECT_EQ(message->messageType(), KPXMessageTypeUnknown);
    // Several matches come back as a list in the order of the fields. A single match, like path 3
    // elsewhere in these tests, gives the plain value and not a list of one.
    EXPECT_EQ(message->valueForFieldPath(QStringLiteral("1.2")),
              QVariant(QVariantList(
                  {QVariant::fromValue(qint64(7)), QVariant::fromValue(qint64(8)), QVariant::fromValue(qint64(9))})));
    // A label that matches nothing and an empty path both give an invalid variant and raise
    // nothing.
    EXPECT_FALSE(message->valueForFieldPath(QStringLiteral("1.5")).isValid());
    EXPECT_FALSE(message->valueForFieldPath(QString()).isValid());

    KPXMessage::FieldContainer container;
    // Besides the matches, the call reports what holds them. Here that is the one field labelled
    // 1, and knowing a single holder is what makes it possible to add or remove fields at the
    // path.
    const auto matched = message->fieldsForFieldPath(QStringLiteral("1.2"), &container);
    ASSERT_EQ(matched.size(), 3);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<KPXInterpretedField>>(container));
    EXPECT_EQ(std::get<std::shared_ptr<KPXInterpretedField>>(container), message->subfields().first());

    // A list sets the number of fields as well as their values: two values for three fields, so
    // the third field is removed.
    message->setValueForFieldPath(QVariantList{1, 2}, QStringLiteral("1.2"));
    EXPECT_EQ(message->protocolBufferData(), lengthDelimited(1, hex("10 01 10 02")) + lengthDelimited(3, "note"));
    // Now the list is longer than the two fields left, so new ones are made. The null in third
    // place does not drop its field but writes the default, 10 00.
    message->setValueForFieldPath(QVariantList{4, 5, QVariant::fromValue(nullptr), 6}, QStringLiteral("1.2"));
    EXPECT_EQ(message->protocolBufferData(),
              lengthDelimited(1, hex("10 04 10 05 10 00 10 06")) + lengthDelimited(3, "note"));
    // At the top level the message itself is the holder, so the string field can be repeated there
    // in the same way.
    message->setValueForFieldPath(QVariantList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("3"));
    EXPECT_EQ(message->protocolBufferData(),
              lengthDelimited(1, hex("10 04 10 05 10 00 10 06")) + lengthDelimited(3, "a") + lengthDelimited(3, "b"));
    // A value that is not a list goes into each field matched and leaves their number alone: four
    // before, four after.
    message->setValueForFieldPath(3, QStringLiteral("1.2"));
    EXPECT_EQ(message->valueForFieldPath(QStringLiteral("1.2")).toList().size(), 4);

    // Each call starts from a new message, so one refused edit cannot affect the next. If nothing
    // is thrown the result is an empty string, which does not match the expected reason.
    const auto reasonOf = [&](const QVariant &value, const QString &path) {
        try {
            KPXMessage::messageWithBodyData(Body)->setValueForFieldPath(value, path);
        } catch (const foundation::Exception &exception) {
            return exception.reason();
        }
        return QString();
    };
    // Two fields labelled 1 at the top: no single container for the level below.
    const auto twoOuter = KPXMessage::messageWithBodyData(Body + lengthDelimited(1, hex("10 01")));
    ASSERT_TRUE(twoOuter);
    try {
        // Three fields from the first message and one from the second make 4 matches. One value in
        // a list asks for a different count, and with two holders there is no telling where fields
        // should be removed.
        twoOuter->setValueForFieldPath(QVariantList{1}, QStringLiteral("1.2"));
        ADD_FAILURE();
    } catch (const foundation::Exception &exception) {
        EXPECT_EQ(exception.reason(),
                  QStringLiteral("-setValue:forFieldPath: unable to handle an array of 1 values for a field path that "
                                 "traversed an array of fields, matching 4. Give either a single value or 4."));
    }
    // Field 3 was read as a string, so its interpretation has no nested transformer that could
    // describe a new field below it.
    EXPECT_EQ(reasonOf(QVariantList{1, 2}, QStringLiteral("3.1")),
              QStringLiteral("Unable to change count of fields at path 3.1 (superfield doesn't have an interpreted "
                             "fields transformer)"));
    // Field 1 does hold a message, but label 9 was never learned there, so tag and wire format of
    // a new field would be unknown.
    EXPECT_EQ(
        reasonOf(QVariantList{1, 2}, QStringLiteral("1.9")),
        QStringLiteral("Unable to change count of fields at path 1.9 (interpreted fields transformer has no single "
                       "interpretation for last label"));
    // Three values for one field call for new fields, which must fit the interpretation learned
    // for label 3. That is a string, so the number 5 cannot become one.
    EXPECT_EQ(reasonOf(QVariantList{QStringLiteral("a"), QStringLiteral("b"), 5}, QStringLiteral("3")),
              QStringLiteral("Unable to create interpreted field for value 5"));
}

TEST(KPXMessageTest, DesignatedInitialiserTakesOneSource)
{
    const auto transformer = KPXProtocolBufferInterpretedFieldsTransformer::interpretedFieldsTransformer();
    try {
        // Request and response are both given, so the message would have two sources, and that is
        // an error in the call and not unreadable data.
        KPXMessage::messageWithHTTPMessage(std::nullopt, KPXMessage::HTTPRequest(), KPXMessage::HTTPResponse(),
                                           KPXInterpretedFieldList(), transformer);
        ADD_FAILURE();
    } catch (const foundation::Exception &exception) {
        EXPECT_EQ(exception.reason(),
                  QStringLiteral("Must supply at most one of: HTTP message, URL request, URL response"));
    }
    // With no source and no fields there is nothing to build from. That gives null and raises
    // nothing.
    EXPECT_FALSE(
        KPXMessage::messageWithHTTPMessage(std::nullopt, std::nullopt, std::nullopt, std::nullopt, transformer));

    KPXMessage::HTTPResponse response;
    response.statusCode = 200;
    response.allHeaderFields.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-protobuf"));
    // Bodies handed over with a response are read as they are: no decompression.
    EXPECT_FALSE(KPXMessage::messageWithHTTPResponse(response, BK::gzippedData(Body)));
    const auto message = KPXMessage::messageWithHTTPResponse(response, Body, transformer);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->messageType(), KPXMessageTypeResponse);
    EXPECT_EQ(message->allHTTPHeaderFields(), response.allHeaderFields);

    // A transformer that reads the body differently takes over the fields through their bytes.
    const auto other = KPXProtocolBufferInterpretedFieldsTransformer::interpretedFieldsTransformer();
    // FF is neither valid UTF-8 nor a message, so this transformer learns tag 3 as plain data
    // before it ever meets the real body.
    other->valueWithData(hex("1A 01 FF"));
    // The fields are encoded and decoded again with the new transformer. The note therefore comes
    // back as a byte array in place of a string, while the bytes of the message stay the same.
    message->setRootTransformer(other);
    EXPECT_EQ(message->valueForFieldPath(QStringLiteral("3")), QVariant(QByteArray("note")));
    EXPECT_EQ(message->protocolBufferData(), Body);

    // The view is a temporary, but it writes through to the message, so the appended response is
    // still there afterwards.
    message->mutableResponseMessages().append(KPXMessage::messageWithBodyData(hex("08 01")));
    EXPECT_EQ(message->copy()->countOfResponseMessages(), 1);
    auto fields = message->mutableSubfields();
    // Field 1 goes and the note moves up to index 0, which the lookup by index below relies on.
    fields.removeAt(0);
    EXPECT_EQ(message->protocolBufferData(), lengthDelimited(3, "note"));
    EXPECT_EQ(message->subfieldsAtIndexes({0}), fields.elements());
    // There is one response, at index 0, so index 1 is out of range.
    EXPECT_THROW(message->responseMessagesAtIndexes({1}), foundation::Exception);
    // Comparing pointers shows that the copy has response messages of its own and does not share
    // them with the original.
    EXPECT_NE(message->copy()->responseMessages().first(), message->responseMessages().first());
}

} // namespace

namespace {

// Through a binary property list, as a saved document holds it.
std::shared_ptr<KPXMessage> archivedAndBack(const KPXMessage &message)
{
    // Writing real bytes limits the archive to what a property list can hold, and reading them
    // back shows that the decoder copes with the types that return from it. Passing the map on
    // directly would test neither.
    const QByteArray data = foundation::PropertyListSerialization::dataWithPropertyList(
        message.archive(), foundation::PropertyListFormat::Binary);
    return KPXMessage::messageWithArchive(foundation::PropertyListSerialization::propertyListWithData(data).toMap());
}

TEST(KPXMessageTest, ArchivesRoundTripEverySide)
{
    const auto request = KPXMessage::messageWithHTTPData("POST /p?x=1 HTTP/1.1\r\nHost: h\r\n\r\n" + Body);
    // The two answers differ in origin: this one is parsed from captured bytes, the next is put
    // together from a status and header fields and has no bytes to go back to.
    const auto captured = KPXMessage::messageWithHTTPData("HTTP/1.1 200 OK\r\nX-A: b\r\n\r\n" + Body);
    KPXMessage::HTTPResponse response;
    response.url = QUrl(QStringLiteral("https://h/r"));
    response.statusCode = 404;
    response.allHeaderFields.insert(QStringLiteral("X-C"), QStringLiteral("d"));
    const auto answered = KPXMessage::messageWithHTTPResponse(response, Body);
    ASSERT_TRUE(request && captured && answered);
    request->setCommentsData("notes");
    // These edits come after the capture was parsed, so an archive that held just the original
    // bytes would lose them. The later checks on field 3 and X-Edited depend on that.
    request->setValueForFieldPath(QStringLiteral("edited"), QStringLiteral("3"));
    request->setAllHTTPHeaderFields({{QStringLiteral("Host"), QStringLiteral("h")},
                                     {QStringLiteral("X-Edited"), QStringLiteral("1")}});
    request->insertObjectInResponseMessagesAtIndex(captured, 0);
    // The index equals the count at this point, so the answer is appended. The checks below rely
    // on the captured one staying at 0.
    request->insertObjectInResponseMessagesAtIndex(answered, 1);

    const auto back = archivedAndBack(*request);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->messageType(), KPXMessageTypeRequest);
    EXPECT_EQ(back->baseURLRequest()->url, QUrl(QStringLiteral("http://h/p?x=1")));
    EXPECT_EQ(back->baseURLRequest()->httpMethod, QByteArray("POST"));
    EXPECT_EQ(back->protocolBufferData(), request->protocolBufferData());
    EXPECT_EQ(back->valueForFieldPath(QStringLiteral("3")), QVariant(QStringLiteral("edited")));
    EXPECT_EQ(back->commentsData(), QByteArray("notes"));
    EXPECT_EQ(back->allHTTPHeaderFields(), request->allHTTPHeaderFields()) << "edited header fields are kept";
    ASSERT_EQ(back->countOfResponseMessages(), 2);
    const auto &capturedBack = back->responseMessages().at(0);
    ASSERT_TRUE(capturedBack->httpMessageResponse());
    // The captured bytes themselves are archived, not merely the header fields and the body taken
    // from them.
    EXPECT_EQ(capturedBack->httpMessageResponse()->serializedData(), captured->httpMessageResponse()->serializedData());
    EXPECT_EQ(capturedBack->allHTTPHeaderFields().value(QStringLiteral("X-A")), QStringLiteral("b"));
    const auto &answeredBack = back->responseMessages().at(1);
    // Without a capture, the status, URL and header values have to be stored in their own right,
    // and they still mark the message as a response.
    ASSERT_TRUE(answeredBack->httpResponse());
    EXPECT_EQ(answeredBack->httpResponse()->statusCode, 404);
    EXPECT_EQ(answeredBack->httpResponse()->url, response.url);
    EXPECT_EQ(answeredBack->messageType(), KPXMessageTypeResponse);
}

TEST(KPXMessageTest, UnreadableArchivesGiveNothing)
{
    const auto message = KPXMessage::messageWithHTTPData("HTTP/1.1 200 OK\r\n\r\n" + Body);
    ASSERT_TRUE(message);
    const QVariantMap good = message->archive();

    // Comments and responses are optional: an archive without them is readable and gives empty
    // values in their place.
    QVariantMap minimal = good;
    minimal.remove(QStringLiteral("commentsData"));
    minimal.remove(QStringLiteral("responseMessages"));
    const auto fromMinimal = KPXMessage::messageWithArchive(minimal);
    ASSERT_TRUE(fromMinimal);
    EXPECT_EQ(fromMinimal->commentsData(), QByteArray(""));
    EXPECT_EQ(fromMinimal->countOfResponseMessages(), 0);

    // Each entry spoils a single key and leaves the others intact: wrong content, a wrong type, a
    // class that is no transformer, a list element of the wrong kind. The last one puts a request
    // beside the captured response.
    const QList<QPair<QString, QVariant>> damages{
        {QStringLiteral("httpMessageResponseData"), QByteArray("not http at all")},
        {QStringLiteral("httpMessageResponseData"), QStringLiteral("a string")},
        {QStringLiteral("rootTransformer"), QVariantMap{{QStringLiteral("class"), QStringLiteral("NSObject")}}},
        {QStringLiteral("subfields"), QVariantList{QStringLiteral("not a field")}},
        {QStringLiteral("responseMessages"), QVariantList{QVariantMap()}},
        {QStringLiteral("baseURLRequest"), QVariantMap{{QStringLiteral("url"), QStringLiteral("http://h/")},
                                                       {QStringLiteral("httpMethod"), QStringLiteral("GET")}}},
    };
    for (const auto &[key, value] : damages) {
        // Working on a new copy keeps one damage from carrying over into the next.
        QVariantMap damaged = good;
        damaged.insert(key, value);
        EXPECT_FALSE(KPXMessage::messageWithArchive(damaged)) << qPrintable(key);
    }

    // Response messages nested deeper than any real exchange stop the decoding instead of the stack.
    QVariantMap nested = minimal;
    // The nesting is built from the inside out: a round makes the previous archive the single
    // response of a new one, so the readable minimal archive ends up innermost, below 1000 levels.
    for (int level = 0; level < 1000; ++level)
        nested = QVariantMap{{QStringLiteral("rootTransformer"), good.value(QStringLiteral("rootTransformer"))},
                             {QStringLiteral("responseMessages"), QVariantList{nested}}};
    EXPECT_FALSE(KPXMessage::messageWithArchive(nested));
}

} // namespace
