#pragma once

#include <QtCore/QStringList>

namespace power {

// The process's blocks on being ended without asking: work in progress raises the counts and lowers them when done,
// and the quit path asks whether it may end the process at once or must let that work finish. Sudden termination
// is ending the process while it looks idle; automatic termination is ending it while it shows no windows, and
// each block on it carries a reason the quit path can list. The counts never go below zero. Any thread.
class ProcessTermination {
public:
    static void disableSuddenTermination();
    static void enableSuddenTermination();
    static int suddenTerminationDisabledCount();
    static bool isSuddenTerminationAllowed() { return suddenTerminationDisabledCount() == 0; }

    static void disableAutomaticTermination(const QString &reason);
    // Lifts one block with this reason.
    static void enableAutomaticTermination(const QString &reason);
    static int automaticTerminationDisabledCount();
    static bool isAutomaticTerminationAllowed() { return automaticTerminationDisabledCount() == 0; }
    // One entry per block still held, oldest first.
    static QStringList automaticTerminationReasons();

    ProcessTermination() = delete;
};

} // namespace power
