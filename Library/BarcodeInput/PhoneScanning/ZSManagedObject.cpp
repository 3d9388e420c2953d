/*
 * Builds the object model that the scanner stores share and gives their objects identity and a
 * dictionary form. The model is parsed from the JSON text below, then each class name in it is
 * bound to a factory that makes the matching C++ class. New objects get their UUID and date when
 * they are inserted, and attributeDictionary later walks the entity's attributes to collect what
 * is worth sending.
 */
#include "ZSManagedObject.h"

#include "KeyValueCoding.h"
#include "LifetimeOwner.h"
#include "Uuid.h"
#include "ZSManagedChangeCheckpoint.h"
#include "ZSManagedDesktopResult.h"
#include "ZSManagedDesktopYourShelf.h"
#include "ZSManagedScan.h"

namespace {

// Both stores of a phone use the whole model: the phone's scans with their checkpoints, and the desktop's results
// with its own.
constexpr char ScannerObjectModelJSON[] = R"({
    "versionIdentifier": "1",
    "entities": [
        { "name": "ChangeCheckpoint", "className": "ZSManagedChangeCheckpoint",
          "attributes": [
            { "name": "uuidString", "type": "string", "indexed": true },
            { "name": "lastModificationDate", "type": "date" },
            { "name": "changeData", "type": "binary" } ],
          "relationships": [
            { "name": "parentCheckpoint", "destination": "ChangeCheckpoint", "inverse": "childCheckpoints" },
            { "name": "childCheckpoints", "destination": "ChangeCheckpoint", "inverse": "parentCheckpoint",
              "toMany": true } ] },
        { "name": "Scan", "className": "ZSManagedScan",
          "attributes": [
            { "name": "uuidString", "type": "string", "indexed": true },
            { "name": "lastModificationDate", "type": "date" },
            { "name": "creationDate", "type": "date" },
            { "name": "mediumNumericIdentifier", "type": "string" },
            { "name": "notes", "type": "string" },
            { "name": "tinyScannedImageData", "type": "binary" },
            { "name": "fuzzyTargetYourShelvesData", "type": "binary" } ] },
        { "name": "DesktopResult", "className": "ZSManagedDesktopResult",
          "attributes": [
            { "name": "uuidString", "type": "string", "indexed": true },
            { "name": "lastModificationDate", "type": "date" },
            { "name": "scanUuidString", "type": "string", "indexed": true },
            { "name": "createdMediumUuidString", "type": "string" },
            { "name": "lookupState", "type": "integer16", "default": 0 },
            { "name": "title", "type": "string" },
            { "name": "creatorsCompositeString", "type": "string" },
            { "name": "creationErrorDescription", "type": "string" } ] },
        { "name": "DesktopYourShelf", "className": "ZSManagedDesktopYourShelf",
          "attributes": [
            { "name": "uuidString", "type": "string", "indexed": true },
            { "name": "lastModificationDate", "type": "date" },
            { "name": "name", "type": "string" } ] }
    ]
})";

// The lambda captures nothing, so one instance per class is enough. The result is cast up to the
// base pointer that the model's factories return.
template <class Class> coredata::ManagedObjectModel::ObjectFactory factory()
{
    return [] { return std::static_pointer_cast<coredata::ManagedObject>(foundation::makeOwned<Class>()); };
}

} // namespace

std::shared_ptr<const coredata::ManagedObjectModel> ZSManagedObject::managedObjectModel()
{
    // A function-local static is initialised once, even when several threads call at the same
    // time, and later calls return the same shared model.
    static const std::shared_ptr<const coredata::ManagedObjectModel> model = [] {
        foundation::Error error;
        auto loaded = coredata::ManagedObjectModel::modelFromJSON(QByteArray(ScannerObjectModelJSON), &error);
        Q_ASSERT_X(loaded, "ZSManagedObject", qPrintable(error.localizedDescription()));
        // Each name must match a "className" in the JSON, and a new entity needs both its JSON
        // entry and a factory here. The factories are set while the model is still mutable,
        // because callers receive it as const.
        loaded->setObjectFactory(QStringLiteral("ZSManagedChangeCheckpoint"), factory<ZSManagedChangeCheckpoint>());
        loaded->setObjectFactory(QStringLiteral("ZSManagedScan"), factory<ZSManagedScan>());
        loaded->setObjectFactory(QStringLiteral("ZSManagedDesktopResult"), factory<ZSManagedDesktopResult>());
        loaded->setObjectFactory(QStringLiteral("ZSManagedDesktopYourShelf"), factory<ZSManagedDesktopYourShelf>());
        return std::shared_ptr<const coredata::ManagedObjectModel>(std::move(loaded));
    }();
    return model;
}

QVariantMap ZSManagedObject::attributeDictionary() const
{
    QVariantMap dictionary;
    // An object without an entity has no attribute list to walk, so it describes itself as an
    // empty dictionary.
    if (!entity())
        return dictionary;
    for (const coredata::AttributeDescription *attribute : entity()->attributes()) {
        const QVariant value = valueForKey(attribute->name());
        // Leaving out defaults keeps the dictionary small: a result with lookupState 0 has no such
        // key, while one with state 2 does. A reader must therefore take a missing key as the
        // default, not as "unchanged".
        if (foundation::isNil(value) || value == attribute->defaultValue())
            continue;
        dictionary.insert(attribute->name(), value);
    }
    return dictionary;
}

void ZSManagedObject::awakeFromInsert()
{
    // The base class goes first, so the UUID and date set here are the last word. Subclasses that
    // override this must call it, as ZSManagedScan does, or their objects have no UUID.
    coredata::ManagedObject::awakeFromInsert();
    setUuidString(foundation::uuidString());
    setLastModificationDate(QDateTime::currentDateTime());
}
