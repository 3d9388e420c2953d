#pragma once

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QTest>

// A static web server on loopback for the finder, probe and subscription tests: Python's http.server serving a
// temporary folder on a port of its choosing. Paths that do not exist answer 404, empty files an empty 200.
class LoopbackHTTPServer {
public:
    LoopbackHTTPServer()
    {
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments({QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                                QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("--directory"), m_root.path()});
        m_process.start();
        if (!m_process.waitForStarted(30000))
            return;
        // It names its port on its first line.
        const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        QByteArray output;
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_port == 0 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            output += m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = portLine.match(QString::fromUtf8(output));
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
        }
    }

    ~LoopbackHTTPServer()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }

    bool isRunning() const { return m_port != 0; }
    int port() const { return m_port; }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://%1%2").arg(hostAndPort(), path)); }

    void writeFile(const QString &path, const QByteArray &data) const
    {
        const QString filePath = m_root.filePath(path.mid(1));
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        QFile file(filePath);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(data);
    }

    // The paths requested so far, in order, from the server's log.
    QStringList requestedPaths()
    {
        m_log += m_process.readAllStandardError();
        QStringList paths;
        const QRegularExpression request(QStringLiteral("\"GET ([^ ]+) HTTP"));
        for (auto match = request.globalMatch(QString::fromUtf8(m_log)); match.hasNext();)
            paths << match.next().captured(1);
        return paths;
    }

private:
    QTemporaryDir m_root;
    QProcess m_process;
    int m_port = 0;
    QByteArray m_log;
};

// Runs the event loop, where the server's replies arrive, until `done`, for at most a generous minute.
template <class Condition> bool spinUntil(Condition done)
{
    return QTest::qWaitFor(done, 60000);
}
