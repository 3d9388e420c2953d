#pragma once

#include "Person.h"

#include <QtCore/QList>

#include <memory>
#include <optional>

namespace addressbook {

// The user's contacts: their own card ("me") and other people's by unique id. The application reads them through
// shared(), which a test may replace with an in-memory book. Implementations may be called from any thread.
class AddressBook {
public:
    virtual ~AddressBook();

    // The user's own card, when one is known.
    virtual std::optional<Person> me() const = 0;
    virtual std::optional<Person> personWithUniqueId(const QString &uniqueId) const = 0;
    virtual QList<Person> people() const = 0;
    // How full names are put together by default.
    virtual NameOrdering defaultNameOrdering() const = 0;

    // The vCard folder in $XDG_DATA_HOME/contacts unless a test replaced it.
    static std::shared_ptr<AddressBook> shared();
    // Null restores the vCard folder.
    static void setShared(std::shared_ptr<AddressBook> addressBook);
};

} // namespace addressbook
