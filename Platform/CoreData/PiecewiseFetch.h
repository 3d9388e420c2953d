#pragma once

#include "Error.h"
#include "FetchRequest.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace coredata {

class ManagedObject;
class ManagedObjectContext;

// A fetch of many objects that never holds the context's thread for long: workers read the rows through
// connections of their own, each store's in a few ranges of primary keys side by side (with what the classes prepare
// from them), and the objects are made from them on the context's thread a slice at a time, between other events,
// from whichever range has rows ready. The answer is the one executeFetchRequest gives, in no particular order, also
// for objects changed, inserted or deleted while it runs. Only for main-queue contexts; dropping the fetch stops it
// without an answer.
class PiecewiseFetch : public QObject {
public:
    struct Result {
        QList<std::shared_ptr<ManagedObject>> objects;
        foundation::Error error;
    };
    using Completion = std::function<void(Result)>;

    // Starts when the stores hold more than `moreRowsThan` rows for the request (of its entity, when SQL cannot read
    // its predicate: each object is then tested as it is made). Null when they hold fewer, for an in-memory store,
    // a sorted or limited request, or when the context is not a main-queue one: the request is then better fetched
    // at once. A started fetch counts as one executed fetch request of the context.
    static std::unique_ptr<PiecewiseFetch> start(const std::shared_ptr<ManagedObjectContext> &context,
                                                 const FetchRequest &request, qint64 moreRowsThan,
                                                 Completion completion);
    ~PiecewiseFetch() override;

    // How many fetches are still making objects.
    static qsizetype runningCount();
    // Runs `work` once no fetch is making objects: at once when none is, else when the last one is done.
    static void whenNoneRunning(std::function<void()> work);

private:
    struct Rows;
    PiecewiseFetch(const std::shared_ptr<ManagedObjectContext> &context, FetchRequest request, Completion completion);
    // Makes objects from the rows read so far until the slice of time is used, and finishes once every row is in.
    void takeRows();
    // Takes rows in a later pass of the event loop, once a pause after a hand-over of the turn is over.
    void takeRowsAfterPause();
    void leaveTurn();
    // Gives the turn to the first fetch waiting for it, after a pause in which what the last answer changed is shown;
    // with none waiting, runs what waited for every fetch to be done.
    static void handTurnOn();
    void noteChanges(const QVariantMap &userInfo);
    bool joinsAnswer(const std::shared_ptr<ManagedObject> &object) const;
    void finish();

    std::weak_ptr<ManagedObjectContext> m_context;
    FetchRequest m_request;
    Completion m_completion;
    std::shared_ptr<Rows> m_rows;
    QStringList m_storeIdentifiers;
    bool m_predicateInMemory = false;
    quint64 m_changeObservation = 0;
    // The answer so far, by part of the rows.
    std::vector<QList<std::shared_ptr<ManagedObject>>> m_objectsOfParts;
    QSet<const ManagedObject *> m_answered;
    // Objects changed since the rows were read: their rows may be out of date, so the predicate decides for them.
    QHash<const ManagedObject *, std::shared_ptr<ManagedObject>> m_changedSinceStart;
    QSet<const ManagedObject *> m_deletedSinceStart;
    // A deleted object's row by store and primary key, which outlive the object once the deletion is saved.
    using StoredRowKey = std::pair<QString, qint64>;
    QSet<StoredRowKey> m_deletedRows;
    bool m_slicePending = false;
};

} // namespace coredata
