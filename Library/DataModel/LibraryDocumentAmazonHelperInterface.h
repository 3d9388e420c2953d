#pragma once

#include <QtCore/QString>

class LibraryDocumentInterface;

namespace foundation {
class OperationQueue;
}

// What the library's items ask of the document's online-lookup helper: the queue that creation lookups join and
// the media type a store product group stands for. The helper (which lives above the data model) implements it
// and attaches itself to its document; tests attach a small fake. Main thread.
class LibraryDocumentAmazonHelperInterface {
public:
    LibraryDocumentAmazonHelperInterface();
    virtual ~LibraryDocumentAmazonHelperInterface();
    LibraryDocumentAmazonHelperInterface(const LibraryDocumentAmazonHelperInterface &) = delete;
    LibraryDocumentAmazonHelperInterface &operator=(const LibraryDocumentAmazonHelperInterface &) = delete;

    virtual foundation::OperationQueue &lookupOperationQueue() const = 0;
    // Empty when neither the library nor the built-in table knows the group.
    virtual QString mediaTypeForAmazonProductGroup(const QString &productGroup) const = 0;

    // Makes this helper the one of the document, until either goes away or another attaches.
    void attachToDocument(const LibraryDocumentInterface *document);
    // The helper attached to the document, else the document itself when it implements this; null otherwise.
    static LibraryDocumentAmazonHelperInterface *amazonHelperForDocument(const LibraryDocumentInterface *document);

    // The helper's answer, else the built-in product-group table's (so that items of a context without a document
    // still get their type); empty when neither knows the group.
    static QString mediaTypeForAmazonProductGroupInDocument(const LibraryDocumentInterface *document,
                                                            const QString &productGroup);

private:
    const LibraryDocumentInterface *m_document = nullptr;
};
