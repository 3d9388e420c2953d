#include "TWManagedFriend.h"

#include "Exception.h"
#include "Person.h"

QList<foundation::SortDescriptor> TWManagedFriendClass::standardSortDescriptors() const
{
    throw foundation::Exception(QStringLiteral("NSInternalInconsistencyException"),
                                QStringLiteral("Friends are ordered by the friends header, not by a standard sort."));
}

QString TWManagedFriendClass::pluralApplescriptContainerObjectiveCAttributeKey() const
{
    return QStringLiteral("friendsForAppleScript");
}

const TWManagedFriendClass &TWAbstractManagedFriend::classObject()
{
    static const TWManagedFriendClass friendClass(QStringLiteral("TWAbstractManagedFriend"),
                                                  &TWManagedLibrary::classObject());
    return friendClass;
}

bool TWAbstractManagedFriend::isDeletableByUser() const
{
    return true;
}

std::optional<addressbook::Person> TWAbstractManagedFriend::addressBookPerson() const
{
    addressbook::Person person;
    person.firstName = firstName();
    person.lastName = lastName();
    person.organization = organization();
    return person;
}

const TWManagedFriendClass &TWManagedFriend::classObject()
{
    static const TWManagedFriendClass friendClass(QStringLiteral("TWManagedFriend"),
                                                  &TWAbstractManagedFriend::classObject(), QStringLiteral("Friend"));
    return friendClass;
}
