/*
 * Turns low memory warnings arriving over D-Bus into Qt signals. The constructor subscribes on the
 * session and the system bus independently, skipping one that is not connected, and notes that it
 * is listening once either is available. Real warnings from both end in memoryPressure(), while
 * simulated ones, taken from the session bus only, have their own signal.
 */
#include "TWMemoryPressureMonitor.h"

#include <QtDBus/QDBusConnection>

namespace {

// A given name refers to a connection already registered with Qt under it; an unknown name yields
// a disconnected one, which the constructor then skips.
QDBusConnection connection(const QString &name, bool system)
{
    if (!name.isEmpty())
        return QDBusConnection(name);
    return system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

} // namespace

TWMemoryPressureMonitor::TWMemoryPressureMonitor(const QString &sessionConnectionName,
                                                 const QString &systemConnectionName, QObject *parent)
    : QObject(parent)
{
    QDBusConnection session = connection(sessionConnectionName, false);
    if (session.isConnected()) {
        session.connect(QStringLiteral("org.freedesktop.portal.Desktop"),
                        QStringLiteral("/org/freedesktop/portal/desktop"),
                        QStringLiteral("org.freedesktop.portal.MemoryMonitor"), QStringLiteral("LowMemoryWarning"),
                        this, SLOT(lowMemoryWarning(uchar)));
        // Empty service and path match any sender and object, so interface and signal name alone
        // select the simulated warning.
        session.connect(QString(), QString(), simulatedPressureInterface, simulatedPressureSignal, this,
                        SLOT(simulatedWarning()));
        m_listening = true;
    }
    QDBusConnection system = connection(systemConnectionName, true);
    if (system.isConnected()) {
        system.connect(QStringLiteral("org.freedesktop.LowMemoryMonitor"),
                       QStringLiteral("/org/freedesktop/LowMemoryMonitor"),
                       QStringLiteral("org.freedesktop.LowMemoryMonitor"), QStringLiteral("LowMemoryWarning"), this,
                       SLOT(lowMemoryWarning(uchar)));
        m_listening = true;
    }
}

void TWMemoryPressureMonitor::lowMemoryWarning(uchar)
{
    // Every level asks for the same thing: give back what can be rebuilt.
    emit memoryPressure();
}

void TWMemoryPressureMonitor::simulatedWarning()
{
    emit simulatedMemoryPressure();
}
