#pragma once

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtTest/QTest>

// A message bus of the test's own, stopped when it goes; listening where it likes, or on `socketPath`. address() is
// empty when it could not be started, and error() says why.
class PrivateBus {
public:
    explicit PrivateBus(const QString &socketPath = {})
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            m_error = QStringLiteral("dbus-daemon is not installed");
            return;
        }
        QStringList arguments{QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--print-address=1")};
        if (!socketPath.isEmpty()) {
            QFile::remove(socketPath); // left by a bus of an earlier test
            arguments << QStringLiteral("--address=unix:path=") + socketPath;
        }
        m_bus.start(daemon, arguments);
        if (!m_bus.waitForStarted() || !QTest::qWaitFor([this] { return m_bus.canReadLine(); }, 10000)) {
            m_error = QStringLiteral("dbus-daemon did not start");
            return;
        }
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    QProcess m_bus;
    QString m_address;
    QString m_error;
};

// A fake system service on a private bus, answering from a thread of its own so that the code under test may call
// it with blocking calls. The served object is deleted on that thread when the service goes.
class PrivateBusService {
public:
    PrivateBusService(const PrivateBus &bus, const QString &connectionName) : m_connectionName(connectionName)
    {
        QDBusConnection::connectToBus(bus.address(), connectionName);
        m_thread.start();
    }

    ~PrivateBusService()
    {
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_thread.quit();
        m_thread.wait();
        delete m_object; // its thread has ended, so nothing else can touch it
    }

    bool isConnected() const { return connection().isConnected(); }

    // Serves `object` (taken over) at `path`, under the well-known `serviceName` unless it is empty.
    bool serve(QObject *object, const QString &path, const QString &serviceName,
               QDBusConnection::RegisterOptions options = QDBusConnection::ExportAllSlots)
    {
        m_object = object;
        object->moveToThread(&m_thread);
        return connection().registerObject(path, object, options) &&
               (serviceName.isEmpty() || registerService(serviceName));
    }
    // The service's coming and going, as the bus sees it.
    bool registerService(const QString &serviceName) { return connection().registerService(serviceName); }
    bool unregisterService(const QString &serviceName) { return connection().unregisterService(serviceName); }

private:
    // Held only while used: a test ends the service by disconnecting its connection's name, which closes the
    // connection once no copy of it is left.
    QDBusConnection connection() const { return QDBusConnection(m_connectionName); }

    QString m_connectionName;
    QThread m_thread;
    QObject *m_object = nullptr;
};
