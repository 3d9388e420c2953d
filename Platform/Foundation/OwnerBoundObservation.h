#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace foundation {

class LifetimeOwner;
class OwnerObservations;

// The base of every observation that may be bound to an owner: one idempotent invalidate, after which it never runs
// its action again. An observation attached to a LifetimeOwner is kept alive by it and invalidated when the
// owner's teardown begins: before any destructor of the owner runs, exactly once, on the thread that destroys it.
// Observations are held by std::shared_ptr; one not attached lives as long as its holders. Any thread.
class OwnerBoundObservation : public std::enable_shared_from_this<OwnerBoundObservation> {
public:
    virtual ~OwnerBoundObservation() = default;
    OwnerBoundObservation(const OwnerBoundObservation &) = delete;
    OwnerBoundObservation &operator=(const OwnerBoundObservation &) = delete;

    // The first call does the work; later calls do nothing. Adopters end it with detachFromOwner().
    virtual void invalidate() = 0;

    // An observation attached to an owner whose teardown has already finished is invalidated at once.
    static void attachToOwner(const std::shared_ptr<OwnerBoundObservation> &observation, LifetimeOwner &owner);
    // How many observations are attached to the owner now.
    static std::size_t attachedObservationCount(const LifetimeOwner &owner);

    // Leaves the owner after invalidating; nothing when never attached or already detached.
    void detachFromOwner();

protected:
    OwnerBoundObservation() = default;

private:
    friend class OwnerObservations;

    // The link to the owner's table of observations, never to the owner itself, so detaching on one thread while
    // the owner is destroyed on another touches nothing freed.
    std::mutex m_attachmentMutex;
    std::weak_ptr<OwnerObservations> m_observations;
};

} // namespace foundation
