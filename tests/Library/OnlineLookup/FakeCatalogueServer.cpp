/*
 * Plays the product catalogue's web service on a local port, for tests of the code that calls it.
 * A worker object on its own thread collects each request, checks its headers, signature and JSON
 * body, records it with a list of problems, and then sends the next prepared reply. Replies can be
 * delayed, reset, given a false length or padded with filler to try a client's error handling. The
 * public methods run on the caller's thread and share the replies, the records and the byte count
 * with the worker under one mutex.
 */
#include "FakeCatalogueServer.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <sys/socket.h>

#include <memory>

namespace {

// Qt's function takes the message before the key, the reverse of the order here. The result is raw
// bytes, since it serves as the key of the next step when the signing key is derived.
QByteArray hmac(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Compared as a list, so a request must name these in exactly this order; the same names in
// another order are reported as a problem.
const QStringList expectedResources{
    "BrowseNodeInfo.BrowseNodes",    "CustomerReviews.StarRating",  "Images.Primary.Large", "Images.Primary.Medium",
    "Images.Primary.Small",          "ItemInfo.ByLineInfo",         "ItemInfo.ContentInfo", "ItemInfo.ContentRating",
    "ItemInfo.Classifications",      "ItemInfo.ExternalIds",        "ItemInfo.Features",    "ItemInfo.ManufactureInfo",
    "ItemInfo.ProductInfo",          "ItemInfo.TechnicalInfo",      "ItemInfo.Title",       "ItemInfo.TradeInInfo",
    "Offers.Summaries.HighestPrice", "Offers.Summaries.LowestPrice"};

} // namespace

// Names match in any letter case and the first match wins. A missing header gives an empty value,
// which then fails the comparisons in check.
QByteArray FakeCatalogueServer::Received::header(const QByteArray &name) const
{
    for (const auto &[headerName, value] : headers)
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

class FakeCatalogueServer::Worker : public QObject {
public:
    Worker(QString accessKeyId, QString secretKey) : m_accessKeyId(accessKeyId), m_secretKey(secretKey) {}

    // Has to run on the worker's thread, so that the server and its sockets belong to that
    // thread's event loop. Port 0 lets the system pick a free port, which is returned.
    quint16 listen()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            }
        });
        return m_server->serverPort();
    }

    // Guards the three fields below it, which the test's thread also uses. The buffers and arrival
    // times further down are touched by the worker's thread alone and need no lock.
    mutable QMutex mutex;
    QList<Reply> replies;
    QList<Received> received;
    qint64 lastReplyBytesSent = 0;

private:
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        // A request may arrive in several pieces. Its arrival is the time of the first one, not of
        // the moment it is complete.
        if (buffer.isEmpty())
            m_firstBytes[socket] = std::chrono::steady_clock::now();
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Received request;
        // Splitting at the line feed leaves a carriage return at the end of each line, which
        // trimmed() removes. A missing part reads as empty through value(), so a malformed request
        // ends up in the problems instead of out of bounds.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype index = 1; index < lines.size(); ++index) {
            const qsizetype colon = lines[index].indexOf(':');
            const QByteArray name = lines[index].left(colon).trimmed();
            const QByteArray value = lines[index].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With headers ending at byte 200 and a
        // Content-Length of 50, the request is complete at 254 bytes; until then the next
        // readyRead continues it.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        request.arrival = m_firstBytes.take(socket);
        // The body must be copied out before this, because buffer is a reference into the entry
        // removed here.
        m_buffers.remove(socket);
        check(request);

        Reply reply;
        {
            QMutexLocker lock(&mutex);
            received.append(request);
            // Replies are used up in order but the last one stays. With A and B prepared, the
            // requests get A, B, B and so on; with none prepared they get an empty JSON object.
            reply = replies.size() > 1 ? replies.takeFirst() : replies.value(0, json("{}"));
        }
        if (reply.resetConnection) {
            // Lingering for zero seconds makes the close send a reset instead of an orderly end.
            // It must be set before abort() closes the descriptor.
            const linger immediately{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
            socket->abort();
            return;
        }
        // A timer rather than a sleep, so other connections are served during the delay. With the
        // socket as context, nothing is sent if it has been destroyed by then.
        QTimer::singleShot(reply.delayMilliseconds, socket, [this, socket, reply] { send(socket, reply); });
    }

    void send(QTcpSocket *socket, const Reply &reply)
    {
        const qint64 length = reply.body.size() + reply.fillerSize;
        QByteArray text =
            "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\nContent-Type: " + reply.contentType + "\r\n";
        // An announced length of -2 leaves the header out, -1 gives the true length including the
        // filler, and another value is sent as it stands. So 10 with a body of 500 bytes tells the
        // client a false length.
        if (reply.announcedLength != -2)
            text +=
                "Content-Length: " + QByteArray::number(reply.announcedLength == -1 ? length : reply.announcedLength) +
                "\r\n";
        text += "Connection: close\r\n\r\n" + reply.body;
        {
            // Starts the count afresh for this reply. It then covers the header bytes too, and
            // counts what was handed to the system, not what the client has read.
            QMutexLocker lock(&mutex);
            lastReplyBytesSent = 0;
        }
        connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) {
            QMutexLocker lock(&mutex);
            lastReplyBytesSent += bytes;
        });
        socket->write(text);
        if (reply.fillerSize == 0) {
            // Closes only after the pending bytes have been written, so the text above is not cut
            // off.
            socket->disconnectFromHost();
            return;
        }
        // Fills only as the client drains, so a client that stops reading stops the reply.
        auto remaining = std::make_shared<qint64>(reply.fillerSize);
        // The lambda is copied into the connection below and also called directly, so the count is
        // held by a shared pointer that both copies reduce.
        const auto fill = [socket, remaining] {
            constexpr qint64 piece = 64 * 1024;
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            // Stops once about 256 KiB are waiting and goes on when bytesWritten reports progress.
            // A filler of 100000 bytes goes out as 65536 and then 34464.
            while (*remaining > 0 && socket->bytesToWrite() < 4 * piece) {
                const qint64 size = std::min(piece, *remaining);
                socket->write(QByteArray(size, ' '));
                *remaining -= size;
            }
            // Disconnecting leaves the connected state, so calls made while the last bytes drain
            // return at the test above.
            if (*remaining == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, fill);
        fill();
    }

    void check(Received &request) const
    {
        QStringList &problems = request.problems;
        // Collects the problem and carries on, so one request can report several faults at once.
        const auto expect = [&](bool condition, const QString &problem) {
            if (!condition)
                problems.append(problem);
        };
        expect(request.method == "POST", "method");
        // An unknown path leaves the operation empty. That is reported as "path", and the target
        // header then cannot match a real operation either.
        const QByteArray operation = request.path == "/paapi5/getitems"      ? "GetItems"
                                     : request.path == "/paapi5/searchitems" ? "SearchItems"
                                                                             : QByteArray();
        expect(!operation.isEmpty(), "path");
        expect(request.header("Content-Encoding") == "amz-1.0", "content-encoding");
        expect(request.header("X-Amz-Target") == "com.amazon.paapi5.v1.ProductAdvertisingAPIv1." + operation,
               "x-amz-target");
        expect(request.header("Accept") == "application/json, text/javascript", "accept");
        expect(request.header("Accept-Language") == "en-US", "accept-language");
        expect(request.header("Content-Type") == "application/json; charset=UTF-8", "content-type");
        const QByteArray date = request.header("X-Amz-Date");
        expect(QRegularExpression("^\\d{8}T\\d{6}Z$").match(QString::fromLatin1(date)).hasMatch(), "x-amz-date");

        // The match is exact, down to the two spaces before "Signature". The groups are the key
        // id, the scope date, the region and the signature.
        static const QRegularExpression grammar(
            "^AWS4-HMAC-SHA256 Credential=([A-Z0-9]+)/(\\d{8})/([a-z0-9-]+)/ProductAdvertisingAPI/aws4_request, "
            "SignedHeaders=content-encoding;host;x-amz-date;x-amz-target,  Signature=([0-9a-f]{64})$");
        const auto match = grammar.match(QString::fromLatin1(request.header("Authorization")));
        expect(match.hasMatch(), "authorization grammar");
        // The steps below need the captured parts, so a header that does not fit the grammar gives
        // that one problem without follow-up ones.
        if (match.hasMatch()) {
            expect(match.captured(1) == m_accessKeyId, "access key id");
            expect(match.captured(2).toLatin1() == date.left(8), "scope date");
            const QByteArray region = match.captured(3).toLatin1();
            // Rebuilds the text the client must have signed from what actually arrived. The empty
            // line after the path is the empty query string, and the headers stand in the same
            // order as in the signed list. A header or body changed after signing therefore shows
            // up as a wrong signature.
            const QByteArray canonical =
                "POST\n" + request.path + "\n\ncontent-encoding:" + request.header("Content-Encoding") +
                "\nhost:" + request.header("Host") + "\nx-amz-date:" + date +
                "\nx-amz-target:" + request.header("X-Amz-Target") +
                "\n\ncontent-encoding;host;x-amz-date;x-amz-target\n" + sha256Hex(request.body);
            const QByteArray scope = date.left(8) + '/' + region + "/ProductAdvertisingAPI/aws4_request";
            const QByteArray toSign = "AWS4-HMAC-SHA256\n" + date + '\n' + scope + '\n' + sha256Hex(canonical);
            // Each result is the key for the next part, so the order of date, region, service and
            // terminator matters.
            QByteArray key = "AWS4" + m_secretKey.toUtf8();
            for (const QByteArray &part :
                 {date.left(8), region, QByteArray("ProductAdvertisingAPI"), QByteArray("aws4_request")})
                key = hmac(key, part);
            expect(hmac(key, toSign).toHex() == match.captured(4).toLatin1(), "signature");
        }

        QJsonParseError parseError;
        // A body that cannot be parsed gives an empty object, so the checks after this one report
        // their fields as missing too.
        const QJsonObject body = QJsonDocument::fromJson(request.body, &parseError).object();
        expect(parseError.error == QJsonParseError::NoError, "body is not JSON");
        QStringList resources;
        for (const QJsonValue &resource : body.value("Resources").toArray())
            resources.append(resource.toString());
        expect(resources == expectedResources, "resources");
        expect(!body.value("PartnerTag").toString().isEmpty(), "partner tag");
        expect(body.value("PartnerType") == "Associates", "partner type");
        expect(!body.value("Marketplace").toString().isEmpty(), "marketplace");
        if (operation == "GetItems") {
            expect(body.value("ItemIds").isArray(), "item ids");
            expect(body.value("ItemIdType") == "ASIN", "item id type");
            expect(body.value("Operation") == "GetItems", "operation");
        } else if (operation == "SearchItems") {
            expect(body.value("Keywords").isString(), "keywords");
            // Compares with a JSON number, so the string "10" does not pass.
            expect(body.value("ItemCount") == 10, "item count");
            expect(body.value("ItemPage").isDouble(), "item page");
            expect(body.value("SearchIndex").isString(), "search index");
            // The two operations differ here: fetching items must name the operation in the body,
            // a search must leave it out.
            expect(!body.contains("Operation"), "operation in a search");
        }
    }

    QString m_accessKeyId;
    QString m_secretKey;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, std::chrono::steady_clock::time_point> m_firstBytes;
};

FakeCatalogueServer::FakeCatalogueServer(QString accessKeyId, QString secretKey)
{
    // Made without a parent, because an object that has one cannot be moved to another thread.
    m_worker = new Worker(accessKeyId, secretKey);
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // Blocks until listen() has run on the worker's thread, so the port is known when the
    // constructor returns. The thread must already be running, or this call would wait for good.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

FakeCatalogueServer::~FakeCatalogueServer()
{
    // Ends the event loop and then waits, so the worker is no longer running when the thread
    // object is destroyed.
    m_thread.quit();
    m_thread.wait();
}

void FakeCatalogueServer::setReplies(QList<Reply> replies)
{
    // Replaces whatever replies were left over; the requests recorded so far are kept.
    QMutexLocker lock(&m_worker->mutex);
    m_worker->replies = std::move(replies);
}

QList<FakeCatalogueServer::Received> FakeCatalogueServer::received() const
{
    QMutexLocker lock(&m_worker->mutex);
    // Returns a copy taken under the lock, so the caller can go through it while further requests
    // arrive.
    return m_worker->received;
}

qint64 FakeCatalogueServer::lastReplyBytesSent() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->lastReplyBytesSent;
}

FakeCatalogueServer::Reply FakeCatalogueServer::json(const QByteArray &body, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}
