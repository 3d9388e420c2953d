#pragma once

#include "AddressBook.h"

#include <QtCore/QMutex>

namespace addressbook {

// The address book kept as a folder of vCard files, one person per .vcf file, as Linux contact programs and
// synchronisers write them; cards in the folder's direct subfolders (one per synchronised collection) count too.
// The folder is read on first use and again on reload(). Cards that are not well formed, or files over 10 MB, are
// skipped with a log line; a card without UID is known by its file's base name.
//
// The user's own card ("me") is, in this order: the card whose UID the application named with setMeUniqueId (from
// the user's choice in its preferences); else the one card whose full name (FN, or first and last name) equals the
// account's full name in the user database. No standard vCard property marks a card as the owner's. Any thread.
class VCardFolderAddressBook : public AddressBook {
public:
    explicit VCardFolderAddressBook(const QString &folderPath = defaultFolderPath());
    ~VCardFolderAddressBook() override;

    // $XDG_DATA_HOME/contacts
    static QString defaultFolderPath();
    QString folderPath() const { return m_folderPath; }

    void setMeUniqueId(const QString &uniqueId);
    // By default the full-name field of the current user's entry in the user database.
    void setAccountFullName(const QString &fullName);
    // Forgets what was read; the next question reads the folder again.
    void reload();

    std::optional<Person> me() const override;
    std::optional<Person> personWithUniqueId(const QString &uniqueId) const override;
    QList<Person> people() const override;
    NameOrdering defaultNameOrdering() const override { return NameOrdering::FirstNameFirst; }

private:
    QList<Person> loadedPeople() const;

    const QString m_folderPath;
    mutable QMutex m_mutex;
    mutable std::optional<QList<Person>> m_people;
    QString m_meUniqueId;
    std::optional<QString> m_accountFullName;
};

} // namespace addressbook
