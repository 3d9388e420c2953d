#pragma once

#include <QtCore/QString>

#include <memory>

class LibraryDocumentInterface;

namespace coredata {
class ManagedObject;
}
namespace foundation {
class Error;
class OperationQueue;
} // namespace foundation

// What the library's items and their lookups ask of the document's online-lookup helper: the queue that lookups
// join, the default marketplace, the media type a store product group stands for, and the document's ways of
// telling the user about a lookup. The helper (which lives above the data model) implements it and attaches itself
// to its document; tests attach a small fake. Main thread.
class LibraryDocumentAmazonHelperInterface {
public:
    LibraryDocumentAmazonHelperInterface();
    virtual ~LibraryDocumentAmazonHelperInterface();
    LibraryDocumentAmazonHelperInterface(const LibraryDocumentAmazonHelperInterface &) = delete;
    LibraryDocumentAmazonHelperInterface &operator=(const LibraryDocumentAmazonHelperInterface &) = delete;

    virtual foundation::OperationQueue &lookupOperationQueue() const = 0;
    // Empty when neither the library nor the built-in table knows the group.
    virtual QString mediaTypeForAmazonProductGroup(const QString &productGroup) const = 0;
    // The marketplace country of lookups that name none.
    virtual QString defaultCountryCode() const { return QStringLiteral("us"); }
    // Queues a refresh of the item from the online catalogue; nothing when it cannot be looked up.
    virtual void scheduleRefreshOfMedium(const std::shared_ptr<coredata::ManagedObject> &medium) { Q_UNUSED(medium); }
    // Asks the user, in turn, which media type the item's store product group stands for.
    virtual void beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(
        const std::shared_ptr<coredata::ManagedObject> &medium);
    // A lookup failure the user must act on (the overwrite command's, a clock the catalogue refuses).
    virtual void presentLookupError(const foundation::Error &error);
    // A creation lookup failed: the scan pane, when it is the document's right pane, is shown so its history shows
    // the failed item.
    virtual void revealFailedCreationInScanPane() {}
    // Announces a new item by speech.
    virtual void speakString(const QString &text);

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
