#pragma once

#include "BKAutoInvalidation.h"
#include "KeyValueChange.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QRecursiveMutex>

#include <functional>
#include <memory>
#include <vector>

namespace foundation {
class KeyValueObject;
class LifetimeOwner;
class ObservationToken;
} // namespace foundation

// Watches one key path on one or several objects and runs an action on each change, until it is invalidated by its
// creator, by its owner's teardown, or by the teardown of the last object it watches. An observed object that is a
// foundation::LifetimeOwner is left before its own teardown; any other observed object must outlive the observer
// (or the observer be invalidated first), as with plain key-value observing. Actions run on the thread that made
// the change, under the observer's recursive lock: an invalidation on another thread (an owner destroyed there)
// waits for a running action to end, and none starts after it.
class BKKeyValueObserver : public BKAutoInvalidation {
public:
    // The change is null when the action is fired by hand without one. The object that changed is changingObject().
    using Action = std::function<void(const foundation::KeyValueChange *change, foundation::LifetimeOwner *owner,
                                      BKKeyValueObserver &observer)>;

    static std::shared_ptr<BKKeyValueObserver> observerWithKeyPath(const QString &keyPath,
                                                                   foundation::KeyValueObject &object,
                                                                   foundation::LifetimeOwner &owner, Action action);
    static std::shared_ptr<BKKeyValueObserver>
    observerWithKeyPath(const QString &keyPath, foundation::KeyValueObject &object, foundation::LifetimeOwner &owner,
                        foundation::KeyValueObservingOptions options, Action action);
    // Null when there are no objects. With the Initial option the action runs during creation, once per object.
    static std::shared_ptr<BKKeyValueObserver>
    observerWithKeyPath(const QString &keyPath, const QList<foundation::KeyValueObject *> &objects,
                        foundation::LifetimeOwner &owner, foundation::KeyValueObservingOptions options, Action action);
    ~BKKeyValueObserver() override;

    // Runs the action now as if the object had changed; nothing once invalidated.
    void fireActionWithObject(foundation::KeyValueObject *object, const foundation::KeyValueChange *change);
    void invalidate() override;
    // Stops watching the object, which is being torn down; the observer invalidates itself when none is left.
    void targetWillDeallocate(foundation::KeyValueObject *target);

    bool isInvalidated() const;
    // The object whose change is being delivered; null outside the action.
    foundation::KeyValueObject *changingObject() const;
    QString keyPath() const;
    QString description() const;

private:
    BKKeyValueObserver(const QString &keyPath, foundation::LifetimeOwner &owner, Action action);
    void start(const QList<foundation::KeyValueObject *> &objects, foundation::KeyValueObservingOptions options);

    mutable QRecursiveMutex m_mutex;
    bool m_invalidated = false;
    // Observed objects, not retained, with their observations.
    QHash<foundation::KeyValueObject *, std::shared_ptr<foundation::ObservationToken>> m_targets;
    std::vector<std::shared_ptr<BKAutoInvalidation>> m_targetObservers;
    foundation::LifetimeOwner *m_unsafeOwner;
    Action m_actionBlock;
    foundation::KeyValueObject *m_changingObject = nullptr;
    QString m_keyPath;
};
