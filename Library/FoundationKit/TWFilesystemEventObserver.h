#pragma once

#include "BKAutoInvalidation.h"

#include <QtCore/QRecursiveMutex>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace foundation {
class LifetimeOwner;
}

// Runs an action on the main thread when anything changes below some directories (their whole trees, folders made
// later included), at most once per latency period: the first change of a burst starts the period, and the action
// runs once at its end. The action learns only that something changed. Made and fired on the main thread; it may
// be invalidated on any thread (an owner destroyed elsewhere), which waits for a running action to end.
class TWFilesystemEventObserver : public BKAutoInvalidation {
public:
    using Action = std::function<void(foundation::LifetimeOwner *owner, TWFilesystemEventObserver &observer)>;

    static constexpr double DefaultLatency = 2.0;

    // Changes from now on, with the default latency.
    static std::shared_ptr<TWFilesystemEventObserver>
    observerForDirectoryPaths(const QStringList &paths, foundation::LifetimeOwner &owner, Action action);
    // Null, with the reason in the system log, when a path is no directory that can be watched (missing, or the
    // system's limit of watched folders reached); nothing stays registered then.
    static std::shared_ptr<TWFilesystemEventObserver> observerForDirectoryPaths(const QStringList &paths,
                                                                                foundation::LifetimeOwner &owner,
                                                                                double latency, Action action);
    ~TWFilesystemEventObserver() override;

    // Runs the action now; nothing once invalidated.
    void fireAction();
    void invalidate() override;
    bool isInvalidated() const;

private:
    class EventStream;

    TWFilesystemEventObserver(foundation::LifetimeOwner &owner, Action action);

    mutable QRecursiveMutex m_mutex;
    bool m_invalidated = false;
    std::unique_ptr<EventStream> m_eventStream;
    Action m_actionBlock;
    foundation::LifetimeOwner *m_unsafeOwner;
};
