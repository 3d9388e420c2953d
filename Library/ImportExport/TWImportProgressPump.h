#pragma once

#include <functional>

// When an import's work loop pumps its progress panel (and saves): at most every 1.5 s, and after a pump that took
// 7.5 s or more only 1.5 times that long later, so a slow save does not take over the import. The first call
// always pumps. The clock (seconds of system uptime) is replaceable for tests. Main thread only.
class TWImportProgressPump {
public:
    using Clock = std::function<double()>;
    static constexpr double minimumInterval = 1.5;
    static constexpr double slowPumpSeconds = 7.5;
    static constexpr double slowPumpFactor = 1.5;

    explicit TWImportProgressPump(Clock clock = {});

    double now() const;
    // Whether a pump is due at `startTime`, taken before the medium's work.
    bool isDue(double startTime) const { return startTime >= m_nextPumpTime; }
    // Records a pump that began at `startTime` and ended now; answers the seconds it took.
    double pumpDidEnd(double startTime);
    double nextPumpTime() const { return m_nextPumpTime; }

private:
    Clock m_clock;
    double m_nextPumpTime = 0;
};
