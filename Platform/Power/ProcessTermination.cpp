/*
 * Keeps two process-wide tallies under one mutex: a number for sudden termination and a list of
 * reasons for automatic termination, whose length is its count. A disable adds one block and an
 * enable takes one away, so callers must pair them; an enable that finds nothing to take away logs
 * a warning and changes nothing.
 */
#include "ProcessTermination.h"

#include <QtCore/QDebug>
#include <QtCore/QMutex>

namespace power {

namespace {

struct Counts {
    QMutex mutex;
    int suddenTerminationDisabled = 0;
    QStringList automaticTerminationReasons;
};

Counts &counts()
{
    static Counts instance;
    return instance;
}

} // namespace

void ProcessTermination::disableSuddenTermination()
{
    QMutexLocker locker(&counts().mutex);
    ++counts().suddenTerminationDisabled;
}

void ProcessTermination::enableSuddenTermination()
{
    QMutexLocker locker(&counts().mutex);
    // An unbalanced enable must not cancel a block somebody else still holds later on.
    if (counts().suddenTerminationDisabled == 0) {
        qWarning("Sudden termination enabled more often than it was disabled");
        return;
    }
    --counts().suddenTerminationDisabled;
}

int ProcessTermination::suddenTerminationDisabledCount()
{
    QMutexLocker locker(&counts().mutex);
    return counts().suddenTerminationDisabled;
}

void ProcessTermination::disableAutomaticTermination(const QString &reason)
{
    QMutexLocker locker(&counts().mutex);
    counts().automaticTerminationReasons.append(reason);
}

void ProcessTermination::enableAutomaticTermination(const QString &reason)
{
    QMutexLocker locker(&counts().mutex);
    // Only the first equal entry goes: lifting "save" from "save", "sync", "save" leaves "sync",
    // "save".
    if (!counts().automaticTerminationReasons.removeOne(reason))
        qWarning() << "Automatic termination enabled without a block for reason" << reason;
}

int ProcessTermination::automaticTerminationDisabledCount()
{
    QMutexLocker locker(&counts().mutex);
    return int(counts().automaticTerminationReasons.size());
}

// The list is copied under the lock, so later changes do not reach the caller.
QStringList ProcessTermination::automaticTerminationReasons()
{
    QMutexLocker locker(&counts().mutex);
    return counts().automaticTerminationReasons;
}

} // namespace power
