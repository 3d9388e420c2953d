/*
 * Serves contacts from a folder of .vcf files, parsed by VCardReader. Every query goes through
 * loadedPeople(), which reads the folder once and caches the list until reload() drops it. Lookups
 * then scan that list, and me() tries the chosen UID before matching names. One mutex guards the
 * cache and both settings.
 */
#include "VCardFolderAddressBook.h"

#include "VCardReader.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace addressbook {

namespace {

// Far beyond any card with a photo; a bigger file is not a contact.
constexpr qint64 maximumCardFileSize = 10 * 1024 * 1024;

QString accountFullNameFromUserDatabase()
{
    // A missing entry or comment field yields an empty name, which makes me() give up on matching
    // by name.
    const passwd *entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_gecos)
        return {};
    // The full name is the first comma-separated field of the comment.
    return QString::fromLocal8Bit(entry->pw_gecos).section(u',', 0, 0).trimmed();
}

QFileInfoList cardFiles(const QString &folderPath)
{
    const QDir folder(folderPath);
    const QStringList filters{QStringLiteral("*.vcf")};
    // Order matters: the folder's own files come first, then each subfolder's, sorted by name, and
    // loadedPeople() keeps the first card of a duplicated UID.
    QFileInfoList files = folder.entryInfoList(filters, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &collection : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        files += QDir(collection.filePath()).entryInfoList(filters, QDir::Files | QDir::Readable, QDir::Name);
    return files;
}

QString fullNameOf(const Person &person)
{
    if (!person.formattedName.isEmpty())
        return person.formattedName;
    // Trimming removes the joining space when one part is missing: "" and "Berg" join to " Berg"
    // and give "Berg".
    return QStringList{person.firstName, person.lastName}.join(u' ').trimmed();
}

} // namespace

VCardFolderAddressBook::VCardFolderAddressBook(const QString &folderPath) : m_folderPath(folderPath) {}

VCardFolderAddressBook::~VCardFolderAddressBook() = default;

QString VCardFolderAddressBook::defaultFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/contacts");
}

void VCardFolderAddressBook::setMeUniqueId(const QString &uniqueId)
{
    QMutexLocker locker(&m_mutex);
    m_meUniqueId = uniqueId;
}

void VCardFolderAddressBook::setAccountFullName(const QString &fullName)
{
    QMutexLocker locker(&m_mutex);
    m_accountFullName = fullName;
}

void VCardFolderAddressBook::reload()
{
    QMutexLocker locker(&m_mutex);
    // An unset cache means "not read yet", unlike an empty list, which is a valid result.
    m_people.reset();
}

QList<Person> VCardFolderAddressBook::loadedPeople() const
{
    // Held during the whole read, so threads asking at the same time wait for one load instead of
    // each reading the folder.
    QMutexLocker locker(&m_mutex);
    if (m_people)
        return *m_people;
    QList<Person> people;
    QSet<QString> uniqueIds;
    for (const QFileInfo &file : cardFiles(m_folderPath)) {
        if (file.size() > maximumCardFileSize) {
            qWarning().noquote() << "Skipping contact file" << file.filePath() << "of" << file.size() << "bytes";
            continue;
        }
        QFile card(file.filePath());
        if (!card.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "Unable to read contact file" << file.filePath() << card.errorString();
            continue;
        }
        QStringList problems;
        // The limit is given again here because the file may have grown since it was listed.
        const QList<Person> read = VCardReader::peopleFromData(card.read(maximumCardFileSize), &problems);
        for (const QString &problem : problems)
            qWarning().noquote() << "Skipping contact card in" << file.filePath() << "-" << problem;
        for (Person person : read) {
            // "ada.home.vcf" gives "ada.home". Several cards without UID in one file get the same
            // id, so the first of them is kept.
            if (person.uniqueId.isEmpty())
                person.uniqueId = file.completeBaseName();
            if (uniqueIds.contains(person.uniqueId)) {
                qWarning().noquote() << "Skipping contact card in" << file.filePath() << "- another card has UID"
                                     << person.uniqueId;
                continue;
            }
            uniqueIds.insert(person.uniqueId);
            people.append(person);
        }
    }
    // Cached even when empty, so a missing folder is not looked at again before reload().
    m_people = people;
    return people;
}

std::optional<Person> VCardFolderAddressBook::me() const
{
    QString meUniqueId;
    // Unset means asking the user database; a name set to empty turns name matching off.
    std::optional<QString> accountFullName;
    {
        // Settings are copied out and the lock released, since loadedPeople() locks the same
        // non-recursive mutex.
        QMutexLocker locker(&m_mutex);
        meUniqueId = m_meUniqueId;
        accountFullName = m_accountFullName;
    }
    // A chosen UID that no card has falls through to the name match.
    if (!meUniqueId.isEmpty())
        if (auto person = personWithUniqueId(meUniqueId))
            return person;
    const QString fullName = accountFullName ? *accountFullName : accountFullNameFromUserDatabase();
    if (fullName.isEmpty())
        return std::nullopt;
    std::optional<Person> match;
    for (const Person &person : loadedPeople()) {
        if (fullNameOf(person).compare(fullName, Qt::CaseInsensitive) != 0)
            continue;
        if (match)
            return std::nullopt; // two cards of that name: no way to tell which is the user's
        match = person;
    }
    return match;
}

std::optional<Person> VCardFolderAddressBook::personWithUniqueId(const QString &uniqueId) const
{
    for (const Person &person : loadedPeople())
        if (person.uniqueId == uniqueId)
            return person;
    return std::nullopt;
}

QList<Person> VCardFolderAddressBook::people() const
{
    return loadedPeople();
}

} // namespace addressbook
