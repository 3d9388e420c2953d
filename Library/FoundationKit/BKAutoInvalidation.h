#pragma once

#include "OwnerBoundObservation.h"

#include <QtCore/QString>

#include <memory>
#include <typeinfo>

// What every observer of the kit adopts: the platform's owner-bound observation, with one idempotent invalidate
// after which it never runs its action again; adopters end it with BKObserverInvalidator::observerDidInvalidate(this).
// Observers are held by std::shared_ptr; attached ones are kept alive by their owner until they are invalidated.
// Any thread.
class BKAutoInvalidation : public foundation::OwnerBoundObservation {
public:
    std::shared_ptr<BKAutoInvalidation> shared_from_this()
    {
        return std::static_pointer_cast<BKAutoInvalidation>(OwnerBoundObservation::shared_from_this());
    }

    // "<ClassName 0x...>" for descriptions of observers and the objects they refer to.
    static QString objectDescription(const std::type_info &type, const void *address);

protected:
    BKAutoInvalidation() = default;
};
