/*
 * Picks a person's e-mail address from the preferred index.
 */
#include "Person.h"

namespace addressbook {

QString Person::preferredEmailAddress() const
{
    // With two addresses, index 2 or -1 falls back to the first.
    if (primaryEmailIndex >= 0 && primaryEmailIndex < emailAddresses.size())
        return emailAddresses.at(primaryEmailIndex);
    return emailAddresses.isEmpty() ? QString() : emailAddresses.first();
}

} // namespace addressbook
