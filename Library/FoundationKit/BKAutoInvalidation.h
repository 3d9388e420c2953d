#pragma once

#include <QtCore/QString>

#include <memory>
#include <mutex>
#include <typeinfo>

class BKObserverInvalidator;

// What every observer of the kit adopts: one idempotent invalidate, after which it never runs its action again.
// Observers are held by std::shared_ptr; attached ones are kept alive by their owner's BKObserverInvalidator until
// they are invalidated. Any thread.
class BKAutoInvalidation : public std::enable_shared_from_this<BKAutoInvalidation> {
public:
    virtual ~BKAutoInvalidation() = default;
    BKAutoInvalidation(const BKAutoInvalidation &) = delete;
    BKAutoInvalidation &operator=(const BKAutoInvalidation &) = delete;

    // The first call does the work; later calls do nothing. Adopters end it with
    // BKObserverInvalidator::observerDidInvalidate(this).
    virtual void invalidate() = 0;

    // "<ClassName 0x...>" for descriptions of observers and the objects they refer to.
    static QString objectDescription(const std::type_info &type, const void *address);

protected:
    BKAutoInvalidation() = default;

private:
    friend class BKObserverInvalidator;

    // The link to the owner's invalidator, set by attach and cleared by detach. It never points at the owner
    // itself, so detaching on one thread while the owner is destroyed on another touches nothing freed.
    std::mutex m_attachmentMutex;
    std::weak_ptr<BKObserverInvalidator> m_invalidator;
};
