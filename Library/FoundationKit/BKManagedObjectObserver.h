#pragma once

#include "BKNotificationObserver.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

namespace coredata {
class EntityDescription;
class ManagedObject;
class ManagedObjectContext;
class PropertyDescription;
} // namespace coredata

// Turns a context's objects-did-change notifications into what a cache of one base entity needs: which of its
// objects may now have a different value for some key paths (which may cross relationships and name derived keys).
// At creation it works out which modelled properties of which entities feed the key paths, and for each related
// entity the path back to the base entity along inverse relationships. The action runs for every notification of
// the context, on the posting thread, as a notification observer's does.
class BKManagedObjectObserver : public BKNotificationObserver {
public:
    using ObjectSet = std::unordered_set<std::shared_ptr<coredata::ManagedObject>>;
    // `invalidatedAll`: treat every object as changed (the context forgot its objects, an invalidated object fed
    // the key paths, or a changed related object has no way back to the base entity); the set is then incomplete.
    using Action =
        std::function<void(bool invalidatedAll, const ObjectSet &objects, const foundation::Notification *notification,
                           foundation::LifetimeOwner *owner, BKManagedObjectObserver &observer)>;
    // Entity name -> the path back to base objects, inverse relationship names joined with "."; no value when the
    // relationship that reaches the entity has no inverse.
    using InversePaths = QHash<QString, std::optional<QString>>;

    // Null when no key path reaches a modelled property.
    static std::shared_ptr<BKManagedObjectObserver> observerWithManagedObjectContext(
        coredata::ManagedObjectContext &context, const coredata::EntityDescription *baseEntity,
        const QStringList &interestedKeyPaths, foundation::LifetimeOwner &owner, Action action);

    const coredata::EntityDescription *baseEntity() const { return m_baseEntity; }

    // Entity name -> names of its modelled properties (attributes and relationships) that feed the key paths,
    // for the base entity's family and every entity the key paths reach. Equal sets share their storage.
    static QHash<QString, QSet<QString>>
    entityNamesToModeledPropertyNamesAffectingKeyPaths(const QStringList &keyPaths,
                                                       const coredata::EntityDescription *entity);
    static InversePaths
    entityNamesToInverseRelationshipKeyPathsAffectedByKeyPaths(const QStringList &keyPaths,
                                                               const coredata::EntityDescription *entity);
    // The objects reached from the object along the relationship key path.
    static ObjectSet setByTraversingRelationshipKeyPath(const QString &keyPath, const coredata::ManagedObject &object);

private:
    struct Walk;
    using PropertyVisitor =
        std::function<void(const coredata::PropertyDescription *property, const coredata::EntityDescription *entity)>;

    BKManagedObjectObserver(coredata::ManagedObjectContext &context, const coredata::EntityDescription *baseEntity,
                            foundation::LifetimeOwner &owner, Action action);

    static void enumerateModeledPropertyNamesAffectingKeyPath(const QString &keyPath,
                                                              const coredata::EntityDescription *entity,
                                                              const PropertyVisitor &block, Walk &walk);
    static void enumerateForEveryKeyPath(const QStringList &keyPaths, const coredata::EntityDescription *entity,
                                         const PropertyVisitor &block);
    void fireManagedObjectsDidChangeAction(const Action &action, foundation::LifetimeOwner *owner,
                                           const foundation::Notification *notification);

    const coredata::EntityDescription *m_baseEntity;
    QHash<QString, QSet<QString>> m_entityNamesToModeledPropertyNamesAffectingKeyPaths;
    InversePaths m_entityNamesToInverseRelationshipKeyPaths;
};
