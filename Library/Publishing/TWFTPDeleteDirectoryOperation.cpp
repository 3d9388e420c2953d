/*
 * Empties a remote folder from a listing fetched beforehand, then removes the folder itself. Each
 * child operation runs to its end over the shared connection before the next starts, and the first
 * child that reports an error ends the walk, with what was already removed staying gone.
 */
#include "TWFTPDeleteDirectoryOperation.h"

#include "TWFTPDeleteFileOperation.h"

void TWFTPDeleteDirectoryOperation::main()
{
    const QString folder = folderPath(currentSubpathUnderBaseURL());
    for (auto entry = m_deepDirectoryDictionary.cbegin(); entry != m_deepDirectoryDictionary.cend(); ++entry) {
        const QString &key = entry.key();
        // A subfolder "a" is listed twice, as "a/" (its record) and "a" (its tree), so the slashed
        // key only marks "a" as a folder.
        if (key.endsWith(u'/'))
            continue;
        std::shared_ptr<TWFTPOperation> child;
        if (m_deepDirectoryDictionary.contains(key + u'/')) {
            auto tree =
                operationForFTPSite<TWFTPDeleteDirectoryOperation>(ftpSite(), folder + key + u'/', connection());
            tree->setDeepDirectoryDictionary(entry.value().toMap());
            child = tree;
        } else {
            child = operationForFTPSite<TWFTPDeleteFileOperation>(ftpSite(), folder + key, connection());
        }
        child->start();
        if (!child->error().isNull()) {
            setError(child->error());
            return;
        }
    }
    // The folder itself goes last; a server that keeps it (or refuses) does not fail the operation.
    operationForFTPSite<TWFTPDeleteFileOperation>(ftpSite(), folder, connection())->start();
}

QString TWFTPDeleteDirectoryOperation::_errorLocalizedActivityDescriptionFormat() const
{
    return QStringLiteral("Getting a deep directory listing failed. %@");
}
