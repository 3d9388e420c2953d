/*
 * Ties a notification registration to the lifetime of an owner. Creation has two steps: the object
 * is constructed, then start attaches it to the owner and registers it with the centre, which
 * calls fireAction for each posting. Invalidation, whichever side begins it, clears the state
 * under the lock and then undoes both ties. The recursive mutex guards the invalidated flag, the
 * registration, the action and the raw owner pointer, which is usable only until invalidation.
 */
#include "BKNotificationObserver.h"

#include "BKObserverInvalidator.h"
#include "LifetimeOwner.h"
#include "NotificationCenter.h"

#include <typeinfo>

// Nothing is registered here, because shared_from_this works only once a shared pointer holds the
// object; start does it afterwards. The centre is kept as a plain pointer and must outlive the
// observer.
BKNotificationObserver::BKNotificationObserver(const QString &name, const void *object,
                                               foundation::LifetimeOwner &owner,
                                               foundation::NotificationCenter &notificationCenter, Action action)
    : m_notificationCenter(&notificationCenter), m_notificationName(name), m_unsafeNotificationSender(object),
      m_actionBlock(std::move(action)), m_unsafeOwner(&owner)
{}

// Covers an observer dropped without being invalidated; after an earlier invalidation this does
// nothing.
BKNotificationObserver::~BKNotificationObserver()
{
    invalidate();
}

std::vector<std::shared_ptr<BKNotificationObserver>>
BKNotificationObserver::observersForNames(const QStringList &names, const void *object,
                                          foundation::LifetimeOwner &owner, Action action)
{
    // One copy for all: whatever the action captures is shared, not duplicated per name.
    const auto shared = std::make_shared<Action>(std::move(action));
    std::vector<std::shared_ptr<BKNotificationObserver>> observers;
    observers.reserve(names.size());
    for (const QString &name : names) {
        observers.push_back(observerForName(
            name, object, owner,
            [shared](const foundation::Notification *notification, foundation::LifetimeOwner *actionOwner,
                     BKNotificationObserver &observer) { (*shared)(notification, actionOwner, observer); }));
    }
    return observers;
}

std::shared_ptr<BKNotificationObserver> BKNotificationObserver::observerForName(const QString &name, const void *object,
                                                                                foundation::LifetimeOwner &owner,
                                                                                Action action)
{
    return observerForName(name, object, owner, foundation::NotificationCenter::defaultCenter(), std::move(action));
}

std::shared_ptr<BKNotificationObserver>
BKNotificationObserver::observerForName(const QString &name, const void *object, foundation::LifetimeOwner &owner,
                                        foundation::NotificationCenter &notificationCenter, Action action)
{
    // The constructor is protected, so std::make_shared could not reach it.
    std::shared_ptr<BKNotificationObserver> observer(
        new BKNotificationObserver(name, object, owner, notificationCenter, std::move(action)));
    observer->start();
    return observer;
}

void BKNotificationObserver::start()
{
    // Attaching comes first, since it may invalidate the observer at once; registering before that
    // would leave a registration to undo.
    BKObserverInvalidator::attachObserver(shared_from_this(), *m_unsafeOwner);
    // Held until the registration number is stored. Otherwise an invalidation on another thread
    // could find 0, remove nothing and leave the centre registered.
    QMutexLocker locker(&m_mutex);
    if (m_invalidated)
        return; // the owner was already gone
    // The centre may still be delivering to this registration on another thread after it was removed, and may
    // outlive the observer: it holds the observer weakly.
    const std::weak_ptr<BKNotificationObserver> weakSelf =
        std::static_pointer_cast<BKNotificationObserver>(shared_from_this());
    m_registration = m_notificationCenter->addObserver(m_notificationName, m_unsafeNotificationSender,
                                                       [weakSelf](const foundation::Notification &notification) {
                                                           // The locked pointer also keeps the observer alive
                                                           // until its action returns, even if the last outside
                                                           // reference goes meanwhile.
                                                           if (const auto observer = weakSelf.lock())
                                                               observer->fireAction(&notification);
                                                       });
}

void BKNotificationObserver::fireAction(const foundation::Notification *notification)
{
    // Held while the action runs, so the owner pointer cannot be cleared by another thread in the
    // middle of it.
    QMutexLocker locker(&m_mutex);
    if (m_invalidated)
        return;
    // A copy, because the action may invalidate this observer, which drops m_actionBlock while it runs.
    const Action action = m_actionBlock;
    if (action)
        action(notification, m_unsafeOwner, *this);
}

// Only the first call gets past the flag, so the registration is removed and the owner detached
// once, however many threads call.
void BKNotificationObserver::invalidate()
{
    quint64 registration = 0;
    Action action;
    {
        QMutexLocker locker(&m_mutex);
        if (m_invalidated)
            return;
        m_invalidated = true;
        registration = std::exchange(m_registration, 0);
        action = std::move(m_actionBlock);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        m_actionBlock = nullptr;
        m_unsafeNotificationSender = nullptr;
        m_unsafeOwner = nullptr;
    }
    // Zero means start never reached the centre, as when the owner was already gone. This call has
    // given up its own hold on the lock before it enters the centre or the invalidator.
    if (registration)
        m_notificationCenter->removeObserver(registration);
    BKObserverInvalidator::observerDidInvalidate(this);
    // `action` is released last, outside the lock: what it captures may invalidate other observers.
}

bool BKNotificationObserver::isInvalidated() const
{
    QMutexLocker locker(&m_mutex);
    return m_invalidated;
}

QString BKNotificationObserver::description() const
{
    // The lock keeps the owner pointer from being cleared between the check and its use below.
    QMutexLocker locker(&m_mutex);
    const QString self = objectDescription(typeid(*this), this);
    // The last character of the description is cut off so that the details fit inside the closing
    // bracket added again here.
    if (m_invalidated)
        return self.chopped(1) + QStringLiteral(" (invalidated)>");
    return QStringLiteral("%1 observing: %2, owner: %3>")
        .arg(self.chopped(1), m_notificationName.isEmpty() ? QStringLiteral("(all)") : m_notificationName,
             objectDescription(typeid(*m_unsafeOwner), m_unsafeOwner));
}
