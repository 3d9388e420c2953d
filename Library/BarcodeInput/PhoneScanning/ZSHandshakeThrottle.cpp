/*
 * Counts failed handshakes per address key in one hash of records and derives from the count how
 * long that key stays refused. Failures write the record, the connection check only compares its
 * deadline with the clock, and a success drops the record, so counting starts again from zero. All
 * three go through keyForAddress, so they agree on which hosts share a record.
 */
#include "ZSHandshakeThrottle.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>

ZSHandshakeThrottle::ZSHandshakeThrottle(std::function<qint64()> now) : m_now(std::move(now))
{
    if (!m_now)
        m_now = [] {
            static QElapsedTimer clock = [] {
                QElapsedTimer started;
                started.start();
                return started;
            }();
            return clock.elapsed();
        };
}

QString ZSHandshakeThrottle::keyForAddress(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4)
        return QHostAddress(ipv4).toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // Clearing the last 8 of 16 bytes puts all hosts of one /64 network under one key, so changing
    // the lower half of an address doesn't start a new count.
    std::fill(bytes.c + 8, bytes.c + 16, quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

bool ZSHandshakeThrottle::allowsConnectionFromAddress(const QHostAddress &address) const
{
    const auto found = m_records.constFind(keyForAddress(address));
    return found == m_records.cend() || m_now() >= found->refusedUntil;
}

void ZSHandshakeThrottle::noteFailedHandshakeFromAddress(const QHostAddress &hostAddress)
{
    const QString address = keyForAddress(hostAddress);
    const qint64 now = m_now();
    if (!m_records.contains(address) && m_records.size() >= MaximumRememberedAddresses) {
        // The address that failed longest ago makes room; one that keeps failing stays.
        const auto oldest =
            std::min_element(m_records.cbegin(), m_records.cend(),
                             [](const Record &a, const Record &b) { return a.lastFailure < b.lastFailure; });
        m_records.erase(oldest);
    }
    Record &record = m_records[address];
    ++record.failures;
    record.lastFailure = now;
    if (record.failures < FreeFailures)
        return;
    // The fifth failure gives 0 doublings and 1000 ms, the sixth 2000 ms; the seventeenth would
    // give 4096000 ms and is cut to 3600000. The bound of 30 keeps the shift within 64 bits
    // however high the count goes.
    const int doublings = std::min(record.failures - FreeFailures, 30);
    const qint64 refusal = std::min(FirstRefusalMilliseconds << doublings, LongestRefusalMilliseconds);
    record.refusedUntil = now + refusal;
}
