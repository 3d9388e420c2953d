#pragma once

#include "PowerManagement.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

namespace power {

// Stands in for the power manager in tests: counts the inhibitors taken and held, can refuse them, and keeps the
// time-outs until the test lets them lapse, so no test waits half an hour. Any thread.
class InMemoryPowerManagement : public PowerManagement {
public:
    InMemoryPowerManagement();
    ~InMemoryPowerManagement() override;

    // When not available, assertions fail with PowerNotAvailable.
    void setAvailable(bool available);

    // Inhibitors taken since creation, released or not.
    int inhibitCount() const;
    // The reasons of the inhibitors held now, oldest first.
    QStringList heldInhibitorReasons() const;
    // The time-outs scheduled and not yet lapsed.
    QList<std::chrono::milliseconds> pendingTimeouts() const;
    // Lets every scheduled time-out lapse now.
    void lapseTimeouts();

protected:
    std::unique_ptr<Inhibitor> inhibitIdleSleep(const QString &why, int *error) override;
    void scheduleTimeout(std::chrono::milliseconds timeout, std::function<void()> lapse) override;

private:
    struct State;
    std::shared_ptr<State> m_state; // shared with the inhibitors, which may outlive this object
};

} // namespace power
