/*
 * Serves canned HTTP answers on the loopback interface from a thread of its own, so a test can
 * block while requests are handled. The constructor starts the thread and waits for the port;
 * tests then set routes and later read back the paths and headers seen. Routes and records are
 * shared between the two threads under one mutex, while sockets are touched only on the worker
 * thread.
 */
#include "LoopbackHTTPServer.h"

#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <future>

class LoopbackHTTPServer::Worker : public QObject {
public:
    QTcpServer server;
    mutable QMutex mutex;
    QHash<QByteArray, Route> routes;
    QList<QByteArray> paths;
    QList<QPair<QByteArray, QByteArray>> lastHeaders;

    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // A request can arrive in pieces; nothing is answered until the blank line that
                // ends the headers.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                buffer->clear();
                const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
                const QByteArray path = requestLine.value(1);
                Route route;
                {
                    QMutexLocker locker(&mutex);
                    paths.append(path);
                    lastHeaders.clear();
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const QByteArray line = lines[i].trimmed();
                        const qsizetype colon = line.indexOf(':');
                        if (colon > 0)
                            lastHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                    }
                    // The route is copied under the lock, so a later setRoute does not alter an
                    // answer already being delayed. Unknown paths get a 404.
                    route = routes.value(path, Route{404, "not here", "text/plain", {}, false, 0});
                }
                const auto answer = [socket, route] {
                    if (route.resetConnection) {
                        socket->abort();
                        return;
                    }
                    QByteArray reply;
                    // A redirect takes precedence over the route's status and body.
                    if (!route.redirectTo.isEmpty()) {
                        reply = "HTTP/1.1 302 Found\r\nLocation: " + route.redirectTo +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                    } else {
                        reply = "HTTP/1.1 " + QByteArray::number(route.status) +
                                " Status\r\nContent-Type: " + route.contentType +
                                "\r\nContent-Length: " + QByteArray::number(route.body.size()) +
                                "\r\nConnection: close\r\n\r\n" + route.body;
                    }
                    socket->write(reply);
                    // Closes only after the pending bytes are written, and the disconnected signal
                    // then deletes the socket.
                    socket->disconnectFromHost();
                };
                // With the socket as context, the timer's call is dropped if the client hangs up
                // first.
                if (route.delayMilliseconds > 0)
                    QTimer::singleShot(route.delayMilliseconds, socket, answer);
                else
                    answer();
            });
        }
    }
};

LoopbackHTTPServer::LoopbackHTTPServer() : m_worker(new Worker)
{
    m_worker->moveToThread(&m_thread);
    // The server is a plain member, not a child of the worker, so it does not move along with it.
    m_worker->server.moveToThread(&m_thread);
    m_thread.start();
    std::promise<quint16> port;
    QMetaObject::invokeMethod(m_worker, [this, &port] {
        QObject::connect(&m_worker->server, &QTcpServer::newConnection, m_worker, [this] { m_worker->accept(); });
        m_worker->server.listen(QHostAddress::LocalHost);
        port.set_value(m_worker->server.serverPort());
    });
    // Blocks until the worker is listening, so url() has a valid port from the start.
    m_port = port.get_future().get();
}

LoopbackHTTPServer::~LoopbackHTTPServer()
{
    // The worker is deleted on its own thread, and before quit, because the call needs a running
    // event loop.
    QMetaObject::invokeMethod(
        m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QByteArray LoopbackHTTPServer::url(const QByteArray &path, const QByteArray &host) const
{
    return "http://" + host + ":" + QByteArray::number(m_port) + path;
}

void LoopbackHTTPServer::setRoute(const QByteArray &path, Route route)
{
    QMutexLocker locker(&m_worker->mutex);
    m_worker->routes.insert(path, std::move(route));
}

QList<QByteArray> LoopbackHTTPServer::requestedPaths() const
{
    QMutexLocker locker(&m_worker->mutex);
    return m_worker->paths;
}

int LoopbackHTTPServer::requestCount(const QByteArray &path) const
{
    // Takes no lock itself: requestedPaths does, and the mutex is not recursive.
    return int(requestedPaths().count(path));
}

QList<QPair<QByteArray, QByteArray>> LoopbackHTTPServer::lastHeaders() const
{
    QMutexLocker locker(&m_worker->mutex);
    return m_worker->lastHeaders;
}
