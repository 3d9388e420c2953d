/*
 * Applies a phone's change bundle to the local replica. BundleChecker first turns the untyped
 * dictionary into a CheckedBundle without touching the context, so a malformed bundle changes
 * nothing. applyChangeBundle then compares checkpoints to choose between ignoring the bundle,
 * applying it on top of the present objects, or deleting everything and starting over. Deletions,
 * insertions and updates are recorded under a new checkpoint and saved together; a failed save
 * discards the context's changes and the cached checkpoint, on which the next comparison depends.
 */
#include "ZSReadOnlyReplicatedManagedObjectContext.h"

#include "BKSafePlistReader.h"
#include "FetchRequest.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SystemLog.h"
#include "ZSChangeBundle.h"
#include "ZSLoggableText.h"
#include "ZSManagedChangeCheckpoint.h"

#include <limits>

namespace {

const QString operationName = QStringLiteral("-[ZSReadOnlyReplicatedManagedObjectContext applyChangeBundle:]");

// Far more than one phone scans in a lifetime; each object costs a lookup on the main thread, so a peer cannot
// make the desktop spend hours on one bundle of repeated references.
constexpr qsizetype MaximumObjectsPerBundle = 100000;

// A bundle read and checked against the model: every value has the type its attribute needs.
struct CheckedBundle {
    // Both stay empty when the bundle leaves the key out; an empty base asks for a fresh start if
    // the replica already has a checkpoint.
    QString base;
    QString current;
    ZSCheckpointChanges checkpointChanges;
    QList<std::pair<const coredata::EntityDescription *, QStringList>> deletions;
    QList<std::pair<const coredata::EntityDescription *, QList<QVariantMap>>> insertionsAndUpdates;

    // An empty array for a tracked entity still counts as an entry, because the checker appends
    // the entity whatever the length of its list.
    bool hasEntries() const
    {
        return !checkpointChanges.isEmpty() || !deletions.isEmpty() || !insertionsAndUpdates.isEmpty();
    }
};

// The value in the form the attribute stores, or none when the peer sent another kind of value.
std::optional<QVariant> checkedAttributeValue(const coredata::AttributeDescription &attribute, const QVariant &value)
{
    using coredata::AttributeType;
    switch (attribute.attributeType()) {
    case AttributeType::String:
        if (auto string = foundation::propertyListValue<QString>(value))
            return QVariant(*string);
        break;
    case AttributeType::Date:
        if (auto date = foundation::propertyListValue<QDateTime>(value))
            return QVariant(*date);
        break;
    case AttributeType::Binary:
        if (auto data = foundation::propertyListValue<QByteArray>(value))
            return QVariant(*data);
        break;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: {
        // The lower bound is written as -limit - 1 so that it fits the type even for 64 bits. For
        // Integer16 the accepted range is -32768 to 32767; 32768 refuses the bundle instead of
        // being cut down.
        const qint64 limit = attribute.attributeType() == AttributeType::Integer16 ? std::numeric_limits<qint16>::max()
                             : attribute.attributeType() == AttributeType::Integer32
                                 ? std::numeric_limits<qint32>::max()
                                 : std::numeric_limits<qint64>::max();
        const auto integer = foundation::propertyListValue<qint64>(value);
        if (integer && *integer <= limit && *integer >= -limit - 1)
            return QVariant(*integer);
        break;
    }
    case AttributeType::Double:
    case AttributeType::Float:
        // A real is tried first, then an integer is widened, so a whole number sent as 3 is stored
        // as 3.0.
        if (auto real = foundation::propertyListValue<double>(value))
            return QVariant(*real);
        if (auto integer = foundation::propertyListValue<qint64>(value))
            return QVariant(double(*integer));
        break;
    case AttributeType::Boolean:
        if (auto boolean = foundation::propertyListValue<bool>(value))
            return QVariant(*boolean);
        break;
    // No form is accepted for these types, so a bundle that carries a value for such an attribute
    // is refused.
    case AttributeType::Transformable:
    case AttributeType::Decimal:
        break;
    }
    return std::nullopt;
}

// Checks one bundle. The object count and the set of logged keys build up over the run and are not
// reset, so each bundle needs a new checker. The model and the name set are held by reference and
// must outlive the check; applyChangeBundle creates and uses the checker in a single expression.
class BundleChecker {
public:
    BundleChecker(const coredata::ManagedObjectModel &model, const QSet<QString> &trackedEntityNames)
        : m_model(model), m_tracked(trackedEntityNames)
    {}

    std::optional<CheckedBundle> check(const QVariantMap &bundle)
    {
        const auto reader = BKSafePlistReader::initWithDictionary(bundle);
        CheckedBundle checked;
        if (!optionalString(*reader, ZSChangeBundle::BaseCheckpointUuidStringKey, &checked.base) ||
            !optionalString(*reader, ZSChangeBundle::CurrentCheckpointUuidStringKey, &checked.current))
            return std::nullopt;
        // A missing key leaves the changes empty; only a value that is present but malformed
        // refuses the bundle.
        if (reader->objectForKey(ZSChangeBundle::CheckpointChangesKey).isValid()) {
            auto changes =
                ZSCheckpointChanges::fromPropertyList(reader->objectForKey(ZSChangeBundle::CheckpointChangesKey));
            if (!changes)
                return refuse(QStringLiteral("its checkpoint changes are malformed"));
            checked.checkpointChanges = std::move(*changes);
        }
        if (!checkDeletions(*reader, checked) || !checkInsertionsAndUpdates(*reader, checked))
            return std::nullopt;

        // Changes with nothing to name them by would leave a checkpoint the sender does not know.
        if (checked.current.isEmpty() && (!checked.base.isEmpty() || checked.hasEntries()))
            return refuse(QStringLiteral("it has changes but no current checkpoint"));
        return checked;
    }

private:
    // Returns nullopt so that functions with an optional result can log and leave in one
    // statement. Those that return bool use the comma operator to follow the call with false.
    std::nullopt_t refuse(const QString &reason) const
    {
        foundation::logToSystem(QStringLiteral("%1 refusing change bundle: %2").arg(operationName, reason));
        return std::nullopt;
    }

    bool optionalString(const BKSafePlistReader &reader, const QString &key, QString *result) const
    {
        // Absence is tested separately from type: a missing key succeeds and leaves the result as
        // it was, while a present value of another type fails.
        if (!reader.objectForKey(key).isValid())
            return true;
        const auto string = reader.stringForKey(key);
        if (!string)
            return (refuse(QStringLiteral("%1 is not a string").arg(key)), false);
        *result = *string;
        return true;
    }

    bool countObjects(qsizetype count)
    {
        // The total runs over deletions and objects of all entities together: 60000 deletions
        // followed by 40001 objects make 100001 and are refused.
        m_objectCount += count;
        if (m_objectCount <= MaximumObjectsPerBundle)
            return true;
        refuse(QStringLiteral("it holds more than %1 objects").arg(MaximumObjectsPerBundle));
        return false;
    }

    // The tracked entity of that name; null, logged, for any other name.
    const coredata::EntityDescription *trackedEntity(const QString &name) const
    {
        // The name must be both tracked and in the model. Callers skip an entity that fails this
        // and go on with the rest of the bundle.
        if (m_tracked.contains(name))
            if (const coredata::EntityDescription *entity = m_model.entity(name))
                return entity;
        foundation::logToSystem(QStringLiteral("Skipping unknown entity %1").arg(ZS::loggableText(name)));
        return nullptr;
    }

    // Walks the dictionary of entity name → array under `key`, when there is one, handing each array on; false,
    // logged, when a shape is wrong or `each` refuses.
    template <typename Each>
    bool forEachEntityArray(const BKSafePlistReader &reader, const QString &key, const QString &what, Each each)
    {
        if (!reader.objectForKey(key).isValid())
            return true;
        const auto byEntity = reader.dictionaryForKey(key);
        if (!byEntity)
            return (refuse(QStringLiteral("%1 is not a dictionary").arg(key)), false);
        for (auto it = byEntity->cbegin(); it != byEntity->cend(); ++it) {
            const auto list = foundation::propertyListValue<QVariantList>(it.value());
            if (!list)
                return (refuse(QStringLiteral("the %1 of %2 are not an array").arg(what, ZS::loggableText(it.key()))),
                        false);
            // Counting comes before the callback, so arrays of entities that are later skipped use
            // up the limit too, and an oversized array is refused before its elements are looked
            // at.
            if (!countObjects(list->size()) || !each(it.key(), *list))
                return false;
        }
        return true;
    }

    bool checkDeletions(const BKSafePlistReader &reader, CheckedBundle &checked)
    {
        return forEachEntityArray(
            reader, ZSChangeBundle::DeletedUuidStringsByEntityNameKey, QStringLiteral("deletions"),
            [&](const QString &entityName, const QVariantList &list) {
                // The strings are checked before the entity is looked up, so a deletion that is
                // not a string refuses the bundle even under an unknown entity name.
                QStringList uuids;
                for (const QVariant &value : list) {
                    const auto uuid = foundation::propertyListValue<QString>(value);
                    if (!uuid)
                        return (
                            refuse(
                                QStringLiteral("a deletion of %1 is not a string").arg(ZS::loggableText(entityName))),
                            false);
                    uuids.append(*uuid);
                }
                if (const coredata::EntityDescription *entity = trackedEntity(entityName))
                    checked.deletions.append({entity, uuids});
                return true;
            });
    }

    bool checkInsertionsAndUpdates(const BKSafePlistReader &reader, CheckedBundle &checked)
    {
        return forEachEntityArray(reader, ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
                                  QStringLiteral("objects"), [&](const QString &entityName, const QVariantList &list) {
                                      // Here the lookup comes first, because the values can only
                                      // be checked against the entity's attributes. The objects of
                                      // an unknown entity are passed over unread.
                                      const coredata::EntityDescription *entity = trackedEntity(entityName);
                                      if (!entity)
                                          return true;
                                      QList<QVariantMap> objects;
                                      for (const QVariant &value : list) {
                                          auto object = checkedAttributeDictionary(*entity, value);
                                          if (!object)
                                              return false;
                                          objects.append(std::move(*object));
                                      }
                                      checked.insertionsAndUpdates.append({entity, objects});
                                      return true;
                                  });
    }

    std::optional<QVariantMap> checkedAttributeDictionary(const coredata::EntityDescription &entity,
                                                          const QVariant &value)
    {
        const auto dictionary = foundation::propertyListValue<QVariantMap>(value);
        if (!dictionary)
            return refuse(QStringLiteral("an object of %1 is not a dictionary").arg(entity.name()));
        // applyChangeBundle finds the existing object by this value, so an object without it could
        // be neither matched nor updated later.
        const auto uuid = foundation::propertyListValue<QString>(dictionary->value(QStringLiteral("uuidString")));
        if (!uuid || uuid->isEmpty())
            return refuse(QStringLiteral("an object of %1 has no uuidString").arg(entity.name()));
        QVariantMap checked;
        for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it) {
            // Unknown and transient keys are dropped and the object is kept, whereas a known
            // attribute with a wrong value refuses the whole bundle.
            const coredata::AttributeDescription *attribute = entity.attribute(it.key());
            if (!attribute || attribute->isTransient()) {
                // Once per bundle: every object may carry the same newer key.
                if (!m_loggedUnknownKeys.contains(it.key())) {
                    m_loggedUnknownKeys.insert(it.key());
                    foundation::logToSystem(QStringLiteral("Skipping unknown key %1 of entity %2")
                                                .arg(ZS::loggableText(it.key()), entity.name()));
                }
                continue;
            }
            const auto typed = checkedAttributeValue(*attribute, it.value());
            if (!typed)
                return refuse(QStringLiteral("%1 of %2 has a value of the wrong type")
                                  .arg(ZS::loggableText(it.key()), entity.name()));
            checked.insert(it.key(), *typed);
        }
        return checked;
    }

    const coredata::ManagedObjectModel &m_model;
    const QSet<QString> &m_tracked;
    qsizetype m_objectCount = 0;
    QSet<QString> m_loggedUnknownKeys;
};

} // namespace

bool ZSReadOnlyReplicatedManagedObjectContext::applyChangeBundle(const QVariantMap &bundle)
{
    const auto &model = *persistentStoreCoordinator()->managedObjectModel();
    // The complete bundle is checked before the first change to the context, so returning here
    // leaves nothing to undo.
    const std::optional<CheckedBundle> checked = BundleChecker(model, trackedEntityNames()).check(bundle);
    if (!checked)
        return false;

    const QString latestUuid = latestCheckpointUuidString();
    // With the replica at checkpoint A, a bundle based on A goes straight on, one based on B is
    // ignored, and one with an empty base clears the replica first. A replica without a checkpoint
    // has an empty UUID, so an empty base matches and nothing is deleted.
    if (checked->base != latestUuid) {
        if (!checked->base.isEmpty()) {
            foundation::logToSystem(
                QStringLiteral(
                    "%1 ignoring change bundle due to unexpected base checkpoint UUID\n{base: %2, current: %3}")
                    .arg(operationName, ZS::loggableText(checked->base), ZS::loggableText(checked->current)));
            return false;
        }
        foundation::logToSystem(QStringLiteral("%1 base checkpoints differ, deleting all objects").arg(operationName));
        // Walks all entities of the model, not only the tracked ones. The deletions of one entity
        // are processed before the objects of the next are fetched.
        for (const coredata::EntityDescription *entity : model.entities()) {
            foundation::Error error;
            for (const auto &object : executeFetchRequest(coredata::FetchRequest(entity->name()), &error))
                deleteObject(object);
            if (!error.isNull())
                foundation::logToSystem(QStringLiteral("%1 couldn't fetch the objects of %2: %3")
                                            .arg(operationName, entity->name(), error.localizedDescription()));
            processPendingChanges();
        }
        // Must happen before the comparison below, which asks for the latest UUID again and would
        // otherwise see the checkpoint from before the clearing.
        cacheLatestCheckpoint(nullptr);
    }
    // The replica already stands at this checkpoint, so no new one is inserted. With base, current
    // and latest all A, this returns true without a save unless changes are pending.
    if (checked->current == latestCheckpointUuidString()) {
        // A resynchronisation to an empty sender still has to forget the old objects.
        return !hasChanges() || saveOrForgetChanges();
    }

    const auto checkpoint = std::dynamic_pointer_cast<ZSManagedChangeCheckpoint>(
        insertNewObjectForEntityForName(ZSManagedChangeCheckpoint::entityName()));
    checkpoint->setUuidString(checked->current);
    // The parent has to be read before cacheLatestCheckpoint below makes the new checkpoint the
    // latest, or it would become its own parent.
    checkpoint->setParentCheckpoint(latestCheckpoint());

    for (const auto &[entity, uuids] : checked->deletions)
        for (const QString &uuid : uuids) {
            // An object that is already missing is only logged, since the replica is then in the
            // state the deletion asks for.
            if (const auto object = managedObjectWithUUIDString(uuid, entity))
                deleteObject(object);
            else
                foundation::logToSystem(
                    QStringLiteral("Couldn't find object to delete for UUID string %1").arg(ZS::loggableText(uuid)));
        }
    for (const auto &[entity, dictionaries] : checked->insertionsAndUpdates)
        for (const QVariantMap &dictionary : dictionaries) {
            auto object = std::static_pointer_cast<coredata::ManagedObject>(
                managedObjectWithUUIDString(dictionary.value(QStringLiteral("uuidString")).toString(), entity));
            // An object not found is created, so insertions and updates need no separate lists.
            // The new object gets its uuidString in the attribute loop below, like its other
            // attributes.
            if (!object)
                object = insertNewObjectForEntityForName(entity->name());
            // The dictionary holds every attribute that differs from its default, so one it lacks was set back to
            // its default on the sender.
            for (const coredata::AttributeDescription *attribute : entity->attributes())
                if (!attribute->isTransient())
                    object->setValueForKey(dictionary.value(attribute->name(), attribute->defaultValue()),
                                           attribute->name());
        }

    checkpoint->setChangeData(checked->checkpointChanges.data());
    // From here on the latest checkpoint is one that is not saved yet; saveOrForgetChanges drops
    // it again if the save fails.
    cacheLatestCheckpoint(checkpoint);
    processPendingChanges();
    return saveOrForgetChanges();
}

// Saves the context and returns whether that worked. On failure the whole context is reset,
// including the deletions made for a fresh start, so callers must not go on using objects they
// fetched or inserted before.
bool ZSReadOnlyReplicatedManagedObjectContext::saveOrForgetChanges()
{
    foundation::Error error;
    if (save(&error))
        return true;
    foundation::logToSystem(QStringLiteral("%1 save error: %2").arg(operationName, error.localizedDescription()));
    // Nothing of a bundle that could not be saved stays behind, so the next one is compared with what the store holds.
    reset();
    // The cached checkpoint can be the one just inserted, which the reset has discarded. If it
    // stayed, the next bundle would be compared with a checkpoint the store never received.
    forgetLatestCheckpoint();
    return false;
}
