#pragma once

#include "Registration.h"
#include "ServiceBrowser.h"

#include <memory>

namespace servicedirectory {

// Announces services of this computer on the local network and watches for those of others (DNS service discovery
// over multicast DNS). Main thread only.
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

    // Watches the local network for services of `type` (such as "_http._tcp.") in the default domains until the
    // browser is destroyed. Never null; a bad type gives a browser that has failed.
    virtual std::unique_ptr<ServiceBrowser> browse(const QString &type) = 0;

    // Why a service with these arguments cannot be announced, or an empty string when it can.
    static QString publicationError(const QString &name, const QString &type, quint16 port, const TxtRecord &txtRecord);
    // Why services of this type cannot be looked for, or an empty string when they can.
    static QString typeError(const QString &type);
};

} // namespace servicedirectory
