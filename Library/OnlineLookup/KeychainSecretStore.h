#pragma once

#include "SecretStore.h"

// Secrets in the desktop's Secret Service (the user's keyring), under the application's service name.
// Any thread: each call waits for its keyring job in an event loop of its own.
class KeychainSecretStore : public SecretStore {
public:
    QString readSecret(const QString &account, foundation::Error *error) override;
    bool writeSecret(const QString &account, const QString &secret, foundation::Error *error) override;
};
