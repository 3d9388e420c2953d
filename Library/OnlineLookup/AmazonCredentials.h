#pragma once

#include <QtCore/QString>

#include <memory>
#include <optional>

class AmazonMarketplaceInformation;
class SecretStore;

namespace foundation {
class Error;
}

// The user's (or the packager's) catalogue credentials of each marketplace: the access key id and partner tag
// in the user defaults, the secret key in the secret store. Any thread.
class AmazonCredentials {
public:
    static QString accessKeyIdDefaultsKey(const QString &countryCode);
    static QString partnerTagDefaultsKey(const QString &countryCode);
    static QString secretKeyAccount(const QString &countryCode);

    // The keyring unless replaced (tests replace it with an in-memory store).
    static std::shared_ptr<SecretStore> secretStore();
    static void setSecretStore(std::shared_ptr<SecretStore> store);

    // The marketplace with its credentials filled in where it has none; nothing, with an error telling the user
    // where to enter them, when some are missing.
    static std::optional<AmazonMarketplaceInformation>
    marketplaceWithCredentials(const AmazonMarketplaceInformation &marketplace, const QString &countryCode,
                               foundation::Error *error);
};
