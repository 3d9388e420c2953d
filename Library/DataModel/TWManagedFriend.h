#pragma once

#include "TWManagedLibrary.h"

// The class side of friends: the scripting element key, and no standard order (the friends header orders them).
class TWManagedFriendClass : public TWManagedLibraryClass {
public:
    using TWManagedLibraryClass::TWManagedLibraryClass;
    QList<foundation::SortDescriptor> standardSortDescriptors() const override;
    QString pluralApplescriptContainerObjectiveCAttributeKey() const override;
};

// The library of a friend: a library that is its own root shelf, named after the friend.
class TWAbstractManagedFriend : public TWManagedLibrary {
public:
    static const TWManagedFriendClass &classObject();

    bool isDeletableByUser() const override;
    // The friend's own person, from the names kept with the friend.
    std::optional<addressbook::Person> addressBookPerson() const override;
};

class TWManagedFriend : public TWAbstractManagedFriend {
public:
    static const TWManagedFriendClass &classObject();
};
