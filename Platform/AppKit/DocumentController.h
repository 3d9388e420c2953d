#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>

class QWidget;

namespace appkit {

class Document;

// The process's open documents. Main thread only.
class DocumentController {
public:
    static DocumentController &shared();

    void addDocument(Document *document);
    void removeDocument(Document *document);
    QList<Document *> documents() const;

    // The document one of whose windows is `window`, or null.
    Document *documentForWindow(const QWidget *window) const;

private:
    QList<QPointer<Document>> m_documents;
};

} // namespace appkit
