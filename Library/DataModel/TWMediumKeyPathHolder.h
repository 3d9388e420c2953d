#pragma once

#include <QtCore/QString>

// Suffixes that name derived values of a key, and the functions that add and remove them. Pure; any thread.

// A key ending in it names the value used to sort by the key before the suffix.
inline const QString TWKeySuffixForSorting = QStringLiteral("ForSorting");
// A key ending in it names the relationship before the suffix as the uuidString of its object (to-one) or the
// collection of the uuidStrings of its objects (to-many).
inline const QString TWKeySuffixAsUUIDStringOrStrings = QStringLiteral("AsUUIDStringOrStrings");
// A scripting element key.
inline const QString TWKeySuffixForAppleScript = QStringLiteral("ForAppleScript");
// An attribute holding several values separated by linefeeds.
inline const QString TWKeySuffixCompositeString = QStringLiteral("CompositeString");
// An attribute holding one free-text value.
inline const QString TWKeySuffixSingularString = QStringLiteral("SingularString");

namespace TW {

// The key path followed by "ForSorting"; unchanged when it already ends in it.
QString keyPathForSorting(const QString &keyPath);
// The key path without a trailing "ForSorting"; unchanged when it does not end in it.
QString keyPathFromKeyPathForSorting(const QString &keyPath);
// The key path followed by "AsUUIDStringOrStrings"; unchanged when it already ends in it.
QString keyPathWithUUIDSuffix(const QString &keyPath);
// The key path without a trailing "AsUUIDStringOrStrings"; unchanged when it does not end in it.
QString keyPathByDeletingUUIDSuffix(const QString &keyPath);

} // namespace TW
