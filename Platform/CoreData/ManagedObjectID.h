#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>

namespace coredata {

class EntityDescription;

// Identifies one object: temporary until its first save, then by its store, entity and primary key. The
// identity is shared by everything that refers to the object, so it becomes permanent everywhere at once when
// the object is saved. Copies are cheap. Read it on the thread of the context that made it.
class ManagedObjectID {
public:
    ManagedObjectID() = default;

    static ManagedObjectID temporaryID(const EntityDescription *entity);
    static ManagedObjectID permanentID(const EntityDescription *entity, const QString &storeIdentifier, qint64 primaryKey);

    bool isNull() const { return !d; }
    bool isTemporaryID() const { return d && d->primaryKey == 0; }
    const EntityDescription *entity() const { return d ? d->entity : nullptr; }
    QString storeIdentifier() const { return d ? d->storeIdentifier : QString(); }
    qint64 primaryKey() const { return d ? d->primaryKey : 0; }

    // "x-coredata://<store>/<Entity>/p<key>", or "x-coredata:///<Entity>/t<UUID>" while temporary.
    QUrl URIRepresentation() const;

    // Equal when the same identity, or both permanent with the same store, table and key.
    bool operator==(const ManagedObjectID &other) const;

    // Only the saving context calls this, once the object's row is written.
    void becomePermanent(const QString &storeIdentifier, qint64 primaryKey) const;

    // The identity itself, for tables that must survive the change from temporary to permanent.
    const void *identity() const { return d.get(); }

private:
    struct Data {
        const EntityDescription *entity = nullptr;
        QString storeIdentifier;
        qint64 primaryKey = 0;
        QString temporaryTag;
    };
    std::shared_ptr<Data> d;
};

size_t qHash(const ManagedObjectID &id, size_t seed = 0);

} // namespace coredata
