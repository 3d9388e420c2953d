#include "BKObserverInvalidator.h"

#include "BKAutoInvalidation.h"
#include "LifetimeOwner.h"

namespace {

const char ownerInvalidatorKey = 0;

// What the owner holds: a handle of its own on the invalidator, released only by the owner's teardown. Observers
// link to the invalidator weakly, so a detach racing with the teardown can never move it to another thread.
struct OwnerHandle {
    std::shared_ptr<BKObserverInvalidator> invalidator;
};

} // namespace

std::shared_ptr<BKObserverInvalidator> BKObserverInvalidator::invalidatorOfOwner(foundation::LifetimeOwner &owner)
{
    const std::shared_ptr<void> handle = owner.associatedValue(&ownerInvalidatorKey, [] {
        auto invalidator = std::make_shared<BKObserverInvalidator>();
        return std::shared_ptr<void>(new OwnerHandle{invalidator}, [](void *pointer) {
            std::unique_ptr<OwnerHandle> handle(static_cast<OwnerHandle *>(pointer));
            handle->invalidator->invalidateObservers();
        });
    });
    return static_cast<OwnerHandle *>(handle.get())->invalidator;
}

void BKObserverInvalidator::attachObserver(const std::shared_ptr<BKAutoInvalidation> &observer,
                                           foundation::LifetimeOwner &owner)
{
    if (!observer)
        return;
    // An owner whose teardown has finished refuses to keep a new invalidator; releasing it marks it torn down, and
    // add then invalidates the observer at once.
    invalidatorOfOwner(owner)->add(observer);
}

void BKObserverInvalidator::add(const std::shared_ptr<BKAutoInvalidation> &observer)
{
    {
        std::lock_guard linkLocker(observer->m_attachmentMutex);
        observer->m_invalidator = weak_from_this();
    }
    std::unique_lock locker(m_mutex);
    if (!m_ownerTornDown) {
        m_observers.emplace(observer.get(), observer);
        return;
    }
    locker.unlock();
    observer->invalidate();
}

void BKObserverInvalidator::observerDidInvalidate(BKAutoInvalidation *observer)
{
    if (!observer)
        return;
    std::shared_ptr<BKObserverInvalidator> invalidator;
    {
        std::lock_guard linkLocker(observer->m_attachmentMutex);
        invalidator = std::exchange(observer->m_invalidator, {}).lock();
    }
    if (invalidator)
        invalidator->remove(observer);
}

void BKObserverInvalidator::remove(BKAutoInvalidation *observer)
{
    std::shared_ptr<BKAutoInvalidation> released;
    std::lock_guard locker(m_mutex);
    if (const auto found = m_observers.find(observer); found != m_observers.end()) {
        released = std::move(found->second);
        m_observers.erase(found);
    }
    // `released` goes after the lock: dropping the last reference destroys the observer, which invalidates.
}

void BKObserverInvalidator::invalidateObservers()
{
    std::unordered_map<BKAutoInvalidation *, std::shared_ptr<BKAutoInvalidation>> observers;
    {
        std::lock_guard locker(m_mutex);
        m_ownerTornDown = true;
        observers.swap(m_observers); // emptied first: each observer's detach would change it
    }
    for (const auto &entry : observers)
        entry.second->invalidate();
}

std::size_t BKObserverInvalidator::attachedObserverCount(const foundation::LifetimeOwner &owner)
{
    const std::shared_ptr<void> handle = owner.associatedValue(&ownerInvalidatorKey);
    if (!handle)
        return 0;
    BKObserverInvalidator &invalidator = *static_cast<OwnerHandle *>(handle.get())->invalidator;
    std::lock_guard locker(invalidator.m_mutex);
    return invalidator.m_observers.size();
}
