#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <exception>
#include <memory>

class LibraryDocument;
class TWLibraryDocumentManagedObjectClass;
namespace coredata {
class ManagedObject;
}

// Small helpers the earlier-version importers share for reading source objects and undoing what they create.
// Main thread only.
namespace TWImportSourceObjects {

// The managed object a relationship value holds, or null.
std::shared_ptr<coredata::ManagedObject> objectIn(const QVariant &value);
// The managed objects of a to-many relationship value, in its order.
QList<std::shared_ptr<coredata::ManagedObject>> objectsIn(const QVariant &value);
// The reason of one of our exceptions, else the exception's own text.
QString exceptionText(const std::exception &exception);
// Registers, on the document's undo manager, the delete of the object of the class with this UUID, so undoing
// the import deletes what it created.
void registerUndoableDelete(LibraryDocument *document, const TWLibraryDocumentManagedObjectClass &objectClass,
                            const QString &uuid);

} // namespace TWImportSourceObjects
