#pragma once

#include <cstddef>
#include <memory>

class BKAutoInvalidation;

namespace foundation {
class LifetimeOwner;
}

// Keeps, for one owner, the observers attached to it, and invalidates all of them when the owner's teardown begins:
// before any destructor of the owner runs, exactly once, on the thread that destroys it. The kit's face of the
// platform's owner-bound observations (foundation::OwnerBoundObservation), which key-value observations made
// through KeyValueObject::observe share. Any thread.
class BKObserverInvalidator {
public:
    BKObserverInvalidator() = delete;

    // An observer attached to an owner whose teardown has already finished is invalidated at once.
    static void attachObserver(const std::shared_ptr<BKAutoInvalidation> &observer, foundation::LifetimeOwner &owner);
    // Detaches an observer that has invalidated itself; nothing for one that was never attached or is detached.
    static void observerDidInvalidate(BKAutoInvalidation *observer);
    // How many observers are attached to the owner now.
    static std::size_t attachedObserverCount(const foundation::LifetimeOwner &owner);
};
