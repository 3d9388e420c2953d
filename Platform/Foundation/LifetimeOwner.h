#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace foundation {

template <class T> class Owned;

// Base of objects that others attach observers and other associated values to (an owner's observer invalidator,
// memoised values, processed marks). The associated values are released, newest first, when the owner's
// teardown begins: before any destructor of the owner runs, exactly once, on the thread that destroys it. So an
// observer held in an associated value is invalidated while every member of its owner is still intact, and
// nothing associated with the owner outlives that moment.
//
// C++ runs destructors most-derived first, so only the most-derived class can start teardown early enough; that is
// Owned<T>. The base has a pure virtual function that only Owned<T> implements, so an owner class cannot be
// instantiated any other way: create owners as `new Owned<T>(...)` (QObjects with a parent too),
// `makeOwned<T>(...)` for shared ones, or `Owned<T>` as a variable; one that lives until the process ends works the
// same way (its teardown runs at exit, or never when it is never destroyed).
//
// The association calls may come from any thread.
class LifetimeOwner {
public:
    LifetimeOwner(const LifetimeOwner &) = delete;
    LifetimeOwner &operator=(const LifetimeOwner &) = delete;

    // Keys are addresses: of a static of the code that owns the association, or of an object for per-object marks.
    // Setting a null value removes the association. Once teardown has begun, a new value is released at once.
    void setAssociatedValue(const void *key, std::shared_ptr<void> value);
    std::shared_ptr<void> associatedValue(const void *key) const;
    // The value under `key`, made by `make` when there is none; callers racing on one key all get the same value.
    std::shared_ptr<void> associatedValue(const void *key, const std::function<std::shared_ptr<void>()> &make);

    template <class Value> std::shared_ptr<Value> associated(const void *key) const
    {
        return std::static_pointer_cast<Value>(associatedValue(key));
    }

    bool isTearingDown() const { return m_phase.load() != Phase::Alive; }

protected:
    LifetimeOwner();
    virtual ~LifetimeOwner();

private:
    template <class T> friend class Owned;

    // Implemented by Owned<T> only.
    virtual void ownedWrapperOnly() = 0;
    void beginTeardown();

    enum class Phase { Alive, TearingDown, TornDown };
    struct Associations;
    Associations *associations(bool create) const;

    std::atomic<Phase> m_phase = Phase::Alive;
    mutable std::atomic<Associations *> m_associations = nullptr;
};

// The most-derived form of an owner class T: its destructor runs first, and starts the owner's teardown.
template <class T> class Owned final : public T {
    static_assert(std::is_base_of_v<LifetimeOwner, T>, "Owned<T> needs a LifetimeOwner");

public:
    using T::T;
    ~Owned() override { LifetimeOwner::beginTeardown(); }

private:
    void ownedWrapperOnly() final {}
};

template <class T, class... Arguments> std::shared_ptr<T> makeOwned(Arguments &&...arguments)
{
    return std::make_shared<Owned<T>>(std::forward<Arguments>(arguments)...);
}

} // namespace foundation
