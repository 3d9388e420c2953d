/*
 * Sends one removal request and keeps a failure as the operation's error, reporting a stall as an
 * open timeout.
 */
#include "TWFTPDeleteFileOperation.h"

void TWFTPDeleteFileOperation::main()
{
    takeOutcome(connection()->remove(_URLWithSubpath(currentSubpathUnderBaseURL())), TWFTPOperationOpenTimedOutError);
}

QString TWFTPDeleteFileOperation::_errorLocalizedActivityDescriptionFormat() const
{
    return QStringLiteral("Deleting a file failed. %@");
}
