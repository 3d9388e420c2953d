/*
 * Passes attaching, detaching and counting on to the platform's owner-bound observations and keeps
 * no state of its own.
 */
#include "BKObserverInvalidator.h"

#include "BKAutoInvalidation.h"
#include "LifetimeOwner.h"

void BKObserverInvalidator::attachObserver(const std::shared_ptr<BKAutoInvalidation> &observer,
                                           foundation::LifetimeOwner &owner)
{
    foundation::OwnerBoundObservation::attachToOwner(observer, owner);
}

// Needs no owner, as the observer detaches itself; null is ignored.
void BKObserverInvalidator::observerDidInvalidate(BKAutoInvalidation *observer)
{
    if (observer)
        observer->detachFromOwner();
}

std::size_t BKObserverInvalidator::attachedObserverCount(const foundation::LifetimeOwner &owner)
{
    return foundation::OwnerBoundObservation::attachedObservationCount(owner);
}
