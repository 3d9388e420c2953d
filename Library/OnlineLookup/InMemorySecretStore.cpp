/*
 * Keeps secrets in a mutex-guarded hash that lasts as long as the object; unknown accounts read as
 * empty.
 */
#include "InMemorySecretStore.h"

QString InMemorySecretStore::readSecret(const QString &account, foundation::Error *)
{
    std::lock_guard lock(m_mutex);
    return m_secrets.value(account);
}

bool InMemorySecretStore::writeSecret(const QString &account, const QString &secret, foundation::Error *)
{
    std::lock_guard lock(m_mutex);
    m_secrets.insert(account, secret);
    return true;
}
