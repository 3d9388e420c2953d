#pragma once

#include "DataModelTestSupport.h"
#include "LibraryDocumentAmazonHelperInterface.h"
#include "LibraryDocumentInterface.h"
#include "LibraryDocumentMediumKeys.h"
#include "OfflineCatalogue.h"
#include "OperationQueue.h"
#include "TWCreateMediumOperation.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "UndoManager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>

#include <functional>

// A library document for item tests: an undo manager, the user's library in a temporary library, the key names,
// and the online-lookup helper with its queue and a product-group table the test fills.
class FakeMediumDocument : public LibraryDocumentInterface, public LibraryDocumentAmazonHelperInterface {
public:
    FakeMediumDocument()
    {
        attachToContext(*temporaryLibrary.context);
        m_library =
            TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedLibrary>(*temporaryLibrary.context);
        m_queue.setMaxConcurrentOperationCount(2);
        TWCreateMediumOperation::setCatalogueSourceForTesting(std::make_shared<OfflineCatalogue>());
    }
    ~FakeMediumDocument() override { TWCreateMediumOperation::setCatalogueSourceForTesting(nullptr); }

    foundation::UndoManager *undoManager() const override { return &m_undoManager; }
    TWLibraryManagedObjectContext *libraryManagedObjectContext() const override
    {
        return temporaryLibrary.context.get();
    }
    std::shared_ptr<TWManagedLibrary> library() const override { return m_library; }
    const LibraryDocumentMediumKeys *mediumKeys() const override { return &m_mediumKeys; }

    foundation::OperationQueue &lookupOperationQueue() const override { return m_queue; }
    QString mediaTypeForAmazonProductGroup(const QString &productGroup) const override
    {
        return productGroups.value(productGroup);
    }

    // A new item of the class in the user's library (or in `rootShelf`), with the values set.
    template <class Medium = TWManagedPhysicalMedium>
    std::shared_ptr<Medium> insertMedium(const QVariantMap &values = {},
                                         const std::shared_ptr<TWManagedObject> &rootShelf = nullptr) const
    {
        auto medium = std::dynamic_pointer_cast<Medium>(
            temporaryLibrary.context->insertNewObjectForEntityForName(Medium::classObject().entityName()));
        EXPECT_TRUE(medium);
        if (!medium)
            return nullptr;
        medium->setValueForKey(foundation::objectValue(rootShelf ? rootShelf : m_library), QStringLiteral("rootShelf"));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            medium->setValueForKey(it.value(), it.key());
        return medium;
    }

    // Runs the main thread's event loop until the condition holds (false when it never did within 10 s).
    static bool processEventsUntil(const std::function<bool()> &condition)
    {
        QDeadlineTimer deadline(10000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    TemporaryLibrary temporaryLibrary;
    QHash<QString, QString> productGroups;

private:
    mutable foundation::UndoManager m_undoManager;
    mutable foundation::OperationQueue m_queue;
    LibraryDocumentMediumKeys m_mediumKeys;
    std::shared_ptr<TWManagedLibrary> m_library;
};
