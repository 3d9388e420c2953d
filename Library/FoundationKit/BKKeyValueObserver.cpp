/*
 * Delivers key-value changes from a set of objects to one action and takes all registrations down
 * exactly once. Creation registers an observation per distinct object, then ties the observer to
 * its owner, then hangs a small helper on each observed object that has a lifetime of its own.
 * That helper reports the object's teardown back, which drops its observation and ends the
 * observer when it was the last. One recursive mutex guards the shared state; teardown moves that
 * state out under the lock and works on it after releasing it.
 */
#include "BKKeyValueObserver.h"

#include "BKObserverInvalidator.h"
#include "KeyValueObject.h"
#include "LifetimeOwner.h"
#include "ObservationToken.h"

#include <typeinfo>

namespace {

// Attached to an observed object as its owner, so the object's teardown tells the key-value observer first.
class BKKeyValueTargetObserver final : public BKAutoInvalidation {
public:
    // The back reference is weak because the key-value observer holds its target observers
    // strongly in m_targetObservers; a strong one would keep both alive for ever.
    BKKeyValueTargetObserver(const std::shared_ptr<BKKeyValueObserver> &keyValueObserver,
                             foundation::KeyValueObject *target)
        : m_keyValueObserver(keyValueObserver), m_unsafeTarget(target)
    {}
    ~BKKeyValueTargetObserver() override { invalidate(); }

    void invalidate() override
    {
        // Both members are moved into locals so that m_mutex is free again before the calls below,
        // which take the key-value observer's lock. The flag makes a later call, such as the one
        // from the destructor, return at once.
        std::weak_ptr<BKKeyValueObserver> keyValueObserver;
        foundation::KeyValueObject *target = nullptr;
        {
            std::lock_guard locker(m_mutex);
            if (m_invalidated)
                return;
            m_invalidated = true;
            keyValueObserver = std::exchange(m_keyValueObserver, {});
            target = std::exchange(m_unsafeTarget, nullptr);
        }
        BKObserverInvalidator::observerDidInvalidate(this);
        if (const auto observer = keyValueObserver.lock())
            observer->targetWillDeallocate(target);
    }

private:
    std::mutex m_mutex;
    bool m_invalidated = false;
    std::weak_ptr<BKKeyValueObserver> m_keyValueObserver;
    foundation::KeyValueObject *m_unsafeTarget;
};

} // namespace

BKKeyValueObserver::BKKeyValueObserver(const QString &keyPath, foundation::LifetimeOwner &owner, Action action)
    : m_unsafeOwner(&owner), m_actionBlock(std::move(action)), m_keyPath(keyPath)
{}

BKKeyValueObserver::~BKKeyValueObserver()
{
    // Does nothing after an explicit invalidation, since the flag is already set.
    invalidate();
}

std::shared_ptr<BKKeyValueObserver> BKKeyValueObserver::observerWithKeyPath(const QString &keyPath,
                                                                            foundation::KeyValueObject &object,
                                                                            foundation::LifetimeOwner &owner,
                                                                            Action action)
{
    return observerWithKeyPath(keyPath, {&object}, owner, {}, std::move(action));
}

std::shared_ptr<BKKeyValueObserver>
BKKeyValueObserver::observerWithKeyPath(const QString &keyPath, foundation::KeyValueObject &object,
                                        foundation::LifetimeOwner &owner, foundation::KeyValueObservingOptions options,
                                        Action action)
{
    return observerWithKeyPath(keyPath, {&object}, owner, options, std::move(action));
}

std::shared_ptr<BKKeyValueObserver>
BKKeyValueObserver::observerWithKeyPath(const QString &keyPath, const QList<foundation::KeyValueObject *> &objects,
                                        foundation::LifetimeOwner &owner, foundation::KeyValueObservingOptions options,
                                        Action action)
{
    if (objects.isEmpty())
        return nullptr;
    // The constructor is private, so std::make_shared cannot reach it. Registration waits for
    // start() because shared_from_this() works only once a shared_ptr owns the object.
    std::shared_ptr<BKKeyValueObserver> observer(new BKKeyValueObserver(keyPath, owner, std::move(action)));
    observer->start(objects, options);
    return observer;
}

void BKKeyValueObserver::start(const QList<foundation::KeyValueObject *> &objects,
                               foundation::KeyValueObservingOptions options)
{
    const auto self = std::static_pointer_cast<BKKeyValueObserver>(shared_from_this());
    const std::weak_ptr<BKKeyValueObserver> weakSelf = self;
    // Registration comes first, so an initial delivery already sees the owner and the key path.
    for (foundation::KeyValueObject *object : objects) {
        // Null entries and repeats are passed over, so the list {a, null, a, b} registers two
        // observations.
        if (!object || m_targets.contains(object))
            continue;
        // The callback holds the observer weakly: the observation is stored in m_targets, so a
        // strong capture would form a cycle. Locking the pointer keeps the observer alive until
        // the action returns.
        auto observation =
            object->observe(m_keyPath, options, [weakSelf, object](const foundation::KeyValueChange &change) {
                if (const auto observer = weakSelf.lock())
                    observer->fireActionWithObject(object, &change);
            });
        QMutexLocker locker(&m_mutex);
        m_targets.insert(object, std::move(observation));
    }
    BKObserverInvalidator::attachObserver(self, *m_unsafeOwner);
    for (foundation::KeyValueObject *object : objects) {
        auto *target = dynamic_cast<foundation::LifetimeOwner *>(object);
        // An object that is also the owner needs no target observer, as the owner's teardown
        // already invalidates the whole observer.
        if (!target || target == m_unsafeOwner)
            continue;
        auto targetObserver = std::make_shared<BKKeyValueTargetObserver>(self, object);
        {
            QMutexLocker locker(&m_mutex);
            // After invalidation m_targetObservers has been swapped out, so invalidate() would no
            // longer reach an entry added now.
            if (m_invalidated)
                return;
            m_targetObservers.push_back(targetObserver);
        }
        BKObserverInvalidator::attachObserver(targetObserver, *target);
    }
}

void BKKeyValueObserver::fireActionWithObject(foundation::KeyValueObject *object,
                                              const foundation::KeyValueChange *change)
{
    // The lock stays held while the action runs. It is recursive, so the action can call
    // changingObject(), keyPath() or invalidate() on the same thread without deadlock.
    QMutexLocker locker(&m_mutex);
    if (m_invalidated)
        return;
    // A copy, because the action may invalidate this observer, which drops m_actionBlock while it runs.
    const Action action = m_actionBlock;
    if (!action)
        return;
    // Deliveries can nest: if the action for a changes b, which is watched too, changingObject()
    // is b during the inner run and a again afterwards.
    foundation::KeyValueObject *const previous = std::exchange(m_changingObject, object);
    action(change, m_unsafeOwner, *this);
    m_changingObject = previous;
}

void BKKeyValueObserver::targetWillDeallocate(foundation::KeyValueObject *target)
{
    bool noTargetLeft = false;
    std::shared_ptr<foundation::ObservationToken> observation;
    {
        QMutexLocker locker(&m_mutex);
        // Also reached from invalidate() by way of the target observers; the flag is set by then,
        // so the call ends here and the observation is left to invalidate().
        if (m_invalidated || !m_targets.contains(target))
            return;
        observation = m_targets.take(target);
        // With a and b watched, losing a leaves one entry and the observer goes on; losing b then
        // empties the hash and ends it.
        noTargetLeft = m_targets.isEmpty();
    }
    // Outside the lock: an action running on another thread holds the observation's lock and waits for ours.
    observation->invalidate();
    if (noTargetLeft)
        invalidate();
}

void BKKeyValueObserver::invalidate()
{
    // The locals take over everything to be released, so the tokens and the action's captures are
    // destroyed after the locker below is gone.
    QHash<foundation::KeyValueObject *, std::shared_ptr<foundation::ObservationToken>> targets;
    std::vector<std::shared_ptr<BKAutoInvalidation>> targetObservers;
    Action action;
    {
        QMutexLocker locker(&m_mutex);
        if (m_invalidated)
            return;
        m_invalidated = true;
        targets.swap(m_targets);
        targetObservers.swap(m_targetObservers);
        action = std::move(m_actionBlock);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly.
        m_actionBlock = nullptr;
        m_unsafeOwner = nullptr;
    }
    // Each target observer tries to call targetWillDeallocate() back, which returns at once
    // because the flag is set. During destruction the weak pointer has expired and no call comes.
    for (const auto &targetObserver : targetObservers)
        targetObserver->invalidate();
    for (const auto &observation : std::as_const(targets))
        observation->invalidate();
    BKObserverInvalidator::observerDidInvalidate(this);
}

bool BKKeyValueObserver::isInvalidated() const
{
    QMutexLocker locker(&m_mutex);
    return m_invalidated;
}

foundation::KeyValueObject *BKKeyValueObserver::changingObject() const
{
    QMutexLocker locker(&m_mutex);
    return m_changingObject;
}

QString BKKeyValueObserver::keyPath() const
{
    QMutexLocker locker(&m_mutex);
    return m_keyPath;
}

QString BKKeyValueObserver::description() const
{
    QMutexLocker locker(&m_mutex);
    // The last character is cut off so that the details can be added before a new closing ">".
    const QString self = objectDescription(typeid(*this), this).chopped(1);
    // Must come before the owner is used below: invalidate() has set m_unsafeOwner to null, and
    // typeid on a dereferenced null pointer throws.
    if (m_invalidated)
        return self + QStringLiteral(" (invalidated)>");
    // QHash has no fixed order, so with several targets the one named in the text is arbitrary.
    foundation::KeyValueObject *const any = m_targets.isEmpty() ? nullptr : m_targets.cbegin().key();
    QString targetText = any ? objectDescription(typeid(*any), any) : QStringLiteral("(deallocated object)");
    if (m_targets.size() > 1)
        targetText = QStringLiteral("%1 objects (including %2)").arg(m_targets.size()).arg(targetText);
    return QStringLiteral("%1 observing '%2' of %3, owner: %4>")
        .arg(self, m_keyPath, targetText, objectDescription(typeid(*m_unsafeOwner), m_unsafeOwner));
}
