/*
 * Looks one item up in the online catalogue and merges the first result into it and its twins. The
 * factory picks the lookup key and stamps the start dates, main() runs the fetch and records its
 * outcome, and completeWithItem() changes the items on the main thread. The fetch type decides at
 * both ends which dates are stamped and, at the end, how the result is merged. Only the error is
 * shared between threads under the mutex; the other fields are const.
 */
#include "TWUpdateMediumOperation.h"

#include "Dispatch.h"
#include "KeyValueCoding.h"
#include "LibraryDocumentAmazonHelperInterface.h"
#include "LibraryDocumentUniqueMediaInterface.h"
#include "ManagedObjectContext.h"
#include "StringTable.h"
#include "TWAmazonFetchOperation.h"
#include "TWCatalogueMediaTypes.h"
#include "TWCreateMediumOperation.h"
#include "TWLogIntoWindow.h"
#include "TWLookupCatalogueSource.h"
#include "TWManagedConceptualMedium.h"
#include "TWManagedITunesBook.h"
#include "TWManagedITunesCollection.h"
#include "TWManagedMediaCreationReason.h"

#include <QtCore/QDateTime>

namespace {

const QString lookupLogWindow = QStringLiteral("amazonLookupLogWindow");

// The other copies of the item's catalogue item in the item's root shelf.
QList<std::shared_ptr<TWManagedConceptualMedium>> twinsOf(const std::shared_ptr<TWManagedConceptualMedium> &medium)
{
    QList<std::shared_ptr<TWManagedConceptualMedium>> twins;
    // Items without a store number or country share no key worth matching.
    if (medium->asin().isEmpty() || medium->countryCode().isEmpty())
        return twins;
    auto *uniqueMedia = LibraryDocumentUniqueMediaInterface::forDocument(medium->libraryDocument());
    if (!uniqueMedia)
        return twins;
    // The key is built from the item itself, so the matches may include it; the loop drops it
    // along with objects of other classes.
    const QString key = uniqueMedia->amazonMediaKeyOfKeyValueContainer(foundation::objectValue(medium));
    const auto rootShelf = medium->rootShelf();
    for (const auto &match :
         uniqueMedia->mediaMatchingAmazonMediaKey(key, rootShelf.get(), &TWManagedConceptualMedium::classObject()))
        if (auto twin = std::dynamic_pointer_cast<TWManagedConceptualMedium>(match); twin && twin != medium)
            twins.append(twin);
    return twins;
}

} // namespace

std::shared_ptr<TWUpdateMediumOperation>
TWUpdateMediumOperation::initWithFetchType(const QString &fetchType,
                                           const std::shared_ptr<TWManagedConceptualMedium> &conceptualMedium,
                                           const QString &defaultCountryCode)
{
    if (!conceptualMedium || dynamic_cast<TWManagedITunesCollection *>(conceptualMedium.get()) ||
        dynamic_cast<TWManagedITunesBook *>(conceptualMedium.get()))
        return nullptr;
    // The item's own country wins; the default serves only an item that has none.
    const QString countryCode =
        conceptualMedium->countryCode().isEmpty() ? defaultCountryCode : conceptualMedium->countryCode();
    QString keyName;
    QString keyValue;
    // The first name with a value wins, so an item with no ASIN but an EAN is looked up by EAN,
    // and keywords are the last resort.
    for (const QString &name :
         {TWAmazonFetchOperation::TWFetchKeyNameByASIN, TWAmazonFetchOperation::TWFetchKeyNameByEAN,
          TWAmazonFetchOperation::TWFetchKeyNameByKeywords}) {
        keyValue = conceptualMedium->fetchKeyValueForKeyName(name);
        if (!keyValue.isEmpty()) {
            keyName = name;
            break;
        }
    }
    // Leaving before the dates are stamped keeps an item that cannot be looked up from seeming to
    // have a lookup under way.
    if (keyName.isEmpty())
        return nullptr;

    // Start dates are set when the operation is made, not when it runs; the matching lookup dates
    // follow only once an item has come back. After a failed lookup the start date is therefore
    // the only one that moved.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (fetchType == TWAmazonFetchOperation::TWFetchTypeOverwriteSpecificMedium ||
        fetchType == TWAmazonFetchOperation::TWFetchTypeRefreshExistingMedia) {
        conceptualMedium->setAmazonLastPricesStartLookupDate(now);
        conceptualMedium->setAmazonLastSynopsesStartLookupDate(now);
    } else if (fetchType == TWAmazonFetchOperation::TWFetchTypeFetchBasicAttributes) {
        conceptualMedium->setAmazonLastPricesStartLookupDate(now);
    } else if (fetchType == TWAmazonFetchOperation::TWFetchTypeFetchSynopses) {
        conceptualMedium->setAmazonLastSynopsesStartLookupDate(now);
    }
    return std::make_shared<TWUpdateMediumOperation>(fetchType, conceptualMedium, countryCode, keyName, keyValue,
                                                     conceptualMedium->type());
}

TWUpdateMediumOperation::TWUpdateMediumOperation(QString fetchType,
                                                 std::shared_ptr<TWManagedConceptualMedium> conceptualMedium,
                                                 QString countryCode, QString fetchKeyName, QString fetchKeyValue,
                                                 QString mediaType)
    : m_fetchType(std::move(fetchType)), m_conceptualMedium(std::move(conceptualMedium)),
      m_countryCode(std::move(countryCode)), m_fetchKeyName(std::move(fetchKeyName)),
      m_fetchKeyValue(std::move(fetchKeyValue)), m_mediaType(std::move(mediaType))
{
    setQueuePriority(Low);
}

foundation::Error TWUpdateMediumOperation::fetchingError() const
{
    // The lookup thread writes the error while others may read it, so a copy is returned under the
    // lock.
    std::lock_guard lock(m_mutex);
    return m_fetchingError;
}

void TWUpdateMediumOperation::setFetchingError(const foundation::Error &error)
{
    std::lock_guard lock(m_mutex);
    m_fetchingError = error;
}

void TWUpdateMediumOperation::main()
{
    TW_LOG_INTO_WINDOW(lookupLogWindow, "%s", "-[TWUpdateMediumOperation main]");
    const auto fetch = std::make_shared<TWAmazonFetchOperation>(m_fetchType, m_countryCode, TWLookupCatalogueSource());
    fetch->setFetchKeyName(m_fetchKeyName);
    fetch->setFetchKeyValue(m_fetchKeyValue);
    fetch->setMediaType(m_mediaType);
    fetch->start();

    // The results are read straight after start(), so the fetch has to be finished when that
    // returns. No answer and an empty answer both become an empty item, and results after the
    // first are ignored.
    const QList<QVariantMap> items = fetch->fetchedItemsDictionaries().value_or(QList<QVariantMap>());
    const QVariantMap item = items.isEmpty() ? QVariantMap() : items.first();
    // An item counts as success even if the fetch also reports an error, and it clears any error
    // set earlier.
    if (!item.isEmpty()) {
        setFetchingError({});
    } else if (fetch->error()) {
        setFetchingError(fetch->error());
    } else {
        // An answer without items is a failure too; it must not pass for a successful overwrite.
        setFetchingError(foundation::Error(
            TW::TWErrorDomain, TWCreateMediumOperation::TWNoResultsFoundErrorCode,
            {{foundation::LocalizedDescriptionKey, foundation::localizedString(QStringLiteral("No results found."))}}));
    }
    if (isCancelled())
        return;
    // The block holds its own reference to the operation, and main() waits for it, so the
    // operation does not end before the item has been changed.
    const auto self = std::static_pointer_cast<TWUpdateMediumOperation>(shared_from_this());
    foundation::dispatchSyncMain([self, item] { self->completeWithItem(item); });
}

void TWUpdateMediumOperation::completeWithItem(const QVariantMap &item)
{
    const auto &medium = m_conceptualMedium;
    // Checked again on the main thread, because the item may have been deleted or have left its
    // context while the lookup ran.
    if (isCancelled() || medium->isDeleted() || !medium->managedObjectContext())
        return;
    auto *helper = LibraryDocumentAmazonHelperInterface::amazonHelperForDocument(medium->libraryDocument());

    if (item.isEmpty()) {
        // A failed refresh is silent; the user asked for an overwrite and is told why it did not happen.
        if (m_fetchType == TWAmazonFetchOperation::TWFetchTypeOverwriteSpecificMedium && fetchingError() && helper)
            helper->presentLookupError(fetchingError());
        return;
    }

    // Twins are found before any merge, while the key still comes from the item as it was looked
    // up.
    const QList<std::shared_ptr<TWManagedConceptualMedium>> twins = twinsOf(medium);
    // One time is shared by the item and its twins, so their lookup dates agree exactly.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto stampDates = [&now](TWManagedConceptualMedium &target) {
        target.setAmazonLastSynopsesLookupDate(now);
        target.setAmazonLastPricesLookupDate(now);
        target.setAmazonLastLookupDate(now);
    };
    // Attributes are updated but synopses reverted. An overwrite reverts both, yet only on the
    // chosen item; its twins still go through this gentler merge.
    const auto merge = [&](TWManagedConceptualMedium &target) {
        target.updateAttributesFromItemDictionary(item);
        target.revertSynopsesFromItemDictionary(item);
        stampDates(target);
    };
    bool checkMediaType = false;
    // Attributes and the price and general lookup dates stay as they are, since only synopses were
    // asked for.
    if (m_fetchType == TWAmazonFetchOperation::TWFetchTypeFetchSynopses) {
        QList<std::shared_ptr<TWManagedConceptualMedium>> targets = twins;
        targets.prepend(medium);
        for (const auto &target : targets) {
            target->revertSynopsesFromItemDictionary(item);
            target->setAmazonLastSynopsesLookupDate(now);
        }
    } else if (m_fetchType == TWAmazonFetchOperation::TWFetchTypeRefreshExistingMedia) {
        merge(*medium);
        for (const auto &twin : twins)
            merge(*twin);
        checkMediaType = true;
    } else if (m_fetchType == TWAmazonFetchOperation::TWFetchTypeOverwriteSpecificMedium) {
        medium->revertAttributesFromItemDictionary(item);
        medium->revertSynopsesFromItemDictionary(item);
        stampDates(*medium);
        for (const auto &twin : twins)
            merge(*twin);
        checkMediaType = true;
    } else if (m_fetchType == TWAmazonFetchOperation::TWFetchTypeFetchBasicAttributes) {
        // Synopses and their date are left alone here, matching the factory, which stamped only
        // the price start date for this type.
        medium->updateAttributesFromItemDictionary(item, false);
        medium->setAmazonLastPricesLookupDate(now);
        for (const auto &twin : twins) {
            twin->updateAttributesFromItemDictionary(item, false);
            twin->setAmazonLastPricesLookupDate(now);
        }
    } else {
        // An unknown fetch type changes nothing and so skips the steps below.
        return;
    }
    // Tested after the merge, which may have supplied the type. Only the item looked up can raise
    // the sheet, never a twin, so the user is asked at most once.
    if (checkMediaType && medium->type().isEmpty() && helper) {
        const auto reason = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(medium->creationReason());
        if (reason && reason->shouldPromptToSetMediaTypeForCreatedMediaWithUnmappedProductGroup())
            helper->beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(medium);
    }
    medium->managedObjectContext()->processPendingChanges();
}
