#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

class BKAutoInvalidation;

namespace foundation {
class LifetimeOwner;
}

// Keeps, for one owner, the observers attached to it, and invalidates all of them when the owner's teardown begins:
// before any destructor of the owner runs, exactly once, on the thread that destroys it. The owner carries its
// invalidator as an associated value; the invalidator holds the observers strongly, so an observer nobody else
// keeps still fires until it is invalidated or its owner goes. Any thread.
class BKObserverInvalidator : public std::enable_shared_from_this<BKObserverInvalidator> {
public:
    BKObserverInvalidator() = default;
    BKObserverInvalidator(const BKObserverInvalidator &) = delete;
    BKObserverInvalidator &operator=(const BKObserverInvalidator &) = delete;

    // An observer attached to an owner whose teardown has already finished is invalidated at once.
    static void attachObserver(const std::shared_ptr<BKAutoInvalidation> &observer, foundation::LifetimeOwner &owner);
    // Detaches an observer that has invalidated itself; nothing for one that was never attached or is detached.
    static void observerDidInvalidate(BKAutoInvalidation *observer);
    // How many observers are attached to the owner now.
    static std::size_t attachedObserverCount(const foundation::LifetimeOwner &owner);

private:
    static std::shared_ptr<BKObserverInvalidator> invalidatorOfOwner(foundation::LifetimeOwner &owner);
    void add(const std::shared_ptr<BKAutoInvalidation> &observer);
    void remove(BKAutoInvalidation *observer);
    void invalidateObservers();

    std::mutex m_mutex;
    bool m_ownerTornDown = false;
    std::unordered_map<BKAutoInvalidation *, std::shared_ptr<BKAutoInvalidation>> m_observers;
};
