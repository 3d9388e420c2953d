#include "PiecewiseFetch.h"

#include "Dispatch.h"
#include "KeyRangeReading.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "PredicateSQL.h"
#include "SQLiteStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <iterator>
#include <optional>
#include <vector>

namespace coredata {

namespace {

// Rows go to the context's thread in batches of this many.
constexpr qsizetype rowsPerBatch = 512;
// How long one pass of the event loop may spend making objects, leaving the rest of a 60 Hz frame to input and
// painting.
constexpr qint64 sliceNanoseconds = 10'000'000;
// A fetch that takes its turn from one that handed its answer over waits a few frames first, so that what the answer
// changed is painted before: a large table lays itself out on a timer, and only then paints.
constexpr std::chrono::milliseconds turnHandOverPause{50};

// One reader for every piecewise fetch: the fetches read one after another in the order they started, rather than
// competing for the disk. A fetch reads its parts side by side.
QThreadPool &storeReaders()
{
    static QThreadPool pool;
    static const bool serial = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(serial);
    return pool;
}

// The fetches still making objects, in the order they started. Only the first takes slices of the main thread, so
// the first one asked for (what a window shows first, as a rule) completes before the others take its time.
QList<PiecewiseFetch *> &fetchesInTurn()
{
    static QList<PiecewiseFetch *> fetches;
    return fetches;
}

// What waits for every fetch to be done.
QList<std::function<void()>> &workWhenNoneRunning()
{
    static QList<std::function<void()>> work;
    return work;
}

// Until when the fetch in turn waits after a hand-over.
QDeadlineTimer &turnPause()
{
    static QDeadlineTimer pause;
    return pause;
}

// A row as the reader hands it over: its attributes already laid out as its object will keep them, so the
// context's thread only moves them in.
struct FetchedRow {
    int store = 0;
    RowReference row;
    AttributeStorage attributes;
    QList<std::optional<RowReference>> toOne;
    std::any preparedValues;
};

// One range of primary keys of one store, read on a thread of its own.
struct Part : keyranges::KeyRange {
    // Guarded by the mutex of the rows.
    std::deque<std::vector<FetchedRow>> batches;
    bool finished = false;
};

} // namespace

// What the readers hand to the context's thread. The fetch that owns it may go first: the readers then stop.
struct PiecewiseFetch::Rows {
    const EntityDescription *entity = nullptr;
    bool includesSubentities = true;
    // The row preparations of the classes of the entities read.
    QHash<const EntityDescription *, ManagedObjectModel::RowPreparation> preparations;
    QString condition;
    QVariantList parameters;
    // In store order, then key order: the objects of each part, joined in this order, come in the order one query
    // would give.
    std::vector<Part> parts;

    QMutex mutex;
    // How many rows the stores held when the readers started; -1 until every part has been counted.
    qint64 rowCount = -1;
    qint64 countedRows = 0;
    size_t countedParts = 0;
    foundation::Error error;
    // The context's thread sleeps until a reader hands it rows.
    bool wakeWanted = true;
    std::atomic<bool> cancelled = false;
    // Only touched on the context's thread.
    PiecewiseFetch *owner = nullptr;

    void hand(Part &part, std::vector<FetchedRow> &batch, bool last, const std::shared_ptr<Rows> &self)
    {
        bool wake = false;
        {
            QMutexLocker locker(&mutex);
            if (!batch.empty())
                part.batches.push_back(std::move(batch));
            part.finished = last;
            wake = std::exchange(wakeWanted, false);
        }
        batch = {};
        if (wake)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (self->owner)
                    self->owner->takeRows();
            });
    }

    void readPart(Part &part, const std::shared_ptr<Rows> &self)
    {
        const QString partCondition = part.condition(condition);
        const QVariantList partParameters = part.parameters(parameters);
        foundation::Error readError;
        const std::unique_ptr<SQLiteStore> connection = cancelled ? nullptr : part.openConnection(&readError);
        const qint64 counted = connection
                                   ? std::max<qint64>(0, connection->countRows(entity, includesSubentities,
                                                                               partCondition, partParameters, nullptr))
                                   : 0;
        {
            QMutexLocker locker(&mutex);
            countedRows += counted;
            if (++countedParts == parts.size())
                rowCount = countedRows;
        }
        std::vector<FetchedRow> batch;
        const bool read =
            cancelled ||
            (connection &&
             connection->visitRowsWithValues(
                 entity, includesSubentities, {}, partCondition, partParameters, {}, 0, 0,
                 [&](const RowReference &row, RowValues &values) {
                     if (cancelled)
                         return false;
                     FetchedRow &fetched = batch.emplace_back(
                         part.store, row, ManagedObjectContext::storedAttributes(row.entity, values.attributes),
                         std::move(values.toOne));
                     if (const auto preparation = preparations.constFind(row.entity);
                         preparation != preparations.cend())
                         fetched.preparedValues = (*preparation)(*row.entity, fetched.attributes);
                     if (qsizetype(batch.size()) >= rowsPerBatch)
                         hand(part, batch, false, self);
                     return true;
                 },
                 &readError));
        if (!read) {
            QMutexLocker locker(&mutex);
            if (error.isNull())
                error = readError;
            cancelled = true;
        }
        hand(part, batch, true, self);
    }

    // Every part at once; done when all are read.
    void read(const std::shared_ptr<Rows> &self)
    {
        foundation::concurrentlyPerform(qsizetype(parts.size()),
                                        [&](qsizetype part) { readPart(parts[size_t(part)], self); });
    }

    // The next batch to make objects of, from the first part that has one: the parts are read side by side, and
    // waiting for the first would leave this thread idle while the others' rows pile up. None when no part has one
    // yet (the context's thread is then woken when one has) or when every part is done (`done`).
    std::optional<std::pair<size_t, std::vector<FetchedRow>>> nextBatch(qint64 *counted, bool *done)
    {
        QMutexLocker locker(&mutex);
        for (size_t index = 0; index < parts.size(); ++index) {
            Part &part = parts[index];
            if (part.batches.empty())
                continue;
            std::vector<FetchedRow> batch = std::move(part.batches.front());
            part.batches.pop_front();
            *counted = std::exchange(rowCount, -1);
            return std::pair(index, std::move(batch));
        }
        *done = allTakenLocked();
        wakeWanted = !*done;
        return std::nullopt;
    }

    bool allTaken()
    {
        QMutexLocker locker(&mutex);
        return allTakenLocked();
    }

    bool allTakenLocked() const
    {
        return std::all_of(parts.cbegin(), parts.cend(),
                           [](const Part &part) { return part.finished && part.batches.empty(); });
    }
};

std::unique_ptr<PiecewiseFetch> PiecewiseFetch::start(const std::shared_ptr<ManagedObjectContext> &context,
                                                      const FetchRequest &request, qint64 moreRowsThan,
                                                      Completion completion)
{
    if (!context || context->concurrencyType() != ManagedObjectContext::ConcurrencyType::MainQueue ||
        !QCoreApplication::instance() || request.fetchLimit() > 0 || request.fetchOffset() > 0 ||
        !request.sortDescriptors().isEmpty())
        return nullptr;
    const std::shared_ptr<PersistentStoreCoordinator> &coordinator = context->persistentStoreCoordinator();
    const EntityDescription *entity =
        coordinator ? coordinator->managedObjectModel()->entity(request.entityName()) : nullptr;
    if (!entity)
        return nullptr;
    // A predicate SQL cannot read is tested on each object as it is made, from every row of the entity.
    std::optional<SQLCondition> condition =
        request.predicate() ? translatePredicateToSQL(*request.predicate(), entity) : std::optional(SQLCondition{});
    const bool predicateInMemory = !condition;
    if (predicateInMemory)
        condition.emplace();
    const QList<PersistentStore *> stores = coordinator->persistentStores();
    qint64 storedRows = 0;
    for (PersistentStore *store : stores) {
        // Only whether there are more rows than that matters: the count stops there.
        SQLiteStore *connection = context->connectionForStore(store, nullptr);
        const qint64 count = connection
                                 ? connection->countRows(entity, request.includesSubentities(), condition->sql,
                                                         condition->parameters, nullptr, moreRowsThan + 1 - storedRows)
                                 : -1;
        if (count < 0)
            return nullptr;
        storedRows += count;
        if (storedRows > moreRowsThan)
            break;
    }
    if (storedRows <= moreRowsThan)
        return nullptr;
    if (request.includesPendingChanges())
        context->processPendingChanges();

    // Decoding every column of a row costs more than reading it from the disk: a store is read in parts at once.
    std::optional<keyranges::KeyRanges> ranges = keyranges::keyRanges(
        *coordinator,
        [&](PersistentStore *store, foundation::Error *error) { return context->connectionForStore(store, error); },
        entity, int(foundation::concurrentShareCount()));
    if (!ranges || ranges->ranges.empty())
        return nullptr;
    auto rows = std::make_shared<Rows>();
    rows->entity = entity;
    rows->includesSubentities = request.includesSubentities();
    rows->condition = condition->sql;
    rows->parameters = condition->parameters;
    rows->preparations =
        keyranges::rowPreparations(*coordinator->managedObjectModel(), entity, request.includesSubentities());
    for (keyranges::KeyRange &range : ranges->ranges)
        rows->parts.push_back({std::move(range), {}, false});

    ++context->m_executedFetchRequestCount;
    std::unique_ptr<PiecewiseFetch> fetch(new PiecewiseFetch(context, request, std::move(completion)));
    fetch->m_rows = rows;
    fetch->m_objectsOfParts.resize(rows->parts.size());
    fetch->m_storeIdentifiers = ranges->storeIdentifiers;
    fetch->m_predicateInMemory = predicateInMemory;
    rows->owner = fetch.get();
    fetchesInTurn().append(fetch.get());
    storeReaders().start([rows] { rows->read(rows); });
    return fetch;
}

qsizetype PiecewiseFetch::runningCount()
{
    return fetchesInTurn().size();
}

void PiecewiseFetch::whenNoneRunning(std::function<void()> work)
{
    if (fetchesInTurn().isEmpty())
        work();
    else
        workWhenNoneRunning().append(std::move(work));
}

PiecewiseFetch::PiecewiseFetch(const std::shared_ptr<ManagedObjectContext> &context, FetchRequest request,
                               Completion completion)
    : m_context(context), m_request(std::move(request)), m_completion(std::move(completion))
{
    // Unsaved changes at the start count as changes since: their rows are out of date too.
    if (m_request.includesPendingChanges())
        for (const auto &object : std::as_const(context->m_changed))
            m_changedSinceStart.insert(object.get(), object);
    m_changeObservation = foundation::NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContextObjectsDidChangeNotification, context.get(),
        [this](const foundation::Notification &notification) { noteChanges(notification.userInfo); });
}

PiecewiseFetch::~PiecewiseFetch()
{
    leaveTurn();
    foundation::NotificationCenter::defaultCenter().removeObserver(m_changeObservation);
    if (m_rows) {
        m_rows->owner = nullptr;
        m_rows->cancelled = true;
        // Rows read and never made into objects are freed off this thread, as the spent ones are.
        std::deque<std::vector<FetchedRow>> unread;
        {
            QMutexLocker locker(&m_rows->mutex);
            for (Part &part : m_rows->parts) {
                std::move(part.batches.begin(), part.batches.end(), std::back_inserter(unread));
                part.batches.clear();
            }
        }
        if (!unread.empty())
            QThreadPool::globalInstance()->start([unread = std::move(unread)] {});
    }
}

void PiecewiseFetch::noteChanges(const QVariantMap &userInfo)
{
    const auto rowKey = [](const ManagedObject &object) {
        return StoredRowKey(object.objectID().storeIdentifier(), object.objectID().primaryKey());
    };
    for (const QVariant &value : foundation::collectionElements(userInfo.value(DeletedObjectsKey)))
        if (auto object = foundation::sharedObjectInValueAs<ManagedObject>(value)) {
            m_changedSinceStart.remove(object.get());
            m_deletedSinceStart.insert(object.get());
            m_deletedRows.insert(rowKey(*object));
        }
    // An undone deletion inserts the object again.
    for (const QString &key : {InsertedObjectsKey, UpdatedObjectsKey, RefreshedObjectsKey})
        for (const QVariant &value : foundation::collectionElements(userInfo.value(key)))
            if (auto object = foundation::sharedObjectInValueAs<ManagedObject>(value)) {
                m_deletedSinceStart.remove(object.get());
                m_deletedRows.remove(rowKey(*object));
                m_changedSinceStart.insert(object.get(), object);
            }
}

bool PiecewiseFetch::joinsAnswer(const std::shared_ptr<ManagedObject> &object) const
{
    if (!object || m_answered.contains(object.get()) || m_deletedSinceStart.contains(object.get()))
        return false;
    if (m_request.includesPendingChanges() && object->isDeleted())
        return false;
    const foundation::PredicatePtr &predicate = m_request.predicate();
    const bool rowMatched = !m_predicateInMemory && !m_changedSinceStart.contains(object.get());
    return rowMatched || !predicate || predicate->evaluateWithObject(foundation::objectValue(object));
}

void PiecewiseFetch::leaveTurn()
{
    QList<PiecewiseFetch *> &fetches = fetchesInTurn();
    const bool hadTurn = !fetches.isEmpty() && fetches.constFirst() == this;
    fetches.removeOne(this);
    if (hadTurn)
        handTurnOn();
}

void PiecewiseFetch::handTurnOn()
{
    const QList<PiecewiseFetch *> &fetches = fetchesInTurn();
    if (fetches.isEmpty()) {
        for (const std::function<void()> &work : std::exchange(workWhenNoneRunning(), {}))
            work();
        return;
    }
    // The next one may have rows waiting that woke it while it had to wait.
    turnPause().setRemainingTime(turnHandOverPause);
    fetches.constFirst()->takeRowsAfterPause();
}

void PiecewiseFetch::takeRowsAfterPause()
{
    if (m_slicePending)
        return;
    m_slicePending = true;
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(turnPause().remainingTimeAsDuration()), this,
                       [this] {
                           m_slicePending = false;
                           takeRows();
                       });
}

void PiecewiseFetch::takeRows()
{
    const std::shared_ptr<ManagedObjectContext> context = m_context.lock();
    // Without its context it can never finish: the fetches after it go on.
    if (!context)
        leaveTurn();
    if (!context || fetchesInTurn().value(0) != this)
        return;
    // Rows that woke it during the pause wait for its end.
    if (!turnPause().hasExpired()) {
        takeRowsAfterPause();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    bool madeObjects = false;
    while (clock.nsecsElapsed() < sliceNanoseconds) {
        qint64 rowCount = -1;
        bool done = false;
        std::optional<std::pair<size_t, std::vector<FetchedRow>>> next = m_rows->nextBatch(&rowCount, &done);
        if (done)
            break;
        if (!next)
            return;
        auto &[part, batch] = *next;
        if (rowCount > 0) {
            context->reserveRoomForObjects(rowCount);
            m_answered.reserve(rowCount);
        }
        QList<std::shared_ptr<ManagedObject>> &objects = m_objectsOfParts[part];
        for (FetchedRow &fetched : batch) {
            const QString &storeIdentifier = m_storeIdentifiers.at(fetched.store);
            if (m_deletedRows.contains({storeIdentifier, fetched.row.primaryKey}))
                continue;
            auto object = context->objectForFetchedRow(storeIdentifier, fetched.row, std::move(fetched.attributes),
                                                       fetched.toOne, std::move(fetched.preparedValues));
            if (!joinsAnswer(object))
                continue;
            m_answered.insert(object.get());
            objects.append(std::move(object));
        }
        // The rows were allocated by the reader; freeing them costs this thread more than making the objects did.
        QThreadPool::globalInstance()->start([spent = std::move(batch)] {});
        madeObjects = true;
    }
    const bool finished = m_rows->allTaken();
    // Handing the answer over is work of its own for the caller: it gets a pass of its own.
    if (finished && !madeObjects) {
        finish();
        return;
    }
    // The rest waits for the next pass, after input and painting.
    takeRowsAfterPause();
}

void PiecewiseFetch::finish()
{
    const std::shared_ptr<ManagedObjectContext> context = m_context.lock();
    Result result;
    {
        QMutexLocker locker(&m_rows->mutex);
        result.error = m_rows->error;
    }
    if (result.error.isNull() && context) {
        result.objects.reserve(m_answered.size() + m_changedSinceStart.size());
        for (QList<std::shared_ptr<ManagedObject>> &objects : m_objectsOfParts)
            result.objects.append(std::move(objects));
        // Objects whose rows the reader could not see yet: saved or inserted since it started, or changed to match.
        const EntityDescription *entity = m_rows->entity;
        for (const auto &object : std::as_const(m_changedSinceStart)) {
            const bool kind =
                m_request.includesSubentities() ? object->entity()->isKindOfEntity(entity) : object->entity() == entity;
            if (!kind || !joinsAnswer(object))
                continue;
            result.objects.append(object);
            m_answered.insert(object.get());
        }
    }
    m_objectsOfParts.clear();
    m_rows->owner = nullptr;
    // Out of the turn while the answer is handed over, so that nothing of this fetch runs again; the next one's turn
    // starts after. The completion may drop this fetch.
    const bool hadTurn = fetchesInTurn().value(0) == this;
    fetchesInTurn().removeOne(this);
    Completion completion = std::move(m_completion);
    completion(std::move(result));
    if (hadTurn)
        handTurnOn();
}

} // namespace coredata
