/*
 * Turns the published items and shelves of a site into two compressed property lists wrapped as
 * files: a dump of the media and user shelves, and a small control file with a modification time
 * and details of the user. The site is held weakly, so the wrapper builders check that it still
 * exists and return null when it is gone. For the dump, the sources are walked in order, each
 * medium is collected once, and its attributes are copied into nested dictionaries by way of a
 * table of key paths. The control dictionary combines the newest timestamp of the document's store
 * files with the address book's own card, filtered by the site's privacy level. Both dictionaries
 * go through one shared helper that serialises, compresses and wraps them.
 */
#include "TWReadOnlySharedLibraryWriter.h"

#include "AddressBook.h"
#include "KeyValueComparison.h"
#include "LibraryDocument.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "PropertyListSerialization.h"
#include "TWAllMediaOfATypeShelfSourceViewController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedYourShelf.h"
#include "TWShelfSourceViewController.h"
#include "TWYourShelfSourceViewController.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include <typeinfo>

namespace {

// Zero point of the control file's modification time, which is written as seconds from here. It is
// fixed in UTC so that the number does not depend on the time zone of the machine that publishes.
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// Starting value for the search for the latest file time: every later date replaces it, and it is
// returned unchanged when no store file could be read.
const QDateTime &distantPast()
{
    static const QDateTime date(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// Stores the value at a dotted key path of nested dictionaries, making the dictionaries on the way.
void setValueAtKeyPath(QVariantMap &dictionary, const QStringList &components, const QVariant &value)
{
    // The last component names the value itself. The list must not be empty, since its first
    // element is read without a check; splitting a string yields at least one element.
    if (components.size() == 1) {
        dictionary.insert(components.first(), value);
        return;
    }
    // toMap() returns a copy, so the changed dictionary has to be inserted again below or the new
    // value would be lost. For "a.b", the dictionary under "a" is fetched (or starts empty), gets
    // "b", and is stored back under "a", which keeps values that earlier paths put there. A value
    // at "a" that is not a dictionary would be replaced.
    QVariantMap nested = dictionary.value(components.first()).toMap();
    setValueAtKeyPath(nested, components.mid(1), value);
    dictionary.insert(components.first(), nested);
}

} // namespace

std::shared_ptr<TWReadOnlySharedLibraryWriter>
TWReadOnlySharedLibraryWriter::readOnlySharedLibraryWriterForPublishingSiteSourceViewController(
    const std::weak_ptr<TWReadOnlySharedLibraryWriterSite> &site)
{
    return std::make_shared<TWReadOnlySharedLibraryWriter>(site);
}

TWReadOnlySharedLibraryWriter::TWReadOnlySharedLibraryWriter(std::weak_ptr<TWReadOnlySharedLibraryWriterSite> site)
    : m_site(std::move(site))
{}

bool TWReadOnlySharedLibraryWriter::canPublishSource(const TWSourceViewController *source)
{
    const auto *shelfSource = dynamic_cast<const TWShelfSourceViewController *>(source);
    if (!shelfSource)
        return false;
    const std::shared_ptr<TWManagedShelf> shelf = shelfSource->shelfManagedObject();
    if (!shelf || !shelf->isInUsersPersonalLibrary())
        return false;
    // The cast also accepts subclasses of the user shelf source, while typeid compares the exact
    // dynamic type. Dereferencing is valid here because the cast at the top has already ruled out
    // null.
    return dynamic_cast<const TWYourShelfSourceViewController *>(source) != nullptr ||
           typeid(*source) == typeid(TWAllMediaOfATypeShelfSourceViewController);
}

QMap<QString, QMap<QString, QString>>
TWReadOnlySharedLibraryWriter::attributeNamesToNetworkDictionaryKeyPathsForEntityName(const QString &entityName)
{
    const QString physicalMediumEntity = TWManagedPhysicalMedium::classObject().entityName();
    if (entityName != physicalMediumEntity)
        return {};
    return {{physicalMediumEntity, TWReadOnlySharedLibraryNetworkKeyPaths()}};
}

// Walks the same key path table that attributeNamesToNetworkDictionaryKeyPathsForEntityName()
// hands out, so a change to that table alters both the entries and the published description of
// them.
QVariantMap TWReadOnlySharedLibraryWriter::mediumEntryForPhysicalMedium(const TWManagedPhysicalMedium &medium)
{
    QVariantMap entry;
    const TWManagedObjectClass &mediumClass = medium.objectClass();
    const QMap<QString, QString> &keyPaths = TWReadOnlySharedLibraryNetworkKeyPaths();
    for (auto it = keyPaths.cbegin(); it != keyPaths.cend(); ++it) {
        const QVariant value = medium.valueForKey(it.key());
        // A reader cannot tell an unset attribute from one at its default, as both are simply
        // absent from the entry.
        if (foundation::isNil(value) || foundation::valuesAreEqual(value, mediumClass.defaultValueForKeyPath(it.key())))
            continue;
        setValueAtKeyPath(entry, it.value().split(u'.'), value);
    }
    // Written outside the loop and so present whatever the attributes hold: the shelves of the
    // dump refer to their media by this string.
    entry.insert(QStringLiteral("uuidString"), medium.uuidString());

    // Without any cover attribute the entry ends here, so no cover dictionary is made just to
    // carry an area of interest.
    if (!entry.contains(TWReadOnlySharedLibraryCoverImageKey))
        return entry;
    QVariantMap cover = entry.value(TWReadOnlySharedLibraryCoverImageKey).toMap();
    // Friends load catalogue covers from their addresses; only a cover the user supplied travels in full.
    cover.remove(medium.coverImageIsCustom() ? QStringLiteral("tinyCoverGif") : QStringLiteral("plainCoverImageData"));
    // The area is stored as fractions of the image and is scaled to pixels by its largest known
    // size. With x 0.25, y 0, width 0.5 and height 1 on a 400 by 600 image, the result is x 100, y
    // 0, width 200, height 600. A missing size converts to 0, which gives an empty area that is
    // not written.
    const QRectF unit = medium.coverImageNormalizedAreaOfInterest();
    const double width = medium.valueForKey(QStringLiteral("coverImageLargestWidthInPixels")).toDouble();
    const double height = medium.valueForKey(QStringLiteral("coverImageLargestHeightInPixels")).toDouble();
    const QRectF area(unit.x() * width, unit.y() * height, unit.width() * width, unit.height() * height);
    if (area.width() > 0 && area.height() > 0) {
        // The area in pixels as a small archive of its four numbers; readers of this program do not decode it.
        const QVariantMap vector{{QStringLiteral("x"), area.x()},
                                 {QStringLiteral("y"), area.y()},
                                 {QStringLiteral("width"), area.width()},
                                 {QStringLiteral("height"), area.height()}};
        cover.insert(QStringLiteral("areaOfInterestRectangularVectorKeyedUnarchiveData"),
                     foundation::PropertyListSerialization::dataWithPropertyList(
                         vector, foundation::PropertyListFormat::Binary));
    }
    entry.insert(TWReadOnlySharedLibraryCoverImageKey, cover);
    return entry;
}

// Works in two passes: the first builds the shelf entries and gathers the distinct media, the
// second writes one entry per medium, grouped by type. A medium on two shelves is thus listed by
// uuid on both but described once. When the site is gone every source is skipped and both parts
// come out empty.
QVariantMap
TWReadOnlySharedLibraryWriter::readOnlySharedLibraryDumpDictionaryWithSources(const TWSourceList &sources) const
{
    const auto site = m_site.lock();
    QVariantMap shelves;
    QList<std::shared_ptr<TWManagedPhysicalMedium>> published;
    QSet<const void *> publishedIdentities;
    for (const auto &source : sources) {
        if (!source || !site)
            continue;
        const TWMediaList media = site->mediaToPublishForSouce(*source);
        QStringList uuids;
        for (const auto &object : media) {
            const auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object);
            if (!medium || medium->isDeleted())
                continue;
            uuids.append(medium->uuidString());
            // Identity is the object's address. That is reliable because the list of published
            // media holds a shared pointer to each one, so no address can be reused during the
            // pass. The list, not the set, keeps the order of first appearance.
            if (!publishedIdentities.contains(medium.get())) {
                publishedIdentities.insert(medium.get());
                published.append(medium);
            }
        }
        // Sources that are not user shelves have added their media by now but get no shelf entry
        // of their own.
        const auto *shelfSource = dynamic_cast<const TWYourShelfSourceViewController *>(source.get());
        if (!shelfSource || !shelfSource->yourShelf())
            continue;
        const std::shared_ptr<TWManagedYourShelf> &shelf = shelfSource->yourShelf();
        QVariantMap shelfEntry{{TWSharedLibraryShelfNameKey, source->title()},
                               {TWSharedLibraryShelfUUIDStringKey, shelf->uuidString()}};
        // An empty shelf is still published with its name and uuid, only without the media key.
        if (!uuids.isEmpty())
            shelfEntry.insert(TWSharedLibraryShelfMediaKey, uuids);
        const QString entityName = shelf->entityName();
        // The list is taken out as a copy, extended and put back, which keeps shelves of one
        // entity name in publishing order.
        QVariantList entries = shelves.value(entityName).toList();
        entries.append(shelfEntry);
        shelves.insert(entityName, entries);
    }

    QVariantMap mediaByType;
    for (const auto &medium : std::as_const(published)) {
        const QString type = medium->valueForKey(QStringLiteral("type")).toString();
        if (type.isEmpty())
            continue;
        QVariantList entries = mediaByType.value(type).toList();
        entries.append(mediumEntryForPhysicalMedium(*medium));
        mediaByType.insert(type, entries);
    }
    return {{TWReadOnlySharedLibraryMediaKey, mediaByType}, {TWReadOnlySharedLibraryShelvesKey, shelves}};
}

foundation::FileWrapperPtr
TWReadOnlySharedLibraryWriter::fileWrapperForReadOnlySharedLibraryWithSources(const TWSourceList &sources) const
{
    if (m_site.expired())
        return nullptr;
    auto wrapper =
        _fileWrappedCompressedSerializedPropertyList(readOnlySharedLibraryDumpDictionaryWithSources(sources));
    // The helper names each wrapper like the dump, so this restates the name here, while the
    // control file's builder depends on the same call to replace it.
    wrapper->setPreferredFilename(TWReadOnlySharedLibraryFilename);
    return wrapper;
}

foundation::FileWrapperPtr TWReadOnlySharedLibraryWriter::fileWrapperForReadOnlySharedLibrary() const
{
    const auto site = m_site.lock();
    // The locked pointer keeps the site alive while its sources are collected and the dump is
    // built from them.
    return site ? fileWrapperForReadOnlySharedLibraryWithSources(site->sourcesToPublish()) : nullptr;
}

QDateTime TWReadOnlySharedLibraryWriter::libraryModificationDateForDocument(const LibraryDocument *document)
{
    QDateTime latest = distantPast();
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    const auto coordinator = context ? context->persistentStoreCoordinator() : nullptr;
    if (!coordinator)
        return latest;
    for (const coredata::PersistentStore *store : coordinator->persistentStores()) {
        if (!store || store->path().isEmpty())
            continue;
        // Under write-ahead logging the database file changes only at checkpoints; its log files show the rest.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            // The empty suffix stands for the database file itself. Files that do not exist are
            // passed over, so a store without log files is dated by its database alone.
            const QFileInfo file(store->path() + suffix);
            if (!file.exists())
                continue;
            const QDateTime modified = file.lastModified().toUTC();
            if (modified.isValid() && modified > latest)
                latest = modified;
        }
    }
    return latest;
}

// The library's uuid, the format versions and the modification time are written in every case; the
// personal fields depend on the address book and the privacy level. Without a document the uuid is
// empty and the time is that of the distant past, -63113904000 seconds.
QVariantMap TWReadOnlySharedLibraryWriter::readOnlySharedLibraryControlDictionary() const
{
    const auto site = m_site.lock();
    LibraryDocument *document = site ? site->publishingLibraryDocument() : nullptr;
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    QVariantMap control{
        {TWSharedLibraryControlUUIDKey, context ? context->uuidString() : QString()},
        {TWSharedLibraryControlFileFormatVersionKey, TWReadOnlySharedLibraryFileFormatVersion},
        {TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey,
         TWReadOnlySharedLibraryEarliestCompatibleFileFormatVersion},
        {TWSharedLibraryControlModificationTimeKey,
         double(referenceDate().msecsTo(libraryModificationDateForDocument(document))) / 1000.0},
    };

    const auto book = addressbook::AddressBook::shared();
    const std::optional<addressbook::Person> me = book ? book->me() : std::nullopt;
    if (!me)
        return control;
    // The first non-empty address under the matching label wins. It is added before the privacy
    // level is looked at, so it is present at every level.
    for (const addressbook::LabeledURL &url : me->urls)
        if (url.label == TWSharedLibraryControlLibraryURLKey && !url.url.isEmpty()) {
            control.insert(TWSharedLibraryControlLibraryURLKey, url.url);
            break;
        }
    const auto insertNonEmpty = [&control](const QString &key, const QString &value) {
        if (!value.isEmpty())
            control.insert(key, value);
    };
    // Compared unsigned, so that any level other than 0 and 1 publishes no name.
    const auto level = quint32(site ? site->publishUserInformationIntegerLevel() : 2);
    // The levels nest: 0 passes this test and the next one, giving names and place, while 1 passes
    // only this one. A missing site counts as 2, so neither is written.
    if (level <= 1) {
        insertNonEmpty(TWSharedLibraryControlFirstNameKey, me->firstName);
        insertNonEmpty(TWSharedLibraryControlLastNameKey, me->lastName);
        insertNonEmpty(TWSharedLibraryControlNicknameKey, me->nickname);
    }
    // The index is checked against both ends of the list before use, so a card without a valid
    // primary address just leaves out the place.
    if (level == 0 && me->primaryAddressIndex >= 0 && me->primaryAddressIndex < me->addresses.size()) {
        const addressbook::PostalAddress &address = me->addresses.at(me->primaryAddressIndex);
        insertNonEmpty(TWSharedLibraryControlCityKey, address.city);
        insertNonEmpty(TWSharedLibraryControlStateKey, address.state);
        insertNonEmpty(TWSharedLibraryControlCountryCodeKey, address.countryCode);
    }
    return control;
}

foundation::FileWrapperPtr TWReadOnlySharedLibraryWriter::fileWrapperForReadOnlySharedLibraryControlFile() const
{
    if (m_site.expired())
        return nullptr;
    auto wrapper = _fileWrappedCompressedSerializedPropertyList(readOnlySharedLibraryControlDictionary());
    wrapper->setPreferredFilename(TWReadOnlySharedLibraryControlFileFilename);
    return wrapper;
}

foundation::FileWrapperPtr
TWReadOnlySharedLibraryWriter::_fileWrappedCompressedSerializedPropertyList(const QVariantMap &dictionary)
{
    return foundation::FileWrapper::regularFileWithContents(TW::sharedLibraryFileDataWithPropertyList(dictionary),
                                                            TWReadOnlySharedLibraryFilename);
}
