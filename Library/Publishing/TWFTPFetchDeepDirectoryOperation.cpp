/*
 * Lists a folder, then runs an operation of the same kind for each subfolder over the shared
 * connection and stores the child's tree beside the folder's record. The first failure at any
 * depth is passed up and leaves the results unset, so no partial tree is handed on.
 */
#include "TWFTPFetchDeepDirectoryOperation.h"

void TWFTPFetchDeepDirectoryOperation::main()
{
    const std::optional<QVariantMap> listing = _directoryListing();
    if (!listing)
        return;
    QVariantMap tree = *listing;
    for (auto entry = listing->cbegin(); entry != listing->cend(); ++entry) {
        const QString &key = entry.key();
        if (!key.endsWith(u'/'))
            continue;
        const QString name = key.chopped(1);
        // folderPath() of an empty subpath would be "/", so the base is handled apart: "a/" stays
        // "a/" there and becomes "x/a/" under "x/".
        const QString subpath =
            folderPath(currentSubpathUnderBaseURL().isEmpty() ? name : folderPath(currentSubpathUnderBaseURL()) + name);
        auto child = operationForFTPSite<TWFTPFetchDeepDirectoryOperation>(ftpSite(), subpath, connection());
        child->start();
        if (!child->error().isNull()) {
            setError(child->error());
            return;
        }
        if (!child->results().isValid()) {
            setError(child->_errorWithCode(TWFTPOperationNothingSentError));
            return;
        }
        tree.insert(name, child->results());
    }
    setResults(tree);
}

QString TWFTPFetchDeepDirectoryOperation::_errorLocalizedActivityDescriptionFormat() const
{
    return QStringLiteral("Getting a deep directory listing failed. %@");
}
