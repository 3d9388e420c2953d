#pragma once

#include "ServiceDirectory.h"

namespace servicedirectory {

class AvahiConnection;

// The service directory of a Linux desktop: the Avahi daemon, reached over the system bus through its client
// library. Works whether or not the daemon runs: registrations and browsers wait in the NotRunning state and are
// announced or browse when it starts, and go back to NotRunning when it stops. Main thread only.
class AvahiServiceDirectory : public ServiceDirectory {
    Q_OBJECT
public:
    explicit AvahiServiceDirectory(QObject *parent = nullptr);
    ~AvahiServiceDirectory() override;

    std::unique_ptr<Registration> publish(const QString &name, const QString &type, quint16 port,
                                          const TxtRecord &txtRecord) override;
    std::unique_ptr<ServiceBrowser> browse(const QString &type) override;

private:
    // Shared with the registrations and browsers, which may outlive the directory.
    std::shared_ptr<AvahiConnection> m_connection;
};

} // namespace servicedirectory
