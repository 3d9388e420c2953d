#pragma once

#include <QtCore/QObject>

class QSocketNotifier;
class TWApplication;

// Turns every outside request to end the program into the one quit path of the application object, so the
// documents' review runs and the library is saved once: SIGTERM (through a self-pipe, since nothing else is safe
// in a signal handler), the session's logout (commitDataRequest) and the system's shutdown announced by logind
// (PrepareForShutdown on the system bus, when it is reachable). One per process, owned by the application object;
// main thread.
class TWQuitRequestListener : public QObject {
    Q_OBJECT
public:
    // Installs the listener on the application (once; later calls answer the same listener).
    static TWQuitRequestListener *install(TWApplication &application);
    ~TWQuitRequestListener() override;

    bool listensForShutdown() const { return m_listensForShutdown; }

private slots:
    void readSignalPipe();
    void prepareForShutdown(bool start);

private:
    explicit TWQuitRequestListener(TWApplication &application);
    void requestQuit();

    TWApplication &m_application;
    QSocketNotifier *m_signalNotifier = nullptr;
    bool m_listensForShutdown = false;
};
