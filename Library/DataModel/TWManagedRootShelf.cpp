/*
 * Finds or makes the root shelf of a given class in a context, and lists the items and shelves a
 * root owns by reading its relationships.
 */
#include "TWManagedRootShelf.h"

#include "TWManagedObjectContext.h"

std::shared_ptr<TWManagedRootShelf>
TWManagedRootShelfClass::fetchOrInsertInManagedObjectContext(TWManagedObjectContext &context) const
{
    // The value stands for the object being matched, so the condition is "rootShelf is the object
    // itself"; a shelf owned by another root doesn't meet it.
    return std::dynamic_pointer_cast<TWManagedRootShelf>(context.singletonManagedObjectWithEntityName(
        entityName(), {{QStringLiteral("rootShelf"), TWEvaluatedObjectValue()}}));
}

const TWManagedRootShelfClass &TWManagedRootShelf::classObject()
{
    // Root shelves have no entity of their own; each kind of root names its own.
    static const TWManagedRootShelfClass rootShelfClass(QStringLiteral("TWManagedRootShelf"),
                                                        &TWManagedShelf::classObject());
    return rootShelfClass;
}

QList<std::shared_ptr<coredata::ManagedObject>> TWManagedRootShelf::ownedMedia() const
{
    return objectsForRelationship(QStringLiteral("ownedMedia"));
}

QList<std::shared_ptr<TWManagedShelf>> TWManagedRootShelf::ownedShelves() const
{
    QList<std::shared_ptr<TWManagedShelf>> shelves;
    // Objects that are not shelves are skipped, so callers get no null pointers.
    for (const auto &object : objectsForRelationship(QStringLiteral("ownedShelves")))
        if (auto shelf = std::dynamic_pointer_cast<TWManagedShelf>(object))
            shelves.append(shelf);
    return shelves;
}
