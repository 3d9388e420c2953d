#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace servicedirectory {

// One service seen on the local network. The directory reports a service once for every network interface and
// address family it is seen on, so the same name may come more than once.
struct FoundService {
    enum class Protocol { IPv4, IPv6 };

    QString name;
    QString type;
    QString domain;
    int interfaceIndex = 0; // the network interface, as the kernel numbers them
    Protocol protocol = Protocol::IPv4;
    friend bool operator==(const FoundService &, const FoundService &) = default;
};

// Watches the local network for services of one type, made by ServiceDirectory::browse. Each service is reported
// found once and removed once; when the directory stops or browsing fails, every service seen is reported removed
// first. Destroying it stops browsing, without reports. Owned by whoever browses. Main thread only.
class ServiceBrowser : public QObject {
    Q_OBJECT
public:
    enum class State {
        Browsing,   // watching the network
        NotRunning, // no service directory on this computer; browses as soon as one starts
        Failed,     // cannot browse; errorString() says why
    };
    Q_ENUM(State)

    ~ServiceBrowser() override;

    QString type() const { return m_type; }
    State state() const { return m_state; }
    // Why nothing is browsed, for the NotRunning and Failed states; empty otherwise.
    QString errorString() const { return m_errorString; }
    // The services seen now, in the order they were found.
    QList<FoundService> services() const { return m_services; }

signals:
    void serviceFound(const servicedirectory::FoundService &service);
    void serviceRemoved(const servicedirectory::FoundService &service);
    void stateChanged(servicedirectory::ServiceBrowser::State state);

protected:
    // Browsing until told otherwise.
    explicit ServiceBrowser(const QString &type);

    // Reports a service not seen yet; one seen already is ignored, as is the removal of one never seen.
    void addService(const FoundService &service);
    void removeService(const FoundService &service);
    // Emits stateChanged when the state changes; leaving Browsing reports every service seen as removed first. The
    // error string goes with NotRunning and Failed only. A slot may destroy the browser meanwhile.
    void setState(State state, const QString &errorString = {});

private:
    QString m_type;
    State m_state = State::Browsing;
    QString m_errorString;
    QList<FoundService> m_services;
};

} // namespace servicedirectory
