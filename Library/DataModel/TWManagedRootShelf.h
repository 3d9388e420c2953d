#pragma once

#include "TWManagedShelf.h"

class TWManagedObjectContext;
class TWManagedRootShelf;

// The class side of root shelves: the one root shelf of the receiving class in a context.
class TWManagedRootShelfClass : public TWManagedShelfClass {
public:
    using TWManagedShelfClass::TWManagedShelfClass;

    // The one object of this class's entity whose root shelf is itself, made so when missing.
    std::shared_ptr<TWManagedRootShelf> fetchOrInsertInManagedObjectContext(TWManagedObjectContext &context) const;
};

// The owner of items and shelves: the user's library, a friend's library or the media-library mirror. A root
// shelf is a shelf whose root shelf is itself, so it is one of its own shelves. Used on its context's thread.
class TWManagedRootShelf : public TWManagedShelf {
public:
    static const TWManagedRootShelfClass &classObject();

    template <class RootShelf>
    static std::shared_ptr<RootShelf> fetchOrInsertInManagedObjectContext(TWManagedObjectContext &context)
    {
        return std::dynamic_pointer_cast<RootShelf>(
            RootShelf::classObject().fetchOrInsertInManagedObjectContext(context));
    }

    QList<std::shared_ptr<coredata::ManagedObject>> ownedMedia() const;
    QList<std::shared_ptr<TWManagedShelf>> ownedShelves() const;
};

using TWManagedRootShelfPtr = std::shared_ptr<TWManagedRootShelf>;
