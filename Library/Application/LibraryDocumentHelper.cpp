/*
 * Holds a weak link to the document, cuts it at most once with a signal, and matches menu actions
 * against its own methods.
 */
#include "LibraryDocumentHelper.h"

#include "LibraryDocument.h"
#include "TWResponderExtras.h"

LibraryDocumentHelper::LibraryDocumentHelper(LibraryDocument *libraryDocument) : m_libraryDocument(libraryDocument) {}

LibraryDocumentHelper::~LibraryDocumentHelper()
{
    if (m_libraryDocument)
        LibraryDocumentHelper::invalidate();
}

LibraryDocument *LibraryDocumentHelper::libraryDocument() const
{
    return static_cast<LibraryDocument *>(m_libraryDocument.data());
}

void LibraryDocumentHelper::invalidate()
{
    // A repeated call, or one after the document was destroyed, ends here without a second signal.
    if (!m_libraryDocument)
        return;
    m_libraryDocument.clear();
    emit didInvalidate();
}

bool LibraryDocumentHelper::validateUserInterfaceItem(const QByteArray &action) const
{
    return TW::respondsToAction(this, action);
}
