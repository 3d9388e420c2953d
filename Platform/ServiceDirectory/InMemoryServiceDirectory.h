#pragma once

#include "ServiceDirectory.h"

#include <QtCore/QList>

namespace servicedirectory {

class InMemoryRegistration;

// Stands in for the service directory in tests: records what is announced, can be stopped and started like the
// daemon, and can hold names as other computers on the network would. Registrations settle on the next pass of the
// event loop, as with the real directory. Main thread only.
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

    // A stopped directory announces nothing; its registrations wait in NotRunning. Starting it announces them.
    void setRunning(bool running);
    bool isRunning() const;

    // Another computer announces `name` of `type`: a registration with that name is renamed "name #2" (and further),
    // also one registered already.
    void occupyName(const QString &name, const QString &type);

    // The services announced now, in the order they were published.
    QList<Service> announcedServices() const;

private:
    friend class InMemoryRegistration;
    struct State;
    std::shared_ptr<State> m_state; // shared with the registrations, which may outlive the directory
};

} // namespace servicedirectory
