/*
 * Gives library objects undoable changes and deletions, a consistent choice of persistent store,
 * and access from scripts. Changes go through setValue and userRequestsDeleteWithUndo, which
 * register undo actions that name objects by UUID and run through the class object, so they still
 * work after an object was deleted and inserted again. New objects are placed in their preferred
 * store when they are saved or when their ID string is first asked for, and _assignObjects carries
 * that choice along the relationships to other new objects. The scripting methods build on both:
 * specifiers use the permanent ID, and removals can become undoable deletions.
 */
#include "TWLibraryDocumentManagedObject.h"

#include "BKUndoProxy.h"
#include "Exception.h"
#include "KeyValueComparison.h"
#include "KeyValuePropertyTable.h"
#include "LibraryDocumentInterface.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "ScriptCommand.h"
#include "SortDescriptor.h"
#include "StringWithFormat.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWMediumKeyPathHolder.h"
#include "UndoManager.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>

#include <algorithm>

namespace {

// Stores assigned to new objects of one context, by the identity of their object ID (which survives the change to
// a permanent ID). The object store keeps its own record but does not tell, and the walk must know. Stores are
// named by identifier: a store removed meanwhile is then simply not found.
struct AssignedStores {
    struct Assignment {
        // Weak, so the record does not keep a discarded object alive and a reader can tell that
        // the object has gone.
        std::weak_ptr<coredata::ManagedObject> object;
        QString storeIdentifier;
    };
    QHash<const void *, Assignment> byIdentity;
    // Size at which the next assignment first clears out stale entries.
    qsizetype sizeToPurgeAt = 64;
};

// Its address is the key under which the record is attached to the context; the value does not
// matter.
const char assignedStoresKey = 0;

// The record is attached to the context and shares its lifetime. With `create` false a mere
// question leaves no empty record behind.
std::shared_ptr<AssignedStores> assignedStores(coredata::ManagedObjectContext *context, bool create)
{
    auto *owner = dynamic_cast<foundation::LifetimeOwner *>(context);
    if (!owner)
        return nullptr;
    if (!create)
        return owner->associated<AssignedStores>(&assignedStoresKey);
    return std::static_pointer_cast<AssignedStores>(
        owner->associatedValue(&assignedStoresKey, [] { return std::make_shared<AssignedStores>(); }));
}

// The store the object is saved in, or has been assigned to; null for a new object nobody assigned yet.
coredata::PersistentStore *storeOfObject(const coredata::ManagedObject &object)
{
    coredata::ManagedObjectContext *context = object.managedObjectContext();
    if (!context || !context->persistentStoreCoordinator())
        return nullptr;
    // A permanent ID carries the identifier of its store, so the record of assignments is needed
    // for temporary IDs alone.
    if (!object.objectID().isTemporaryID())
        return context->persistentStoreCoordinator()->persistentStoreForIdentifier(object.objectID().storeIdentifier());
    const auto assigned = assignedStores(context, false);
    if (!assigned)
        return nullptr;
    // The identity is a bare pointer, which may be used again once its first owner is gone. An
    // entry therefore counts only if its weak pointer still leads to this very object.
    const auto found = assigned->byIdentity.constFind(object.objectID().identity());
    if (found == assigned->byIdentity.cend() || found->object.lock().get() != &object)
        return nullptr;
    return context->persistentStoreCoordinator()->persistentStoreForIdentifier(found->storeIdentifier);
}

// Tells the context first and then notes the same choice in the record, where storeOfObject finds
// it as long as the ID is temporary.
void assignObjectToStore(const std::shared_ptr<coredata::ManagedObject> &object, coredata::PersistentStore *store)
{
    coredata::ManagedObjectContext *context = object->managedObjectContext();
    context->assignObjectToPersistentStore(object, store);
    const auto assigned = assignedStores(context, true);
    // Entries of objects that are gone or saved meanwhile are of no more use; dropped now and then, not on every
    // assignment, as a new library may bring thousands of new objects at once.
    if (assigned->byIdentity.size() >= assigned->sizeToPurgeAt) {
        for (auto it = assigned->byIdentity.begin(); it != assigned->byIdentity.end();) {
            const auto held = it->object.lock();
            if (!held || !held->objectID().isTemporaryID())
                it = assigned->byIdentity.erase(it);
            else
                ++it;
        }
        // Doubling keeps the cost of clearing low during a large import: if 50 entries survive,
        // the next clearing comes at 100; if 10 survive, at 64. Without it, many live entries
        // would be scanned again on every assignment.
        assigned->sizeToPurgeAt = std::max<qsizetype>(64, 2 * assigned->byIdentity.size());
    }
    assigned->byIdentity.insert(object->objectID().identity(), {object, store ? store->identifier() : QString()});
}

QString storeFileName(const coredata::PersistentStore *store)
{
    return store ? QFileInfo(store->path()).fileName() : QString();
}

// Whether the key (or the relationship its UUID form names) holds an unordered collection, whose values compare
// regardless of order.
bool isUnorderedToMany(const coredata::EntityDescription *entity, const QString &key)
{
    if (!entity)
        return false;
    // The suffix is removed first, so a key naming the related UUIDs is treated like the
    // relationship itself.
    const coredata::RelationshipDescription *relationship = entity->relationship(TW::keyPathByDeletingUUIDSuffix(key));
    return relationship && relationship->isToMany() && !relationship->isOrdered();
}

// Compares as collections with repeats. Each element of `a` uses up one equal element of `b`: for
// 1, 1, 2 against 1, 2, 2 the second 1 finds no partner left and the answer is false. The time
// grows with the product of both sizes.
bool sameElementsInAnyOrder(const QVariantList &a, const QVariantList &b)
{
    if (a.size() != b.size())
        return false;
    QList<bool> matched(b.size(), false);
    for (const QVariant &each : a) {
        bool found = false;
        for (qsizetype i = 0; i < b.size() && !found; ++i)
            if (!matched[i] && foundation::valuesAreEqual(each, b[i]))
                found = matched[i] = true;
        if (!found)
            return false;
    }
    return true;
}

// Order is ignored only if the key is unordered and both values are collections; a nil on either
// side goes to the plain comparison.
bool valuesAreTheSame(const QVariant &a, const QVariant &b, bool unordered)
{
    if (unordered && foundation::isCollectionValue(a) && foundation::isCollectionValue(b))
        return sameElementsInAnyOrder(a.toList(), b.toList());
    return foundation::valuesAreEqual(a, b);
}

} // namespace

// MARK: - Class side

const coredata::EntityDescription *TWLibraryDocumentManagedObjectClass::entity() const
{
    // A class without an entity name has no entity, so users of the result must allow for null.
    const QString name = entityName();
    return name.isEmpty() ? nullptr : TWLibraryManagedObjectContext::managedObjectModel()->entity(name);
}

QList<foundation::SortDescriptor> TWLibraryDocumentManagedObjectClass::standardSortDescriptors() const
{
    return {};
}

QString TWLibraryDocumentManagedObjectClass::pluralApplescriptContainerObjectiveCAttributeKey() const
{
    return {};
}

namespace {

// Finds the object afresh by UUID, which is what lets undo actions outlive a particular instance.
// Null if there is no document or context, or if no object of this class answers to the UUID; the
// callers below then do nothing.
std::shared_ptr<TWLibraryDocumentManagedObject> objectOfClass(const TWManagedObjectClass &objectClass,
                                                              const QString &uuidString,
                                                              LibraryDocumentInterface *libraryDocument)
{
    TWLibraryManagedObjectContext *context = libraryDocument ? libraryDocument->libraryManagedObjectContext() : nullptr;
    if (!context)
        return nullptr;
    return std::dynamic_pointer_cast<TWLibraryDocumentManagedObject>(
        context->managedObjectWithUUIDString(uuidString, objectClass));
}

} // namespace

// Undo actions come through here with withUndo true, so taking a change back registers its own
// reverse.
void TWLibraryDocumentManagedObjectClass::managedObjectUUIDString(const QString &uuidString,
                                                                  LibraryDocumentInterface *libraryDocument,
                                                                  const QVariant &value, const QString &key,
                                                                  bool withUndo) const
{
    if (const auto object = objectOfClass(*this, uuidString, libraryDocument))
        object->setValue(value, key, withUndo);
}

void TWLibraryDocumentManagedObjectClass::managedObjectUUIDString(const QString &uuidString,
                                                                  LibraryDocumentInterface *libraryDocument,
                                                                  const QVariantMap &keyedValues, bool withUndo) const
{
    // Values are set in the sorted order of the map's keys, and each one that really changes
    // registers an undo action of its own.
    if (const auto object = objectOfClass(*this, uuidString, libraryDocument))
        for (auto it = keyedValues.cbegin(); it != keyedValues.cend(); ++it)
            object->setValue(it.value(), it.key(), withUndo);
}

std::shared_ptr<TWManagedObject> TWLibraryDocumentManagedObjectClass::insertManagedObjectWithAttributeDictionary(
    const QVariantMap &attributeDictionary, LibraryDocumentInterface *libraryDocument, bool withUndo) const
{
    // The UUID is required because the undo action below has nothing else to find the new object
    // by.
    const QVariant uuidValue = attributeDictionary.value(QStringLiteral("uuidString"));
    if (uuidValue.typeId() != QMetaType::QString || uuidValue.toString().isEmpty())
        return nullptr;
    TWLibraryManagedObjectContext *context = libraryDocument ? libraryDocument->libraryManagedObjectContext() : nullptr;
    if (!context)
        return nullptr;
    // Undo and redo alternate between this method and deleteManagedObjectWithUUIDString: each
    // registers the other. The document is captured as a plain pointer, so the action must not run
    // after the document is gone.
    if (foundation::UndoManager *undoManager = withUndo ? libraryDocument->undoManager() : nullptr) {
        const QString uuidString = uuidValue.toString();
        undoManager->registerUndoWithTarget(this, [this, uuidString, libraryDocument] {
            deleteManagedObjectWithUUIDString(uuidString, libraryDocument, true);
        });
    }
    return insertManagedObjectWithAttributeDictionary(attributeDictionary, *context);
}

void TWLibraryDocumentManagedObjectClass::deleteManagedObjectWithUUIDString(const QString &uuidString,
                                                                            LibraryDocumentInterface *libraryDocument,
                                                                            bool withUndo) const
{
    if (const auto object = objectOfClass(*this, uuidString, libraryDocument))
        object->userRequestsDeleteWithUndo(withUndo);
}

// MARK: - Object side

TWLibraryDocumentManagedObject::TWLibraryDocumentManagedObject() = default;
TWLibraryDocumentManagedObject::~TWLibraryDocumentManagedObject() = default;

// Built once on first use; the superclass's class object is created before it because it is an
// argument here.
const TWLibraryDocumentManagedObjectClass &TWLibraryDocumentManagedObject::classObject()
{
    static const TWLibraryDocumentManagedObjectClass libraryDocumentObjectClass(
        QStringLiteral("TWLibraryDocumentManagedObject"), &TWManagedObject::classObject());
    return libraryDocumentObjectClass;
}

// Falls back to the general class object if the object's own class object is not of the library
// kind, so callers can use the reference without a check.
const TWLibraryDocumentManagedObjectClass &TWLibraryDocumentManagedObject::libraryObjectClass() const
{
    if (const auto *own = dynamic_cast<const TWLibraryDocumentManagedObjectClass *>(&objectClass()))
        return *own;
    return classObject();
}

TWLibraryManagedObjectContext *TWLibraryDocumentManagedObject::libraryManagedObjectContext() const
{
    return dynamic_cast<TWLibraryManagedObjectContext *>(managedObjectContext());
}

LibraryDocumentInterface *TWLibraryDocumentManagedObject::libraryDocument() const
{
    return LibraryDocumentInterface::documentForContext(libraryManagedObjectContext());
}

foundation::UndoManager *TWLibraryDocumentManagedObject::undoManager() const
{
    LibraryDocumentInterface *document = libraryDocument();
    return document ? document->undoManager() : nullptr;
}

// Returns whether the value changed. A nil value stands for the key's default, so setting nil on a
// key that already holds its default changes nothing and returns false.
bool TWLibraryDocumentManagedObject::setValue(const QVariant &value, const QString &key, bool withUndo)
{
    const QVariant currentValue = valueForKey(key);
    const QVariant newValue = foundation::isNil(value) ? objectClass().defaultValueForKeyPath(key) : value;
    // Compared before any undo is registered, so a change without effect leaves no empty step for
    // the user to undo.
    if (valuesAreTheSame(currentValue, newValue, isUnorderedToMany(entity(), key)))
        return false;

    if (foundation::UndoManager *undo = withUndo ? undoManager() : nullptr) {
        // Related objects travel as UUIDs, so the undo finds them again even after they were deleted and re-inserted.
        const bool isRelationship = entity() && entity()->relationship(key);
        const QString undoKey = isRelationship ? TW::keyPathWithUUIDSuffix(key) : key;
        // Read before the new value is set. When the undo runs, it passes the UUID form of the
        // key, which is then treated as a plain key: its current value is already a list or single
        // UUID and needs no second translation.
        const QVariant undoValue = isRelationship ? valueForKey(undoKey) : currentValue;
        // The class object is the undo target in place of this object, which may be deleted before
        // the undo runs.
        const TWLibraryDocumentManagedObjectClass *objectClass = &libraryObjectClass();
        LibraryDocumentInterface *document = libraryDocument();
        const QString uuid = uuidString();
        undo->registerUndoWithTarget(objectClass, [objectClass, uuid, document, undoValue, undoKey] {
            objectClass->managedObjectUUIDString(uuid, document, undoValue, undoKey, true);
        });
    }
    setValueForKey(newValue, key);
    return true;
}

// Returns whether the deletion was accepted. An object that is deleted automatically is accepted
// even if the user may not delete it; any other must be deletable by the user and not yet deleted.
bool TWLibraryDocumentManagedObject::userRequestsDeleteWithUndo(bool withUndo)
{
    const bool automaticallyDeleted = isAutomaticallyDeleted();
    if (!((isDeletableByUser() && !isDeleted()) || automaticallyDeleted))
        return false;
    if (foundation::UndoManager *undo = withUndo ? undoManager() : nullptr) {
        const TWLibraryDocumentManagedObjectClass *objectClass = &libraryObjectClass();
        LibraryDocumentInterface *document = libraryDocument();
        // Taken before the deletion, while the values can still be read; undo builds a new object
        // from it.
        const TWAttributeDictionary dictionary = attributeDictionary();
        undo->registerUndoWithTarget(objectClass, [objectClass, dictionary, document] {
            objectClass->insertManagedObjectWithAttributeDictionary(dictionary, document, true);
        });
    }
    // Such an object is not deleted here; just the undo action that would bring it back has been
    // registered.
    if (automaticallyDeleted)
        return true;
    if (coredata::ManagedObjectContext *context = managedObjectContext())
        context->deleteObject(shared_from_this());
    return true;
}

// Deletion by the user is refused unless a subclass overrides this or isAutomaticallyDeleted().
bool TWLibraryDocumentManagedObject::isDeletableByUser() const
{
    return false;
}

bool TWLibraryDocumentManagedObject::isAutomaticallyDeleted() const
{
    return false;
}

// Null means no preference: willSave() and objectIDString() then assign no store.
coredata::PersistentStore *TWLibraryDocumentManagedObject::preferredPersistentStore() const
{
    return nullptr;
}

// The proxy is remembered weakly, so callers share one while somebody holds it, and a new one is
// made after the last holder lets go. A strong pointer could tie object and proxy to each other.
std::shared_ptr<BKUndoProxy> TWLibraryDocumentManagedObject::undoProxy() const
{
    std::shared_ptr<BKUndoProxy> proxy = m_undoProxy.lock();
    if (!proxy) {
        auto self = std::const_pointer_cast<coredata::ManagedObject>(shared_from_this());
        proxy = BKUndoProxy::undoProxyForObject(std::static_pointer_cast<foundation::KeyValueObject>(self));
        m_undoProxy = proxy;
    }
    return proxy;
}

// Asking for the string can change the object: a temporary ID is exchanged for a permanent one, so
// that the string stays valid after saving. Without a context the exchange is skipped.
QString TWLibraryDocumentManagedObject::objectIDString()
{
    if (objectID().isTemporaryID()) {
        // The store must be chosen before the permanent ID is obtained, because that ID names the
        // store. An earlier assignment is left alone.
        if (coredata::PersistentStore *store = isInserted() ? preferredPersistentStore() : nullptr)
            if (!storeOfObject(*this))
                _assignObjects({shared_from_this()}, store);
        if (coredata::ManagedObjectContext *context = managedObjectContext())
            context->obtainPermanentIDsForObjects({shared_from_this()}, nullptr);
    }
    return objectID().URIRepresentation().toString();
}

// The last chance to place a new object that nobody assigned yet; objects already assigned or
// saved keep their store.
void TWLibraryDocumentManagedObject::willSave()
{
    if (coredata::PersistentStore *store = isInserted() ? preferredPersistentStore() : nullptr)
        if (!storeOfObject(*this))
            _assignObjects({shared_from_this()}, store);
    TWManagedObject::willSave();
}

// Puts the given objects, and the new objects reachable from them, into one store. Reaching an
// object that belongs to another store throws, and assignments made up to that point remain.
void TWLibraryDocumentManagedObject::_assignObjects(const QList<std::shared_ptr<coredata::ManagedObject>> &objects,
                                                    coredata::PersistentStore *store, const QString &relationshipName)
{
    struct Step {
        std::shared_ptr<coredata::ManagedObject> object;
        QString relationshipName;
    };
    // A queue rather than recursion: a new library may reach a great many new objects.
    QList<Step> steps;
    for (const auto &object : objects)
        if (object)
            steps.append({object, relationshipName});
    while (!steps.isEmpty()) {
        const Step step = steps.takeLast();
        const coredata::ManagedObject &object = *step.object;
        coredata::PersistentStore *current = storeOfObject(object);
        // Assigning also marks an object as visited, which ends cycles. If new objects A and B
        // refer to each other, A is assigned and adds B, B is assigned and adds A, and A is then
        // dropped because its store already matches. Objects that are deleted or not newly
        // inserted are passed over when they have no store.
        if (!current && object.isInserted() && !object.isDeleted()) {
            assignObjectToStore(step.object, store);
            for (const coredata::RelationshipDescription *relationship : object.entity()->relationships()) {
                if (relationship->isToMany()) {
                    for (const auto &related : object.objectsForRelationship(relationship->name()))
                        if (related)
                            steps.append({related, relationship->name()});
                } else if (const auto related = object.objectForRelationship(relationship->name())) {
                    steps.append({related, relationship->name()});
                }
            }
        } else if (current && current != store) {
            // A starting object may come without a relationship name; the message then gets a nil
            // in its place.
            const QVariant name = step.relationshipName.isNull() ? QVariant() : QVariant(step.relationshipName);
            throw foundation::Exception(TWGenericException,
                                        foundation::stringWithFormat(
                                            QStringLiteral("Oh dear, shit's gonna fail because relationship %@ is "
                                                           "spanning stores (assigned to %@, we're trying to put it in "
                                                           "%@)"),
                                            QVariantList{name, storeFileName(current), storeFileName(store)}));
        }
    }
}

// Describes the object to scripts as an element of the document, found by unique ID. Building it
// calls objectIDString(), so a new object may receive its permanent ID here.
QVariantMap TWLibraryDocumentManagedObject::objectSpecifier()
{
    LibraryDocumentInterface *document = libraryDocument();
    const QVariantMap documentSpecifier = document ? document->objectSpecifier() : QVariantMap();
    return {
        {QStringLiteral("type"), QStringLiteral("uniqueID")},
        {QStringLiteral("container"), documentSpecifier},
        {QStringLiteral("containerClassDescription"), documentSpecifier.value(QStringLiteral("keyClassDescription"))},
        {QStringLiteral("key"), libraryObjectClass().pluralApplescriptContainerObjectiveCAttributeKey()},
        {QStringLiteral("uniqueID"), objectIDString()},
    };
}

// The object is already the thing its specifier stands for, so it evaluates to itself.
QVariantList TWLibraryDocumentManagedObject::objectsByEvaluatingSpecifier()
{
    return {foundation::objectValue(shared_from_this())};
}

// Keys with the scripting suffix are answered by the document's own lookup. For other keys the
// elements are searched one by one, and comparing ID strings may give new elements permanent IDs.
// An invalid value means nothing was found.
QVariant TWLibraryDocumentManagedObject::valueWithUniqueID(const QVariant &uniqueID, const QString &key)
{
    if (key.endsWith(TWKeySuffixForAppleScript)) {
        LibraryDocumentInterface *document = libraryDocument();
        return document ? foundation::objectValue(document->managedObjectWithAppleScriptUniqueID(uniqueID))
                        : QVariant();
    }
    for (const QVariant &element : foundation::collectionElements(valueForKey(key)))
        if (auto *object = dynamic_cast<TWLibraryDocumentManagedObject *>(foundation::objectInValue(element)))
            if (object->objectIDString() == uniqueID.toString())
                return element;
    return {};
}

// Turns a script's removal of an element into a deletion with undo. True means the removal has
// been dealt with and the caller must not go on; false leaves it to the caller.
bool TWLibraryDocumentManagedObject::container(const QVariant &container, qsizetype index, const QString &key)
{
    if (!key.endsWith(TWKeySuffixForAppleScript))
        return false;
    // A move takes the element out of one container to put it into another; it must survive that.
    if (const ScriptCommand *command = ScriptCommand::currentCommand(); command && command->isMoveCommand())
        return true;
    const QVariantList elements = foundation::collectionElements(foundation::valueForKey(container, key));
    if (index < 0 || index >= elements.size())
        return false;
    if (auto *element = dynamic_cast<TWLibraryDocumentManagedObject *>(foundation::objectInValue(elements[index])))
        element->userRequestsDeleteWithUndo(true);
    // True for any index in range, even if the element refused to be deleted.
    return true;
}

// Tries the scripting removal first. For an ordinary to-many relationship the element is merely
// taken out of the relationship, not deleted; other keys and an index outside the list return
// false.
bool TWLibraryDocumentManagedObject::removeValueAtIndex(qsizetype index, const QString &key)
{
    if (container(foundation::objectValue(shared_from_this()), index, key))
        return true;
    const coredata::RelationshipDescription *relationship = entity() ? entity()->relationship(key) : nullptr;
    if (!relationship || !relationship->isToMany())
        return false;
    const auto related = objectsForRelationship(key);
    if (index < 0 || index >= related.size())
        return false;
    removeObjectFromRelationship(related[index], key);
    return true;
}

// One table serves all instances: it is built on the first call, starting from the superclass's
// properties and adding two. The function is virtual in effect, so the superclass is named
// outright to avoid calling itself.
const foundation::KeyValuePropertyTable *TWLibraryDocumentManagedObject::keyValueProperties() const
{
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(TWManagedObject::keyValueProperties())
            .property(QStringLiteral("undoProxy"), &TWLibraryDocumentManagedObject::undoProxy)
            .property(QStringLiteral("isDeletableByUser"), &TWLibraryDocumentManagedObject::isDeletableByUser);
    return &table;
}
