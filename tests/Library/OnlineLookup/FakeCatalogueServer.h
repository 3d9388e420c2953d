#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <chrono>
#include <memory>

class QTcpServer;

// A stand-in for the online catalogue on loopback, running on a thread of its own: it checks every request as
// the service would (headers, Authorization grammar, signature recomputed with the test secret, body), records
// it, and answers with the scripted replies in order (the last one repeats).
class FakeCatalogueServer {
public:
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        int delayMilliseconds = 0;
        bool resetConnection = false;
        // Spaces sent after the body as fast as the client takes them, for replies too large to hold.
        qint64 fillerSize = 0;
        // The Content-Length sent: -1 for the true length, -2 for none (the closing connection ends the body).
        qint64 announcedLength = -1;
    };

    struct Received {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        std::chrono::steady_clock::time_point arrival;
        QStringList problems; // empty when the request is one the service would accept

        QByteArray header(const QByteArray &name) const;
    };

    FakeCatalogueServer(QString accessKeyId, QString secretKey);
    ~FakeCatalogueServer();

    quint16 port() const { return m_port; }
    void setReplies(QList<Reply> replies);
    QList<Received> received() const;
    // Bytes of the last reply that the client's end of the connection took before it closed.
    qint64 lastReplyBytesSent() const;

    static Reply json(const QByteArray &body, int status = 200);

private:
    class Worker;
    QThread m_thread;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
};
