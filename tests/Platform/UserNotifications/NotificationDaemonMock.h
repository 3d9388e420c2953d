/*
 * Runs a throwaway D-Bus daemon and, on request, a python-dbusmock process as children of the
 * test, then lets the test read back the calls the mock received and make it emit signals. start()
 * has to succeed first: it writes the bus configuration, learns the address from the daemon's
 * output and opens the control connection that the queries and signals go through. Replies arrive
 * as marshalled containers, which plain() unfolds into Qt values a test can compare. The longer
 * waits use QTest::qWaitFor, which keeps the event loop turning, so a client in the same process
 * goes on working meanwhile.
 */
#pragma once

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtTest/QTest>

// A private message bus of the test's own with python-dbusmock's notification-daemon template on it: a service
// that records every call and emits the signals the test asks for. Nothing outside the test sees either. Header
// only, so the application's tests can use it as well.
class NotificationDaemonMock {
public:
    // Clients go before what they talk to: the control connection, then the mock, then the bus.
    // This also holds after a start() that gave up half way, since an empty name is skipped and
    // stop() returns at once for a process that is not running.
    ~NotificationDaemonMock()
    {
        if (!m_controlName.isEmpty())
            QDBusConnection::disconnectFromBus(m_controlName);
        stop(m_mock);
        stop(m_bus);
    }

    // Starts the bus; with `withDaemon`, the mock service on it too. Answers why it could not, or nothing.
    QString start(bool withDaemon = true)
    {
        // QTemporaryDir creates its folder on construction, so this is the first place where a
        // failure can be reported.
        if (!m_folder.isValid())
            return QStringLiteral("no temporary folder");
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
        // A configuration of our own: the usual session one would also start any notification service installed
        // on the machine.
        const QString configPath = m_folder.filePath(QStringLiteral("bus.conf"));
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        // The socket is created inside the temporary folder, which takes the place of %1. The
        // policy lets a client own any name, which the mock needs to become the notification
        // service.
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=%1</listen>\n"
                           "  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n")
                .arg(m_folder.path())
                .toUtf8());
        // Closing flushes the buffered text, so the daemon started next reads a complete file.
        config.close();
        // Without forking, the daemon stays the direct child of m_bus and stop() can end it. The
        // address is printed to descriptor 1, the standard output that is read below.
        m_bus.start(daemon, {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        // A started process may not be listening yet; the printed address tells that it is.
        // Waiting for a whole line keeps the address from being read half.
        if (!m_bus.waitForStarted(10000) || !QTest::qWaitFor([this] { return m_bus.canReadLine(); }, 10000))
            return QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(m_bus.readAllStandardError());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        // Qt keeps connections by name for the whole process, so a random name prevents a second
        // mock from being handed the connection of an earlier one.
        m_controlName = QStringLiteral("notification-test-control-") + QUuid::createUuid().toString(QUuid::Id128);
        if (!control().isConnected())
            return QStringLiteral("cannot connect to the private bus at ") + m_address;
        return withDaemon ? startDaemon() : QString();
    }

    QString address() const { return m_address; }
    // The test's own connection, for inspecting the mock and sending messages of its own.
    QDBusConnection control()
    {
        // connectToBus returns the existing connection when the name is already taken, so repeated
        // calls share one connection. Before start() has set the name, the result is a connection
        // that is not connected.
        return m_controlName.isEmpty() ? QDBusConnection(QString())
                                       : QDBusConnection::connectToBus(m_address, m_controlName);
    }

    // The arguments of each call of `method` so far, in order, as plain Qt values.
    QList<QVariantList> calls(const QString &method)
    {
        // The call blocks until the mock answers. An error reply gives an empty list, the same as
        // a method that was not called yet.
        const QDBusMessage reply = control().call(mockCall(QStringLiteral("GetMethodCalls")) << method);
        QList<QVariantList> calls;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return calls;
        const auto argument = reply.arguments().first().value<QDBusArgument>();
        // The reply is an array of structures, a timestamp followed by the argument list of that
        // call. A QDBusArgument is read forwards, so the timestamp has to be taken out even though
        // it is not used.
        argument.beginArray();
        while (!argument.atEnd()) {
            qulonglong timestamp = 0;
            QVariantList arguments;
            argument.beginStructure();
            argument >> timestamp >> arguments;
            argument.endStructure();
            for (QVariant &value : arguments)
                value = plain(value);
            calls.append(arguments);
        }
        argument.endArray();
        return calls;
    }

    // Waits until `method` was called `count` times.
    bool waitForCalls(const QString &method, qsizetype count, int milliseconds = 5000)
    {
        // The count is a minimum and a total since the mock started, not since this wait began.
        // Where the exact number matters, check calls() afterwards.
        return QTest::qWaitFor([&] { return calls(method).size() >= count; }, milliseconds);
    }

    // Emits a signal of the notification interface from the service, with any signature (well-formed or not).
    bool emitSignal(const QString &name, const QString &signature, const QVariantList &arguments)
    {
        QDBusMessage call = mockCall(QStringLiteral("EmitSignal"));
        // The values travel as one list argument instead of being spread over the message. Success
        // means that the mock accepted the request, not that a listener has handled the signal
        // yet.
        call << QString() << name << signature << QVariant::fromValue(arguments);
        return control().call(call).type() == QDBusMessage::ReplyMessage;
    }

    // Turns the demarshalled forms of nested containers into QVariantMap / QVariantList.
    static QVariant plain(const QVariant &value)
    {
        // The content of a D-Bus variant may be a container or another variant, hence the
        // recursion.
        if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
            return plain(value.value<QDBusVariant>().variant());
        // Numbers, strings and string lists are demarshalled by Qt itself and pass through
        // unchanged.
        if (value.metaType() != QMetaType::fromType<QDBusArgument>())
            return value;
        const auto argument = value.value<QDBusArgument>();
        // currentType() looks at the next element without consuming it, so the branch can still
        // read it from the start.
        switch (argument.currentType()) {
        case QDBusArgument::MapType: {
            QVariantMap map;
            argument.beginMap();
            while (!argument.atEnd()) {
                QString key;
                QVariant entry;
                argument.beginMapEntry();
                argument >> key >> entry;
                argument.endMapEntry();
                // Unfolding the entries as well turns a map inside a map, such as the user info
                // within the hints, into nested QVariantMaps.
                map.insert(key, plain(entry));
            }
            argument.endMap();
            return map;
        }
        case QDBusArgument::ArrayType: {
            QVariantList list;
            argument.beginArray();
            while (!argument.atEnd()) {
                QVariant entry;
                argument >> entry;
                list.append(plain(entry));
            }
            argument.endArray();
            return list;
        }
        default:
            return value;
        }
    }

private:
    // Needs m_address to be set, because the mock finds the bus through its environment. It
    // succeeds once the notification name is registered, not merely when the process runs.
    QString startDaemon()
    {
        QString python;
        for (const QString &candidate :
             {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable(QStringLiteral("python3"))}) {
            if (candidate.isEmpty() || !QFile::exists(candidate))
                continue;
            QProcess probe;
            // An interpreter may exist without the module, so each candidate has to prove itself
            // by importing it; Python exits with a non-zero code when the import fails.
            probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
            if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
                python = candidate;
                break;
            }
        }
        if (python.isEmpty())
            return QStringLiteral("python3 with dbusmock is not installed (Debian package python3-dbusmock)");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The mock joins the session bus named by this variable. Changing a copy of the
        // environment sends it to the private bus and leaves the test process's own environment
        // alone.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(environment);
        m_mock.setStandardOutputFile(QProcess::nullDevice());
        // The errors go to a file so that the message at the end can quote them if the name is not
        // taken in time.
        m_mock.setStandardErrorFile(m_folder.filePath(QStringLiteral("dbusmock.log")));
        m_mock.start(python, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                              QStringLiteral("notification_daemon")});
        if (!m_mock.waitForStarted(10000))
            return QStringLiteral("dbusmock did not start");
        const bool registered = QTest::qWaitFor(
            [this] {
                return control().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
            },
            20000);
        if (registered)
            return {};
        QFile log(m_folder.filePath(QStringLiteral("dbusmock.log")));
        log.open(QIODevice::ReadOnly);
        return QStringLiteral("dbusmock did not take the notification service's name: ") +
               QString::fromLocal8Bit(log.readAll());
    }

    // The recording and signalling methods live on the mock's own interface, on the same service
    // and object as the notifications.
    static QDBusMessage mockCall(const QString &method)
    {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                              QStringLiteral("/org/freedesktop/Notifications"),
                                              QStringLiteral("org.freedesktop.DBus.Mock"), method);
    }

    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // Asks first and kills after five seconds. The waits matter too: they let the process end
        // before its QProcess is destroyed.
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Declared first and so destroyed last: the folder holding the socket and the log outlives
    // both process objects.
    QTemporaryDir m_folder;
    QProcess m_bus;
    QProcess m_mock;
    QString m_address;
    QString m_controlName;
};
