/*
 * Keeps one process-wide table from document to index of copies, so that items reach the index
 * through their document alone. The table holds bare pointers and owns neither side, so a null
 * index must be set before either object goes away.
 */
#include "LibraryDocumentUniqueMediaInterface.h"

#include "LibraryDocumentInterface.h"

#include <QtCore/QHash>

namespace {

// Main thread only, like the documents themselves.
QHash<const LibraryDocumentInterface *, LibraryDocumentUniqueMediaInterface *> &registeredIndexes()
{
    static QHash<const LibraryDocumentInterface *, LibraryDocumentUniqueMediaInterface *> indexes;
    return indexes;
}

} // namespace

LibraryDocumentUniqueMediaInterface *
LibraryDocumentUniqueMediaInterface::forDocument(LibraryDocumentInterface *document)
{
    if (!document)
        return nullptr;
    if (LibraryDocumentUniqueMediaInterface *index = registeredIndexes().value(document))
        return index;
    // Null when the document does not implement the interface, so callers must check.
    return dynamic_cast<LibraryDocumentUniqueMediaInterface *>(document);
}

void LibraryDocumentUniqueMediaInterface::setForDocument(LibraryDocumentInterface *document,
                                                         LibraryDocumentUniqueMediaInterface *index)
{
    if (index)
        registeredIndexes().insert(document, index);
    else
        registeredIndexes().remove(document);
}
