#pragma once

#include "TWManagedRootShelf.h"

#include <QtCore/QUrl>

#include <optional>

namespace addressbook {
struct Person;
}

// The class side of libraries: "fullName" is a plain string like the stored names.
class TWManagedLibraryClass : public TWManagedRootShelfClass {
public:
    using TWManagedRootShelfClass::TWManagedRootShelfClass;
    int valueTypeForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
};

// The library of one person: the user's own (one per document) or a friend's. Its items and shelves hang off it as
// a root shelf; its names come from the person's address-book card. Used on its context's thread.
class TWManagedLibrary : public TWManagedRootShelf {
public:
    static const TWManagedLibraryClass &classObject();

    QString firstName() const;
    void setFirstName(const QString &name);
    QString lastName() const;
    void setLastName(const QString &name);
    QString organization() const;
    void setOrganization(const QString &organization);
    QString lastSpotlightWriteMarker() const;
    void setLastSpotlightWriteMarker(const QString &marker);
    QList<std::shared_ptr<coredata::ManagedObject>> loans() const;

    // New libraries always go to the user's store.
    coredata::PersistentStore *preferredPersistentStore() const override;

    // The user's own card; friends answer their own person.
    virtual std::optional<addressbook::Person> addressBookPerson() const;
    // The person's first name, last name and organization under the address book's keys, empty ones left out;
    // the names below are made from it.
    virtual QVariantMap personRecordValues() const;
    // "First Last" (or "Last, First" where the address book puts last names first), else whichever name there is,
    // else the organization, else "no name".
    QString fullName() const;
    // The first name, else the last name, else the organization, else "no name".
    QString shortName() const;
    // "addressbook://" followed by the person's unique ID; null when it has none.
    QString urlStringToAddressBookRecord() const;
    QUrl urlToAddressBookRecord() const;
    // The address marked preferred, else the first; null when none.
    QString preferredEmailAddress() const;

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;
};

using TWManagedLibraryPtr = std::shared_ptr<TWManagedLibrary>;
