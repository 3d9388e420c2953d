#pragma once

#include <QtCore/QString>

// Names of shared libraries on the local network: "<library UUID>|<readable name>". Safe on any thread.
namespace BK {

// The readable name after the first "|", or "" without one.
QString netServiceNameHumanReadablePortion(const QString &serviceName);
// The library UUID before the first "|", or "" without one.
QString netServiceNameLibraryUUIDPortion(const QString &serviceName);
// Readable names first (case ignored), then the UUIDs; -1, 0 or 1.
int netServiceNameCompareHumanReadablePortionFirst(const QString &left, const QString &right);

// The text cut before its first "'s " ("Anna's Library" -> "Anna").
QString stringWithEverythingAfterPossesiveTruncated(const QString &text);
// The possessive cut, then whole characters dropped from the end until the UTF-8 form fits in 55 bytes, with "…"
// appended when any were; "-" when nothing is left. So the name stays within the 63 octets a service name has.
QString stringPossiblyTruncatedTo63OctetsForNetServiceName(const QString &text);

} // namespace BK
