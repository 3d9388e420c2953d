/*
 * Maps the class names of the library model to the factories and class objects that create and
 * describe its objects. The table is built on first use from a fixed list, and registerEntry() can
 * replace or add entries later. Lookups go through an index from name to list position, with a
 * read-write lock over both, so many readers can work at once. installObjectFactories() passes the
 * whole table on to an object model.
 */
#include "TWEntityClassTable.h"

#include "ManagedObject.h"
#include "ObjectModel.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedAbstractSynopsis.h"
#include "TWManagedAllMediaOfATypeShelf.h"
#include "TWManagedBorrowedItemsShelf.h"
#include "TWManagedConceptualMedium.h"
#include "TWManagedCoverImageDataHolder.h"
#include "TWManagedFriend.h"
#include "TWManagedHeaderSource.h"
#include "TWManagedITunesBook.h"
#include "TWManagedITunesCollection.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedLoan.h"
#include "TWManagedLoanedItemsShelf.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedObject.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedPublishingSite.h"
#include "TWManagedRatingHolderMedium.h"
#include "TWManagedRootShelf.h"
#include "TWManagedSearchResultFromStore.h"
#include "TWManagedShelf.h"
#include "TWManagedSimilarItemFromStore.h"
#include "TWManagedSnubbedMediaKey.h"
#include "TWManagedSort.h"
#include "TWManagedWishlistMedium.h"
#include "TWManagedYourShelf.h"

#include <QtCore/QHash>
#include <QtCore/QReadWriteLock>

namespace {

using Entry = TWEntityClassTable::Entry;

template <class Class> Entry entry()
{
    return TWEntityClassTable::entryForClass<Class>();
}

// Stands in for a library class that is not written yet: its objects are plain TWManagedObjects, and its class
// object answers from the library model's entity of that class.
class PlaceholderClass final : public TWManagedObjectClass {
public:
    PlaceholderClass(const QString &className, const QString &entityName)
        : TWManagedObjectClass(className, &TWManagedObject::classObject(), entityName)
    {}
    const coredata::EntityDescription *entity() const override
    {
        // Looked up at each call and not in the constructor, so building the table needs only the
        // names and not the model itself.
        const QString name = entityName();
        return name.isEmpty() ? nullptr : TWLibraryManagedObjectContext::managedObjectModel()->entity(name);
    }
};

Entry placeholder(const char *className, const char *entityName)
{
    // Lives as long as the process, like every class object.
    const auto *classObject = new PlaceholderClass(QString::fromLatin1(className), QString::fromLatin1(entityName));
    // The factory makes a plain TWManagedObject, so the entry's own class name shows only in the
    // table and the class object. The last, empty field means that there is no row preparation.
    return {classObject->className(), [] { return foundation::makeOwned<TWManagedObject>(); }, classObject, {}};
}

// Objects of classes that are no TWManagedObject: plain managed objects without a class object.
Entry plain(const char *className)
{
    // With a null class object, classObjectForClassName() gives the same answer for such a class
    // as for an unknown name; entryForClassName() can tell them apart.
    return {
        QString::fromLatin1(className), [] { return foundation::makeOwned<coredata::ManagedObject>(); }, nullptr, {}};
}

QList<Entry> makeEntries()
{
    // One line per class of the library model; a placeholder line becomes entry<Class>() once the class exists.
    return {
        entry<TWManagedObject>(),
        entry<TWManagedAbstractMedium>(),
        entry<TWManagedConceptualMedium>(),
        entry<TWManagedPhysicalMedium>(),
        entry<TWManagedITunesBook>(),
        entry<TWManagedITunesCollection>(),
        entry<TWManagedWishlistMedium>(),
        entry<TWManagedSearchResultFromStore>(),
        entry<TWManagedSimilarItemFromStore>(),
        entry<TWManagedRatingHolderMedium>(),
        placeholder("TWManagedEphemeralTopRecommendation", "EphemeralTopRecommendation"),
        entry<TWManagedAbstractSynopsis>(),
        entry<TWManagedSynopsis>(),
        entry<TWManagedUserSynopsis>(),
        entry<TWManagedCoverImageDataHolder>(),
        entry<TWManagedHeaderSource>(),
        entry<TWManagedLoan>(),
        entry<TWManagedMediaCreationReason>(),
        entry<TWManagedPublishingSite>(),
        entry<TWManagedShelf>(),
        entry<TWManagedAllMediaOfATypeShelf>(),
        entry<TWManagedBorrowedItemsShelf>(),
        entry<TWManagedLoanedItemsShelf>(),
        entry<TWManagedYourShelf>(),
        entry<TWManagedRootShelf>(),
        entry<TWManagedLibrary>(),
        entry<TWManagedFriend>(),
        entry<TWManagedITunesRootShelf>(),
        entry<TWManagedSnubbedMediaKey>(),
        entry<TWManagedSort>(),
        plain("TWManagedITunesTrack"),
    };
}

struct Table {
    // Mutable so that the lookups can lock a table they hold as const.
    mutable QReadWriteLock lock;
    // Entries are replaced or appended but never removed or moved, which keeps the positions in
    // the index valid.
    QList<Entry> entries = makeEntries();
    // Has to be declared after the entries: members are initialized in order of declaration, and
    // this one reads the finished list. If a class name occurred twice, the later entry would win.
    QHash<QString, qsizetype> indexByClassName = [this] {
        QHash<QString, qsizetype> index;
        for (qsizetype i = 0; i < entries.size(); ++i)
            index.insert(entries[i].className, i);
        return index;
    }();
};

Table &table()
{
    // The language runs this initialization once, even if several threads arrive together; the
    // lock is only needed for later changes.
    static Table instance;
    return instance;
}

} // namespace

QList<Entry> TWEntityClassTable::entries()
{
    QReadLocker locker(&table().lock);
    // The copy is made while the lock is held, so the caller can go through it without a lock and
    // does not see later registrations.
    return table().entries;
}

std::optional<Entry> TWEntityClassTable::entryForClassName(const QString &className)
{
    const Table &t = table();
    QReadLocker locker(&t.lock);
    const auto it = t.indexByClassName.constFind(className);
    if (it == t.indexByClassName.cend())
        return std::nullopt;
    // Returned as a copy, because a reference into the list could dangle once registerEntry()
    // makes it grow.
    return t.entries[*it];
}

const TWManagedObjectClass *TWEntityClassTable::classObjectForClassName(const QString &className)
{
    // Asked once by every object made: the entry's functions are not copied for it.
    const Table &t = table();
    QReadLocker locker(&t.lock);
    const auto it = t.indexByClassName.constFind(className);
    return it == t.indexByClassName.cend() ? nullptr : t.entries[*it].classObject;
}

// Adds an entry, or replaces the one with the same class name. The search and the change share one
// write lock, so two threads cannot both append the same name.
void TWEntityClassTable::registerEntry(const Entry &entry)
{
    Table &t = table();
    QWriteLocker locker(&t.lock);
    const auto it = t.indexByClassName.constFind(entry.className);
    if (it != t.indexByClassName.cend()) {
        // The position stays the same, so the index needs no change.
        t.entries[*it] = entry;
        return;
    }
    // The size before appending is the position the new entry will get: the built-in list holds 31
    // entries at 0 to 30, so the first new class is indexed at 31. Swapping these two lines would
    // put the index off by one.
    t.indexByClassName.insert(entry.className, t.entries.size());
    t.entries.append(entry);
}

void TWEntityClassTable::installObjectFactories(coredata::ManagedObjectModel &model)
{
    // Works on a copy, so the lock is not held while the model is called. Classes registered
    // afterwards reach this model only through another call.
    for (const Entry &each : entries())
        model.setObjectFactory(each.className, each.factory, each.rowPreparation);
}
