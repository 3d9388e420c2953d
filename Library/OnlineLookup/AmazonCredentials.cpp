#include "AmazonCredentials.h"

#include "AmazonMarketplaceInformation.h"
#include "Error.h"
#include "KeychainSecretStore.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCatalogueMediaTypes.h"
#include "UserDefaults.h"

#include <mutex>

namespace {

std::mutex storeMutex;
std::shared_ptr<SecretStore> sharedStore;

} // namespace

QString AmazonCredentials::accessKeyIdDefaultsKey(const QString &countryCode)
{
    return QStringLiteral("TWAmazonAccessKeyId_") + countryCode;
}

QString AmazonCredentials::partnerTagDefaultsKey(const QString &countryCode)
{
    return QStringLiteral("TWAmazonPartnerTag_") + countryCode;
}

QString AmazonCredentials::secretKeyAccount(const QString &countryCode)
{
    return QStringLiteral("amazon-secret-key-") + countryCode;
}

std::shared_ptr<SecretStore> AmazonCredentials::secretStore()
{
    std::lock_guard lock(storeMutex);
    if (!sharedStore)
        sharedStore = std::make_shared<KeychainSecretStore>();
    return sharedStore;
}

void AmazonCredentials::setSecretStore(std::shared_ptr<SecretStore> store)
{
    std::lock_guard lock(storeMutex);
    sharedStore = std::move(store);
}

std::optional<AmazonMarketplaceInformation>
AmazonCredentials::marketplaceWithCredentials(const AmazonMarketplaceInformation &marketplace,
                                              const QString &countryCode, foundation::Error *error)
{
    if (marketplace.hasCredentials())
        return marketplace;
    auto &defaults = foundation::UserDefaults::standard();
    QString accessKeyId = marketplace.accessKeyId();
    if (accessKeyId.isEmpty())
        accessKeyId = defaults.stringForKey(accessKeyIdDefaultsKey(countryCode));
    QString partnerTag = marketplace.partnerTag();
    if (partnerTag.isEmpty())
        partnerTag = defaults.stringForKey(partnerTagDefaultsKey(countryCode));
    QString secret = marketplace.secretSigningKey();
    foundation::Error storeError;
    if (secret.isEmpty())
        secret = secretStore()->readSecret(secretKeyAccount(countryCode), &storeError);
    AmazonMarketplaceInformation filled = marketplace.withCredentials(accessKeyId, secret, partnerTag);
    if (filled.hasCredentials())
        return filled;
    if (error) {
        QVariantMap userInfo{
            {foundation::LocalizedDescriptionKey,
             foundation::stringWithFormat(
                 foundation::localizedString(QStringLiteral("The online catalogue of %@ cannot be searched: its "
                                                            "access key, secret key or partner tag is not set.")),
                 {marketplace.marketplace()})},
            {foundation::LocalizedRecoverySuggestionErrorKey,
             foundation::localizedString(QStringLiteral(
                 "Enter your access key ID, secret key and partner tag for this store under Preferences, Online "
                 "Catalogue."))}};
        if (storeError)
            userInfo.insert(foundation::UnderlyingErrorKey, QVariant::fromValue(storeError));
        *error = foundation::Error(TW::TWErrorDomain, 403, userInfo);
    }
    return std::nullopt;
}
