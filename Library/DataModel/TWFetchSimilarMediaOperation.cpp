/*
 * Asks the catalogue for items similar to one rated item and keeps either the item dictionaries or
 * an error. The factory checks the rated item and copies its number and country, main() runs the
 * fetch with these copies, and the caller reads the outcome through the locked getters. No library
 * object is created or changed here; that is left to whoever reads the dictionaries.
 */
#include "TWFetchSimilarMediaOperation.h"

#include "StringTable.h"
#include "TWAmazonFetchOperation.h"
#include "TWCatalogueMediaTypes.h"
#include "TWLogIntoWindow.h"
#include "TWLookupCatalogueSource.h"
#include "TWManagedRatingHolderMedium.h"

namespace {

// The code of an answer that held no similar items.
constexpr qint64 noSimilarItemsErrorCode = 300;

} // namespace

// Number and country are read here, on the caller's thread, so main() can work from the copies and
// need not touch the managed object on the queue's thread.
std::shared_ptr<TWFetchSimilarMediaOperation> TWFetchSimilarMediaOperation::initWitRatingHolderMedium(
    const std::shared_ptr<TWManagedRatingHolderMedium> &ratingHolderMedium)
{
    if (!ratingHolderMedium || ratingHolderMedium->asin().isEmpty() || ratingHolderMedium->countryCode().isEmpty())
        return nullptr;
    return std::make_shared<TWFetchSimilarMediaOperation>(ratingHolderMedium, ratingHolderMedium->asin(),
                                                          ratingHolderMedium->countryCode());
}

TWFetchSimilarMediaOperation::TWFetchSimilarMediaOperation(
    std::shared_ptr<TWManagedRatingHolderMedium> ratingHolderMedium, QString asin, QString countryCode)
    : m_ratingHolderMedium(std::move(ratingHolderMedium)), m_asin(std::move(asin)),
      m_countryCode(std::move(countryCode))
{
    setQueuePriority(Low);
}

foundation::Error TWFetchSimilarMediaOperation::fetchingError() const
{
    std::lock_guard lock(m_mutex);
    return m_fetchingError;
}

void TWFetchSimilarMediaOperation::setFetchingError(const foundation::Error &error)
{
    std::lock_guard lock(m_mutex);
    m_fetchingError = error;
}

// An empty list means either not finished or nothing usable; fetchingError() tells a failed run
// from one still going.
QList<QVariantMap> TWFetchSimilarMediaOperation::similarItemsDictionaries() const
{
    std::lock_guard lock(m_mutex);
    return m_similarItemsDictionaries;
}

void TWFetchSimilarMediaOperation::main()
{
    TW_LOG_INTO_WINDOW(QStringLiteral("amazonLookupLogWindow"), "%s", "-[TWFetchSimilarMediaOperation main]");
    const auto fetch = std::make_shared<TWAmazonFetchOperation>(TWAmazonFetchOperation::TWFetchTypeFetchSimilarMedia,
                                                                m_countryCode, TWLookupCatalogueSource());
    fetch->setFetchKeyName(TWAmazonFetchOperation::TWFetchKeyNameByASIN);
    fetch->setFetchKeyValue(m_asin);
    fetch->start();

    // A missing list becomes an empty one, so failure and an empty answer take the same path
    // below.
    const QList<QVariantMap> items = fetch->fetchedItemsDictionaries().value_or(QList<QVariantMap>());
    // Locked only after the fetch has ended, so the getters never wait for the network.
    std::lock_guard lock(m_mutex);
    // Items count more than an error: one item is enough to clear the error. Without items the
    // fetch's error is passed on, and if it has none, an error with code 300 is made, so a run
    // without items does not look like a success.
    if (!items.isEmpty()) {
        m_fetchingError = {};
        m_similarItemsDictionaries = items;
        return;
    }
    // Nothing read or nothing found: what the library holds stays as it is.
    m_fetchingError = fetch->error()
                          ? fetch->error()
                          : foundation::Error(TW::TWErrorDomain, noSimilarItemsErrorCode,
                                              {{foundation::LocalizedDescriptionKey,
                                                foundation::localizedString(QStringLiteral("No results found."))}});
}
