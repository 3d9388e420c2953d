#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>

namespace servicedirectory {

// The key/value pairs announced with a service. Values are bytes; each pair goes out as one "key=value" string.
using TxtRecord = QMap<QString, QByteArray>;

// Why the record cannot be announced (keys must be printable ASCII without "=", unique regardless of case, and each
// "key=value" at most 255 bytes), or an empty string when it can.
QString txtRecordError(const TxtRecord &record);

} // namespace servicedirectory
