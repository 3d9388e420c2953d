/*
 * Brings together the three parts of a marketplace's credentials from the marketplace itself, the
 * user defaults and the secret store. The secret key passes through a session cache, which is
 * filled by the first read and by setSecretKey(), so the store is seldom asked. A flag in the user
 * defaults tells whether a key was stored at all. Two mutexes protect this: one guards the shared
 * store pointer and the cache for brief moments, the other is held through a whole read.
 */
#include "AmazonCredentials.h"

#include "AmazonMarketplaceInformation.h"
#include "Error.h"
#include "KeychainSecretStore.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCatalogueMediaTypes.h"
#include "UserDefaults.h"

#include <QtCore/QHash>

#include <mutex>

namespace {

// Guards sharedStore and knownSecretKeys. It is not recursive and secretStore() locks it, so it
// must not be held while calling that. Where both mutexes are needed, readingMutex is taken first.
std::mutex storeMutex;
std::shared_ptr<SecretStore> sharedStore;
// Secret keys read or stored in this session, by country code.
QHash<QString, QString> knownSecretKeys;
// Held while the secret store is asked, so lookups on several threads ask it once between them.
std::mutex readingMutex;

// The stored secret key, asking the secret store only for a key the program stored and only once a session.
QString storedSecretKey(const QString &countryCode, foundation::Error *error)
{
    std::lock_guard reading(readingMutex);
    {
        // The inner scope releases the lock before secretStore() takes it again below; holding it
        // on would deadlock.
        std::lock_guard lock(storeMutex);
        // Being in the table is what counts, not having content: an empty entry means a failed
        // read or a forgotten key and is returned as it is.
        if (const auto known = knownSecretKeys.constFind(countryCode); known != knownSecretKeys.cend())
            return *known;
    }
    // This answer is not cached, so the flag is looked up again on the next call.
    if (!foundation::UserDefaults::standard().boolForKey(AmazonCredentials::secretKeyStoredDefaultsKey(countryCode)))
        return {};
    foundation::Error readError;
    const QString secret =
        AmazonCredentials::secretStore()->readSecret(AmazonCredentials::secretKeyAccount(countryCode), &readError);
    if (readError && error)
        *error = readError;
    // A refused or failed read is not asked again in this session either.
    std::lock_guard lock(storeMutex);
    // After a failed read this stores an empty secret; later calls return it and leave their error
    // untouched.
    knownSecretKeys.insert(countryCode, secret);
    return secret;
}

} // namespace

QString AmazonCredentials::accessKeyIdDefaultsKey(const QString &countryCode)
{
    return QStringLiteral("TWAmazonAccessKeyId_") + countryCode;
}

QString AmazonCredentials::partnerTagDefaultsKey(const QString &countryCode)
{
    return QStringLiteral("TWAmazonPartnerTag_") + countryCode;
}

QString AmazonCredentials::secretKeyStoredDefaultsKey(const QString &countryCode)
{
    return QStringLiteral("TWAmazonSecretKeyStored_") + countryCode;
}

QString AmazonCredentials::secretKeyAccount(const QString &countryCode)
{
    return QStringLiteral("amazon-secret-key-") + countryCode;
}

// The keyring store is created on first use. Callers get shared ownership, so a store in use
// survives its replacement by setSecretStore().
std::shared_ptr<SecretStore> AmazonCredentials::secretStore()
{
    std::lock_guard lock(storeMutex);
    if (!sharedStore)
        sharedStore = std::make_shared<KeychainSecretStore>();
    return sharedStore;
}

// Cached secrets came from the previous store and must go with it. A null store makes the next
// secretStore() call create the keyring store again.
void AmazonCredentials::setSecretStore(std::shared_ptr<SecretStore> store)
{
    std::lock_guard lock(storeMutex);
    sharedStore = std::move(store);
    knownSecretKeys.clear();
}

bool AmazonCredentials::setSecretKey(const QString &countryCode, const QString &secret, foundation::Error *error)
{
    // The store is written first: if that fails, the flag and the cache keep describing the old
    // key.
    if (!secretStore()->writeSecret(secretKeyAccount(countryCode), secret, error))
        return false;
    auto &defaults = foundation::UserDefaults::standard();
    if (secret.isEmpty())
        defaults.removeObjectForKey(secretKeyStoredDefaultsKey(countryCode));
    else
        defaults.setBoolForKey(true, secretKeyStoredDefaultsKey(countryCode));
    std::lock_guard lock(storeMutex);
    // An empty key is cached as well, so a forgotten key is not served from an older entry.
    knownSecretKeys.insert(countryCode, secret);
    return true;
}

// Each part is filled in by itself, and a value the marketplace brings along wins over the user's.
// With only a partner tag built in, the tag is kept, the access key id comes from the user
// defaults and the secret key from the secret store.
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
    // Without the other two the key could not be used anyway.
    if (secret.isEmpty() && !accessKeyId.isEmpty() && !partnerTag.isEmpty())
        secret = storedSecretKey(countryCode, &storeError);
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
        // Present only when the store was asked in this call and failed; it separates an
        // unreadable key from one never entered.
        if (storeError)
            userInfo.insert(foundation::UnderlyingErrorKey, QVariant::fromValue(storeError));
        *error = foundation::Error(TW::TWErrorDomain, 403, userInfo);
    }
    return std::nullopt;
}
