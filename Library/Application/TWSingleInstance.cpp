/*
 * Makes one running copy of the application reachable for later ones through a D-Bus name.
 * registerAsFirstCopy tries to take the name and, on success, exports an adaptor whose Open slot
 * turns a call from outside into the filesHandedOver signal. A copy that didn't get the name can
 * ask for the owner's process and send it paths with handOverFiles. m_registered records ownership
 * and decides what the destructor has to give back.
 */
#include "TWSingleInstance.h"

#include <QtCore/QDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

namespace {

QDBusConnection connectionNamed(const QString &name)
{
    return name.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name);
}

// The object the first copy exports; only its scriptable slots are visible on the bus.
class HandOverAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.bramblykestrane.library3.Application")
public:
    // As a child of the instance the adaptor is deleted with it, so m_owner stays valid for the
    // adaptor's whole life.
    explicit HandOverAdaptor(TWSingleInstance *owner) : QObject(owner), m_owner(owner) {}

public slots:
    Q_SCRIPTABLE bool Open(const QStringList &paths)
    {
        // Anyone on the bus may call: only absolute paths are taken, and a bounded number of them.
        QStringList accepted;
        for (const QString &path : paths.mid(0, 1000))
            if (QDir::isAbsolutePath(path) && !path.contains(QChar(0)))
                accepted.append(QDir::cleanPath(path));
        // One usable path is enough for a yes: of /a/../b and c, the first goes on as /b and the
        // second is dropped.
        if (accepted.isEmpty())
            return false;
        emit m_owner->filesHandedOver(accepted);
        return true;
    }

private:
    TWSingleInstance *m_owner;
};

} // namespace

TWSingleInstance::TWSingleInstance(const QString &connectionName, QObject *parent)
    : QObject(parent), m_connectionName(connectionName)
{}

TWSingleInstance::~TWSingleInstance()
{
    // Only an instance that took the name releases it; a later copy has neither a name nor an
    // object to withdraw.
    if (m_registered) {
        QDBusConnection connection = connectionNamed(m_connectionName);
        connection.unregisterObject(objectPath);
        connection.unregisterService(serviceName);
    }
}

bool TWSingleInstance::isBusAvailable() const
{
    return connectionNamed(m_connectionName).isConnected();
}

bool TWSingleInstance::registerAsFirstCopy()
{
    if (m_registered)
        return true;
    QDBusConnection connection = connectionNamed(m_connectionName);
    if (!connection.isConnected() || !connection.interface())
        return false;
    // Never queued behind the owner: a second copy must learn at once that it is one.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = connection.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    m_adaptor = new HandOverAdaptor(this);
    connection.registerObject(objectPath, m_adaptor, QDBusConnection::ExportScriptableSlots);
    m_registered = true;
    return true;
}

std::optional<qint64> TWSingleInstance::otherCopyProcessIdentifier() const
{
    if (m_registered)
        return std::nullopt;
    QDBusConnection connection = connectionNamed(m_connectionName);
    if (!connection.isConnected() || !connection.interface())
        return std::nullopt;
    // The bus knows the process of the current owner. When nobody holds the name the reply is an
    // error, and there is no value to give.
    const QDBusReply<uint> pid = connection.interface()->servicePid(serviceName);
    if (!pid.isValid())
        return std::nullopt;
    return qint64(pid.value());
}

bool TWSingleInstance::handOverFiles(const QStringList &paths) const
{
    if (paths.isEmpty())
        return true;
    QDBusConnection connection = connectionNamed(m_connectionName);
    if (!connection.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Open"));
    // The path list is the single argument, matching the parameter of Open. An invalid reply,
    // including one that didn't come within 5000 milliseconds, counts as not taken.
    call << paths;
    // Events keep flowing while waiting, so the owner may even live in this very process.
    const QDBusReply<bool> reply = connection.call(call, QDBus::BlockWithGui, 5000);
    return reply.isValid() && reply.value();
}

#include "TWSingleInstance.moc"
