#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtNetwork/QTcpServer>

// An HTTP server on 127.0.0.1 that answers every request with one canned reply and remembers what it was asked.
// Lives on the main thread; the code under test must leave the main event loop running while it waits.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // path and query
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr);

    void setReply(int status, const QByteArray &body, const QByteArray &contentType = "text/xml");
    QString url(const QString &path) const; // http://127.0.0.1:<port><path>
    const QList<Request> &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType;
    QList<Request> m_requests;
};
