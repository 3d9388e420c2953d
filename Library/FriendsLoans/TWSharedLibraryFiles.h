#pragma once

#include "TWManagedFriend.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace foundation {
class Error;
}

// The two files of a published library, the dump and the control file, as writers and readers of this program see
// them: names, keys, and the encoding (an XML property list compressed as one bzip2 stream, no header of our own).
// Readers take the files from the network, so decompression and parsing are bounded. Stateless; any thread.

// The folder of a published site that holds its library; a friend's shared-library URL ends with it.
inline const QString TWPublishedLibraryDirectoryName = QStringLiteral("bramblylibrary");

inline const QString TWReadOnlySharedLibraryBaseName = QStringLiteral("BramblyLibrary2Dump");
inline const QString TWReadOnlySharedLibraryExtension = QStringLiteral("bramblyShare");
inline const QString TWReadOnlySharedLibraryFilename = QStringLiteral("BramblyLibrary2Dump.bramblyShare");
inline const QString TWReadOnlySharedLibraryControlFileBaseName = QStringLiteral("BramblyLibrary2ControlFile");
inline const QString TWReadOnlySharedLibraryControlFileExtension = QStringLiteral("bramblyShareControl");
inline const QString TWReadOnlySharedLibraryControlFileFilename =
    QStringLiteral("BramblyLibrary2ControlFile.bramblyShareControl");

// Keys of the control file's dictionary.
inline const QString TWSharedLibraryControlUUIDKey = QStringLiteral("uuid");
inline const QString TWSharedLibraryControlFileFormatVersionKey = QStringLiteral("file format version");
inline const QString TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey =
    TWReadOnlySharedLibraryEarliestCompatibleFileFormatVersionKey;
inline const QString TWSharedLibraryControlModificationTimeKey =
    QStringLiteral("modification time interval since reference date");
// The owner's card: the URL labelled with the product name, and names and place under the address book's keys.
inline const QString TWSharedLibraryControlLibraryURLKey = QStringLiteral("Brambly Library");
inline const QString TWSharedLibraryControlFirstNameKey = QStringLiteral("First");
inline const QString TWSharedLibraryControlLastNameKey = QStringLiteral("Last");
inline const QString TWSharedLibraryControlNicknameKey = QStringLiteral("Nickname");
inline const QString TWSharedLibraryControlCityKey = QStringLiteral("City");
inline const QString TWSharedLibraryControlStateKey = QStringLiteral("State");
inline const QString TWSharedLibraryControlCountryCodeKey = QStringLiteral("CountryCode");

// Keys of a dump's shelf entry, and the shelf-entity keys of the "shelves" dictionary.
inline const QString TWSharedLibraryShelfNameKey = QStringLiteral("name");
inline const QString TWSharedLibraryShelfUUIDStringKey = QStringLiteral("uuidString");
inline const QString TWSharedLibraryShelfMediaKey = QStringLiteral("media");
inline const QString TWSharedLibraryShelfPredicateStringKey = QStringLiteral("predicateString");
inline const QString TWSharedLibraryYourShelfEntityName = QStringLiteral("YourShelf");
inline const QString TWSharedLibrarySmartShelfEntityName = QStringLiteral("SmartShelf");

// Limits of what a reader takes from the network. The dump's limit is a setting (user defaults key below, in
// bytes, of the decompressed dump); the control file's is fixed.
inline constexpr qint64 TWSharedLibraryControlFileMaximumLength = qint64(1) << 20;
inline constexpr qint64 TWSharedLibraryDumpDefaultMaximumLength = qint64(128) << 20;
inline const QString TWSharedLibraryDumpMaximumLengthPreference = QStringLiteral("TWSharedLibraryDumpMaximumLength");

namespace TW {

// The decompressed dump's limit now: the setting when it holds a positive number, else the default.
qint64 sharedLibraryDumpMaximumLength();

// The file's bytes: the dictionary as an XML property list, compressed as one bzip2 stream (block size 9).
QByteArray sharedLibraryFileDataWithPropertyList(const QVariantMap &dictionary);

// The decompressed bytes of a shared-library file, at most `maximumLength` of them; nothing with `error` set
// (Cocoa domain, code -1, "Decompression failed") when the data is no bzip2 stream or says more.
std::optional<QByteArray> decompressedSharedLibraryData(const QByteArray &compressed, qint64 maximumLength,
                                                        foundation::Error *error = nullptr);

// Reads decompressed bytes as a property list of any format (XML, binary or text) with the bounded reader; null
// with `error` set when they are none.
QVariant sharedLibraryPropertyListWithData(const QByteArray &data, foundation::Error *error = nullptr);

// Decompresses and reads a control file: its dictionary, or nothing with `error` set (also when the root is no
// dictionary). Limited to TWSharedLibraryControlFileMaximumLength.
std::optional<QVariantMap> sharedLibraryControlDictionaryWithData(const QByteArray &compressed,
                                                                  foundation::Error *error = nullptr);

// Whether a reader of this program may use the file: its "earliest compatible file format version", when it holds
// a number, is at most this program's format version. A value of another kind fails.
bool sharedLibraryFileIsCompatible(const QVariantMap &dictionary);

// The control file's modification time: seconds since 2001-01-01 00:00:00 UTC as a date; nothing when the key is
// absent; an invalid date when it holds something other than a finite number.
std::optional<QDateTime> sharedLibraryControlModificationDate(const QVariantMap &dictionary);

// The URL of a file of the published library at `libraryURL` (its folder): the folder with the name appended as
// one more path component.
QUrl sharedLibraryFileURL(const QUrl &libraryURL, const QString &filename);

} // namespace TW
