#pragma once

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>

namespace power {

// Error codes of power assertions.
enum PowerError : int {
    PowerSuccess = 0,
    PowerNotAvailable = 1,   // no power manager to talk to (no system bus, no logind)
    PowerRefused = 2,        // the power manager said no
    PowerNoSuchAssertion = 3 // released twice, or never created
};

// Assertions that keep the machine from going to sleep while the user is idle. Each one lapses by itself after its
// time-out (the machine may sleep again), but its identifier stays valid until it is released. Subclasses supply
// the inhibitor; this class keeps the identifiers and the time-outs. Held by std::shared_ptr (time-outs refer to
// it weakly). Any thread; time-outs lapse on the main thread.
class PowerManagement : public std::enable_shared_from_this<PowerManagement> {
public:
    virtual ~PowerManagement();
    PowerManagement(const PowerManagement &) = delete;
    PowerManagement &operator=(const PowerManagement &) = delete;

    // What keeps the machine awake for one assertion; destroying it lets the machine sleep again.
    class Inhibitor {
    public:
        virtual ~Inhibitor() = default;
    };

    // The process's power management: logind on the system bus unless a test replaced it.
    static std::shared_ptr<PowerManagement> shared();
    // Null restores logind.
    static void setShared(std::shared_ptr<PowerManagement> powerManagement);

    // A new assertion named `name` (shown by the power manager as the reason); 0 with an error code when the
    // machine cannot be kept awake.
    quint32 createIdleSleepAssertion(const QString &name, std::chrono::seconds timeout, int *error = nullptr);
    bool releaseAssertion(quint32 assertionID, int *error = nullptr);

    // Assertions created and not released, lapsed ones included.
    int assertionCount() const;
    // Assertions that keep the machine awake now.
    int activeAssertionCount() const;

protected:
    PowerManagement() = default;

    // Null with an error code when the inhibitor cannot be had.
    virtual std::unique_ptr<Inhibitor> inhibitIdleSleep(const QString &why, int *error) = 0;
    // Calls `lapse` once after `timeout`; by default from a timer on the main thread (nothing lapses without an
    // application object).
    virtual void scheduleTimeout(std::chrono::milliseconds timeout, std::function<void()> lapse);

private:
    void lapse(quint32 assertionID);

    mutable QMutex m_mutex;
    quint32 m_lastAssertionID = 0;
    // A lapsed assertion keeps its entry with no inhibitor.
    std::unordered_map<quint32, std::unique_ptr<Inhibitor>> m_assertions;
};

} // namespace power
