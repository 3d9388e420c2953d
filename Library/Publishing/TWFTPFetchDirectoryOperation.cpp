/*
 * Makes one listing request and keeps the listing; on failure the results are not set and the
 * error is.
 */
#include "TWFTPFetchDirectoryOperation.h"

void TWFTPFetchDirectoryOperation::main()
{
    if (const std::optional<QVariantMap> listing = _directoryListing())
        setResults(*listing);
}

QString TWFTPFetchDirectoryOperation::_errorLocalizedActivityDescriptionFormat() const
{
    return QStringLiteral("Getting a directory listing failed. %@");
}
