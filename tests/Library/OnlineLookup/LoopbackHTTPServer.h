#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QThread>

class QTcpServer;

// A small web server on loopback for covers and network probes, on a thread of its own so that blocking clients
// on other threads and the test's main thread may both wait on it. Each path has a scripted answer; unknown paths
// get 404. Requests are recorded.
class LoopbackHTTPServer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "image/jpeg";
        // Answered with a 302 to this address (body and status unused).
        QByteArray redirectTo;
        // Closes the connection without an answer.
        bool resetConnection = false;
        int delayMilliseconds = 0;
    };

    LoopbackHTTPServer();
    ~LoopbackHTTPServer();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port><path>", or with another host name for the same server.
    QByteArray url(const QByteArray &path, const QByteArray &host = "127.0.0.1") const;
    void setRoute(const QByteArray &path, Route route);
    // The paths requested, in order.
    QList<QByteArray> requestedPaths() const;
    int requestCount(const QByteArray &path) const;
    QList<QPair<QByteArray, QByteArray>> lastHeaders() const;

private:
    class Worker;
    QThread m_thread;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
};
