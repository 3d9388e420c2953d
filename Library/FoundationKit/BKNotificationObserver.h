#pragma once

#include "BKAutoInvalidation.h"

#include <QtCore/QRecursiveMutex>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace foundation {
class LifetimeOwner;
class NotificationCenter;
struct Notification;
} // namespace foundation

// Runs an action for each posting of a named notification (or of every notification) from one sender (or any),
// until it is invalidated by its creator, by itself or by its owner's teardown. Actions run on the posting thread,
// one at a time, under the observer's recursive lock, so an action may invalidate its own observer, and an
// invalidation on another thread waits for a running action to end; no action starts after invalidate returns.
// Any thread.
class BKNotificationObserver : public BKAutoInvalidation {
public:
    // The notification is null when the action is fired by hand; the owner is null once the observer is invalidated.
    using Action = std::function<void(const foundation::Notification *notification, foundation::LifetimeOwner *owner,
                                      BKNotificationObserver &observer)>;

    // One observer per name, in the order of the names, all on the default centre sharing one copy of the action.
    static std::vector<std::shared_ptr<BKNotificationObserver>>
    observersForNames(const QStringList &names, const void *object, foundation::LifetimeOwner &owner, Action action);
    // An empty name observes every notification; a null object observes every sender.
    static std::shared_ptr<BKNotificationObserver> observerForName(const QString &name, const void *object,
                                                                   foundation::LifetimeOwner &owner, Action action);
    static std::shared_ptr<BKNotificationObserver> observerForName(const QString &name, const void *object,
                                                                   foundation::LifetimeOwner &owner,
                                                                   foundation::NotificationCenter &notificationCenter,
                                                                   Action action);
    ~BKNotificationObserver() override;

    // Runs the action now (also what the centre calls); nothing once invalidated.
    void fireAction(const foundation::Notification *notification);
    void invalidate() override;
    bool isInvalidated() const;
    QString description() const;

protected:
    BKNotificationObserver(const QString &name, const void *object, foundation::LifetimeOwner &owner,
                           foundation::NotificationCenter &notificationCenter, Action action);
    // Attaches to the owner, then registers with the centre.
    void start();

private:
    mutable QRecursiveMutex m_mutex;
    bool m_invalidated = false;
    foundation::NotificationCenter *m_notificationCenter;
    QString m_notificationName;
    const void *m_unsafeNotificationSender;
    Action m_actionBlock;
    foundation::LifetimeOwner *m_unsafeOwner;
    quint64 m_registration = 0;
};
