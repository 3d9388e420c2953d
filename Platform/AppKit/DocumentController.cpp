#include "DocumentController.h"

#include "Document.h"

namespace appkit {

DocumentController &DocumentController::shared()
{
    static DocumentController controller;
    return controller;
}

void DocumentController::addDocument(Document *document)
{
    if (document && !documents().contains(document))
        m_documents.append(document);
}

void DocumentController::removeDocument(Document *document)
{
    m_documents.removeAll(document);
}

QList<Document *> DocumentController::documents() const
{
    QList<Document *> live;
    for (const QPointer<Document> &document : m_documents)
        if (document)
            live.append(document);
    return live;
}

Document *DocumentController::documentForWindow(const QWidget *window) const
{
    for (Document *document : documents())
        if (document->windows().contains(const_cast<QWidget *>(window)))
            return document;
    return nullptr;
}

} // namespace appkit
