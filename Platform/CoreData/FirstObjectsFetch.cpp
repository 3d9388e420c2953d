/*
 * Finds the first objects of a sorted, limited fetch on worker threads and hands them to a
 * completion on the main thread. start() copies what the workers need into a Search, shared by the
 * fetch and the job. run() reads the key ranges side by side, keeps the best rows of each and
 * merges them; row references alone go back, and finish() turns them into objects of the context.
 * Destroying the fetch before that cancels it, and the completion is then not called. The owner
 * pointer has no lock, so the fetch must be destroyed on the main thread.
 */
#include "FirstObjectsFetch.h"

#include "Dispatch.h"
#include "KeyRangeReading.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "PredicateSQL.h"
#include "SQLiteStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <vector>

namespace coredata {

namespace {

// A row in the running for the first places: where it lies, an object of its class that answers its sort keys, and
// the value of the first of them, read once (most rows are placed by it alone).
struct Candidate {
    // Index into the search's storeIdentifiers; also ranks rows with equal sort keys.
    int store = 0;
    RowReference row;
    QVariant object;
    QVariant firstKey;
};

} // namespace

// What the workers read and find. The fetch that owns it may go first: the workers then stop.
struct FirstObjectsFetch::Search {
    // Shared, so that the model, from which the entity pointer below was obtained, lives as long
    // as a worker may still run.
    std::shared_ptr<const ManagedObjectModel> model;
    const EntityDescription *entity = nullptr;
    bool includesSubentities = true;
    // The attributes the sort descriptors need; candidates are built from the values read for
    // these.
    QStringList propertyNames;
    QString condition;
    QVariantList parameters;
    QList<foundation::SortDescriptor> descriptors;
    qsizetype limit = 0;
    QHash<const EntityDescription *, ManagedObjectModel::RowPreparation> preparations;
    keyranges::KeyRanges parts;
    // Atomic, since the destructor sets it on the main thread while workers read it.
    std::atomic<bool> cancelled = false;
    // Written by the worker before it hands over.
    std::vector<std::pair<int, RowReference>> first;
    // The error of the first failed part, in the order of the parts.
    foundation::Error error;
    // Only touched on the context's thread.
    FirstObjectsFetch *owner = nullptr;

    // The sort, then the order one query would give.
    bool precedes(const Candidate &a, const Candidate &b) const
    {
        // constFirst needs at least one descriptor; start() refuses requests without any.
        if (const int order = descriptors.constFirst().compareValues(a.firstKey, b.firstKey))
            return order < 0;
        for (const foundation::SortDescriptor &descriptor : descriptors.sliced(1))
            if (const int order = descriptor.compareObject(a.object, b.object))
                return order < 0;
        // Makes the order total, so the result does not depend on how the rows were divided into
        // parts. With equal keys, row 7 of store 0 comes before row 3 of store 1.
        return std::pair(a.store, a.row.primaryKey) < std::pair(b.store, b.row.primaryKey);
    }

    // The standard heap functions put the greatest element in front, which under this order is the
    // candidate that comes last.
    auto inSortOrder() const
    {
        return [this](const Candidate &a, const Candidate &b) { return precedes(a, b); };
    }

    // The part's first rows, in no order: a heap whose top is the last of them.
    std::vector<Candidate> firstOfPart(const keyranges::KeyRange &part, foundation::Error *readError) const
    {
        const auto order = inSortOrder();
        std::vector<Candidate> kept;
        // Each part opens its own connection. If that fails, the part is empty and readError tells
        // finish() to discard the whole result.
        const std::unique_ptr<SQLiteStore> connection = part.openConnection(readError);
        if (!connection)
            return kept;
        connection->visitRowsWithValues(
            entity, includesSubentities, propertyNames, part.condition(condition), part.parameters(parameters), {}, 0,
            0,
            [&](const RowReference &row, RowValues &values) {
                // Looked at for every row, so that a cancelled search ends soon even in a large
                // part.
                if (cancelled)
                    return false;
                AttributeStorage attributes = ManagedObjectContext::storedAttributes(row.entity, values.attributes);
                std::any prepared;
                // Has to run before the attributes are moved into the detached object below.
                if (const auto preparation = preparations.constFind(row.entity); preparation != preparations.cend())
                    prepared = (*preparation)(*row.entity, attributes);
                Candidate candidate{part.store,
                                    row,
                                    foundation::objectValue(ManagedObjectContext::detachedObject(
                                        *model, row.entity, std::move(attributes), std::move(prepared))),
                                    {}};
                candidate.firstKey = descriptors.constFirst().valueOfObject(candidate.object);
                // A part keeps up to limit rows, as all the first ones may lie in it. With limit 3
                // and keys 5, 1, 4 in ascending order, the front is 5: a following 2 replaces it,
                // while a 6 is dropped.
                if (qsizetype(kept.size()) < limit) {
                    kept.push_back(std::move(candidate));
                    std::push_heap(kept.begin(), kept.end(), order);
                } else if (precedes(candidate, kept.front())) {
                    // pop_heap moves the last candidate to the back, where it is overwritten;
                    // push_heap then puts the new one in its place.
                    std::pop_heap(kept.begin(), kept.end(), order);
                    kept.back() = std::move(candidate);
                    std::push_heap(kept.begin(), kept.end(), order);
                }
                return true;
            },
            readError);
        return kept;
    }

    // Runs on a worker thread. The parts write to slots of their own, so they need no lock, and
    // the merge starts when all are done.
    void run()
    {
        std::vector<std::vector<Candidate>> firstOfParts(parts.ranges.size());
        std::vector<foundation::Error> errors(parts.ranges.size());
        foundation::concurrentlyPerform(qsizetype(parts.ranges.size()), [&](qsizetype index) {
            firstOfParts[size_t(index)] = firstOfPart(parts.ranges[size_t(index)], &errors[size_t(index)]);
        });
        std::vector<Candidate> all;
        for (std::vector<Candidate> &candidates : firstOfParts)
            std::move(candidates.begin(), candidates.end(), std::back_inserter(all));
        // Four parts with limit 50 leave at most 200 candidates to sort, however many rows were
        // read.
        std::sort(all.begin(), all.end(), inSortOrder());
        if (qsizetype(all.size()) > limit)
            all.resize(size_t(limit));
        // The detached objects stay behind and end with this function; store and row are enough to
        // find the context's own objects.
        for (const Candidate &candidate : all)
            first.emplace_back(candidate.store, candidate.row);
        // One failed part spoils the whole answer, because its rows might have been among the
        // first.
        const auto failed = std::find_if(errors.cbegin(), errors.cend(), [](const auto &e) { return !e.isNull(); });
        if (failed != errors.cend())
            error = *failed;
    }
};

std::unique_ptr<FirstObjectsFetch> FirstObjectsFetch::start(const std::shared_ptr<ManagedObjectContext> &context,
                                                            const FetchRequest &request,
                                                            const QStringList &sortKeyProperties, Completion completion)
{
    // A null result means that nothing was started and the completion will not be called. An
    // offset is refused because the search keeps just the first limit rows and has none to skip
    // to.
    if (!context || context->concurrencyType() != ManagedObjectContext::ConcurrencyType::MainQueue ||
        !QCoreApplication::instance() || request.fetchLimit() <= 0 || request.fetchOffset() > 0 ||
        request.sortDescriptors().isEmpty())
        return nullptr;
    const std::shared_ptr<PersistentStoreCoordinator> &coordinator = context->persistentStoreCoordinator();
    const EntityDescription *entity =
        coordinator ? coordinator->managedObjectModel()->entity(request.entityName()) : nullptr;
    if (!entity)
        return nullptr;
    // No predicate gives an empty condition; one that cannot be expressed in SQL gives none, and
    // the fetch is not started.
    const std::optional<SQLCondition> condition =
        request.predicate() ? translatePredicateToSQL(*request.predicate(), entity) : std::optional(SQLCondition{});
    // Someone waits for the answer: a part per processor.
    std::optional<keyranges::KeyRanges> ranges = condition ? keyranges::keyRanges(
                                                                 *coordinator,
                                                                 [&](PersistentStore *store, foundation::Error *error) {
                                                                     return context->connectionForStore(store, error);
                                                                 },
                                                                 entity, std::max(1, QThread::idealThreadCount()))
                                                           : std::nullopt;
    if (!ranges || ranges->ranges.empty())
        return nullptr;

    // Filled completely before the job is dispatched; from then on the workers read these fields
    // without a lock.
    auto search = std::make_shared<Search>();
    search->model = coordinator->managedObjectModel();
    search->entity = entity;
    search->includesSubentities = request.includesSubentities();
    search->propertyNames = sortKeyProperties;
    search->condition = condition->sql;
    search->parameters = condition->parameters;
    search->descriptors = request.sortDescriptors();
    search->limit = request.fetchLimit();
    search->preparations = keyranges::rowPreparations(*search->model, entity, request.includesSubentities());
    search->parts = std::move(*ranges);

    // Counted once per search, however many parts it reads.
    ++context->m_executedFetchRequestCount;
    std::unique_ptr<FirstObjectsFetch> fetch(new FirstObjectsFetch);
    fetch->m_context = context;
    fetch->m_search = search;
    fetch->m_completion = std::move(completion);
    search->owner = fetch.get();
    // The job holds the search and not the fetch, so the fetch may be destroyed at any point.
    // owner is tested back on the main thread, where the destructor also clears it, so it cannot
    // change between the test and the call.
    foundation::dispatchAsyncGlobal(
        [search] {
            search->run();
            QMetaObject::invokeMethod(QCoreApplication::instance(), [search] {
                if (search->owner)
                    search->owner->finish(search);
            });
        },
        foundation::DispatchPriority::UserInitiated);
    return fetch;
}

// Clearing owner stops a hand-over already queued; cancelled stops the workers still reading.
// After finish() both have no effect.
FirstObjectsFetch::~FirstObjectsFetch()
{
    m_search->owner = nullptr;
    m_search->cancelled = true;
}

// The completion is called even if the context is gone or reading failed, then with an empty list.
// search is the job's reference, which stays valid when the completion destroys the fetch.
void FirstObjectsFetch::finish(const std::shared_ptr<Search> &search)
{
    search->owner = nullptr;
    QList<std::shared_ptr<ManagedObject>> objects;
    const std::shared_ptr<ManagedObjectContext> context = m_context.lock();
    if (context && search->error.isNull()) {
        objects.reserve(qsizetype(search->first.size()));
        for (const auto &[store, row] : search->first) {
            // Rows dropped below are not replaced by later ones, so the list can be shorter than
            // the limit.
            auto object = context->objectWithID(
                ManagedObjectID::permanentID(row.entity, search->parts.storeIdentifiers.at(store), row.primaryKey));
            // Gone since the rows were read, or deleted and not yet saved.
            if (!object || object->isDeleted() || (object->isFault() && !context->fulfillFault(object.get(), nullptr)))
                continue;
            objects.append(std::move(object));
        }
    }
    // The completion may drop this fetch.
    Completion completion = std::move(m_completion);
    // The fetch may no longer exist after this call, so no member may be used past it.
    completion(std::move(objects));
}

} // namespace coredata
