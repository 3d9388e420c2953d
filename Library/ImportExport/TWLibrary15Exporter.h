#pragma once

#include "Error.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class LibraryDocument;
class TWManagedPhysicalMedium;
typedef struct _xmlNode xmlNode;

// Writes the open library as a library folder of version 1.5: "Brambly Library" holding "Library Media Data.xml"
// in version 1's vocabulary and the covers as JPEG files named by each item's UUID in "Images/Plain Covers".
// Main thread only.
class TWLibrary15Exporter {
public:
    static inline const QString libraryFolderName = QStringLiteral("Brambly Library");

    // Asks about replacing what is at the target; replaceable so the export runs without a display.
    using ReplaceConfirmation = std::function<bool(const QString &title, const QString &informativeText)>;
    static void setReplaceConfirmation(ReplaceConfirmation confirmation);

    explicit TWLibrary15Exporter(LibraryDocument *document);

    // Lets the user choose the folder, then writes.
    static void exportToLibrary15FromLibraryDocument(LibraryDocument *document);
    // The target for a chosen folder: the folder itself when it is named "Brambly Library" (then always treated as
    // existing), else "Brambly Library" inside it.
    static QString targetPathForChosenFolder(const QString &chosenFolder, bool *willOverwrite);

    // Writes the library folder at the path. What is there is moved to the trash (never deleted) once the user
    // agrees; a folder that holds the open library's own files is refused. False with the error when nothing or
    // not everything could be written; false without an error when the user cancelled.
    bool exportToPath(const QString &path, bool willOverwrite, foundation::Error *error);

    // One item element, or null for media types the format lacks. The caller owns the node.
    static xmlNode *library15XMLRepresentation(const TWManagedPhysicalMedium &medium);
    // The XML attribute name -> medium attribute pairs written for every item (49 pairs).
    static const QList<std::pair<QString, QString>> &writerTable();

private:
    LibraryDocument *m_document;
};
