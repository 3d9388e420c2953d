#include "FirstObjectsFetch.h"

#include "Dispatch.h"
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
    int store = 0;
    RowReference row;
    QVariant object;
    QVariant firstKey;
};

} // namespace

// What the workers read and find. The fetch that owns it may go first: the workers then stop.
struct FirstObjectsFetch::Search {
    struct Part {
        int store = 0;
        qint64 firstKey = 0, lastKey = 0;
        PersistentStoreCoordinator::ConnectionOpener openConnection;
    };

    std::shared_ptr<const ManagedObjectModel> model;
    const EntityDescription *entity = nullptr;
    bool includesSubentities = true;
    QStringList propertyNames;
    QString condition;
    QVariantList parameters;
    QList<foundation::SortDescriptor> descriptors;
    qsizetype limit = 0;
    QHash<const EntityDescription *, ManagedObjectModel::RowPreparation> preparations;
    std::vector<Part> parts;
    QStringList storeIdentifiers;
    std::atomic<bool> cancelled = false;
    // Written by the worker before it hands over.
    std::vector<std::pair<int, RowReference>> first;
    foundation::Error error;
    // Only touched on the context's thread.
    FirstObjectsFetch *owner = nullptr;

    // The sort, then the order one query would give.
    bool precedes(const Candidate &a, const Candidate &b) const
    {
        if (const int order = descriptors.constFirst().compareValues(a.firstKey, b.firstKey))
            return order < 0;
        for (const foundation::SortDescriptor &descriptor : descriptors.sliced(1))
            if (const int order = descriptor.compareObject(a.object, b.object))
                return order < 0;
        return std::pair(a.store, a.row.primaryKey) < std::pair(b.store, b.row.primaryKey);
    }

    // The part's first rows, in no order: a heap whose top is the last of them.
    std::vector<Candidate> firstOfPart(const Part &part, foundation::Error *readError) const
    {
        const auto later = [this](const Candidate &a, const Candidate &b) { return precedes(a, b); };
        std::vector<Candidate> kept;
        const std::unique_ptr<SQLiteStore> connection = part.openConnection(readError);
        if (!connection)
            return kept;
        const QString partCondition = (condition.isEmpty() ? QString() : QStringLiteral("(%1) AND ").arg(condition)) +
                                      QStringLiteral("t.pk BETWEEN ? AND ?");
        connection->visitRowsWithValues(
            entity, includesSubentities, propertyNames, partCondition,
            parameters + QVariantList{part.firstKey, part.lastKey}, {}, 0, 0,
            [&](const RowReference &row, RowValues &values) {
                if (cancelled)
                    return false;
                AttributeStorage attributes = ManagedObjectContext::storedAttributes(row.entity, values.attributes);
                std::any prepared;
                if (const auto preparation = preparations.constFind(row.entity); preparation != preparations.cend())
                    prepared = (*preparation)(*row.entity, attributes);
                Candidate candidate{part.store, row,
                                    foundation::objectValue(ManagedObjectContext::detachedObject(
                                        *model, row.entity, std::move(attributes), std::move(prepared)))};
                candidate.firstKey = descriptors.constFirst().valueOfObject(candidate.object);
                if (qsizetype(kept.size()) < limit) {
                    kept.push_back(std::move(candidate));
                    std::push_heap(kept.begin(), kept.end(), later);
                } else if (precedes(candidate, kept.front())) {
                    std::pop_heap(kept.begin(), kept.end(), later);
                    kept.back() = std::move(candidate);
                    std::push_heap(kept.begin(), kept.end(), later);
                }
                return true;
            },
            readError);
        return kept;
    }

    void run()
    {
        std::vector<std::vector<Candidate>> firstOfParts(parts.size());
        std::vector<foundation::Error> errors(parts.size());
        foundation::concurrentlyPerform(qsizetype(parts.size()), [&](qsizetype index) {
            firstOfParts[size_t(index)] = firstOfPart(parts[size_t(index)], &errors[size_t(index)]);
        });
        std::vector<Candidate> all;
        for (std::vector<Candidate> &candidates : firstOfParts)
            std::move(candidates.begin(), candidates.end(), std::back_inserter(all));
        std::sort(all.begin(), all.end(), [this](const Candidate &a, const Candidate &b) { return precedes(a, b); });
        if (qsizetype(all.size()) > limit)
            all.resize(size_t(limit));
        for (const Candidate &candidate : all)
            first.emplace_back(candidate.store, candidate.row);
        const auto failed = std::find_if(errors.cbegin(), errors.cend(), [](const auto &e) { return !e.isNull(); });
        if (failed != errors.cend())
            error = *failed;
    }
};

std::unique_ptr<FirstObjectsFetch> FirstObjectsFetch::start(const std::shared_ptr<ManagedObjectContext> &context,
                                                            const FetchRequest &request,
                                                            const QStringList &sortKeyProperties, Completion completion)
{
    if (!context || context->concurrencyType() != ManagedObjectContext::ConcurrencyType::MainQueue ||
        !QCoreApplication::instance() || request.fetchLimit() <= 0 || request.fetchOffset() > 0 ||
        request.sortDescriptors().isEmpty())
        return nullptr;
    const std::shared_ptr<PersistentStoreCoordinator> &coordinator = context->persistentStoreCoordinator();
    const EntityDescription *entity =
        coordinator ? coordinator->managedObjectModel()->entity(request.entityName()) : nullptr;
    if (!entity)
        return nullptr;
    const std::optional<SQLCondition> condition =
        request.predicate() ? translatePredicateToSQL(*request.predicate(), entity) : std::optional(SQLCondition{});
    const QList<PersistentStore *> stores = coordinator->persistentStores();
    // An in-memory database shares its cache between connections, where the workers would lock out the context's
    // saves; it is small anyway.
    if (!condition || stores.isEmpty() || std::any_of(stores.cbegin(), stores.cend(), [](const PersistentStore *store) {
            return store->type() == InMemoryStoreType;
        }))
        return nullptr;

    auto search = std::make_shared<Search>();
    search->model = coordinator->managedObjectModel();
    search->entity = entity;
    search->includesSubentities = request.includesSubentities();
    search->propertyNames = sortKeyProperties;
    search->condition = condition->sql;
    search->parameters = condition->parameters;
    search->descriptors = request.sortDescriptors();
    search->limit = request.fetchLimit();
    for (const EntityDescription *kind :
         request.includesSubentities() ? entity->selfAndDescendants() : QList<const EntityDescription *>{entity})
        if (ManagedObjectModel::RowPreparation preparation =
                search->model->rowPreparation(kind->managedObjectClassName()))
            search->preparations.insert(kind, std::move(preparation));
    for (PersistentStore *store : stores) {
        foundation::Error error;
        std::vector<std::pair<qint64, qint64>> ranges;
        // Someone waits for the answer: a part per processor.
        if (SQLiteStore *connection = context->connectionForStore(store, &error))
            ranges = connection->primaryKeyRanges(entity, std::max(1, QThread::idealThreadCount()), &error);
        if (!error.isNull())
            return nullptr;
        for (const auto &[firstKey, lastKey] : ranges)
            search->parts.push_back(
                {int(search->storeIdentifiers.size()), firstKey, lastKey, coordinator->readingConnectionOpener(store)});
        search->storeIdentifiers.append(store->identifier());
    }

    ++context->m_executedFetchRequestCount;
    std::unique_ptr<FirstObjectsFetch> fetch(new FirstObjectsFetch);
    fetch->m_context = context;
    fetch->m_search = search;
    fetch->m_completion = std::move(completion);
    search->owner = fetch.get();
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

FirstObjectsFetch::~FirstObjectsFetch()
{
    m_search->owner = nullptr;
    m_search->cancelled = true;
}

void FirstObjectsFetch::finish(const std::shared_ptr<Search> &search)
{
    search->owner = nullptr;
    QList<std::shared_ptr<ManagedObject>> objects;
    const std::shared_ptr<ManagedObjectContext> context = m_context.lock();
    if (context && search->error.isNull()) {
        objects.reserve(qsizetype(search->first.size()));
        for (const auto &[store, row] : search->first) {
            auto object = context->objectWithID(
                ManagedObjectID::permanentID(row.entity, search->storeIdentifiers.at(store), row.primaryKey));
            // Gone since the rows were read, or deleted and not yet saved.
            if (!object || object->isDeleted() || (object->isFault() && !context->fulfillFault(object.get(), nullptr)))
                continue;
            objects.append(std::move(object));
        }
    }
    // The completion may drop this fetch.
    Completion completion = std::move(m_completion);
    completion(std::move(objects));
}

} // namespace coredata
