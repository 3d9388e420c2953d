/*
 * Looks a value up in a table hung on the storage owner under the token, and runs the generator
 * only when no entry for the key exists. An entry is appended before its value is known and so
 * doubles as a claim: other threads that find it wait on the condition variable until the claiming
 * thread fills it in or removes it. The table's mutex guards the buckets and is released while the
 * generator runs.
 */
#include "BKMemoize.h"

#include "LifetimeOwner.h"
#include "SystemLog.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// One (storage owner, token) table. Keys are hashed by their text, so equal keys of different types (1 and 1.0)
// share a bucket and are told apart by QVariant's equality.
struct ValueTable {
    struct Entry {
        QVariant key;
        bool computed = false;
        QVariant value;
        std::thread::id computingThread;
    };

    std::mutex mutex;
    std::condition_variable entryChanged;
    QHash<QString, QList<Entry>> buckets;

    // An invalid key and an empty string both give an empty bucket name, so validity is compared
    // as well to keep them apart.
    static bool sameKey(const QVariant &a, const QVariant &b) { return a.isValid() == b.isValid() && a == b; }

    Entry *find(const QString &bucket, const QVariant &key)
    {
        const auto found = buckets.find(bucket);
        if (found == buckets.end())
            return nullptr;
        for (Entry &entry : *found) {
            if (sameKey(entry.key, key))
                return &entry;
        }
        return nullptr;
    }

    void remove(const QString &bucket, const QVariant &key)
    {
        const auto found = buckets.find(bucket);
        if (found == buckets.end())
            return;
        found->removeIf([&key](const Entry &entry) { return sameKey(entry.key, key); });
        if (found->isEmpty())
            buckets.erase(found);
    }
};

} // namespace

QVariant BKMemoize::cachedValueForKey(const QVariant &key, foundation::LifetimeOwner &storageOwner, const void *token,
                                      const Generator &generator)
{
    // The shared pointer is held until the call returns, which keeps the table and its mutex
    // alive. The cast below needs the token to be used for nothing but this class.
    std::shared_ptr<void> association = storageOwner.associatedValue(token);
    if (!association)
        association = storageOwner.associatedValue(token, [] { return std::make_shared<ValueTable>(); });
    auto &table = *static_cast<ValueTable *>(association.get());
    const QString bucket = key.isValid() ? key.toString() : QString();

    std::unique_lock locker(table.mutex);
    for (;;) {
        // Looked up afresh after each wait, because the buckets may have changed while the lock
        // was released.
        ValueTable::Entry *entry = table.find(bucket, key);
        if (!entry)
            break;
        if (entry->computed)
            return entry->value;
        if (entry->computingThread == std::this_thread::get_id()) {
            foundation::logToSystem(QStringLiteral("BKMemoize: the generator for key %1 asked for its own key; "
                                                   "answering nil")
                                        .arg(bucket));
            return {};
        }
        // Another caller computes it; it may also give up (its generator threw), and then the loop computes here.
        table.entryChanged.wait(locker);
    }

    // The claim goes in under the same lock that found no entry, so two threads cannot both start
    // computing one key.
    table.buckets[bucket].append({key, false, {}, std::this_thread::get_id()});
    locker.unlock();
    QVariant value;
    try {
        value = generator ? generator() : QVariant();
    } catch (...) {
        // The claim must go before the waiters wake, or they would find it still pending and wait
        // again.
        locker.lock();
        table.remove(bucket, key);
        table.entryChanged.notify_all();
        throw;
    }
    locker.lock();
    // Found again rather than kept from the append: meanwhile another thread may have added to
    // this bucket (the keys 1 and "1" share one) and moved its entries.
    ValueTable::Entry *entry = table.find(bucket, key);
    entry->computed = true;
    entry->value = value;
    entry->computingThread = {};
    table.entryChanged.notify_all();
    return value;
}
