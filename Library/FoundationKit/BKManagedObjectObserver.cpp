/*
 * Works out which entities and properties feed a set of key paths, then uses those tables to
 * translate each change notification into affected base objects. Creation walks the key paths
 * through the model twice, once collecting property names and once collecting the inverse paths
 * that lead back to the base entity, and starts observing only when both tables are in place. When
 * a notification arrives, changed base objects are taken directly, and related objects are
 * followed back along their stored path. Where no path back exists, the action is told to treat
 * everything as changed.
 */
#include "BKManagedObjectObserver.h"

#include "BKKeyPathFunctions.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "SystemLog.h"

#include <QtCore/QList>

#include <algorithm>
#include <utility>

// State of one walk over key paths: a prototype object per class, to ask for dependent keys, and the walks in
// progress, so that dependent-key declarations that lead back to themselves end instead of recursing for ever.
struct BKManagedObjectObserver::Walk {
    QHash<QString, std::shared_ptr<coredata::ManagedObject>> prototypes;
    QList<std::pair<const coredata::EntityDescription *, QString>> inProgress;

    QStringList keyPathsAffecting(const coredata::EntityDescription *entity, const QString &key)
    {
        const QString &className = entity->managedObjectClassName();
        // One prototype per class serves the whole walk. A class without a factory is stored as
        // null, so the lookup is not repeated, and it simply has no dependent keys.
        auto found = prototypes.find(className);
        if (found == prototypes.end()) {
            const auto factory = entity->managedObjectModel()->objectFactory(className);
            found = prototypes.insert(className, factory ? factory() : nullptr);
        }
        return *found ? (*found)->keyPathsForValuesAffectingValueForKey(key) : QStringList();
    }
};

namespace {

QList<std::shared_ptr<coredata::ManagedObject>> objectsUnderKey(const QVariantMap &userInfo, const QString &key)
{
    QList<std::shared_ptr<coredata::ManagedObject>> objects;
    // Elements that are not managed objects are skipped, so callers can use each result without a
    // null check.
    for (const QVariant &value : foundation::collectionElements(userInfo.value(key))) {
        if (auto object = foundation::sharedObjectInValueAs<coredata::ManagedObject>(value))
            objects.append(std::move(object));
    }
    return objects;
}

} // namespace

// The action lives in the closure handed to the base class instead of in a member. The cast inside
// is sound because this closure is only ever given to the base part of a BKManagedObjectObserver.
BKManagedObjectObserver::BKManagedObjectObserver(coredata::ManagedObjectContext &context,
                                                 const coredata::EntityDescription *baseEntity,
                                                 foundation::LifetimeOwner &owner, Action action)
    : BKNotificationObserver(
          coredata::ManagedObjectContextObjectsDidChangeNotification, &context, owner,
          foundation::NotificationCenter::defaultCenter(),
          [action = std::move(action)](const foundation::Notification *notification,
                                       foundation::LifetimeOwner *actionOwner, BKNotificationObserver &observer) {
              static_cast<BKManagedObjectObserver &>(observer).fireManagedObjectsDidChangeAction(action, actionOwner,
                                                                                                 notification);
          }),
      m_baseEntity(baseEntity)
{}

std::shared_ptr<BKManagedObjectObserver> BKManagedObjectObserver::observerWithManagedObjectContext(
    coredata::ManagedObjectContext &context, const coredata::EntityDescription *baseEntity,
    const QStringList &interestedKeyPaths, foundation::LifetimeOwner &owner, Action action)
{
    if (!baseEntity)
        return nullptr;
    auto propertyNames = entityNamesToModeledPropertyNamesAffectingKeyPaths(interestedKeyPaths, baseEntity);
    // With no modelled property to match, no update could ever be recognised as relevant, so no
    // observer is made.
    if (propertyNames.isEmpty())
        return nullptr;
    std::shared_ptr<BKManagedObjectObserver> observer(
        new BKManagedObjectObserver(context, baseEntity, owner, std::move(action)));
    // Both tables are filled before start(), because the notification handler reads them.
    observer->m_entityNamesToModeledPropertyNamesAffectingKeyPaths = std::move(propertyNames);
    observer->m_entityNamesToInverseRelationshipKeyPaths =
        entityNamesToInverseRelationshipKeyPathsAffectedByKeyPaths(interestedKeyPaths, baseEntity);
    for (auto it = observer->m_entityNamesToInverseRelationshipKeyPaths.cbegin();
         it != observer->m_entityNamesToInverseRelationshipKeyPaths.cend(); ++it) {
        // A missing inverse is only logged. The observer still works, but a relevant change in
        // such an entity is reported as invalidatedAll.
        if (!it.value()) {
            foundation::logToSystem(
                QStringLiteral("BKManagedObjectObserver::observerWithManagedObjectContext *** WARNING: No inverse "
                               "relationship from entity %1 to %2, will not be able to notify about which %2 instances "
                               "are affected by change in some of the given key paths: (%3)")
                    .arg(it.key(), baseEntity->name(), interestedKeyPaths.join(QStringLiteral(", "))));
        }
    }
    observer->start();
    return observer;
}

// Takes the path one key at a time. A modelled key is reported and, if it is a relationship, the
// rest is walked on the destination entity and its descendants. Any other key is replaced by the
// keys it depends on. For "owner.label", where label is derived from first and last, the visitor
// gets owner, then first and last on the destination.
void BKManagedObjectObserver::enumerateModeledPropertyNamesAffectingKeyPath(const QString &keyPath,
                                                                            const coredata::EntityDescription *entity,
                                                                            const PropertyVisitor &block, Walk &walk)
{
    // The list is a stack of the steps now being walked, not of all steps seen, so two branches
    // may visit the same pair. A recursive relationship is no loop either: "parent.parent" and
    // "parent" are different steps.
    const std::pair step(entity, keyPath);
    if (walk.inProgress.contains(step)) {
        foundation::logToSystem(QStringLiteral("BKManagedObjectObserver: the dependent keys of %1 on entity %2 "
                                               "lead back to themselves; the loop is ignored")
                                    .arg(keyPath, entity->name()));
        return;
    }
    walk.inProgress.append(step);
    QString rest;
    const QString key = BKKeyPathSplitFirstKey(keyPath, &rest);
    if (const coredata::PropertyDescription *property = entity->propertiesByName().value(key)) {
        block(property, entity);
        // An attribute ends the walk, and anything after it in the path is ignored.
        if (!rest.isEmpty() && !property->isAttribute()) {
            const auto *relationship = static_cast<const coredata::RelationshipDescription *>(property);
            for (const coredata::EntityDescription *destination :
                 relationship->destinationEntity()->selfAndDescendants())
                enumerateModeledPropertyNamesAffectingKeyPath(rest, destination, block, walk);
        }
    } else {
        // The remaining path is carried over to each dependency: if home depends on address,
        // "home.city" is walked on as "address.city". The entity stays the same, because a
        // dependency is relative to the object that declares it.
        for (const QString &dependency : walk.keyPathsAffecting(entity, key)) {
            enumerateModeledPropertyNamesAffectingKeyPath(
                rest.isEmpty() ? dependency : BKKeyPathFromKeys({dependency, rest}), entity, block, walk);
        }
    }
    // Pairs with the append above; a step left behind would make a later visit to the same pair
    // look like a loop.
    walk.inProgress.removeLast();
}

void BKManagedObjectObserver::enumerateForEveryKeyPath(const QStringList &keyPaths,
                                                       const coredata::EntityDescription *entity,
                                                       const PropertyVisitor &block)
{
    Walk walk;
    // Descendants are walked separately because a subclass can declare other properties or
    // dependent keys than its parent. Sharing the walk lets them reuse the prototypes.
    for (const coredata::EntityDescription *member : entity->selfAndDescendants()) {
        for (const QString &keyPath : keyPaths)
            enumerateModeledPropertyNamesAffectingKeyPath(keyPath, member, block, walk);
    }
}

QHash<QString, QSet<QString>>
BKManagedObjectObserver::entityNamesToModeledPropertyNamesAffectingKeyPaths(const QStringList &keyPaths,
                                                                            const coredata::EntityDescription *entity)
{
    QHash<QString, QSet<QString>> names;
    enumerateForEveryKeyPath(
        keyPaths, entity,
        [&names](const coredata::PropertyDescription *property, const coredata::EntityDescription *reporter) {
            // Filed under the entity being walked, since the notification handler looks names up
            // by the changed object's own entity.
            names[reporter->name()].insert(property->name());
        });
    // Many entities of one family end with the same set: keep one copy of each.
    QList<QSet<QString>> distinct;
    for (QSet<QString> &set : names) {
        // Qt containers are implicitly shared, so assigning an equal set frees this entry's own
        // storage.
        const auto same = std::find(distinct.cbegin(), distinct.cend(), set);
        if (same == distinct.cend())
            distinct.append(set);
        else
            set = *same;
    }
    return names;
}

BKManagedObjectObserver::InversePaths
BKManagedObjectObserver::entityNamesToInverseRelationshipKeyPathsAffectedByKeyPaths(
    const QStringList &keyPaths, const coredata::EntityDescription *entity)
{
    InversePaths paths;
    // The walk reports a relationship before anything beyond it, so the path back from the
    // reporting entity is already stored when a further relationship needs it. With base Book and
    // key path "author.publisher.name", Author gets "books"; Publisher then gets "authors" joined
    // with that, "authors.books".
    enumerateForEveryKeyPath(
        keyPaths, entity,
        [&paths, entity](const coredata::PropertyDescription *property, const coredata::EntityDescription *reporter) {
            if (property->isAttribute())
                return;
            const auto *relationship = static_cast<const coredata::RelationshipDescription *>(property);
            std::optional<QString> path;
            if (const coredata::RelationshipDescription *inverse = relationship->inverseRelationship()) {
                path = inverse->name();
                // A reporter in the base entity's family needs no onward part, as the inverse
                // already lands on base objects.
                if (!reporter->isKindOfEntity(entity)) {
                    const std::optional<QString> onward = paths.value(reporter->name());
                    if (onward && !onward->isEmpty())
                        path = BKKeyPathFromKeys({*path, *onward});
                }
            }
            // Each descendant gets its own entry, because a changed object is looked up by the
            // name of its own entity.
            for (const coredata::EntityDescription *destination :
                 relationship->destinationEntity()->selfAndDescendants())
                paths.insert(destination->name(), path);
        });
    return paths;
}

// Follows the first key, then recurses with the rest on each object found. For "authors.books" on
// a publisher whose two authors wrote two and three books, one of them together, the result holds
// four books.
BKManagedObjectObserver::ObjectSet
BKManagedObjectObserver::setByTraversingRelationshipKeyPath(const QString &keyPath,
                                                            const coredata::ManagedObject &object)
{
    QString rest;
    const QString key = BKKeyPathSplitFirstKey(keyPath, &rest);
    const QVariant value = object.valueForKey(key);
    QVariantList elements;
    // To-many and to-one values are brought to the same list form; a nil value leaves the list
    // empty and the result too.
    if (foundation::isCollectionValue(value))
        elements = foundation::collectionElements(value);
    else if (!foundation::isNil(value))
        elements.append(value);
    ObjectSet reached;
    for (const QVariant &element : std::as_const(elements)) {
        auto member = foundation::sharedObjectInValueAs<coredata::ManagedObject>(element);
        if (!member)
            continue;
        // A null rest, which the split gives when no "." is left, marks the last key: the objects
        // found here are the result.
        if (rest.isNull()) {
            reached.insert(std::move(member));
        } else {
            ObjectSet further = setByTraversingRelationshipKeyPath(rest, *member);
            reached.merge(further);
        }
    }
    return reached;
}

void BKManagedObjectObserver::fireManagedObjectsDidChangeAction(const Action &action, foundation::LifetimeOwner *owner,
                                                                const foundation::Notification *notification)
{
    if (!action)
        return;
    const QVariantMap userInfo = notification ? notification->userInfo : QVariantMap();
    // The context dropped all its objects, so there is no set to work out and the other keys are
    // not looked at.
    if (userInfo.contains(coredata::InvalidatedAllObjectsKey)) {
        action(true, {}, notification, owner, *this);
        return;
    }
    bool invalidatedAll = false;
    for (const auto &object : objectsUnderKey(userInfo, coredata::InvalidatedObjectsKey)) {
        // An invalidated object gives no list of changed keys to compare, so one from any entity
        // in the table is enough to count everything as changed.
        if (m_entityNamesToModeledPropertyNamesAffectingKeyPaths.contains(object->entity()->name()))
            invalidatedAll = true;
    }
    ObjectSet affected;
    for (const QString &key : {coredata::UpdatedObjectsKey, coredata::RefreshedObjectsKey}) {
        const bool updated = key == coredata::UpdatedObjectsKey;
        for (const auto &object : objectsUnderKey(userInfo, key)) {
            const QString &entityName = object->entity()->name();
            const auto names = m_entityNamesToModeledPropertyNamesAffectingKeyPaths.constFind(entityName);
            if (names == m_entityNamesToModeledPropertyNamesAffectingKeyPaths.cend())
                continue;
            // Only updated objects are filtered by key. If title feeds the key paths and just
            // rating changed, the object is skipped, as is one with no changed values. A refreshed
            // object passes without this test.
            if (updated) {
                const QVariantMap changed = object->changedValuesForCurrentEvent();
                if (std::none_of(changed.keyBegin(), changed.keyEnd(),
                                 [&names](const QString &changedKey) { return names->contains(changedKey); }))
                    continue;
            }
            if (object->entity()->isKindOfEntity(m_baseEntity)) {
                affected.insert(object);
                continue;
            }
            // For a changed Publisher with the path "authors.books", the books reached are added,
            // not the publisher. The merge drops books that another changed object has already
            // brought in.
            const std::optional<QString> path = m_entityNamesToInverseRelationshipKeyPaths.value(entityName);
            if (path) {
                ObjectSet reached = setByTraversingRelationshipKeyPath(*path, *object);
                affected.merge(reached);
            } else {
                // No way back to the base objects: a cache must not stay silently stale, so everything counts.
                invalidatedAll = true;
            }
        }
    }
    // Inserted and deleted base objects count whatever their values, so no property names are
    // compared here.
    for (const QString &key : {coredata::InsertedObjectsKey, coredata::DeletedObjectsKey}) {
        for (const auto &object : objectsUnderKey(userInfo, key)) {
            if (object->entity()->isKindOfEntity(m_baseEntity))
                affected.insert(object);
        }
    }
    action(invalidatedAll, affected, notification, owner, *this);
}
