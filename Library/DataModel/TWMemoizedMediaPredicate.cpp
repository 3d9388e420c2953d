/*
 * Caches a compound predicate's answers by object ID and discards them when an observer reports a
 * change. The first evaluation of an object in a context sets up an observer on the key paths
 * gathered at construction; later evaluations return the stored answer until the observer's
 * callback removes it. Answers from all contexts share one table, while a second table records
 * which contexts have been observed. Objects without a context are evaluated each time.
 */
#include "TWMemoizedMediaPredicate.h"

#include "BKManagedObjectObserver.h"
#include "KeyValueCoding.h"
#include "KeyValueCodingException.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"

TWMemoizedMediaPredicate::TWMemoizedMediaPredicate(CompoundType type, QList<foundation::PredicatePtr> subpredicates,
                                                   const coredata::EntityDescription *baseEntity)
    : Predicate(type, std::move(subpredicates))
{
    m_keyPaths = keyPathsFromPredicate(*this);
    if (!m_keyPaths.isEmpty())
        m_baseEntityOrNil = baseEntity;
}

std::shared_ptr<TWMemoizedMediaPredicate>
TWMemoizedMediaPredicate::initWithType(CompoundType type, QList<foundation::PredicatePtr> subpredicates,
                                       const coredata::EntityDescription *baseEntity)
{
    return foundation::makeOwned<TWMemoizedMediaPredicate>(type, std::move(subpredicates), baseEntity);
}

std::shared_ptr<TWMemoizedMediaPredicate>
TWMemoizedMediaPredicate::initWithPredicate(const foundation::PredicatePtr &predicate,
                                            const coredata::EntityDescription *baseEntity)
{
    if (!predicate)
        return nullptr;
    return initWithType(CompoundType::And, {predicate}, baseEntity);
}

QSet<QString> TWMemoizedMediaPredicate::keyPathsFromPredicate(const foundation::Predicate &predicate)
{
    // The qualified name calls the base class's version whatever the object's class, so the
    // constructor, which passes itself, does not read back its own still empty m_keyPaths.
    return predicate.Predicate::keyPaths();
}

bool TWMemoizedMediaPredicate::evaluateWithObjectRaising(const QVariant &object, const QVariantMap &variables) const
{
    std::shared_ptr<coredata::ManagedObject> managedObject;
    if (memoizes())
        managedObject = foundation::sharedObjectInValueAs<coredata::ManagedObject>(object);
    bool remember = false;
    if (managedObject) {
        const auto found = m_memoizedResults.constFind(managedObject->objectID());
        if (found != m_memoizedResults.cend())
            return found.value();
        if (coredata::ManagedObjectContext *context = managedObject->managedObjectContext()) {
            auto observed = m_observedManagedObjectContexts.constFind(context);
            // Contexts are keyed by address, and a new one may be allocated where a dead one was.
            // The expired weak pointer reveals that, and the new context gets its own observer.
            if (observed == m_observedManagedObjectContexts.cend() || observed->first.expired()) {
                observeManagedObjectContext(*context, m_baseEntityOrNil ? m_baseEntityOrNil : managedObject->entity());
                observed = m_observedManagedObjectContexts.constFind(context);
            }
            // Without an observer nothing would ever tell the answer went stale, so it is not kept.
            remember = observed->second;
        }
    }

    bool answer = false;
    try {
        // Qualified to run the compound's own evaluation; a plain call would come back to this
        // override.
        answer = Predicate::evaluateWithObjectRaising(object, variables);
    } catch (const foundation::Exception &) {
        // An evaluation that raised counts as false and is remembered like any other answer.
        answer = false;
    }
    if (remember)
        m_memoizedResults.insert(managedObject->objectID(), answer);
    return answer;
}

void TWMemoizedMediaPredicate::observeManagedObjectContext(coredata::ManagedObjectContext &context,
                                                           const coredata::EntityDescription *entity) const
{
    auto *self = const_cast<TWMemoizedMediaPredicate *>(this);
    const std::shared_ptr<BKManagedObjectObserver> observer = BKManagedObjectObserver::observerWithManagedObjectContext(
        context, entity, QStringList(m_keyPaths.cbegin(), m_keyPaths.cend()), *self,
        [](bool invalidatedAll, const BKManagedObjectObserver::ObjectSet &objects, const foundation::Notification *,
           foundation::LifetimeOwner *owner, BKManagedObjectObserver &) {
            // The callback captures nothing and reaches the predicate through the owner it is
            // handed, so it does not prolong the predicate's life.
            auto *predicate = static_cast<TWMemoizedMediaPredicate *>(owner);
            if (!predicate)
                return;
            if (invalidatedAll) {
                predicate->m_memoizedResults.clear();
                return;
            }
            for (const std::shared_ptr<coredata::ManagedObject> &object : objects)
                predicate->m_memoizedResults.remove(object->objectID());
        });
    // A failed attempt is recorded as well, so that a live context without an observer is not
    // tried again at each evaluation.
    m_observedManagedObjectContexts.insert(&context, {context.weak_from_this(), observer != nullptr});
}
