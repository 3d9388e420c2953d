#include "TWCreateMediumOperation.h"

#include "CatalogueSource.h"
#include "Dispatch.h"
#include "ManagedObjectContext.h"
#include "StringTable.h"
#include "TWAmazonFetchOperation.h"
#include "TWCatalogueMediaTypes.h"
#include "TWManagedConceptualMedium.h"

#include <QtCore/QDateTime>

#include <mutex>

namespace {

std::mutex sourceMutex;
std::shared_ptr<CatalogueSource> &catalogueSource()
{
    static std::shared_ptr<CatalogueSource> source;
    return source;
}

} // namespace

std::shared_ptr<TWCreateMediumOperation>
TWCreateMediumOperation::initWithConceptualMedium(const std::shared_ptr<TWManagedConceptualMedium> &medium)
{
    if (!medium)
        return nullptr;
    const QString keyName = medium->creationFetchKeyName();
    const QString keyValue = medium->creationFetchKeyValue();
    if (keyName.isEmpty() || keyValue.isEmpty())
        return nullptr;
    auto operation = std::make_shared<TWCreateMediumOperation>(medium->countryCode(), keyName, keyValue, medium);
    medium->setCreationOperation(operation);
    return operation;
}

void TWCreateMediumOperation::setCatalogueSourceForTesting(std::shared_ptr<CatalogueSource> source)
{
    std::lock_guard lock(sourceMutex);
    catalogueSource() = std::move(source);
}

TWCreateMediumOperation::TWCreateMediumOperation(QString countryCode, QString fetchKeyName, QString fetchKeyValue,
                                                 std::weak_ptr<TWManagedConceptualMedium> medium)
    : m_countryCode(std::move(countryCode)), m_fetchKeyName(std::move(fetchKeyName)),
      m_fetchKeyValue(std::move(fetchKeyValue)), m_medium(std::move(medium))
{}

void TWCreateMediumOperation::main()
{
    std::shared_ptr<CatalogueSource> source;
    {
        std::lock_guard lock(sourceMutex);
        source = catalogueSource();
    }
    const auto fetch = std::make_shared<TWAmazonFetchOperation>(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium,
                                                                m_countryCode, source);
    fetch->setFetchKeyName(m_fetchKeyName);
    fetch->setFetchKeyValue(m_fetchKeyValue);
    fetch->start();
    if (isCancelled())
        return;
    const QList<QVariantMap> items = fetch->fetchedItemsDictionaries().value_or(QList<QVariantMap>());
    foundation::Error error = fetch->error();
    if (items.isEmpty() && error.isNull()) {
        error = foundation::Error(
            TW::TWErrorDomain, TWNoResultsFoundErrorCode,
            {{foundation::LocalizedDescriptionKey, foundation::localizedString(QStringLiteral("No results found."))}});
    }

    const auto self = std::static_pointer_cast<TWCreateMediumOperation>(shared_from_this());
    foundation::dispatchAsyncMain([self, items, error] {
        const auto medium = self->m_medium.lock();
        if (!medium || medium->isDeleted() || !medium->managedObjectContext())
            return;
        // A deletion or a newer lookup has taken over the item.
        if (self->isCancelled() || medium->creationOperation() != self)
            return;
        medium->setCreationOperation(nullptr);
        if (items.isEmpty()) {
            medium->setCreationFetchingError(error);
            return;
        }
        QVariantMap first = items.first();
        if (first.value(QStringLiteral("amazonProductGroup")).toString() == TWAuthorityNonBuyableProductGroup) {
            medium->managedObjectContext()->deleteObject(medium);
            return;
        }
        // The scanned code is what the user holds; the catalogue's may name another edition.
        if (self->m_fetchKeyName == TWAmazonFetchOperation::TWFetchKeyNameByEAN)
            first.remove(QStringLiteral("ean"));
        medium->revertAttributesFromItemDictionary(first);
        medium->revertSynopsesFromItemDictionary(first);
        medium->setCreationFetchKeyName(QString());
        medium->setCreationFetchingError({});
        const QDateTime now = QDateTime::currentDateTimeUtc();
        medium->setAmazonLastLookupDate(now);
        medium->setAmazonLastPricesLookupDate(now);
        medium->setAmazonLastSynopsesLookupDate(now);
    });
}
