#include "LibraryDocumentAmazonHelper.h"

#include "LibraryDocument.h"
#include "LibraryDocumentUniqueMediaHelper.h"
#include "OperationQueue.h"
#include "TWAmazonFetchOperation.h"
#include "UserDefaults.h"

#include <QtCore/QLocale>

namespace {

QString servedCountryCode(const QString &candidate)
{
    const QString code = candidate.toLower();
    if (code == u"uk")
        return QStringLiteral("gb");
    return TWAmazonFetchOperation::availableAmazonISOCountryCodes().contains(code) ? code : QStringLiteral("us");
}

QString guessedLocalCountryCode()
{
    const QString localeName = QLocale::system().name(); // "de_DE"
    const qsizetype separator = localeName.indexOf(QLatin1Char('_'));
    return separator < 0 ? QString() : localeName.mid(separator + 1);
}

} // namespace

LibraryDocumentAmazonHelper::LibraryDocumentAmazonHelper(LibraryDocument *libraryDocument)
    : LibraryDocumentHelper(libraryDocument), m_lookupOperationQueue(std::make_unique<foundation::OperationQueue>())
{
    m_lookupOperationQueue->setName(QStringLiteral("Online lookups"));
    m_lookupOperationQueue->setMaxConcurrentOperationCount(2);
    QString code = foundation::UserDefaults::standard().stringForKey(QStringLiteral("TWAmazonCountryCode"));
    if (code.isEmpty())
        code = guessedLocalCountryCode();
    m_defaultCountryCode = servedCountryCode(code);
    if (libraryDocument)
        attachToDocument(libraryDocument);
}

LibraryDocumentAmazonHelper::~LibraryDocumentAmazonHelper()
{
    if (libraryDocument())
        LibraryDocumentAmazonHelper::invalidate();
}

void LibraryDocumentAmazonHelper::invalidate()
{
    m_lookupOperationQueue->cancelAllOperations();
    attachToDocument(nullptr);
    LibraryDocumentHelper::invalidate();
}

void LibraryDocumentAmazonHelper::setDefaultCountryCode(const QString &countryCode)
{
    m_defaultCountryCode = servedCountryCode(countryCode);
}

QString LibraryDocumentAmazonHelper::mediaTypeForAmazonProductGroup(const QString &productGroup) const
{
    if (productGroup.isEmpty())
        return {};
    if (LibraryDocument *document = libraryDocument())
        if (LibraryDocumentUniqueMediaHelper *uniqueMedia = document->uniqueMediaHelper()) {
            const QString counted = uniqueMedia->mostCommonMediaTypeForAmazonProductGroup(productGroup);
            if (!counted.isEmpty())
                return counted;
        }
    return TWAmazonFetchOperation::knownProductGroupNamesToMediaTypeTable().value(productGroup);
}

std::shared_ptr<foundation::Operation>
LibraryDocumentAmazonHelper::scheduledOperationToUpdateMedium(const std::shared_ptr<coredata::ManagedObject> &)
{
    // Refreshing an item needs the lookup subsystem's update operation, which is not part of this build yet.
    return nullptr;
}

void LibraryDocumentAmazonHelper::beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(
    const std::shared_ptr<coredata::ManagedObject> &medium)
{
    if (medium)
        m_mediaWaitingForProductGroupMediaType.prepend(medium);
}

QList<std::shared_ptr<coredata::ManagedObject>>
LibraryDocumentAmazonHelper::mediaWaitingForProductGroupMediaType() const
{
    QList<std::shared_ptr<coredata::ManagedObject>> media;
    for (const auto &weak : m_mediaWaitingForProductGroupMediaType)
        if (auto medium = weak.lock())
            media.append(medium);
    return media;
}
