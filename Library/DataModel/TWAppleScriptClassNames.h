#pragma once

#include <QtCore/QString>

// The class names scripts use for the library's objects, and the element keys of all items. The scripting
// service's dictionary names the same classes.

inline const QString TWAppleScriptClassNameMedium = QStringLiteral("medium");
inline const QString TWAppleScriptClassNameShelf = QStringLiteral("shelf");
inline const QString TWAppleScriptClassNameUserShelf = QStringLiteral("user shelf");
inline const QString TWAppleScriptClassNameFriend = QStringLiteral("friend");
inline const QString TWAppleScriptClassNameLoan = QStringLiteral("loan");
inline const QString TWAppleScriptClassNameITunesMedium = QStringLiteral("iTunes medium");

// The element key of every item of a document or source, and of every item of the media library.
inline const QString TWAppleScriptMediaElementKey = QStringLiteral("mediaForAppleScript");
inline const QString TWAppleScriptITunesMediaElementKey = QStringLiteral("iTunesMediaForAppleScript");
