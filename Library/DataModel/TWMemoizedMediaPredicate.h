#pragma once

#include "LifetimeOwner.h"
#include "ManagedObjectID.h"
#include "Predicate.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <memory>

namespace coredata {
class EntityDescription;
class ManagedObjectContext;
} // namespace coredata

// A compound predicate that remembers its answer for each managed object and forgets it only when a value it
// reads changes for that object, so shelves can re-filter large libraries on every change cheaply. Made with
// makeOwned through the factories below; the observers of the contexts it has seen end with it. A predicate that
// reads no key path is an ordinary compound predicate. Evaluated on the thread of the contexts involved (the main
// thread for the library), without locking.
class TWMemoizedMediaPredicate : public foundation::Predicate, public foundation::LifetimeOwner {
public:
    TWMemoizedMediaPredicate(CompoundType type, QList<foundation::PredicatePtr> subpredicates,
                             const coredata::EntityDescription *baseEntity);

    // `baseEntity` null: the entity of the first object met in each context.
    static std::shared_ptr<TWMemoizedMediaPredicate>
    initWithType(CompoundType type, QList<foundation::PredicatePtr> subpredicates,
                 const coredata::EntityDescription *baseEntity = nullptr);
    // An AND of the one predicate; null for no predicate.
    static std::shared_ptr<TWMemoizedMediaPredicate> initWithPredicate(const foundation::PredicatePtr &predicate,
                                                                       const coredata::EntityDescription *baseEntity);
    // The key paths the predicate reads.
    static QSet<QString> keyPathsFromPredicate(const foundation::Predicate &predicate);

    bool memoizes() const { return !m_keyPaths.isEmpty(); }
    const QSet<QString> &keyPaths() const { return m_keyPaths; }
    qsizetype memoizedResultCount() const { return m_memoizedResults.size(); }
    qsizetype observedManagedObjectContextCount() const { return m_observedManagedObjectContexts.size(); }

    // A remembered answer when there is one; otherwise the compound's answer, NO when evaluating raised.
    bool evaluateWithObjectRaising(const QVariant &object, const QVariantMap &variables) const override;

private:
    void observeManagedObjectContext(coredata::ManagedObjectContext &context,
                                     const coredata::EntityDescription *entity) const;

    QSet<QString> m_keyPaths;
    const coredata::EntityDescription *m_baseEntityOrNil = nullptr;
    mutable QHash<coredata::ManagedObjectID, bool> m_memoizedResults;
    // Context identity -> whether an observer keeps this predicate's answers for it current.
    mutable QHash<const void *, std::pair<std::weak_ptr<coredata::ManagedObjectContext>, bool>>
        m_observedManagedObjectContexts;
};
