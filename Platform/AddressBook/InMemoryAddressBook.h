#pragma once

#include "AddressBook.h"

#include <QtCore/QMutex>

namespace addressbook {

// An address book held in memory, for tests: people are added by hand and one of them named as the user. Any
// thread.
class InMemoryAddressBook : public AddressBook {
public:
    // Replaces a person with the same unique id.
    void addPerson(const Person &person);
    // Null for no "me".
    void setMeUniqueId(const QString &uniqueId);
    void setDefaultNameOrdering(NameOrdering ordering);

    std::optional<Person> me() const override;
    std::optional<Person> personWithUniqueId(const QString &uniqueId) const override;
    QList<Person> people() const override;
    NameOrdering defaultNameOrdering() const override;

private:
    mutable QMutex m_mutex;
    QList<Person> m_people;
    QString m_meUniqueId;
    NameOrdering m_ordering = NameOrdering::FirstNameFirst;
};

} // namespace addressbook
