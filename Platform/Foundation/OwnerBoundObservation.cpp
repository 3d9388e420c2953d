#include "OwnerBoundObservation.h"

#include "LifetimeOwner.h"

#include <unordered_map>

namespace foundation {

// The observations attached to one owner. The owner holds it through an associated value released by its teardown.
class OwnerObservations : public std::enable_shared_from_this<OwnerObservations> {
public:
    static std::shared_ptr<OwnerObservations> ofOwner(LifetimeOwner &owner);
    static std::shared_ptr<OwnerObservations> existingOfOwner(const LifetimeOwner &owner);

    void add(const std::shared_ptr<OwnerBoundObservation> &observation);
    void remove(OwnerBoundObservation *observation);
    void invalidateAll();
    std::size_t count();

private:
    std::mutex m_mutex;
    bool m_ownerTornDown = false;
    std::unordered_map<OwnerBoundObservation *, std::shared_ptr<OwnerBoundObservation>> m_observations;
};

namespace {

const char ownerObservationsKey = 0;

// What the owner holds: a handle of its own, released only by the owner's teardown. Observations link to the table
// weakly, so a detach racing with the teardown can never move its end to another thread.
struct OwnerHandle {
    std::shared_ptr<OwnerObservations> observations;
};

} // namespace

std::shared_ptr<OwnerObservations> OwnerObservations::ofOwner(LifetimeOwner &owner)
{
    const std::shared_ptr<void> handle = owner.associatedValue(&ownerObservationsKey, [] {
        auto observations = std::make_shared<OwnerObservations>();
        return std::shared_ptr<void>(new OwnerHandle{observations}, [](void *pointer) {
            std::unique_ptr<OwnerHandle> handle(static_cast<OwnerHandle *>(pointer));
            handle->observations->invalidateAll();
        });
    });
    return static_cast<OwnerHandle *>(handle.get())->observations;
}

std::shared_ptr<OwnerObservations> OwnerObservations::existingOfOwner(const LifetimeOwner &owner)
{
    const std::shared_ptr<void> handle = owner.associatedValue(&ownerObservationsKey);
    return handle ? static_cast<OwnerHandle *>(handle.get())->observations : nullptr;
}

void OwnerObservations::add(const std::shared_ptr<OwnerBoundObservation> &observation)
{
    {
        std::lock_guard linkLocker(observation->m_attachmentMutex);
        observation->m_observations = weak_from_this();
    }
    std::unique_lock locker(m_mutex);
    if (!m_ownerTornDown) {
        m_observations.emplace(observation.get(), observation);
        return;
    }
    locker.unlock();
    observation->invalidate();
}

void OwnerObservations::remove(OwnerBoundObservation *observation)
{
    std::shared_ptr<OwnerBoundObservation> released;
    std::lock_guard locker(m_mutex);
    if (const auto found = m_observations.find(observation); found != m_observations.end()) {
        released = std::move(found->second);
        m_observations.erase(found);
    }
    // `released` goes after the lock: dropping the last reference destroys the observation, which invalidates.
}

void OwnerObservations::invalidateAll()
{
    std::unordered_map<OwnerBoundObservation *, std::shared_ptr<OwnerBoundObservation>> observations;
    {
        std::lock_guard locker(m_mutex);
        m_ownerTornDown = true;
        observations.swap(m_observations); // emptied first: each observation's detach would change it
    }
    for (const auto &entry : observations)
        entry.second->invalidate();
}

std::size_t OwnerObservations::count()
{
    std::lock_guard locker(m_mutex);
    return m_observations.size();
}

void OwnerBoundObservation::attachToOwner(const std::shared_ptr<OwnerBoundObservation> &observation,
                                          LifetimeOwner &owner)
{
    if (!observation)
        return;
    // An owner whose teardown has finished refuses to keep a new table; releasing it marks it torn down, and add
    // then invalidates the observation at once.
    OwnerObservations::ofOwner(owner)->add(observation);
}

std::size_t OwnerBoundObservation::attachedObservationCount(const LifetimeOwner &owner)
{
    const auto observations = OwnerObservations::existingOfOwner(owner);
    return observations ? observations->count() : 0;
}

void OwnerBoundObservation::detachFromOwner()
{
    std::shared_ptr<OwnerObservations> observations;
    {
        std::lock_guard linkLocker(m_attachmentMutex);
        observations = std::exchange(m_observations, {}).lock();
    }
    if (observations)
        observations->remove(this);
}

} // namespace foundation
