#include "ManagedObjectID.h"

#include "ObjectModel.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QUuid>

namespace coredata {

ManagedObjectID ManagedObjectID::temporaryID(const EntityDescription *entity)
{
    ManagedObjectID id;
    id.d = std::make_shared<Data>();
    id.d->entity = entity;
    return id;
}

ManagedObjectID ManagedObjectID::permanentID(const EntityDescription *entity, const QString &storeIdentifier,
                                             qint64 primaryKey)
{
    ManagedObjectID id;
    id.d = std::make_shared<Data>();
    id.d->entity = entity;
    id.d->storeIdentifier = storeIdentifier;
    id.d->primaryKey = primaryKey;
    return id;
}

QUrl ManagedObjectID::URIRepresentation() const
{
    if (!d)
        return {};
    if (isTemporaryID()) {
        // Made when first asked for: most new objects are saved without anyone asking.
        if (d->temporaryTag.isEmpty())
            d->temporaryTag = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        return QUrl(QStringLiteral("x-coredata:///%1/t%2").arg(d->entity->name(), d->temporaryTag));
    }
    return QUrl(QStringLiteral("x-coredata://%1/%2/p%3").arg(d->storeIdentifier, d->entity->name()).arg(d->primaryKey));
}

bool ManagedObjectID::operator==(const ManagedObjectID &other) const
{
    if (d == other.d)
        return true;
    if (!d || !other.d || isTemporaryID() || other.isTemporaryID())
        return false;
    return d->primaryKey == other.d->primaryKey && d->storeIdentifier == other.d->storeIdentifier &&
           d->entity->rootEntity() == other.d->entity->rootEntity();
}

void ManagedObjectID::becomePermanent(const QString &storeIdentifier, qint64 primaryKey) const
{
    d->storeIdentifier = storeIdentifier;
    d->primaryKey = primaryKey;
}

size_t qHash(const ManagedObjectID &id, size_t seed)
{
    // Temporary identities hash by address; permanent ones by their key and table, so equal IDs hash alike (the
    // store's identifier, compared too, would only cost a string hash per lookup).
    if (id.isNull() || id.isTemporaryID())
        return ::qHash(quintptr(id.identity()), seed);
    return qHashMulti(seed, id.primaryKey(), quintptr(id.entity() ? id.entity()->rootEntity() : nullptr));
}

} // namespace coredata
