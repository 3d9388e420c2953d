/*
 * Looks up one page of online search results and turns it into objects of the library context.
 * main() copies the search settings under the mutex, runs a catalogue fetch to its end on the
 * operation's own thread, and stores the page totals or the error. It then moves to the main
 * thread, because the objects are created in the library context there. Settings and results share
 * one mutex, which is not held while the fetch runs. The key name, key value and page index must
 * be set before the operation starts, as main() reads them once.
 */
#include "TWFetchDisambiguationsOperation.h"

#include "BKNonEmpty.h"
#include "Dispatch.h"
#include "TWAmazonFetchOperation.h"
#include "TWFetchedItemMedia.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLogIntoWindow.h"
#include "TWLookupCatalogueSource.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedSearchResultFromStore.h"

// The context is kept as a plain pointer and not owned; it may be null, in which case main() still
// fetches but makes no objects.
TWFetchDisambiguationsOperation::TWFetchDisambiguationsOperation(QString mediaType, QString countryCode,
                                                                 TWLibraryManagedObjectContext *managedObjectContext)
    : m_managedObjectContext(managedObjectContext), m_mediaType(std::move(mediaType)),
      m_countryCode(std::move(countryCode))
{
    setQueuePriority(High);
}

// Defines a getter and setter pair that copy the value under the mutex. The getter returns a copy
// because a reference would be read after the lock is gone. The mutex is not recursive, so neither
// may be called by code that already holds m_mutex.
#define TW_LOCKED_PROPERTY(Type, getter, setter, member)                                                               \
    Type TWFetchDisambiguationsOperation::getter() const                                                               \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        return member;                                                                                                 \
    }                                                                                                                  \
    void TWFetchDisambiguationsOperation::setter(const Type &value)                                                    \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        member = value;                                                                                                \
    }

TW_LOCKED_PROPERTY(QString, mediaType, setMediaType, m_mediaType)
TW_LOCKED_PROPERTY(QString, countryCode, setCountryCode, m_countryCode)
TW_LOCKED_PROPERTY(QString, fetchKeyName, setFetchKeyName, m_fetchKeyName)
TW_LOCKED_PROPERTY(QString, fetchKeyValue, setFetchKeyValue, m_fetchKeyValue)
TW_LOCKED_PROPERTY(foundation::Error, fetchingError, setFetchingError, m_fetchingError)
#undef TW_LOCKED_PROPERTY

quint64 TWFetchDisambiguationsOperation::fetchPageIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_fetchPageIndex;
}

void TWFetchDisambiguationsOperation::setFetchPageIndex(quint64 index)
{
    std::lock_guard lock(m_mutex);
    m_fetchPageIndex = index;
}

quint64 TWFetchDisambiguationsOperation::previousDisambiguationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_previousDisambiguationCount;
}

void TWFetchDisambiguationsOperation::setPreviousDisambiguationCount(quint64 count)
{
    std::lock_guard lock(m_mutex);
    m_previousDisambiguationCount = count;
}

// Empty until the main-thread step of main() has stored the page's objects, and still empty after
// a failed or cancelled fetch.
QList<std::shared_ptr<TWManagedAbstractMedium>> TWFetchDisambiguationsOperation::disambiguations() const
{
    std::lock_guard lock(m_mutex);
    return m_disambiguations;
}

// Stays 0 unless the fetch brought at least one item; the same holds for totalResults().
quint64 TWFetchDisambiguationsOperation::totalPages() const
{
    std::lock_guard lock(m_mutex);
    return m_totalPages;
}

quint64 TWFetchDisambiguationsOperation::totalResults() const
{
    std::lock_guard lock(m_mutex);
    return m_totalResults;
}

void TWFetchDisambiguationsOperation::main()
{
    TW_LOG_INTO_WINDOW(QStringLiteral("amazonLookupLogWindow"), "%s", "-[TWFetchDisambiguationsOperation main]");
    const auto fetch = std::make_shared<TWAmazonFetchOperation>(
        TWAmazonFetchOperation::TWFetchTypeFetchDisambiguatingMedia, countryCode(), TWLookupCatalogueSource());
    QVariantMap values;
    {
        // One lock for all five values gives the query a consistent snapshot. The members are read
        // directly, since the getters would lock the same mutex again.
        std::lock_guard lock(m_mutex);
        values = {{QStringLiteral("mediaType"), m_mediaType},
                  {QStringLiteral("countryCode"), m_countryCode},
                  {QStringLiteral("fetchKeyName"), m_fetchKeyName},
                  {QStringLiteral("fetchKeyValue"), m_fetchKeyValue},
                  {QStringLiteral("fetchPageIndex"), m_fetchPageIndex}};
    }
    // A page index of 0 counts as empty and is left out; the fetch reads that as the first page.
    QVariantMap query;
    // Keeps the keys the fetch lets callers write, and of those the ones with a value. A setting
    // left empty is not passed on, so it does not overwrite what the fetch holds for that key.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (TWAmazonFetchOperation::writableQueryKeys().contains(it.key()) && BK::isNonEmpty(it.value()))
            query.insert(it.key(), it.value());
    fetch->setValuesForKeysWithDictionary(query);
    // The results are read straight after this call, so the fetch has to be finished when start()
    // returns.
    fetch->start();

    const std::optional<QList<QVariantMap>> items = fetch->fetchedItemsDictionaries();
    {
        std::lock_guard lock(m_mutex);
        // A missing list and an empty one are treated alike: the totals stay as they were and the
        // fetch's own error is taken over.
        if (items && !items->isEmpty()) {
            m_totalPages = quint64(fetch->totalPages());
            m_totalResults = quint64(fetch->totalResults());
            m_fetchingError = {};
        } else {
            m_fetchingError = fetch->error();
        }
    }
    // Checked here to spare the trip to the main thread, and again inside the block, because the
    // operation may be cancelled while the block waits its turn. The second check also comes
    // before the context pointer is used.
    if (isCancelled())
        return;
    const auto self = std::static_pointer_cast<TWFetchDisambiguationsOperation>(shared_from_this());
    // The call is synchronous, so disambiguations() is filled by the time main() returns. The
    // mutex must be free here because the block takes it, and the main thread must not block
    // waiting for this operation.
    foundation::dispatchSyncMain([self, items] {
        if (self->isCancelled() || !items || !self->m_managedObjectContext)
            return;
        // The count of earlier results is the first order position of this page: with 20 results
        // already shown, the new ones get 20, 21, 22 and so on.
        const auto results = TW::setOfAbstractMediaFromFetchedItemsDictionaries(
            TWManagedSearchResultFromStore::classObject(), *items, *self->m_managedObjectContext,
            self->previousDisambiguationCount());
        // Locked after the objects are made, since previousDisambiguationCount() above takes the
        // same mutex.
        std::lock_guard lock(self->m_mutex);
        self->m_disambiguations = results;
    });
}
