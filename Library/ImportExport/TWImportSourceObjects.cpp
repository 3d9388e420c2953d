/*
 * Unwraps managed objects from variant values, picks the text to show for an exception, and
 * registers the undo that deletes an imported object.
 */
#include "TWImportSourceObjects.h"

#include "Exception.h"
#include "LibraryDocument.h"
#include "ManagedObject.h"
#include "TWLibraryDocumentManagedObject.h"
#include "UndoManager.h"

namespace TWImportSourceObjects {

std::shared_ptr<coredata::ManagedObject> objectIn(const QVariant &value)
{
    return foundation::sharedObjectInValueAs<coredata::ManagedObject>(value);
}

QList<std::shared_ptr<coredata::ManagedObject>> objectsIn(const QVariant &value)
{
    QList<std::shared_ptr<coredata::ManagedObject>> objects;
    // Elements that hold no managed object are dropped, so the result can be shorter than the
    // relationship.
    for (const QVariant &element : foundation::collectionElements(value))
        if (std::shared_ptr<coredata::ManagedObject> object = objectIn(element))
            objects.append(object);
    return objects;
}

QString exceptionText(const std::exception &exception)
{
    const auto *ours = dynamic_cast<const foundation::Exception *>(&exception);
    return ours ? ours->reason() : QString::fromUtf8(exception.what());
}

void registerUndoableDelete(LibraryDocument *document, const TWLibraryDocumentManagedObjectClass &objectClass,
                            const QString &uuid)
{
    if (!document)
        return;
    // The undo action keeps plain pointers to the class and the document, so both must outlive it.
    // The UUID is copied, and the delete by UUID runs when the user undoes.
    const TWLibraryDocumentManagedObjectClass *target = &objectClass;
    LibraryDocumentInterface *documentInterface = document;
    document->undoManager()->registerUndoWithTarget(target, [target, uuid, documentInterface] {
        target->deleteManagedObjectWithUUIDString(uuid, documentInterface, true);
    });
}

} // namespace TWImportSourceObjects
