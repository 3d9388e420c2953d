/*
 * Puts books of the mirror into the document's iTunes library store and gives them a fixed
 * scripting name.
 */
#include "TWManagedITunesBook.h"

#include "LibraryDocumentInterface.h"

const TWManagedPhysicalMediumClass &TWManagedITunesBook::classObject()
{
    static const TWManagedPhysicalMediumClass bookClass(
        QStringLiteral("TWManagedITunesBook"), &TWManagedPhysicalMedium::classObject(), QStringLiteral("ITunesBook"));
    return bookClass;
}

coredata::PersistentStore *TWManagedITunesBook::preferredPersistentStore() const
{
    LibraryDocumentInterface *document = libraryDocument();
    // An object without a document has no store to prefer, so callers must expect null.
    return document ? document->iTunesLibraryStore() : nullptr;
}

QString TWManagedITunesBook::className() const
{
    return QStringLiteral("iTunes book");
}
