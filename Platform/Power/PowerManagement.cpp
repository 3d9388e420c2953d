/*
 * Turns inhibitors into numbered assertions that callers create, release and count. Creating one
 * asks the subclass for an inhibitor, files it in a map under a new number and schedules its
 * time-out; the time-out empties the entry, and only a release erases it. One mutex guards the map
 * and the last number, another the process-wide instance. Creating, releasing and lapsing all keep
 * the inhibitor's own work outside the map's lock, so a slow power manager does not hold up other
 * threads.
 */
#include "PowerManagement.h"

#include "LogindPowerManagement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace power {

namespace {

struct SharedInstance {
    QMutex mutex;
    std::shared_ptr<PowerManagement> powerManagement;
};

SharedInstance &sharedInstance()
{
    static SharedInstance instance;
    return instance;
}

} // namespace

PowerManagement::~PowerManagement() = default;

std::shared_ptr<PowerManagement> PowerManagement::shared()
{
    SharedInstance &instance = sharedInstance();
    QMutexLocker locker(&instance.mutex);
    // Made on first use, so a process that never holds an assertion never connects to the system bus.
    if (!instance.powerManagement)
        instance.powerManagement = std::make_shared<LogindPowerManagement>();
    return instance.powerManagement;
}

// Identifiers belong to the instance that made them: a caller holding the previous instance must
// release its assertions there, not on the new one.
void PowerManagement::setShared(std::shared_ptr<PowerManagement> powerManagement)
{
    SharedInstance &instance = sharedInstance();
    QMutexLocker locker(&instance.mutex);
    instance.powerManagement = std::move(powerManagement);
}

quint32 PowerManagement::createIdleSleepAssertion(const QString &name, std::chrono::seconds timeout, int *error)
{
    int code = PowerSuccess;
    std::unique_ptr<Inhibitor> inhibitor = inhibitIdleSleep(name, &code);
    if (!inhibitor) {
        // A null inhibitor is a failure even if the subclass left the code at PowerSuccess, so
        // that case is reported as PowerNotAvailable.
        if (error)
            *error = code == PowerSuccess ? PowerNotAvailable : code;
        return 0;
    }
    quint32 assertionID = 0;
    {
        QMutexLocker locker(&m_mutex);
        // After 4294967295 the counter wraps to 0, which callers read as failure, so 0 is skipped,
        // and so is a number still in the map.
        do
            assertionID = ++m_lastAssertionID;
        while (assertionID == 0 || m_assertions.count(assertionID));
        m_assertions.emplace(assertionID, std::move(inhibitor));
    }
    // With a zero or negative time-out the assertion holds until it is released.
    if (timeout.count() > 0) {
        scheduleTimeout(timeout, [weakSelf = weak_from_this(), assertionID] {
            if (const auto self = weakSelf.lock())
                self->lapse(assertionID);
        });
    }
    if (error)
        *error = PowerSuccess;
    return assertionID;
}

bool PowerManagement::releaseAssertion(quint32 assertionID, int *error)
{
    std::unique_ptr<Inhibitor> released;
    {
        QMutexLocker locker(&m_mutex);
        const auto found = m_assertions.find(assertionID);
        if (found == m_assertions.end()) {
            if (error)
                *error = PowerNoSuchAssertion;
            return false;
        }
        released = std::move(found->second);
        m_assertions.erase(found);
    }
    // `released` goes outside the lock: closing an inhibitor may talk to the power manager.
    if (error)
        *error = PowerSuccess;
    return true;
}

void PowerManagement::lapse(quint32 assertionID)
{
    // Locals are destroyed in reverse order, so this must stand before the locker. The emptied
    // entry remains for the later release; a number already released is not found and nothing
    // happens.
    std::unique_ptr<Inhibitor> lapsed; // closed after the lock, like a released one
    QMutexLocker locker(&m_mutex);
    if (const auto found = m_assertions.find(assertionID); found != m_assertions.end())
        lapsed = std::move(found->second);
}

int PowerManagement::assertionCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_assertions.size());
}

int PowerManagement::activeAssertionCount() const
{
    QMutexLocker locker(&m_mutex);
    int count = 0;
    for (const auto &entry : m_assertions)
        count += entry.second ? 1 : 0;
    return count;
}

void PowerManagement::scheduleTimeout(std::chrono::milliseconds timeout, std::function<void()> lapse)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // The timer is started on the main thread, whose loop outlives any thread that may create an assertion.
    QMetaObject::invokeMethod(
        application,
        [timeout, lapse = std::move(lapse)] {
            // The application is the timer's context, so destroying it drops a pending time-out.
            QTimer::singleShot(timeout, Qt::CoarseTimer, QCoreApplication::instance(), lapse);
        },
        Qt::QueuedConnection);
}

} // namespace power
