#pragma once

#include <QtCore/QString>

// The pasteboard types an item writes, named as uniform type identifiers (appkit::PasteboardTypes maps them to
// MIME types); the application's private ones share its identifier family, so that readers of other versions of
// the application recognise them.

// The item's UUID, and its attribute dictionary as a binary property list.
inline const QString TWMediumUUIDPasteboardType = QStringLiteral("com.bramblykestrane.library3.medium-uuid");
inline const QString TWMediumAttributeDictionaryPasteboardType =
    QStringLiteral("com.bramblykestrane.library3.attribute-dictionary");
// The type of the files a receiver may ask the item to write for it (desktop-search stub files).
inline const QString TWPromisedFileContentTypePasteboardType =
    QStringLiteral("com.bramblykestrane.library3.promised-file-content-type");

// The pasteboard of drags, told apart from the general (copy and paste) pasteboard by its name.
inline const QString TWGeneralPasteboardName = QStringLiteral("general");
inline const QString TWDragPasteboardName = QStringLiteral("drag");

// Whether the content of a type is written at once or only when a receiver asks for it.
enum class TWPasteboardWritingOptions { None, Promised };
