/*
 * Turns an address string into its six raw bytes, or nothing when malformed.
 */
#include "Device.h"

#include <QtCore/QStringList>

namespace bluetooth {

QByteArray Device::address() const
{
    const QStringList parts = addressString().split(QLatin1Char(':'));
    if (parts.size() != 6)
        return {};
    QByteArray bytes;
    for (const QString &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        // The length check refuses "A", which would convert to 10 by itself.
        if (!ok || part.size() != 2 || value > 0xFF)
            return {};
        bytes.append(char(value));
    }
    return bytes;
}

} // namespace bluetooth
