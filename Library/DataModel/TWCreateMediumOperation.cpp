/*
 * Looks up a newly created item in the catalogue by its stored key and fills in the result. The
 * factory method copies the key out of the item on the main thread, so main() can build and run
 * the fetch on a queue thread without touching the item. The first item found, or the error, is
 * then handed synchronously to completeWithItem() on the main thread, which updates or deletes the
 * item or records the failure. Since the item may change or vanish during the fetch, its state is
 * checked again there before anything is written.
 */
#include "TWCreateMediumOperation.h"

#include "BKNonEmpty.h"
#include "CatalogueSource.h"
#include "Dispatch.h"
#include "LibraryDocumentAmazonHelperInterface.h"
#include "ManagedObjectContext.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWAmazonFetchOperation.h"
#include "TWCatalogueMediaTypes.h"
#include "TWLogIntoWindow.h"
#include "TWLookupCatalogueSource.h"
#include "TWManagedConceptualMedium.h"
#include "TWManagedMediaCreationReason.h"
#include "UserDefaults.h"

#include <QtCore/QDateTime>

namespace {

const QString lookupLogWindow = QStringLiteral("amazonLookupLogWindow");

// "Title, by A and B." for the creators one per line; the bare title without creators.
QString spokenAnnouncement(const TWManagedConceptualMedium &medium)
{
    const QString title = medium.title();
    const QString creators = medium.creatorsCompositeString();
    if (creators.isEmpty())
        return title;
    // "Ann\nBob\n" becomes "Ann and Bob": the empty part after the last line break is skipped.
    // Three names are joined as "A and B and C".
    const QString joined = creators.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                               .join(foundation::localizedString(QStringLiteral(" and ")));
    return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("%@, by %@.")), title, joined);
}

} // namespace

std::shared_ptr<TWCreateMediumOperation>
TWCreateMediumOperation::initWithConceptualMedium(const std::shared_ptr<TWManagedConceptualMedium> &medium)
{
    if (!medium)
        return nullptr;
    const QString keyName = medium->creationFetchKeyName();
    const QString keyValue = medium->creationFetchKeyValue();
    // Both parts are needed. The key name is reset after a successful lookup, so an item that is
    // already described gets no second operation.
    if (keyName.isEmpty() || keyValue.isEmpty())
        return nullptr;
    auto operation = std::make_shared<TWCreateMediumOperation>(medium->countryCode(), keyName, keyValue, medium);
    // The item now owns the operation, which is not queued here; the caller has to do that.
    medium->setCreationOperation(operation);
    return operation;
}

void TWCreateMediumOperation::setCatalogueSourceForTesting(std::shared_ptr<CatalogueSource> source)
{
    TWSetLookupCatalogueSourceForTesting(std::move(source));
}

const QSet<QString> &TWCreateMediumOperation::queryKeys()
{
    static const QSet<QString> keys{QStringLiteral("fetchKeyName"), QStringLiteral("fetchKeyValue"),
                                    QStringLiteral("countryCode"), QStringLiteral("mediaType")};
    return keys;
}

TWCreateMediumOperation::TWCreateMediumOperation(QString countryCode, QString fetchKeyName, QString fetchKeyValue,
                                                 std::weak_ptr<TWManagedConceptualMedium> medium)
    : m_countryCode(std::move(countryCode)), m_fetchKeyName(std::move(fetchKeyName)),
      m_fetchKeyValue(std::move(fetchKeyValue)), m_medium(std::move(medium))
{
    setQueuePriority(Normal);
}

void TWCreateMediumOperation::main()
{
    TW_LOG_INTO_WINDOW(lookupLogWindow, "%s", "-[TWCreateMediumOperation main]");
    const auto fetch = std::make_shared<TWAmazonFetchOperation>(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium,
                                                                m_countryCode, TWLookupCatalogueSource());
    const QVariantMap values{{QStringLiteral("fetchKeyName"), m_fetchKeyName},
                             {QStringLiteral("fetchKeyValue"), m_fetchKeyValue},
                             {QStringLiteral("countryCode"), m_countryCode},
                             {QStringLiteral("mediaType"), mediaType()}};
    QVariantMap query;
    // A value is passed on only if its key is in both sets and it is not empty, so the fetch is
    // never given a key it does not accept.
    for (const QString &key : queryKeys() & TWAmazonFetchOperation::writableQueryKeys())
        if (BK::isNonEmpty(values.value(key)))
            query.insert(key, values.value(key));
    fetch->setValuesForKeysWithDictionary(query);
    // Started directly rather than through a queue: the results are read right after it, so the
    // fetch has to be finished when this returns.
    fetch->start();

    const QList<QVariantMap> items = fetch->fetchedItemsDictionaries().value_or(QList<QVariantMap>());
    const QVariantMap item = items.isEmpty() ? QVariantMap() : items.first();
    // An error is kept only when there is no usable item; one that comes along with a result is
    // dropped.
    const foundation::Error error = item.isEmpty() ? fetch->error() : foundation::Error();
    const auto self = std::static_pointer_cast<TWCreateMediumOperation>(shared_from_this());
    // Waits for the main thread, so the operation does not end before the item is updated. The
    // main thread must therefore never block waiting for this operation.
    foundation::dispatchSyncMain([self, item, error] { self->completeWithItem(item, error); });
}

// Applies the outcome on the main thread. Once the item is locked, each way out clears the item's
// reference to this operation, so that the item does not seem to be still looking up.
void TWCreateMediumOperation::completeWithItem(const QVariantMap &item, const foundation::Error &error)
{
    const auto medium = m_medium.lock();
    if (!medium)
        return;
    // The item may have been given another operation meanwhile; that one must stay in place.
    const auto clearOperation = [&] {
        if (medium->creationOperation().get() == this)
            medium->setCreationOperation(nullptr);
    };
    // A deleted item stays deleted: the lookup must not bring it back.
    if (isCancelled() || medium->isDeleted() || !medium->managedObjectContext() ||
        medium->creationFetchKeyName().isNull()) {
        // A null key name means that the lookup is no longer owed, for instance because another
        // one has already succeeded, so a late answer does not overwrite the item.
        clearOperation();
        return;
    }
    auto *helper = LibraryDocumentAmazonHelperInterface::amazonHelperForDocument(medium->libraryDocument());
    const auto reason = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(medium->creationReason());

    if (!item.isEmpty()) {
        if (item.value(QStringLiteral("amazonProductGroup")).toString() == TWAuthorityNonBuyableProductGroup) {
            TW_LOG_INTO_WINDOW(lookupLogWindow, "Deleting created medium with discardable product group '%@'",
                               item.value(QStringLiteral("amazonProductGroup")).toString());
            // Done before the deletion, while the item is still intact.
            clearOperation();
            medium->managedObjectContext()->deleteObject(medium);
            return;
        }
        // The scanned code is what the user holds; the catalogue's may name another edition.
        QVariantMap attributes = item;
        // Applies only to lookups by EAN; with any other key the catalogue's code is taken over.
        if (m_fetchKeyName == TWAmazonFetchOperation::TWFetchKeyNameByEAN && item.contains(QStringLiteral("ean")))
            attributes.remove(QStringLiteral("ean"));
        medium->revertAttributesFromItemDictionary(attributes);
        medium->revertSynopsesFromItemDictionary(item);
        // Has to be null and not merely empty, as the check at the top uses isNull(). This marks
        // the lookup as done.
        medium->setCreationFetchKeyName(QString());
        // Removes the error that an earlier failed lookup may have left.
        medium->setCreationFetchingError({});
        const QDateTime now = QDateTime::currentDateTimeUtc();
        medium->setAmazonLastSynopsesLookupDate(now);
        medium->setAmazonLastPricesLookupDate(now);
        medium->setAmazonLastLookupDate(now);
        medium->managedObjectContext()->processPendingChanges();
        clearOperation();
        if (!reason)
            TW_LOG_INTO_WINDOW(lookupLogWindow, "** WARNING: Created medium has no creation reason!");
        if (reason && reason->shouldSpeakOnCreation() && helper &&
            !foundation::UserDefaults::standard().boolForKey(QStringLiteral("TWScanPaneSuppressAudioFeedback")))
            helper->speakString(spokenAnnouncement(*medium));
        // The type is read after the catalogue's attributes were copied in, so it is still empty
        // only if they brought none.
        if (medium->type().isEmpty() && reason &&
            reason->shouldPromptToSetMediaTypeForCreatedMediaWithUnmappedProductGroup() && helper)
            helper->beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(medium);
        return;
    }

    const bool isTWError = error.domain() == TW::TWErrorDomain;
    if (helper) {
        // Code 402 is shown as an error of its own, while other failures only reveal the item in
        // the scan pane. The error is recorded below in both cases, even without a helper.
        if (isTWError && error.code() == 402)
            helper->presentLookupError(error);
        else
            helper->revealFailedCreationInScanPane();
    }
    // Nothing found is the usual answer for an unknown code: it says so, rather than an error without words.
    if ((isTWError && error.code() == 404) || error.isNull()) {
        // Both a 404 and a fetch that gave neither an item nor an error end up here as code 300.
        medium->setCreationFetchingError(foundation::Error(
            TW::TWErrorDomain, TWNoResultsFoundErrorCode,
            {{foundation::LocalizedDescriptionKey, foundation::localizedString(QStringLiteral("No results found."))}}));
    } else {
        medium->setCreationFetchingError(error);
    }
    // The key name is left in place on failure, so initWithConceptualMedium() can make a new
    // operation for another try.
    clearOperation();
}
