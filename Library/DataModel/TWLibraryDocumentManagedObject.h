#pragma once

#include "BKUndoable.h"
#include "TWManagedObject.h"

#include <QtCore/QList>
#include <QtCore/QVariantMap>

#include <memory>

class BKUndoProxy;
class LibraryDocumentInterface;
class TWLibraryManagedObjectContext;

namespace coredata {
class PersistentStore;
}
namespace foundation {
class UndoManager;
}

// The class side of every library object: its entity comes from the library model, and it offers the undoable
// operations that find their object by UUID, so that undo and redo keep working after the object was deleted and
// inserted again. The undo actions these record carry only UUID strings, attribute dictionaries and the document.
class TWLibraryDocumentManagedObjectClass : public TWManagedObjectClass {
public:
    using TWManagedObjectClass::insertManagedObjectWithAttributeDictionary;
    using TWManagedObjectClass::TWManagedObjectClass;

    // Null when the class has no entity name; otherwise that entity of the library model.
    const coredata::EntityDescription *entity() const override;

    // The order in which lists show objects of the class; none here.
    virtual QList<foundation::SortDescriptor> standardSortDescriptors() const;
    // The document's scripting element key of the class's objects; empty here.
    virtual QString pluralApplescriptContainerObjectiveCAttributeKey() const;

    // Finds the object of this class with the UUID in the document's context and sets the key (or every entry of
    // the dictionary) through its undoable set; nothing when there is no such object.
    void managedObjectUUIDString(const QString &uuidString, LibraryDocumentInterface *libraryDocument,
                                 const QVariant &value, const QString &key, bool withUndo) const;
    void managedObjectUUIDString(const QString &uuidString, LibraryDocumentInterface *libraryDocument,
                                 const QVariantMap &keyedValues, bool withUndo) const;
    // Inserts (or reuses) the object the attribute dictionary describes in the document's context; with undo,
    // records its deletion by UUID. Null when the dictionary has no "uuidString".
    std::shared_ptr<TWManagedObject>
    insertManagedObjectWithAttributeDictionary(const QVariantMap &attributeDictionary,
                                               LibraryDocumentInterface *libraryDocument, bool withUndo) const;
    // Sends the object of this class with the UUID userRequestsDeleteWithUndo; nothing when there is none.
    void deleteManagedObjectWithUUIDString(const QString &uuidString, LibraryDocumentInterface *libraryDocument,
                                           bool withUndo) const;
};

// Name of the exception raised when a relationship would join objects of two stores.
inline const QString TWGenericException = QStringLiteral("NSGenericException");

// The base of every object of a library document (media, shelves, loans, sorts, synopses, creation reasons,
// publishing sites ...): access to the document and its context, undoable edits, insertions and deletions recorded
// by UUID, the rules of user deletion, assignment of new objects to their preferred store, scripting specifiers,
// and the undo proxy interface bindings edit through. Made by the library context; main thread.
class TWLibraryDocumentManagedObject : public TWManagedObject, public BKUndoable {
public:
    TWLibraryDocumentManagedObject();
    ~TWLibraryDocumentManagedObject() override;

    static const TWLibraryDocumentManagedObjectClass &classObject();
    // The class object of this object's class (TWLibraryDocumentManagedObject's when the table has another kind).
    const TWLibraryDocumentManagedObjectClass &libraryObjectClass() const;

    // Null when the object's context is no library context.
    TWLibraryManagedObjectContext *libraryManagedObjectContext() const;
    LibraryDocumentInterface *libraryDocument() const;
    foundation::UndoManager *undoManager() const;

    // Sets the key (nil meaning the class's default for it); false, recording nothing, when the value would not
    // change. With undo the old value is recorded on the class by UUID (a relationship as the UUID(s) of its
    // objects, under "<key>AsUUIDStringOrStrings").
    bool setValue(const QVariant &value, const QString &key, bool withUndo) override;

    // Deletes the object on the user's request: refused (false, nothing recorded) unless it is deletable by the
    // user and not deleted yet, or deleted automatically. With undo its re-insertion from its attribute
    // dictionary is recorded. An automatically deleted object is left for its owner's change to remove.
    virtual bool userRequestsDeleteWithUndo(bool withUndo);

    virtual bool isDeletableByUser() const;
    virtual bool isAutomaticallyDeleted() const;
    // The store new objects of the class belong in; null lets the store coordinator decide.
    virtual coredata::PersistentStore *preferredPersistentStore() const;

    // Made on first request and kept weakly: a new one when nobody holds the previous one.
    std::shared_ptr<BKUndoProxy> undoProxy() const;

    // The URI of the object's permanent ID (obtained now for a new object, after store assignment).
    QString objectIDString();
    // Puts a new object into its preferred store, with the new objects it reaches, before it is written.
    void willSave() override;

    // Assigns each object without a store, and the objects without a store reachable from it, to the store.
    // Raises foundation::Exception named TWGenericException when one of them already belongs to another store.
    static void _assignObjects(const QList<std::shared_ptr<coredata::ManagedObject>> &objects,
                               coredata::PersistentStore *store, const QString &relationshipName = {});

    // Scripting, as plain data: {"type": "uniqueID", "container": the document's specifier,
    // "containerClassDescription": the document specifier's "keyClassDescription", "key": the class's element key,
    // "uniqueID": objectIDString}.
    QVariantMap objectSpecifier();
    QVariantList objectsByEvaluatingSpecifier();
    // For a "…ForAppleScript" key the document's object of that scripting ID; else the element of the key's
    // collection with that ID; null when none.
    QVariant valueWithUniqueID(const QVariant &uniqueID, const QString &key);
    // For a "…ForAppleScript" key: during a move nothing is removed (true); otherwise the element at the index of
    // the container's collection is deleted on the user's behalf with undo (true), false when out of range. Other
    // keys: false.
    static bool container(const QVariant &container, qsizetype index, const QString &key);
    // The class method with this object as container; otherwise takes the element out of a to-many relationship.
    bool removeValueAtIndex(qsizetype index, const QString &key);

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;

private:
    mutable std::weak_ptr<BKUndoProxy> m_undoProxy;
};

using TWLibraryDocumentManagedObjectPtr = std::shared_ptr<TWLibraryDocumentManagedObject>;
