/*
 * Keeps a process-wide table from documents to their mirrors. It holds plain pointers and owns
 * neither side, so an entry must be removed, by setting null, before its mirror is destroyed.
 */
#include "TWLoanCalendarMirror.h"

#include <QtCore/QHash>

namespace {

// Main thread only, like the documents themselves.
QHash<const LibraryDocumentInterface *, TWLoanCalendarMirror *> &registeredMirrors()
{
    static QHash<const LibraryDocumentInterface *, TWLoanCalendarMirror *> mirrors;
    return mirrors;
}

} // namespace

TWLoanCalendarMirror *TWLoanCalendarMirror::forDocument(const LibraryDocumentInterface *document)
{
    return document ? registeredMirrors().value(document) : nullptr;
}

void TWLoanCalendarMirror::setForDocument(const LibraryDocumentInterface *document, TWLoanCalendarMirror *mirror)
{
    // A second mirror for the same document replaces the first.
    if (mirror)
        registeredMirrors().insert(document, mirror);
    else
        registeredMirrors().remove(document);
}
