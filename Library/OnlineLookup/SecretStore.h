#pragma once

#include <QtCore/QString>

namespace foundation {
class Error;
}

// Where secrets (the catalogue's secret keys) are kept, by account name. Implementations may be called from any
// thread and block until the answer is there.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Empty without an error when the account holds no secret.
    virtual QString readSecret(const QString &account, foundation::Error *error) = 0;
    virtual bool writeSecret(const QString &account, const QString &secret, foundation::Error *error) = 0;
};
