/*
 * Puts the root shelf of the mirror into the document's iTunes library store, the same one the
 * mirror's books and collections name, so shelf and contents stay together.
 */
#include "TWManagedITunesRootShelf.h"

#include "LibraryDocumentInterface.h"

const TWManagedRootShelfClass &TWManagedITunesRootShelf::classObject()
{
    static const TWManagedRootShelfClass rootClass(QStringLiteral("TWManagedITunesRootShelf"),
                                                   &TWManagedRootShelf::classObject(),
                                                   QStringLiteral("ITunesRootShelf"));
    return rootClass;
}

coredata::PersistentStore *TWManagedITunesRootShelf::preferredPersistentStore() const
{
    LibraryDocumentInterface *document = libraryDocument();
    // Null while the shelf belongs to no document.
    return document ? document->iTunesLibraryStore() : nullptr;
}
