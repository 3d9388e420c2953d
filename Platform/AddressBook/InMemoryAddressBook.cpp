/*
 * Keeps people in a list in the order they were added, with linear lookups by unique id. One mutex
 * guards the list, the user's id and the name ordering, and the getters return copies, so callers
 * hold no reference into guarded state.
 */
#include "InMemoryAddressBook.h"

#include <algorithm>

namespace addressbook {

void InMemoryAddressBook::addPerson(const Person &person)
{
    QMutexLocker locker(&m_mutex);
    const auto found = std::find_if(m_people.begin(), m_people.end(),
                                    [&](const Person &known) { return known.uniqueId == person.uniqueId; });
    // Overwriting in place keeps the person's position and keeps ids unique in the list.
    if (found != m_people.end())
        *found = person;
    else
        m_people.append(person);
}

void InMemoryAddressBook::setMeUniqueId(const QString &uniqueId)
{
    QMutexLocker locker(&m_mutex);
    m_meUniqueId = uniqueId;
}

void InMemoryAddressBook::setDefaultNameOrdering(NameOrdering ordering)
{
    QMutexLocker locker(&m_mutex);
    m_ordering = ordering;
}

std::optional<Person> InMemoryAddressBook::me() const
{
    QString uniqueId;
    {
        // The lock must end with this block: personWithUniqueId() takes the same non-recursive
        // mutex and would deadlock. An id that matches nobody gives no "me".
        QMutexLocker locker(&m_mutex);
        uniqueId = m_meUniqueId;
    }
    if (uniqueId.isEmpty())
        return std::nullopt;
    return personWithUniqueId(uniqueId);
}

std::optional<Person> InMemoryAddressBook::personWithUniqueId(const QString &uniqueId) const
{
    QMutexLocker locker(&m_mutex);
    for (const Person &person : m_people)
        if (person.uniqueId == uniqueId)
            return person;
    return std::nullopt;
}

QList<Person> InMemoryAddressBook::people() const
{
    QMutexLocker locker(&m_mutex);
    return m_people;
}

NameOrdering InMemoryAddressBook::defaultNameOrdering() const
{
    QMutexLocker locker(&m_mutex);
    return m_ordering;
}

} // namespace addressbook
