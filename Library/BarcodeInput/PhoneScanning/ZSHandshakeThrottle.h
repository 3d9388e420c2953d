#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

#include <functional>

// Keeps hosts that keep failing the paired connection's handshake from guessing on: after a few failures from
// one address, connections from it are refused for a while that doubles with every further failure, up to an
// hour. A success clears the address. Remembers a bounded number of addresses. The owner of the listening socket
// asks it before taking a connection and tells it how each handshake ended. Main thread only.
class ZSHandshakeThrottle {
public:
    static constexpr int FreeFailures = 5;
    static constexpr qint64 FirstRefusalMilliseconds = 1000;
    static constexpr qint64 LongestRefusalMilliseconds = 60 * 60 * 1000;
    static constexpr qsizetype MaximumRememberedAddresses = 1024;

    // `now` gives a monotonic time in milliseconds; the default is the process's monotonic clock.
    explicit ZSHandshakeThrottle(std::function<qint64()> now = {});

    bool allowsConnectionFromAddress(const QHostAddress &address) const;
    void noteFailedHandshakeFromAddress(const QHostAddress &address);
    void noteSucceededHandshakeFromAddress(const QHostAddress &address) { m_records.remove(keyForAddress(address)); }

    // The IPv4 address (also when written as IPv4-mapped IPv6), or the /64 prefix of an IPv6 one.
    static QString keyForAddress(const QHostAddress &address);

private:
    struct Record {
        int failures = 0;
        qint64 refusedUntil = 0;
        qint64 lastFailure = 0;
    };

    std::function<qint64()> m_now;
    QHash<QString, Record> m_records;
};
