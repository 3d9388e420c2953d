#pragma once

#include "Image.h"

#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <memory>

class LibraryDocumentMediumKeys;
class TWLibraryDocumentManagedObject;
class TWLibraryManagedObjectContext;
class TWManagedAbstractMedium;
class TWManagedLibrary;

namespace coredata {
class ManagedObjectContext;
class PersistentStore;
} // namespace coredata
namespace foundation {
class UndoManager;
}

// The library document as the library's objects see it: its undo manager, its library, its stores, its key names
// and its scripting identity. The document (which lives above the data model) implements it and attaches itself
// to its library context, so every object of that context reaches it; tests attach a small fake. Main thread.
class LibraryDocumentInterface {
public:
    LibraryDocumentInterface();
    virtual ~LibraryDocumentInterface();
    LibraryDocumentInterface(const LibraryDocumentInterface &) = delete;
    LibraryDocumentInterface &operator=(const LibraryDocumentInterface &) = delete;

    // Where undoable changes are recorded; null records nothing.
    virtual foundation::UndoManager *undoManager() const = 0;
    virtual TWLibraryManagedObjectContext *libraryManagedObjectContext() const = 0;
    // The user's own library.
    virtual std::shared_ptr<TWManagedLibrary> library() const = 0;
    // The store of the user's items and the store of the media-library mirror; null while not open.
    virtual coredata::PersistentStore *userLibraryStore() const { return nullptr; }
    virtual coredata::PersistentStore *iTunesLibraryStore() const { return nullptr; }
    // Display names and the catalogue of medium keys; null where the document has none.
    virtual const LibraryDocumentMediumKeys *mediumKeys() const { return nullptr; }
    // The document's own scripting specifier, as plain data (see TWLibraryDocumentManagedObject::objectSpecifier).
    virtual QVariantMap objectSpecifier() const { return {}; }
    // The object a scripting unique ID names; null when none.
    virtual std::shared_ptr<TWLibraryDocumentManagedObject>
    managedObjectWithAppleScriptUniqueID(const QVariant &uniqueID) const;

    // The document's rendered picture of the item, fitted to the size; null where the document has none.
    virtual graphics::ImageRef CGImageForMedium(const TWManagedAbstractMedium &medium, const QSize &sizeInPixels,
                                                bool avoidLoadingFullCover) const;

    // Makes this document the one of every object of the context, until either goes away or another attaches.
    void attachToContext(coredata::ManagedObjectContext &context);
    static LibraryDocumentInterface *documentForContext(const coredata::ManagedObjectContext *context);

private:
    struct Link;
    QList<std::shared_ptr<Link>> m_links;
};
