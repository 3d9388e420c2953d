#pragma once

#include "LibraryDocumentAmazonHelperInterface.h"
#include "LibraryDocumentHelper.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace coredata {
class ManagedObject;
}
namespace foundation {
class Operation;
class OperationQueue;
} // namespace foundation

// The document's online-lookup helper: the queue of online lookups (two at a time), the default marketplace,
// and the queue of items whose store product group needs a media type from the user. Created first of the six
// helpers, invalidated first. Main thread only.
class LibraryDocumentAmazonHelper : public LibraryDocumentHelper, public LibraryDocumentAmazonHelperInterface {
    Q_OBJECT
public:
    explicit LibraryDocumentAmazonHelper(LibraryDocument *libraryDocument = nullptr);
    ~LibraryDocumentAmazonHelper() override;

    // Cancels every lookup, then clears the back-reference.
    void invalidate() override;

    foundation::OperationQueue &lookupOperationQueue() const override { return *m_lookupOperationQueue; }
    // A two-letter code such as "us"; never empty.
    QString defaultCountryCode() const { return m_defaultCountryCode; }
    void setDefaultCountryCode(const QString &countryCode);

    // The type the library's rating holders most often have for the group, else the built-in table's, else empty.
    QString mediaTypeForAmazonProductGroup(const QString &productGroup) const override;

    // Queues a refresh of the item's downloaded values; null when no lookup can be made for it.
    std::shared_ptr<foundation::Operation>
    scheduledOperationToUpdateMedium(const std::shared_ptr<coredata::ManagedObject> &medium);

    // Queues the item, newest first, for the question which media type its product group stands for.
    void beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(
        const std::shared_ptr<coredata::ManagedObject> &medium);
    QList<std::shared_ptr<coredata::ManagedObject>> mediaWaitingForProductGroupMediaType() const;

private:
    std::unique_ptr<foundation::OperationQueue> m_lookupOperationQueue;
    QString m_defaultCountryCode;
    QList<std::weak_ptr<coredata::ManagedObject>> m_mediaWaitingForProductGroupMediaType;
};
