#pragma once

#include "Registration.h"

#include <memory>

namespace servicedirectory {

// Announces services of this computer on the local network (DNS service discovery over multicast DNS).
// Main thread only.
class ServiceDirectory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ServiceDirectory() override;

    // The computer's own service directory (Avahi), made on first use; it lives until the application ends.
    static ServiceDirectory &systemDirectory();

    // Announces `name` of `type` (such as "_http._tcp.") on `port` with `txtRecord` until the registration is
    // destroyed. Never null; bad arguments give a registration that has failed.
    virtual std::unique_ptr<Registration> publish(const QString &name, const QString &type, quint16 port,
                                                  const TxtRecord &txtRecord) = 0;

    // Why a service with these arguments cannot be announced, or an empty string when it can.
    static QString publicationError(const QString &name, const QString &type, quint16 port, const TxtRecord &txtRecord);
};

} // namespace servicedirectory
