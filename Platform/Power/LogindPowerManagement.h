#pragma once

#include "PowerManagement.h"

namespace power {

// Keeps the machine awake through logind: each assertion holds an "idle" inhibitor in "block" mode, which lasts
// while its file descriptor is open. Where there is no system bus or no logind (a container, a CI machine), every
// assertion fails with PowerNotAvailable and the program goes on. Any thread; the D-Bus call blocks for at most a
// few seconds.
class LogindPowerManagement : public PowerManagement {
public:
    // On the system bus.
    LogindPowerManagement();
    // On the bus at `busAddress` (a private bus started by a test).
    explicit LogindPowerManagement(const QString &busAddress);
    ~LogindPowerManagement() override;

    static inline const QString inhibitorWho = QStringLiteral("Brambly Library");

protected:
    std::unique_ptr<Inhibitor> inhibitIdleSleep(const QString &why, int *error) override;

private:
    // Empty for the system bus, which is looked up on each call rather than held, so that nothing of ours keeps
    // the bus's connection past the application's end.
    QString m_privateConnectionName;
};

} // namespace power
