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
// in the user defaults, the secret key in the secret store. The secret store is asked only for a key stored through
// setSecretKey (the user defaults remember that it was), and at most once a session: asking the desktop's keyring
// may open its dialogs. Any thread.
class AmazonCredentials {
public:
    static QString accessKeyIdDefaultsKey(const QString &countryCode);
    static QString partnerTagDefaultsKey(const QString &countryCode);
    static QString secretKeyStoredDefaultsKey(const QString &countryCode);
    static QString secretKeyAccount(const QString &countryCode);

    // The keyring unless replaced (tests replace it with an in-memory store).
    static std::shared_ptr<SecretStore> secretStore();
    static void setSecretStore(std::shared_ptr<SecretStore> store);

    // Keeps the marketplace's secret key in the secret store and remembers that it is there; an empty key forgets
    // it. False with the store's error when it could not be kept.
    static bool setSecretKey(const QString &countryCode, const QString &secret, foundation::Error *error);

    // The marketplace with its credentials filled in where it has none; nothing, with an error telling the user
    // where to enter them, when some are missing.
    static std::optional<AmazonMarketplaceInformation>
    marketplaceWithCredentials(const AmazonMarketplaceInformation &marketplace, const QString &countryCode,
                               foundation::Error *error);
};
