#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// The parsing of FTP listing lines into records. Stateless; any thread.
namespace BK {

// Keys of a record, spelled as the platform spells them. Unix-style lines fill all of them; MS-DOS-style lines
// fill name, type, size and date.
inline const QString FTPResourceNameKey = QStringLiteral("kCFFTPResourceName");
inline const QString FTPResourceTypeKey = QStringLiteral("kCFFTPResourceType");       // an FTPResourceType
inline const QString FTPResourceSizeKey = QStringLiteral("kCFFTPResourceSize");       // bytes, unsigned 64-bit
inline const QString FTPResourceModDateKey = QStringLiteral("kCFFTPResourceModDate"); // local time
inline const QString FTPResourceModeKey = QStringLiteral("kCFFTPResourceMode");       // permission bits
inline const QString FTPResourceOwnerKey = QStringLiteral("kCFFTPResourceOwner");
inline const QString FTPResourceGroupKey = QStringLiteral("kCFFTPResourceGroup");
inline const QString FTPResourceLinkKey = QStringLiteral("kCFFTPResourceLink"); // a link's target, else empty

// Entry types, numbered as directory entries are.
enum FTPResourceType {
    FTPResourceUnknown = 0,
    FTPResourceFIFO = 1,
    FTPResourceCharacterDevice = 2,
    FTPResourceDirectory = 4,
    FTPResourceBlockDevice = 6,
    FTPResourceRegularFile = 8,
    FTPResourceSymbolicLink = 10,
    FTPResourceSocket = 12,
};

// Parses the first line of `bytes`, a Unix "ls -l" line or an MS-DOS style line. Answers the count of bytes the
// line takes with its line end (0 only for empty bytes) and fills `record` when the line describes an entry;
// other lines ("total 12", blank lines, anything unrecognised) leave it empty.
qsizetype parseFTPResourceListing(QByteArrayView bytes, QVariantMap &record);

} // namespace BK
