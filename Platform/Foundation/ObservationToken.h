#pragma once

#include "OwnerBoundObservation.h"

#include <QtCore/QRecursiveMutex>

#include <functional>

namespace foundation {

// What an observation made through KeyValueObject::observe (or any registration with an undo step) hands back: the
// observation lasts until the token is invalidated, its last handle dropped, or the owner it is attached to begins
// its teardown. Actions run through fire, under the token's recursive lock, so an invalidation on another thread
// waits for a running action to end and none starts after it; an action may invalidate its own token. The cancel
// function runs once, on the thread that invalidates. Any thread.
class ObservationToken final : public OwnerBoundObservation {
public:
    explicit ObservationToken(std::function<void()> cancel);
    ~ObservationToken() override;

    // Runs `action` unless the token is invalidated.
    void fire(const std::function<void()> &action);
    void invalidate() override;
    bool isInvalidated() const;

private:
    mutable QRecursiveMutex m_mutex;
    bool m_invalidated = false;
    std::function<void()> m_cancel;
};

} // namespace foundation
