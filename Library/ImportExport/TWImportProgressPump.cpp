/*
 * Decides when an import may refresh its progress panel: the loop asks isDue, pumps, then calls
 * pumpDidEnd, which sets the next allowed time.
 */
#include "TWImportProgressPump.h"

#include "StringWithFormat.h"
#include "SystemLog.h"

#include <QtCore/QElapsedTimer>

namespace {

double uptimeSeconds()
{
    // Starts on the first call, so readings count up from about 0.
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

TWImportProgressPump::TWImportProgressPump(Clock clock) : m_clock(clock ? std::move(clock) : Clock(uptimeSeconds)) {}

double TWImportProgressPump::now() const
{
    return m_clock();
}

double TWImportProgressPump::pumpDidEnd(double startTime)
{
    const double endTime = now();
    const double elapsed = endTime - startTime;
    double interval = minimumInterval;
    if (elapsed >= slowPumpSeconds) {
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("-runModalSession took excessively long (%.1fs), possible O(n^2) situation. Will delay next "
                           "call."),
            elapsed));
        interval = slowPumpFactor * elapsed;
    }
    // Counted from the pump's end: one running from 100 s to 110 s took 10 s, so the next is due
    // at 110 + 15 = 125 s.
    m_nextPumpTime = endTime + interval;
    return elapsed;
}
