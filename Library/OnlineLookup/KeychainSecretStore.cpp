/*
 * Reads and writes keyring entries by running one asynchronous job at a time in a local event loop
 * until it finishes, so callers see a plain blocking call.
 */
#include "KeychainSecretStore.h"

#include "Error.h"

#include <QtCore/QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

const QString serviceName = QStringLiteral("com.bramblykestrane.library3");

bool runJob(QKeychain::Job &job, foundation::Error *error)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // The job lives on the caller's stack and is still asked for its result after the loop, so it
    // must not delete itself.
    job.setAutoDelete(false);
    job.start();
    loop.exec();
    // A missing entry counts as success, which lets readSecret() return an empty string without an
    // error.
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return true;
    if (error)
        *error = foundation::Error(QStringLiteral("TWKeychainErrorDomain"), job.error(),
                                   {{foundation::LocalizedDescriptionKey, job.errorString()}});
    return false;
}

} // namespace

QString KeychainSecretStore::readSecret(const QString &account, foundation::Error *error)
{
    QKeychain::ReadPasswordJob job(serviceName);
    job.setKey(account);
    if (!runJob(job, error))
        return {};
    return job.error() == QKeychain::NoError ? job.textData() : QString();
}

bool KeychainSecretStore::writeSecret(const QString &account, const QString &secret, foundation::Error *error)
{
    QKeychain::WritePasswordJob job(serviceName);
    job.setKey(account);
    job.setTextData(secret);
    return runJob(job, error);
}
