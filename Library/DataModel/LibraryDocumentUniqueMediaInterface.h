#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class LibraryDocumentInterface;
class TWManagedObject;
class TWManagedObjectClass;

namespace coredata {
class ManagedObject;
}

// The document's index of copies of one item (its unique-media helper) as the items see it: rating holders, the
// copies with the same store key, and the notice of an item's deletion. The helper lives above the data model; it
// implements this and registers itself for its document (or the document implements it beside
// LibraryDocumentInterface). Items find it through their document. Main thread.
class LibraryDocumentUniqueMediaInterface {
public:
    using MediumPtr = std::shared_ptr<TWManagedObject>;

    virtual ~LibraryDocumentUniqueMediaInterface() = default;

    // The rating holder shared by the copies of the medium's store item, made when missing and creation is
    // allowed; null for a medium without a valid store key.
    virtual MediumPtr updatedRatingHolderMediumForAbstractMedium(const MediumPtr &medium, bool createIfNeeded) = 0;
    // The media filed under the store key, kept to those in the root shelf and of the class when given.
    virtual QList<MediumPtr> mediaMatchingAmazonMediaKey(const QString &key,
                                                         const coredata::ManagedObject *rootShelf = nullptr,
                                                         const TWManagedObjectClass *kindOfClass = nullptr) const = 0;
    // The store key of any key-value container (an object or a dictionary).
    virtual QString amazonMediaKeyOfKeyValueContainer(const QVariant &container) const = 0;
    // Takes the medium out of the indexes before it is deleted.
    virtual void prepareForDeletionOfAbstractMedium(const MediumPtr &medium) = 0;

    // The document's index: the one registered for it, else the document itself when it implements this.
    static LibraryDocumentUniqueMediaInterface *forDocument(LibraryDocumentInterface *document);
    // Registers (null: removes) the index of a document; the index must remove itself before it goes away.
    static void setForDocument(LibraryDocumentInterface *document, LibraryDocumentUniqueMediaInterface *index);
};

// Posted (object: the document) when the index of copies changed.
inline const QString LibraryDocumentUniqueMediaDidChangeNotification =
    QStringLiteral("LibraryDocumentUniqueMediaDidChangeNotification");
