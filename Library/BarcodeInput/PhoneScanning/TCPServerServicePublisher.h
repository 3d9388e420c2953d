#pragma once

#include <QtCore/QString>

// Announces a listening port as a DNS-SD service on the local network; TCPServer publishes through one when given.
// The real one sits on the system's service directory, tests use a recording fake. Main thread only.
class TCPServerServicePublisher {
public:
    virtual ~TCPServerServicePublisher() = default;
    // An empty domain means the default domains.
    virtual void publish(const QString &domain, const QString &type, const QString &name, quint16 port) = 0;
    virtual void stop() = 0;
};
