/*
 * Checks that the data fits the kind of subpath, then makes the folder or stores the file and
 * hands the connection's outcome to the base class.
 */
#include "TWFTPPutDataOperation.h"

void TWFTPPutDataOperation::main()
{
    const QString &subpath = currentSubpathUnderBaseURL();
    const bool makesFolder = subpath.endsWith(u'/');
    // Equal flags mean a folder with data or a file without; past this check *m_data is set
    // whenever a file is stored.
    if (makesFolder == m_data.has_value()) {
        setError(_errorWithCode(TWFTPOperationDataMismatchError));
        return;
    }
    const QUrl url = _URLWithSubpath(subpath);
    const TWFTPConnection::Outcome outcome =
        makesFolder ? connection()->makeDirectory(url) : connection()->store(url, *m_data);
    takeOutcome(outcome, TWFTPOperationWriteStalledError);
}

QString TWFTPPutDataOperation::_errorLocalizedActivityDescriptionFormat() const
{
    return QStringLiteral("Sending a file failed. %@");
}
