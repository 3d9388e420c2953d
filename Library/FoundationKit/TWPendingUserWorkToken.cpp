#include "TWPendingUserWorkToken.h"

#include "BKObserverInvalidator.h"
#include "KeyValueObject.h"
#include "ManagedObjectContext.h"
#include "OperationQueue.h"
#include "PowerManagement.h"
#include "ProcessTermination.h"
#include "SystemLog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <chrono>
#include <limits>
#include <typeinfo>
#include <utility>

namespace {

struct UptimeSource {
    QMutex mutex;
    std::function<double()> source;
};

UptimeSource &uptimeSource()
{
    static UptimeSource instance;
    return instance;
}

// Whether a failure to create a power assertion is the first of its kind from this power manager: where the
// machine cannot be kept awake (no logind session) every token would fail alike, and one line says it all.
bool isFirstAssertionFailure(const std::shared_ptr<power::PowerManagement> &powerManagement, int error)
{
    static QMutex mutex;
    static std::weak_ptr<power::PowerManagement> reporter;
    static QSet<int> reportedErrors;
    QMutexLocker locker(&mutex);
    if (reporter.lock() != powerManagement) {
        reporter = powerManagement;
        reportedErrors.clear();
    }
    if (reportedErrors.contains(error))
        return false;
    reportedErrors.insert(error);
    return true;
}

// What follows one context: the token held while it has changes, and the one retiring after a save.
struct UnsavedChangesFollower {
    QString reason;
    QMutex mutex; // the main queue retires tokens of contexts that live on other threads
    std::shared_ptr<TWPendingUserWorkToken> active;
    std::shared_ptr<TWPendingUserWorkToken> retiring;
};

void followUnsavedChanges(const std::shared_ptr<UnsavedChangesFollower> &follower, bool hasChanges)
{
    std::shared_ptr<TWPendingUserWorkToken> replaced;
    std::shared_ptr<TWPendingUserWorkToken> retiring;
    {
        QMutexLocker locker(&follower->mutex);
        if (hasChanges && !follower->active) {
            follower->active = std::make_shared<TWPendingUserWorkToken>(follower->reason);
            replaced = std::exchange(follower->retiring, nullptr);
        } else if (!hasChanges && follower->active) {
            replaced = std::exchange(follower->retiring, nullptr);
            follower->retiring = std::exchange(follower->active, nullptr);
            retiring = follower->retiring;
        }
    }
    if (replaced)
        replaced->invalidate();
    if (!retiring)
        return;
    retiring->invalidateIdleSleep();
    // Termination stays blocked until the main queue has run the work queued behind the save. Only this token
    // retires here: a later save may have put another one in the slot meanwhile.
    foundation::OperationQueue::mainQueue().addOperationWithBlock([follower, retiring] {
        retiring->invalidate();
        QMutexLocker locker(&follower->mutex);
        if (follower->retiring == retiring)
            follower->retiring.reset();
    });
}

} // namespace

TWPendingUserWorkToken::TWPendingUserWorkToken() : TWPendingUserWorkToken(QString(), true) {}

TWPendingUserWorkToken::TWPendingUserWorkToken(const QString &reason, bool preventIdleSleep)
    : m_creationUptime(systemUptime()), m_invalidatedUptime(std::numeric_limits<double>::quiet_NaN()), m_reason(reason)
{
    QMutexLocker locker(&m_mutex);
    power::ProcessTermination::disableSuddenTermination();
    power::ProcessTermination::disableAutomaticTermination(m_reason);
    if (!preventIdleSleep)
        return;
    int error = power::PowerSuccess;
    const std::shared_ptr<power::PowerManagement> powerManagement = power::PowerManagement::shared();
    m_powerAssertionID = powerManagement->createIdleSleepAssertion(
        m_reason, std::chrono::seconds(idleSleepAssertionTimeoutSeconds), &error);
    if (m_powerAssertionID == 0 && isFirstAssertionFailure(powerManagement, error))
        foundation::logToSystem(
            foundation::stringWithFormat("%@: Error %d creating power assertion", description(), error));
}

TWPendingUserWorkToken::~TWPendingUserWorkToken()
{
    // A forgotten token must not block termination for the rest of the process's life.
    invalidate();
}

void TWPendingUserWorkToken::invalidate()
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_invalidated)
            return;
        m_invalidated = true;
        m_invalidatedUptime = systemUptime();
        invalidateIdleSleep();
        power::ProcessTermination::enableAutomaticTermination(m_reason);
        power::ProcessTermination::enableSuddenTermination();
    }
    BKObserverInvalidator::observerDidInvalidate(this);
}

void TWPendingUserWorkToken::invalidateIdleSleep()
{
    QMutexLocker locker(&m_mutex);
    if (m_powerAssertionID == 0)
        return;
    int error = power::PowerSuccess;
    if (!power::PowerManagement::shared()->releaseAssertion(m_powerAssertionID, &error)) {
        foundation::logToSystem(
            foundation::stringWithFormat("%@: Error %d releasing power assertion", description(), error));
        return;
    }
    m_powerAssertionID = 0;
}

bool TWPendingUserWorkToken::isInvalidated() const
{
    QMutexLocker locker(&m_mutex);
    return m_invalidated;
}

quint32 TWPendingUserWorkToken::powerAssertionID() const
{
    QMutexLocker locker(&m_mutex);
    return m_powerAssertionID;
}

double TWPendingUserWorkToken::creationUptime() const
{
    return m_creationUptime;
}

double TWPendingUserWorkToken::invalidatedUptime() const
{
    QMutexLocker locker(&m_mutex);
    return m_invalidatedUptime;
}

double TWPendingUserWorkToken::activeUptime() const
{
    QMutexLocker locker(&m_mutex);
    return (m_invalidated ? m_invalidatedUptime : systemUptime()) - m_creationUptime;
}

QString TWPendingUserWorkToken::reason() const
{
    return m_reason;
}

QString TWPendingUserWorkToken::description() const
{
    QMutexLocker locker(&m_mutex);
    // objectDescription gives "<ClassName 0x…>"; the rest goes before its closing bracket.
    const QString object = BKAutoInvalidation::objectDescription(typeid(*this), this).chopped(1);
    return object + foundation::stringWithFormat("%@ active for %.1fs, reason: \"%@\">",
                                                 m_invalidated ? QStringLiteral(" (invalidated)") : QString(),
                                                 activeUptime(), m_reason.isNull() ? QVariant() : QVariant(m_reason));
}

double TWPendingUserWorkToken::systemUptime()
{
    {
        UptimeSource &source = uptimeSource();
        QMutexLocker locker(&source.mutex);
        if (source.source)
            return source.source();
    }
    // The monotonic clock counts from boot on Linux and never jumps with the wall clock.
    QElapsedTimer timer;
    timer.start();
    return double(timer.msecsSinceReference()) / 1000.0;
}

void TWPendingUserWorkToken::setSystemUptimeSource(std::function<double()> source)
{
    UptimeSource &instance = uptimeSource();
    QMutexLocker locker(&instance.mutex);
    instance.source = std::move(source);
}

void TWPendingUserWorkToken::disableAutomaticAndSuddenTerminationWhenManagedObjectContextHasUnsavedChanges(
    coredata::ManagedObjectContext &context)
{
    auto follower = std::make_shared<UnsavedChangesFollower>();
    follower->reason = foundation::stringWithFormat("%@ has unsaved changes",
                                                    BKAutoInvalidation::objectDescription(typeid(context), &context));
    coredata::ManagedObjectContext *observedContext = &context;
    // The observation belongs to the context and ends with it, dropping the follower and so any token it holds.
    context.addObserver(QStringLiteral("hasChanges"), foundation::KeyValueObservingOption::Initial,
                        [follower, observedContext](const foundation::KeyValueChange &) {
                            followUnsavedChanges(follower, observedContext->hasChanges());
                        });
}
