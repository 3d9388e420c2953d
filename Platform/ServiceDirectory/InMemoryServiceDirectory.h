#pragma once

#include "ServiceDirectory.h"

#include <QtCore/QList>

namespace servicedirectory {

class InMemoryRegistration;
class InMemoryBrowser;

// Stands in for the service directory in tests: records what is announced, can be stopped and started like the
// daemon, and can hold names and announce services as other computers on the network would. Registrations settle,
// and a new browser hears of the services already there, on the next pass of the event loop, as with the real
// directory. Browsers see only the services of other computers. Main thread only.
class InMemoryServiceDirectory : public ServiceDirectory {
    Q_OBJECT
public:
    struct Service {
        QString name;
        QString type;
        quint16 port = 0;
        TxtRecord txtRecord;
        friend bool operator==(const Service &, const Service &) = default;
    };

    explicit InMemoryServiceDirectory(QObject *parent = nullptr);
    ~InMemoryServiceDirectory() override;

    std::unique_ptr<Registration> publish(const QString &name, const QString &type, quint16 port,
                                          const TxtRecord &txtRecord) override;
    std::unique_ptr<ServiceBrowser> browse(const QString &type) override;

    // A stopped directory announces and sees nothing; its registrations and browsers wait in NotRunning. Starting it
    // announces the registrations, and the browsers hear of the services on the network at once.
    void setRunning(bool running);
    bool isRunning() const;

    // Another computer announces `name` of `type`: a registration with that name is renamed "name #2" (and further),
    // also one registered already.
    void occupyName(const QString &name, const QString &type);

    // Another computer's service appears on the network, or leaves it: browsers of its type hear of it at once.
    // Adding one that is there already, or removing one that is not, changes nothing.
    void addNetworkService(const FoundService &service);
    void removeNetworkService(const FoundService &service);

    // The services announced now, in the order they were published.
    QList<Service> announcedServices() const;

private:
    friend class InMemoryRegistration;
    friend class InMemoryBrowser;
    struct State;
    std::shared_ptr<State> m_state; // shared with the registrations and browsers, which may outlive the directory
};

} // namespace servicedirectory
