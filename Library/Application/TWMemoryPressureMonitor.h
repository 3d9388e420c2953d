#pragma once

#include <QtCore/QObject>

// The desktop's low-memory warnings: the portal's MemoryMonitor on the session bus and the low-memory-monitor
// daemon on the system bus, whichever exist (where neither does, nothing is ever reported). Also relays the
// simulated warning a debugging tool sends over the session bus. Owned by the application delegate; signals
// arrive on the main thread.
class TWMemoryPressureMonitor : public QObject {
    Q_OBJECT
public:
    static inline const QString simulatedPressureInterface = QStringLiteral("com.bramblykestrane.library3.Debug");
    static inline const QString simulatedPressureSignal = QStringLiteral("__NSFakeMemoryPressureNotification");

    // Connection names as made with QDBusConnection::connectToBus; empty means the session and system buses.
    explicit TWMemoryPressureMonitor(const QString &sessionConnectionName = {},
                                     const QString &systemConnectionName = {}, QObject *parent = nullptr);

    // Whether any bus was there to listen on.
    bool isListening() const { return m_listening; }

signals:
    void memoryPressure();
    void simulatedMemoryPressure();

private slots:
    void lowMemoryWarning(uchar level);
    void simulatedWarning();

private:
    bool m_listening = false;
};
