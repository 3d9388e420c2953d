/*
 * Gives a library its person's names, in stored form and as display strings. The stored names are
 * plain attributes reached by key, while the display names, the address-book link and the mail
 * address are computed on each call from the person. Data runs from addressBookPerson() through
 * personRecordValues() to fullName() and shortName(). The first two are virtual, so a subclass
 * that overrides them changes what the display methods answer without touching them. The computed
 * values are also registered for access by key, with the person as the key they depend on.
 */
#include "TWManagedLibrary.h"

#include "AddressBook.h"
#include "KeyValuePropertyTable.h"
#include "LibraryDocumentInterface.h"
#include "StringTable.h"
#include "StringWithFormat.h"

namespace {

const QString firstNameKey = QStringLiteral("firstName");
const QString lastNameKey = QStringLiteral("lastName");
const QString organizationKey = QStringLiteral("organization");
const QString lastSpotlightWriteMarkerKey = QStringLiteral("lastSpotlightWriteMarker");

QString noName()
{
    return foundation::localizedString(QStringLiteral("no name"));
}

} // namespace

int TWManagedLibraryClass::valueTypeForKey(const QString &key) const
{
    // The full name is computed, so its type is stated here; other keys are left to the parent
    // class.
    if (key == QLatin1String("fullName"))
        return TWMediumValueTypeString;
    return TWManagedRootShelfClass::valueTypeForKey(key);
}

const TWManagedLibraryClass &TWManagedLibrary::classObject()
{
    static const TWManagedLibraryClass libraryClass(QStringLiteral("TWManagedLibrary"),
                                                    &TWManagedRootShelf::classObject(), QStringLiteral("Library"));
    return libraryClass;
}

QString TWManagedLibrary::firstName() const
{
    return valueForKey(firstNameKey).toString();
}

void TWManagedLibrary::setFirstName(const QString &name)
{
    setValueForKey(name, firstNameKey);
}

QString TWManagedLibrary::lastName() const
{
    return valueForKey(lastNameKey).toString();
}

void TWManagedLibrary::setLastName(const QString &name)
{
    setValueForKey(name, lastNameKey);
}

QString TWManagedLibrary::organization() const
{
    return valueForKey(organizationKey).toString();
}

void TWManagedLibrary::setOrganization(const QString &organization)
{
    setValueForKey(organization, organizationKey);
}

QString TWManagedLibrary::lastSpotlightWriteMarker() const
{
    return valueForKey(lastSpotlightWriteMarkerKey).toString();
}

void TWManagedLibrary::setLastSpotlightWriteMarker(const QString &marker)
{
    setValueForKey(marker, lastSpotlightWriteMarkerKey);
}

QList<std::shared_ptr<coredata::ManagedObject>> TWManagedLibrary::loans() const
{
    return objectsForRelationship(QStringLiteral("loans"));
}

coredata::PersistentStore *TWManagedLibrary::preferredPersistentStore() const
{
    LibraryDocumentInterface *document = libraryDocument();
    // Null without a document; the store is the user's, unlike that of the mirror's objects.
    return document ? document->userLibraryStore() : nullptr;
}

std::optional<addressbook::Person> TWManagedLibrary::addressBookPerson() const
{
    const auto book = addressbook::AddressBook::shared();
    // No address book and no card of the user's own both end as "no person".
    return book ? book->me() : std::nullopt;
}

QVariantMap TWManagedLibrary::personRecordValues() const
{
    QVariantMap values;
    if (const auto person = addressBookPerson()) {
        const std::pair<QString, QString> entries[] = {{addressbook::FirstNameProperty, person->firstName},
                                                       {addressbook::LastNameProperty, person->lastName},
                                                       {addressbook::OrganizationProperty, person->organization}};
        // Empty names are left out, so a key that is present always has text and callers can test
        // the looked-up value alone.
        for (const auto &[key, value] : entries)
            if (!value.isEmpty())
                values.insert(key, value);
    }
    return values;
}

QString TWManagedLibrary::fullName() const
{
    // Goes through the virtual method, so a friend is named from its stored names and the user's
    // own library from the address-book card.
    const QVariantMap values = personRecordValues();
    const QString first = values.value(addressbook::FirstNameProperty).toString();
    const QString last = values.value(addressbook::LastNameProperty).toString();
    if (!first.isEmpty() && !last.isEmpty()) {
        const auto book = addressbook::AddressBook::shared();
        const bool lastNameFirst = book && book->defaultNameOrdering() == addressbook::NameOrdering::LastNameFirst;
        // The arguments are passed as first, last in both cases and the numbered placeholders do
        // the swapping: "Ann" and "Lee" give "Ann Lee", or "Lee, Ann" with last names first. A
        // translation must keep the numbers.
        const QString format =
            foundation::localizedString(lastNameFirst ? QStringLiteral("%2$@, %1$@") : QStringLiteral("%1$@ %2$@"));
        return foundation::stringWithFormat(format, QVariantList{first, last});
    }
    // From here on at most one of the two names is there, so the ordering no longer matters.
    if (!first.isEmpty())
        return first;
    if (!last.isEmpty())
        return last;
    const QString organization = values.value(addressbook::OrganizationProperty).toString();
    return organization.isEmpty() ? noName() : organization;
}

QString TWManagedLibrary::shortName() const
{
    const QVariantMap values = personRecordValues();
    // The order of this list is the order of preference; the first name with text wins.
    for (const QString &key :
         {addressbook::FirstNameProperty, addressbook::LastNameProperty, addressbook::OrganizationProperty}) {
        const QString name = values.value(key).toString();
        if (!name.isEmpty())
            return name;
    }
    return noName();
}

QString TWManagedLibrary::urlStringToAddressBookRecord() const
{
    const auto person = addressBookPerson();
    // A person without a unique ID cannot be linked to, so the answer is a null string and not a
    // bare scheme.
    if (!person || person->uniqueId.isEmpty())
        return {};
    return QStringLiteral("addressbook://") + person->uniqueId;
}

QUrl TWManagedLibrary::urlToAddressBookRecord() const
{
    const QString string = urlStringToAddressBookRecord();
    // The missing link becomes an invalid URL, which callers can tell with isValid().
    return string.isEmpty() ? QUrl() : QUrl(string);
}

QString TWManagedLibrary::preferredEmailAddress() const
{
    const auto person = addressBookPerson();
    return person ? person->preferredEmailAddress() : QString();
}

QStringList TWManagedLibraryClass::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // Each of these values is computed from the person, so an observer of one has to be told when
    // the person changes. A new value made from the person belongs in this list and in the
    // property table below.
    static const QStringList personKeys{QStringLiteral("personRecordValues"),
                                        QStringLiteral("fullName"),
                                        QStringLiteral("shortName"),
                                        QStringLiteral("urlStringToAddressBookRecord"),
                                        QStringLiteral("urlToAddressBookRecord"),
                                        QStringLiteral("preferredEmailAddress")};
    if (personKeys.contains(key))
        return {QStringLiteral("addressBookPerson")};
    return TWManagedRootShelfClass::keyPathsForValuesAffectingValueForKey(key);
}

const foundation::KeyValuePropertyTable *TWManagedLibrary::keyValueProperties() const
{
    // Starts from a copy of the parent's table, so the inherited keys keep working beside the new
    // ones. It is static because callers receive a pointer to it.
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(TWManagedRootShelf::keyValueProperties())
            .property(QStringLiteral("personRecordValues"), &TWManagedLibrary::personRecordValues)
            .property(QStringLiteral("fullName"), &TWManagedLibrary::fullName)
            .property(QStringLiteral("shortName"), &TWManagedLibrary::shortName)
            .property(QStringLiteral("urlStringToAddressBookRecord"), &TWManagedLibrary::urlStringToAddressBookRecord)
            .property(QStringLiteral("urlToAddressBookRecord"), &TWManagedLibrary::urlToAddressBookRecord)
            .property(QStringLiteral("preferredEmailAddress"), &TWManagedLibrary::preferredEmailAddress);
    return &table;
}
