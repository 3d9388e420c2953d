#pragma once

#include "LifetimeOwner.h"
#include "TWMediaSearchIndex.h"
#include "TWMediaSearchQuery.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

namespace coredata {
class EntityDescription;
class ManagedObject;
class ManagedObjectContext;
struct RowReference;
struct RowValues;
} // namespace coredata
class BKManagedObjectObserver;
class LibraryDocumentMediumKeys;

// Tells that the search index was built, changed or discarded; the object is the keeper's notification object
// (the document's search helper). Posted on the main thread.
inline const QString LibraryDocumentSearchIndexDidUpdateNotification =
    QStringLiteral("LibraryDocumentSearchIndexDidUpdate");

// Keeps the in-memory search index of every item of the library: built on worker threads from the items' stored
// values (read through a context of its own), kept current as items change (within a time budget, else thrown
// away and rebuilt on the next query), and asked without ever making the user wait: a query while the index is
// busy answers nothing, and the update notification says when to ask again. Owned by the document's search helper
// (make it with foundation::makeOwned); main thread, except the background build it starts itself.
class TWMediaSearchIndexKeeper : public foundation::LifetimeOwner {
public:
    // `notificationObject` is the sender of the update notifications.
    TWMediaSearchIndexKeeper(coredata::ManagedObjectContext &libraryContext,
                             const LibraryDocumentMediumKeys &libraryDocument, const void *notificationObject);
    ~TWMediaSearchIndexKeeper() override;

    // Builds the index when there is none, or when the custom fields changed since it was built.
    void createMediaSearchIndexIfNecessary();
    // The ranked items, or nothing while the index is being built or updated.
    std::optional<QList<TWMediaSearchIndexEntry>> resultsForMediaSearchQuery(const TWMediaSearchQuery &query);
    // The same as item numbers of the index (positions in indexedUUIDStrings, fixed for one indexGeneration).
    std::optional<std::vector<TWMediaSearchIndex::RankedItem>>
    rankedItemsForMediaSearchQuery(const TWMediaSearchQuery &query);
    // The same query answered on a thread of its own while the caller goes on: nothing when the index is being built
    // or updated at the call, as rankedItemsForMediaSearchQuery; otherwise its ranking, taken on the main thread while
    // the keeper lives (asked again when the index was replaced meanwhile).
    class RankingAhead {
    public:
        std::optional<std::vector<TWMediaSearchIndex::RankedItem>> answer();

    private:
        friend class TWMediaSearchIndexKeeper;
        struct Pending;
        TWMediaSearchIndexKeeper *m_keeper = nullptr;
        TWMediaSearchQuery m_query;
        std::shared_ptr<Pending> m_pending;
    };
    RankingAhead rankedItemsForMediaSearchQueryAhead(const TWMediaSearchQuery &query);
    // The UUIDs of the index's items (TWMediaSearchIndex::uuidStrings), or nothing while it is being built or updated.
    std::optional<QStringList> indexedUUIDStrings();
    void discardMediaSearchIndex();

    bool hasIndex() const;
    // Counts the indexes begun. Within one index an item's results always share the one UUID string it was given.
    quint64 indexGeneration() const { return m_indexGeneration; }
    // The longest an update may take before the index is thrown away instead (2 s).
    void setUpdateTimeLimit(double seconds) { m_updateTimeLimit = seconds; }
    // A copy of the index; waits for a running build. For tests and diagnostics.
    TWMediaSearchIndex indexSnapshot();

    // The searched form of an item: its attribute dictionary without relationships, custom fields at the top level.
    // On the thread of the object's context.
    static QVariantMap searchableAttributeDictionary(const coredata::ManagedObject &medium);
    // The same of a stored row, read with at least the searched keys' values.
    static QVariantMap searchableAttributeDictionaryOfRow(const coredata::RowReference &row,
                                                          const coredata::RowValues &values);
    // How many threads a build uses.
    static int buildThreadCount();

private:
    struct State;

    struct Build;

    // Installs an empty index, takes the semaphore for the build and starts keeping the index current; nothing when
    // there is an index for the current custom fields already.
    std::optional<Build> beginBuild();
    const coredata::EntityDescription *conceptualMediumEntity() const;
    void updateIndex(bool invalidatedAll, const QList<std::shared_ptr<coredata::ManagedObject>> &media);
    void addIndexEntriesForAttributeDictionary(const QVariantMap &attributeDictionary);
    void removeOldIndexEntriesForChangedMedium(const coredata::ManagedObject &medium);
    void discardLocked();
    // The index's answer, or nothing while the index is busy; an empty answer without an index.
    template <typename Answer, typename Ask> std::optional<Answer> askIndex(Ask ask);
    void postDidUpdate();

    coredata::ManagedObjectContext &m_libraryContext;
    const LibraryDocumentMediumKeys &m_libraryDocument;
    const void *m_notificationObject;
    std::shared_ptr<State> m_state;
    // The tiers the index was built with; a change of the custom fields makes the index stale.
    TWMediaSearchQuery::MediumKeyTiers m_tiers;
    std::shared_ptr<BKManagedObjectObserver> m_mediaSearchIndexUpdateObserver;
    double m_updateTimeLimit = 2.0;
    quint64 m_indexGeneration = 0;
};
