#pragma once

#include "SecretStore.h"

#include <QtCore/QHash>

#include <mutex>

// Secrets held in memory only, for tests and for sessions without a keyring. Any thread.
class InMemorySecretStore : public SecretStore {
public:
    QString readSecret(const QString &account, foundation::Error *error) override;
    bool writeSecret(const QString &account, const QString &secret, foundation::Error *error) override;

private:
    std::mutex m_mutex;
    QHash<QString, QString> m_secrets;
};
